import os
import sys

# The package under test is the source tree's, with the library that
# TAVO_LIBRARY names (ctest sets it to the build's).
sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.dirname(__file__))
