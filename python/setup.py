"""Builds the package's native annotation walk (tavo/_walk.c) where a C
compiler is at hand. It is optional: without it the package walks the
annotations from Python, with the same results at some 25 times the cost."""
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class PlainLibrary(build_ext):
    """A plain shared library, loaded with ctypes and never imported, so it
    exports no module initialiser."""

    def get_export_symbols(self, ext):
        return []


setup(ext_modules=[Extension("tavo._walk", ["tavo/_walk.c"], optional=True)],
      cmdclass={"build_ext": PlainLibrary})
