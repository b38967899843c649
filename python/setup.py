"""Ships the shared library inside the package (which is Python only).

The library shipped is the one placed in tavo/ by hand, or else the one
just built in the source tree's build directory (`make` puts it in
build/); with neither, the package loads the installed library."""
import os
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY = "tavo.dll" if os.name == "nt" else "libtavo.so.1"


def built_library():
    """The library in the source tree's build directory, if one was built there."""
    candidate = os.path.join(HERE, "..", "build", LIBRARY)
    return candidate if os.path.isfile(candidate) else None


class WithLibrary(build_py):
    """Copies the built library into the package unless one is there already."""

    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "tavo", LIBRARY)
        source = built_library()
        if not os.path.exists(target) and source is not None:
            self.mkpath(os.path.dirname(target))
            shutil.copyfile(source, target)  # the file itself, not a link to it
            print(f"tavo: shipping {os.path.realpath(source)} as {target}")


setup(cmdclass={"build_py": WithLibrary})
