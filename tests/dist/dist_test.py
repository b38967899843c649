#!/usr/bin/env python3
"""Checks of the release archives that `make dist` writes, as their users meet them.

    dist_test.py DIST BUILD [Group]     BUILD: the native build tree; its -win32 and -win64
                                        siblings hold the Windows legs

Every archive is unpacked (the .deb installed with dpkg into a throwaway root)
and the examples are built against what it holds and run; the Windows hosts
run under Wine against the DLL from the zip.
"""
import functools
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

DIST = BUILD = SOURCE = None
VERSION = "1.1.0"
LINUX_TARBALL = f"tavo-{VERSION}-linux-x86_64.tar.gz"
DEBIAN_PACKAGE = f"tavo_{VERSION}_amd64.deb"
WINDOWS = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}
WINDOWS_FILES = ["LICENSE", "README.md", "docs/reference.md", "SHA256SUMS", "bin/tavo.dll", "include/tavo.h", "lib/libtavo.dll.a",
                 "lib/tavo.lib", "lib/tavo.def", "lib/cmake/tavo/tavo-config.cmake",
                 "lib/cmake/tavo/tavo-config-version.cmake", "lib/pkgconfig/tavo.pc"]
SCRATCH = None


def run(args, check=True, **kwargs):
    result = subprocess.run(list(map(str, args)), capture_output=True, text=True, timeout=600, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def scratch(name):
    path = os.path.join(SCRATCH, name)
    os.makedirs(path, exist_ok=True)
    return path


def windows_required():
    return bool(os.environ.get("CI"))


@functools.cache
def tarball_tree():
    """The Linux tarball unpacked; its one top directory."""
    out = scratch("tarball")
    run(["tar", "-xzf", os.path.join(DIST, LINUX_TARBALL), "-C", out])
    (top,) = os.listdir(out)
    return os.path.join(out, top)


@functools.cache
def records():
    """The demo records, written by the tarball's command-line host."""
    out = os.path.join(SCRATCH, "records")
    run([os.path.join(tarball_tree(), "bin", "tavo"), "demo", out])
    return out


@functools.cache
def linux_read_record():
    """examples/c/read_record built by CMake against the tarball's tree alone."""
    build = scratch("read-record")
    run(["cmake", "-S", os.path.join(SOURCE, "examples", "c"), "-B", build, f"-DCMAKE_PREFIX_PATH={tarball_tree()}",
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"])
    run(["cmake", "--build", build])
    return os.path.join(build, "read_record")


class Sums(unittest.TestCase):
    def test_every_archive_is_listed_and_matches(self):
        names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(DIST, "*")) if not p.endswith("SHA256SUMS"))
        expected = [LINUX_TARBALL, DEBIAN_PACKAGE]
        if windows_required() or any(n.endswith(".zip") for n in names):
            expected += [f"tavo-{VERSION}-{leg}.zip" for leg in WINDOWS]
        self.assertEqual(names, sorted(expected))
        with open(os.path.join(DIST, "SHA256SUMS")) as f:
            listed = sorted(line.split("  ", 1)[1].strip() for line in f if line.strip())
        self.assertEqual(listed, names)
        run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=DIST)


class Tarball(unittest.TestCase):
    def test_sums_inside_match(self):
        run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=tarball_tree())

    def test_document_links_resolve(self):
        doc_links(self, os.path.join(tarball_tree(), "share", "doc", "tavo"))

    def test_examples_build_against_it_and_run(self):
        result = run([linux_read_record(), os.path.join(records(), "clean")])
        self.assertIn("record clean: 2 signals at 360 Hz, 324000 frames", result.stdout)
        self.assertEqual(run(["ldd", linux_read_record()]).stdout.count(tarball_tree()), 1)


def doc_links(test, tree):
    """The links of the README and the documents in an unpacked archive lead to files it holds."""
    check = run([sys.executable, os.path.join(SOURCE, "scripts", "doc-links.py"), tree], check=False)
    test.assertEqual(check.returncode, 0, check.stdout + check.stderr)


class Debian(unittest.TestCase):
    package = None

    @classmethod
    def setUpClass(cls):
        cls.package = os.path.join(DIST, DEBIAN_PACKAGE)

    def test_fields(self):
        fields = {}
        for line in run(["dpkg-deb", "--field", self.package]).stdout.splitlines():
            if m := re.match(r"(\S+): (.*)", line):
                fields[m[1]] = m[2]
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]), ("tavo", VERSION, "amd64"))
        for dependency in ("libc6", "libstdc++6"):
            self.assertIn(dependency, fields["Depends"])

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            if windows_required():
                self.fail("lintian is missing; CI checks the package with it")
            self.skipTest("lintian not installed")
        result = run(["lintian", "--fail-on", "error", self.package], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    def test_installs_into_a_throwaway_root(self):
        root = scratch("debian-root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("updates", "info"):
            os.makedirs(os.path.join(admin, sub), exist_ok=True)
        open(os.path.join(admin, "status"), "a").close()
        # dpkg -i needs root; without it the files are only unpacked.
        if os.geteuid() == 0:
            run(["dpkg", f"--root={root}", "--force-depends", "--force-script-chrootless", "--install", self.package])
            self.assertIn("ii  tavo", run(["dpkg", f"--root={root}", "--list", "tavo"]).stdout)
        else:
            run(["dpkg-deb", "--extract", self.package, root])
        usr = os.path.join(root, "usr")
        for path in (f"lib/libtavo.so.{VERSION}", "lib/libtavo.so.1", "lib/libtavo.so", "include/tavo.h",
                     "lib/cmake/tavo/tavo-config.cmake", "lib/pkgconfig/tavo.pc", "bin/tavo",
                     "share/doc/tavo/copyright", "share/doc/tavo/changelog.gz"):
            self.assertTrue(os.path.lexists(os.path.join(usr, path)), path)
        self.assertEqual(run([os.path.join(usr, "bin", "tavo"), "--version"]).stdout.strip(), f"tavo {VERSION}")

        # The pkg-config example against the root's /usr.
        out = scratch("debian-example")
        run(["make", "-s", "-C", os.path.join(SOURCE, "examples", "c"), f"OUT={out}",
             f"PKG_CONFIG_PATH={os.path.join(usr, 'lib', 'pkgconfig')}"])
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(usr, "lib"))
        result = run([os.path.join(out, "read_record"), os.path.join(records(), "clean")], env=env)
        self.assertEqual(result.stdout, run([linux_read_record(), os.path.join(records(), "clean")]).stdout)


class Windows(unittest.TestCase):
    """Each zip unpacked; hosts built against what it holds run under Wine."""

    def legs(self):
        present = {leg: os.path.join(DIST, f"tavo-{VERSION}-{leg}.zip") for leg in WINDOWS}
        present = {leg: path for leg, path in present.items() if os.path.exists(path)}
        if not present:
            if windows_required():
                self.fail("the Windows zips are missing; CI builds them")
            self.skipTest("no Windows zips (make dist skipped them)")
        return present

    def unpack(self, leg, path):
        out = scratch("zip-" + leg)
        with zipfile.ZipFile(path) as archive:
            tops = {name.split("/", 1)[0] for name in archive.namelist()}
            self.assertEqual(tops, {f"tavo-{VERSION}-{leg}"})
            archive.extractall(out)
        return os.path.join(out, f"tavo-{VERSION}-{leg}")

    def wine(self, leg, args, cwd):
        build = f"{BUILD}-{leg}"
        return run([os.path.join(SOURCE, "cmake", "wine-run.sh"), os.path.join(build, "wine-prefix"), "wine", *args],
                   cwd=cwd, check=False)

    def test_contents_and_sums(self):
        for leg, path in self.legs().items():
            with self.subTest(leg):
                tree = self.unpack(leg, path)
                for name in WINDOWS_FILES:
                    self.assertTrue(os.path.isfile(os.path.join(tree, name)), name)
                run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=tree)
                doc_links(self, tree)
                self.assertIn("Format: " + ("COFF-i386" if leg == "win32" else "COFF-x86-64"),
                              run(["llvm-readobj", os.path.join(tree, "bin", "tavo.dll")]).stdout)

    def test_plain_c_host_runs_against_the_dll_from_the_zip(self):
        """The host that loads tavo.dll by name, beside the zip's DLL."""
        for leg, path in self.legs().items():
            with self.subTest(leg):
                tree = self.unpack(leg, path)
                bin_dir = os.path.join(tree, "bin")
                shutil.copy(os.path.join(f"{BUILD}-{leg}", "bin", "tavo_host_test.exe"), bin_dir)
                result = self.wine(leg, ["tavo_host_test.exe", "tavo.dll"], bin_dir)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("all checks passed", result.stdout)

    def test_hosts_linked_against_both_import_libraries(self):
        """read_record built by MinGW against libtavo.dll.a prints what the Linux build prints;
        a host for the Microsoft C ABI links against tavo.lib and runs."""
        expected = run([linux_read_record(), "clean"], cwd=records()).stdout
        for leg, path in self.legs().items():
            with self.subTest(leg):
                tree = self.unpack(leg, path)
                bin_dir = os.path.join(tree, "bin")
                program = os.path.join(bin_dir, "read_record.exe")
                run([f"{WINDOWS[leg]}-gcc", "-O2", "-Wall", "-Werror", "-static", "-I", os.path.join(tree, "include"),
                     os.path.join(SOURCE, "examples", "c", "read_record.c"),
                     os.path.join(tree, "lib", "libtavo.dll.a"), "-o", program])
                result = self.wine(leg, [program, "clean"], records())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.replace("\r\n", "\n"), expected)

                msvc = os.path.join(scratch("msvc-" + leg), "host")
                target = "i686-pc-windows-msvc" if leg == "win32" else "x86_64-pc-windows-msvc"
                run(["clang", f"--target={target}", "-ffreestanding", "-fno-builtin", "-O1", "-I",
                     os.path.join(tree, "include"), "-c", os.path.join(SOURCE, "tests", "windows", "msvc_host.c"),
                     "-o", msvc + ".obj"])
                run(["lld-link", "/nologo", "/entry:start", "/subsystem:console", "/nodefaultlib",
                     f"/out:{os.path.join(bin_dir, 'msvc_host.exe')}", msvc + ".obj", os.path.join(tree, "lib", "tavo.lib")])
                with open(os.path.join(bin_dir, "rec.hea"), "w") as f:
                    f.write("rec 2 250 4\nrec.dat 212 200 12 0 0 0 0 lead I\nrec.dat 212 250.5 12 0 0 0 0 lead II\n")
                result = self.wine(leg, ["msvc_host.exe"], bin_dir)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    DIST, BUILD = map(os.path.abspath, sys.argv[1:3])
    SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    with tempfile.TemporaryDirectory() as SCRATCH:
        loader = unittest.defaultTestLoader
        module = sys.modules[__name__]
        suite = loader.loadTestsFromName(sys.argv[3], module) if len(sys.argv) > 3 else loader.loadTestsFromModule(module)
        ok = unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
    sys.exit(0 if ok else 1)
