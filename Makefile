# make run   sets everything up and validates the sample PDFs in examples/
# make test  sets everything up and runs every test, then again under ASan + UBSan
.PHONY: setup run test native-tests test-native test-python wheel sdist test-wheel asan test-asan \
  clean

VENV := .venv
PY := $(VENV)/bin/python
BUILD := build/release
ASAN_BUILD := build/asan
JOBS ?= 2

# `make test` also installs GoogleTest (a target-specific variable reaches the prerequisites).
setup:
	@scripts/setup $(SETUP_FLAGS)

run: setup
	@$(VENV)/bin/velt examples/*.pdf --profile 1b; status=$$?; \
	  if [ $$status -gt 1 ]; then exit $$status; fi

test: SETUP_FLAGS := --tests
test: setup test-native test-python test-wheel test-asan

# The native tests join the package's own build folder and configuration, so the core that
# `pip install .` compiled is linked as it is, not compiled again.
native-tests:
	@[ -f $(BUILD)/CMakeCache.txt ] || scripts/setup --tests
	@$(VENV)/bin/cmake -S . -B $(BUILD) -DVELT_BUILD_TESTS=ON >/dev/null
	@$(VENV)/bin/cmake --build $(BUILD) --target velt_native_tests -j$(JOBS)

test-native: native-tests
	$(BUILD)/velt_native_tests --gtest_brief=1

test-python:
	$(PY) -m pytest -q tests/python

# A wheel for any glibc machine as new as this one, packed from the build folder above (nothing is
# compiled again). zlib and expat are linked into the module; the repair copies libcrypto and
# FreeType into the wheel and tags it manylinux.
wheel: setup
	@rm -rf build/wheel dist/velt-*.whl
	$(PY) -m build --wheel --no-isolation --outdir build/wheel .
	PATH="$(abspath $(VENV))/bin:$$PATH" \
	  $(VENV)/bin/auditwheel repair --wheel-dir dist build/wheel/velt-*.whl

sdist: setup
	@rm -f dist/velt-*.tar.gz
	$(PY) -m build --sdist --no-isolation --outdir dist .

# The wheel installed into a fresh virtual environment with nothing else in it.
test-wheel: wheel
	$(PY) -m pytest -q -p no:cacheprovider tests/install

# The sanitizer build: the core, the module and the native tests, with the module staged
# next to the pure-Python package so that pytest imports it instead of the installed one.
asan:
	@$(VENV)/bin/cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVELT_SANITIZE=ON -DVELT_BUILD_TESTS=ON \
	  -DPython_EXECUTABLE=$(abspath $(PY)) -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) >/dev/null
	@$(VENV)/bin/cmake --build $(ASAN_BUILD) -j$(JOBS)
	@rm -rf $(ASAN_BUILD)/pkg && mkdir -p $(ASAN_BUILD)/pkg/velt
	@cp python/velt/*.py python/velt/*.pyi python/velt/py.typed $(ASAN_BUILD)/pkg/velt/ 2>/dev/null || true
	@cp $(ASAN_BUILD)/_velt*.so $(ASAN_BUILD)/pkg/velt/

test-asan: asan
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(ASAN_BUILD)/velt_native_tests --gtest_brief=1
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  PYTHONPATH=$(ASAN_BUILD)/pkg VELT_EXPECT_MODULE_DIR=$(abspath $(ASAN_BUILD)/pkg/velt) \
	  $(PY) -m pytest -q -p no:cacheprovider tests/python

clean:
	rm -rf build dist
