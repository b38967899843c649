import os
import sys

# The package under test is the source tree's, with the library that
# TAVO_LIBRARY names (ctest sets it to the build's); the record writers are
# the ones the program's tests share (tests/pysupport).
HERE = os.path.dirname(__file__)
sys.path[:0] = [HERE, os.path.join(HERE, ".."), os.path.join(HERE, "..", "..", "tests", "pysupport")]
