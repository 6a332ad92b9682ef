import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))

import pytest


def pytest_configure(config):
    # The sanitizer run stages its own build of the module; make sure that is what we test.
    expected = os.environ.get("VELT_EXPECT_MODULE_DIR")
    if expected:
        import velt._velt

        actual = Path(velt._velt.__file__).resolve().parent
        if actual != Path(expected).resolve():
            raise pytest.UsageError(f"testing {actual}, expected the module in {expected}")
