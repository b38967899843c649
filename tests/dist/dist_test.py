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
# Split as Debian splits a library: the shared library, its development
# files, and the command-line host with the documents.
DEBIAN_PACKAGES = {name: f"{name}_{VERSION}_amd64.deb" for name in ("libtavo1", "libtavo-dev", "tavo")}
MULTIARCH = "x86_64-linux-gnu"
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
        expected = [LINUX_TARBALL, *DEBIAN_PACKAGES.values()]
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

    def test_host_needs_only_the_system_and_the_http_server_library(self):
        """bin/tavo needs, beyond the tarball's own library and the C and C++
        runtimes, only libmicrohttpd's shared library, which the tarball does
        not hold (docs/install.md says so)."""
        dynamic = run(["readelf", "-d", os.path.join(tarball_tree(), "bin", "tavo")]).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))
        system = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"}
        self.assertEqual(needed - system, {"libtavo.so.1", "libmicrohttpd.so.12"})

    def test_examples_build_against_it_and_run(self):
        result = run([linux_read_record(), os.path.join(records(), "clean")])
        self.assertIn("record clean: 2 signals at 360 Hz, 324000 frames", result.stdout)
        self.assertEqual(run(["ldd", linux_read_record()]).stdout.count(tarball_tree()), 1)


def doc_links(test, tree):
    """The links of the README and the documents in an unpacked archive lead to files it holds."""
    check = run([sys.executable, os.path.join(SOURCE, "scripts", "doc-links.py"), tree], check=False)
    test.assertEqual(check.returncode, 0, check.stdout + check.stderr)


def control_fields(package):
    fields = {}
    for line in run(["dpkg-deb", "--field", package]).stdout.splitlines():
        if m := re.match(r"(\S+): (.*)", line):
            fields[m[1]] = m[2]
    return fields


def package_files(package):
    """The paths a .deb installs, without the leading "./"."""
    lines = run(["dpkg-deb", "--contents", package]).stdout.splitlines()
    return {line.split()[5][2:].split(" -> ")[0].rstrip("/") for line in lines if line.split()[5] != "./"}


class Debian(unittest.TestCase):
    packages = None

    @classmethod
    def setUpClass(cls):
        cls.packages = {name: os.path.join(DIST, file) for name, file in DEBIAN_PACKAGES.items()}

    def test_fields_and_dependencies(self):
        fields = {name: control_fields(path) for name, path in self.packages.items()}
        for name, f in fields.items():
            with self.subTest(name):
                self.assertEqual((f["Package"], f["Version"], f["Architecture"]), (name, VERSION, "amd64"))
        for name in ("libtavo1", "tavo"):
            for dependency in ("libc6", "libstdc++6"):
                self.assertIn(dependency, fields[name]["Depends"])
        for name in ("libtavo-dev", "tavo"):
            self.assertIn(f"libtavo1 (= {VERSION})", fields[name]["Depends"])
        # Only the command-line host (its viewer) needs the HTTP server library.
        self.assertEqual([n for n, f in fields.items() if "libmicrohttpd" in f.get("Depends", "")], ["tavo"])

    def test_each_file_in_its_package(self):
        lib = f"usr/lib/{MULTIARCH}"
        files = {name: package_files(path) for name, path in self.packages.items()}
        expected = {
            "libtavo1": [f"{lib}/libtavo.so.{VERSION}", f"{lib}/libtavo.so.1", "usr/share/doc/libtavo1/copyright"],
            "libtavo-dev": [f"{lib}/libtavo.so", "usr/include/tavo.h", f"{lib}/cmake/tavo/tavo-config.cmake",
                            f"{lib}/pkgconfig/tavo.pc", "usr/share/doc/libtavo-dev/copyright"],
            "tavo": ["usr/bin/tavo", "usr/share/man/man1/tavo.1.gz", "usr/share/doc/tavo/README.md",
                     "usr/share/doc/tavo/docs/reference.md", "usr/share/doc/tavo/copyright"],
        }
        for name, paths in expected.items():
            for path in paths:
                self.assertIn(path, files[name], name)
        for name in files:
            self.assertIn(f"usr/share/doc/{name}/changelog.gz", files[name], name)
        self.assertFalse(any("libtavo.so" in p for p in files["tavo"]))
        self.assertFalse(any(p.startswith("usr/bin") for p in files["libtavo1"] | files["libtavo-dev"]))

    def test_lintian_reports_nothing(self):
        if not shutil.which("lintian"):
            if windows_required():
                self.fail("lintian is missing; CI checks the packages with it")
            self.skipTest("lintian not installed")
        result = run(["lintian", "--fail-on", "error,warning", *self.packages.values()], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "")

    def test_install_and_remove_in_a_throwaway_root(self):
        root = scratch("debian-root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("updates", "info", "triggers"):
            os.makedirs(os.path.join(admin, sub), exist_ok=True)
        open(os.path.join(admin, "status"), "a").close()
        dpkg = ["dpkg", f"--root={root}", "--force-depends", "--force-script-chrootless"]
        # dpkg -i needs root; without it the files are only unpacked.
        if os.geteuid() == 0:
            run([*dpkg, "--install", *self.packages.values()])
            listed = run(["dpkg", f"--root={root}", "--list", *DEBIAN_PACKAGES]).stdout
            for name in DEBIAN_PACKAGES:
                self.assertRegex(listed, rf"(?m)^ii  {re.escape(name)}[ :]")
        else:
            for package in self.packages.values():
                run(["dpkg-deb", "--extract", package, root])
        usr = os.path.join(root, "usr")
        self.assertEqual(run([os.path.join(usr, "bin", "tavo"), "--version"],
                             env=dict(os.environ, LD_LIBRARY_PATH=os.path.join(usr, "lib", MULTIARCH))).stdout.strip(),
                         f"tavo {VERSION}")

        # The pkg-config example against the root's /usr.
        out = scratch("debian-example")
        run(["make", "-s", "-C", os.path.join(SOURCE, "examples", "c"), f"OUT={out}",
             f"PKG_CONFIG_PATH={os.path.join(usr, 'lib', MULTIARCH, 'pkgconfig')}"])
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(usr, "lib", MULTIARCH))
        result = run([os.path.join(out, "read_record"), os.path.join(records(), "clean")], env=env)
        self.assertEqual(result.stdout, run([linux_read_record(), os.path.join(records(), "clean")]).stdout)

        if os.geteuid() == 0:
            run([*dpkg, "--purge", "tavo", "libtavo-dev", "libtavo1"])
            left = [os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(usr) for f in fs]
            self.assertEqual(left, [])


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
