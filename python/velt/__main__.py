"""python -m velt: the same as the velt command."""

import sys

from velt.cli import main

sys.exit(main())
