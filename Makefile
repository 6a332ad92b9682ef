# make run   sets everything up and validates the sample PDFs in examples/
# make test  sets everything up and runs every test, then again under ASan + UBSan
.PHONY: setup run test test-native test-python asan test-asan clean

VENV := .venv
PY := $(VENV)/bin/python
BUILD := build/release
ASAN_BUILD := build/asan
JOBS ?= 2

setup:
	@scripts/setup

run: setup
	@$(VENV)/bin/velt examples/*.pdf --profile 1b; status=$$?; \
	  if [ $$status -gt 1 ]; then exit $$status; fi

test: setup test-native test-python test-asan

test-native:
	$(BUILD)/velt_native_tests --gtest_brief=1

test-python:
	$(PY) -m pytest -q tests/python

# The sanitizer build: the core, the module and the native tests, with the module staged
# next to the pure-Python package so that pytest imports it instead of the installed one.
asan:
	@$(VENV)/bin/cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVELT_SANITIZE=ON \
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
	rm -rf build
