"""python -m velt: the same as the velt command."""

from velt.cli import entry

entry()
