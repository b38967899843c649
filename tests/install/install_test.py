#!/usr/bin/env python3
"""The installed library as a host developer meets it.

    install_test.py CMAKE BUILD_DIR SOURCE_DIR WORK_DIR setup   install into WORK_DIR/prefix, write records
    install_test.py CMAKE BUILD_DIR SOURCE_DIR WORK_DIR Group   run one group of tests on it

The examples in examples/ are built against the installed tree only (the
CMake package, the pkg-config file), run on records that the installed
command-line host writes, and their output is checked against that host's.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE = BUILD = SOURCE = WORK = None
VERSION = (1, 1, 0)


def prefix(*parts):
    return os.path.join(WORK, "prefix", *parts)


def records(*parts):
    return os.path.join(WORK, "records", *parts)


def run(args, check=True, **kwargs):
    result = subprocess.run(list(map(str, args)), capture_output=True, text=True, timeout=300, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def library_env():
    """The environment of a program that finds the library by the loader's path."""
    return dict(os.environ, LD_LIBRARY_PATH=prefix("lib"))


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    run([CMAKE, "--install", BUILD, "--prefix", prefix()])
    run([prefix("bin", "tavo"), "demo", records()])


def cli_json(*args):
    return json.loads(run([prefix("bin", "tavo"), *args, "--json"]).stdout)


def build_cmake_examples(build):
    """examples/c built by CMake with the installed package, and nothing else, to find tavo."""
    run([CMAKE, "-S", os.path.join(SOURCE, "examples", "c"), "-B", build, f"-DCMAKE_PREFIX_PATH={prefix()}",
         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF", "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror"])
    run([CMAKE, "--build", build])
    return build


def build_pkgconfig_examples(out):
    os.makedirs(out, exist_ok=True)
    run(["make", "-s", "-C", os.path.join(SOURCE, "examples", "c"), f"OUT={out}",
         f"PKG_CONFIG_PATH={prefix('lib', 'pkgconfig')}", "CFLAGS=-O2 -Wall -Wextra -Werror"])
    return out


def loaded_library(program, env=None):
    """The file that the loader takes for libtavo.so.1 when it starts the program."""
    for line in run(["ldd", program], env=env).stdout.splitlines():
        match = re.match(r"\s*libtavo\.so\.1 => (\S+)", line)
        if match:
            return os.path.realpath(match.group(1))
    return None


def parse_read_record(text):
    """The values that read_record prints, by section."""
    out = {"signals": [], "frames": [], "codes": {}, "annotations": None}
    for line in text.splitlines():
        if m := re.match(r"record (\S+): (\d+) signals at (\d+) Hz, (\d+) frames$", line):
            out["record"], out["signalCount"], out["frequency"], out["length"] = m[1], *map(int, m.groups()[1:])
        elif m := re.match(r'signal \d+ "(.*)": format (\d+), gain (\S+), baseline (-?\d+)$', line):
            out["signals"].append((m[1], int(m[2]), float(m[3]), int(m[4])))
        elif m := re.match(r"  (\d+): (.*)$", line):
            out["frames"].append((int(m[1]), [float(v) for v in m[2].split()]))
        elif m := re.match(r"annotations: (\d+|none)$", line):
            out["annotations"] = None if m[1] == "none" else int(m[1])
        elif m := re.match(r"  code (\d+): (\d+)$", line):
            out["codes"][int(m[1])] = int(m[2])
        elif m := re.match(r"amplitudes \(ADC units\): (.*)$", line):
            out["amplitudes"] = [float(v) for v in m[1].split()]
        elif m := re.match(r"measured \((beats|RMS windows), of 300\): (.*)$", line):
            out["measured"] = (m[1], [int(v) for v in m[2].split()])
    return out


class Layout(unittest.TestCase):
    def test_library_links_and_soname(self):
        full = prefix("lib", "libtavo.so.%d.%d.%d" % VERSION)
        self.assertTrue(os.path.isfile(full) and not os.path.islink(full))
        self.assertEqual(os.readlink(prefix("lib", "libtavo.so.1")), os.path.basename(full))
        self.assertEqual(os.readlink(prefix("lib", "libtavo.so")), "libtavo.so.1")
        dynamic = run(["readelf", "-d", full]).stdout
        self.assertIn("Library soname: [libtavo.so.1]", dynamic)

    def test_header_carries_the_version(self):
        with open(prefix("include", "tavo.h")) as f:
            header = f.read()
        for name, value in zip(("MAJOR", "MINOR", "PATCH"), VERSION):
            self.assertRegex(header, rf"#define TAVO_VERSION_{name} {value}\n")
        self.assertIn('#define TAVO_VERSION_STRING "%d.%d.%d"' % VERSION, header)

    def test_package_files_and_documents(self):
        for path in ("lib/cmake/tavo/tavo-config.cmake", "lib/cmake/tavo/tavo-config-version.cmake",
                     "lib/cmake/tavo/tavo-targets.cmake", "lib/pkgconfig/tavo.pc",
                     "share/doc/tavo/README.md", "share/doc/tavo/LICENSE", "share/doc/tavo/docs/reference.md"):
            self.assertTrue(os.path.isfile(prefix(*path.split("/"))), path)

    def test_document_links_resolve_in_the_installed_tree(self):
        check = run([sys.executable, os.path.join(SOURCE, "scripts", "doc-links.py"), prefix("share", "doc", "tavo")],
                    check=False)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_pkg_config_answers_from_the_prefix(self):
        env = dict(os.environ, PKG_CONFIG_PATH=prefix("lib", "pkgconfig"))
        query = lambda *args: run(["pkg-config", *args, "tavo"], env=env).stdout.split()
        self.assertEqual(query("--modversion"), ["%d.%d.%d" % VERSION])
        self.assertEqual([os.path.realpath(f[2:]) for f in query("--cflags")], [os.path.realpath(prefix("include"))])
        libs = query("--libs")
        self.assertIn("-ltavo", libs)
        self.assertIn(os.path.realpath(prefix("lib")), [os.path.realpath(f[2:]) for f in libs if f.startswith("-L")])

    def test_installed_command_line_host_runs_from_a_moved_tree(self):
        """The host finds the library beside it, by a path relative to itself."""
        with tempfile.TemporaryDirectory() as moved:
            tree = os.path.join(moved, "tree")
            shutil.copytree(prefix(), tree, symlinks=True)
            program = os.path.join(tree, "bin", "tavo")
            self.assertEqual(loaded_library(program), os.path.realpath(os.path.join(tree, "lib", "libtavo.so.1")))
            result = run([program, "header", records("clean")])
            self.assertIn("record clean: 2 signals at 360 Hz", result.stdout)

    def test_version_file_takes_the_same_major_version_only(self):
        """find_package with a version: 1.0, 1.0.0, 1.1 and 1.1.0 are found, 0.9, 1.2 and 2.0 are not."""
        cases = [("1.0", True), ("1.0.0", True), ("1.1", True), ("1.1.0", True), ("0.9", False), ("1.2", False),
                 ("2.0", False)]
        with tempfile.TemporaryDirectory() as project:
            with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
                f.write("cmake_minimum_required(VERSION 3.16)\nproject(probe NONE)\n"
                        "find_package(tavo ${WANTED} CONFIG REQUIRED)\n"
                        'if(NOT TARGET tavo::tavo)\n  message(FATAL_ERROR "no tavo::tavo")\nendif()\n'
                        'message(STATUS "found tavo ${tavo_VERSION}")\n')
            for wanted, found in cases:
                with self.subTest(wanted=wanted):
                    build = os.path.join(project, "build-" + wanted)
                    result = run([CMAKE, "-S", project, "-B", build, f"-DWANTED={wanted}",
                                  f"-DCMAKE_PREFIX_PATH={prefix()}"], check=False)
                    self.assertEqual(result.returncode == 0, found, result.stdout + result.stderr)
                    if found:
                        self.assertIn("found tavo %d.%d.%d" % VERSION, result.stdout)


class Consumers(unittest.TestCase):
    """The C examples, built both ways, against the installed tree."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(dir=WORK)
        cls.cmake_build = build_cmake_examples(os.path.join(cls.work, "cmake"))
        cls.make_build = build_pkgconfig_examples(os.path.join(cls.work, "make"))
        cls.programs = {
            "cmake": (os.path.join(cls.cmake_build, "read_record"), None),
            "pkg-config": (os.path.join(cls.make_build, "read_record"), library_env()),
        }

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_both_load_the_installed_library(self):
        installed = os.path.realpath(prefix("lib", "libtavo.so.1"))
        for name, (program, env) in self.programs.items():
            with self.subTest(name):
                self.assertEqual(loaded_library(program, env), installed)

    def test_read_record_prints_what_the_command_line_host_reads(self):
        for record in ("clean", "motion"):  # with annotations and without
            outputs = {name: run([program, records(record)], env=env).stdout
                       for name, (program, env) in self.programs.items()}
            self.assertEqual(outputs["cmake"], outputs["pkg-config"])
            with self.subTest(record):
                self.check_against_cli(record, parse_read_record(outputs["cmake"]))

    def check_against_cli(self, record, printed):
        header = cli_json("header", records(record))
        self.assertEqual((printed["record"], printed["signalCount"], printed["frequency"], printed["length"]),
                         (header["record"], header["signalCount"], header["frequency"], header["frames"]))
        self.assertEqual(printed["signals"], [(s["description"], s["format"], s["gain"], s["baseline"])
                                              for s in header["signals"]])

        samples = cli_json("samples", records(record), "--from", "300", "--frames", "5")["frames"]
        self.assertEqual([frame for frame, _ in printed["frames"]], [row[0] for row in samples])
        for (_, values), row in zip(printed["frames"], samples):
            for value, expected in zip(values, row[2:], strict=True):
                self.assertAlmostEqual(value, expected, delta=5e-7)

        if header["annotations"] is None:
            self.assertIsNone(printed["annotations"])
        else:
            codes = {}
            for annotation in cli_json("annotations", records(record))["annotations"]:
                codes[annotation["code"]] = codes.get(annotation["code"], 0) + 1
            self.assertEqual(printed["codes"], codes)
            self.assertEqual(printed["annotations"], sum(codes.values()))

        measured = cli_json("amplitude", records(record))
        amplitudes = [s["adu"] for s in measured["signals"]]
        method, counts = printed["measured"]
        self.assertEqual((method == "beats", counts),
                         (measured["method"] == "peak-to-peak", [measured["measurements"]] * len(amplitudes)))
        for value, expected in zip(printed["amplitudes"], amplitudes, strict=True):
            self.assertAlmostEqual(value, expected, delta=max(5e-7, abs(expected) * 1e-7))

    def test_noise_stress_writes_what_the_command_line_host_writes(self):
        out = os.path.join(self.work, "stress")
        os.makedirs(out)
        program = os.path.join(self.cmake_build, "noise_stress")
        result = run([program, records("clean"), records("motion"), "6", os.path.join(out, "example")])
        self.assertEqual(result.stdout.strip(),
                         f"wrote example: 2 signals at 360 Hz, 324000 frames, noise {records('motion')} at 6 dB")
        run([prefix("bin", "tavo"), "nst", "--clean", records("clean"), "--noise", records("motion"), "--snr", "6",
             "--out", os.path.join(out, "cli")])
        for extension in (".dat", ".hea"):
            with open(os.path.join(out, "example" + extension), "rb") as a, \
                    open(os.path.join(out, "cli" + extension), "rb") as b:
                example, cli = a.read(), b.read()
            if extension == ".hea":  # the record names differ
                example, cli = example.replace(b"example", b"NAME"), cli.replace(b"cli", b"NAME")
            self.assertEqual(example, cli, extension)

    def test_noise_stress_warns_of_what_the_report_tells(self):
        """Clipping, as the library's stress report counts it, is told; a run that clips none says nothing."""
        out = os.path.join(self.work, "stress-warn")
        os.makedirs(out)
        program = os.path.join(self.cmake_build, "noise_stress")
        loud = run([program, records("clean"), records("motion"), "-20", os.path.join(out, "loud")])
        self.assertRegex(loud.stderr, r"warning: signal 0: [1-9][0-9]* output samples clipped")
        quiet = run([program, records("clean"), records("motion"), "24", os.path.join(out, "quiet")])
        self.assertNotIn("warning", quiet.stderr)

    def test_missing_record_or_output_over_an_input_is_a_clear_error(self):
        missing = os.path.join(self.work, "no-such-record")
        not_found = f"cannot read the header file {missing}.hea"
        link = os.path.join(self.work, "linked")
        os.symlink(records("motion") + ".hea", link + ".hea")
        cases = [("read_record", [missing], not_found),
                 ("noise_stress", [missing, records("motion"), "6", missing + "-out"], not_found),
                 ("noise_stress", [records("clean"), missing, "6", missing + "-out"], not_found),
                 ("noise_stress", [records("clean"), records("motion"), "6", records("motion")],
                  f"the output {records('motion')} is one of the inputs"),
                 ("noise_stress", [records("clean"), records("motion"), "6", link],
                  f"{link}.hea: the output file is one of the run's input files")]
        before = {name: os.path.getmtime(records(name) + ".hea") for name in ("clean", "motion")}
        for program, args, message in cases:
            with self.subTest(program=program, args=args):
                result = run([os.path.join(self.cmake_build, program), *args], check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertFalse(os.path.exists(missing + "-out.hea"))
        self.assertEqual({name: os.path.getmtime(records(name) + ".hea") for name in before}, before)


class CSharp(unittest.TestCase):
    """The C# example, built with Mono's compiler, run against the installed library."""

    @classmethod
    def setUpClass(cls):
        if not (shutil.which("mcs") and shutil.which("mono")):
            if os.environ.get("CI"):
                raise AssertionError("mcs and mono (mono-complete) are missing; CI runs the C# example")
            raise unittest.SkipTest("mcs or mono not installed")
        cls.work = tempfile.mkdtemp(dir=WORK)
        run(["make", "-s", "-C", os.path.join(SOURCE, "examples", "csharp"), f"OUT={cls.work}"])
        cls.program = os.path.join(cls.work, "ReadRecord.exe")
        cls.reader = os.path.join(build_cmake_examples(os.path.join(cls.work, "c")), "read_record")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_prints_what_the_c_example_prints(self):
        for record in ("clean", "motion", "ahatext.hea"):
            with self.subTest(record):
                expected = run([self.reader, records(record)]).stdout
                self.assertEqual(run(["mono", self.program, records(record)], env=library_env()).stdout, expected)

    def test_reads_a_record_under_a_path_outside_ascii(self):
        """The example hands its paths to the W exports as UTF-16; the C example reads the same by UTF-8."""
        directory = os.path.join(self.work, "caf\u00e9", "\u0141\u00f3d\u017a", "\u65e5\u672c")
        os.makedirs(directory)
        for extension in (".hea", ".dat", ".atr"):
            shutil.copyfile(records("clean") + extension, os.path.join(directory, "clean" + extension))
        record = os.path.join(directory, "clean")
        expected = run([self.reader, records("clean")]).stdout
        self.assertIn("annotations: ", expected)
        self.assertEqual(run(["mono", self.program, record], env=library_env()).stdout, expected)
        self.assertEqual(run([self.reader, record]).stdout, expected)

    def test_missing_record_and_missing_library(self):
        missing = os.path.join(self.work, "no-such-record")
        result = run(["mono", self.program, missing], env=library_env(), check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"cannot read the header file {missing}.hea", result.stderr)
        env = dict(os.environ)
        env.pop("LD_LIBRARY_PATH", None)
        result = run(["mono", self.program, records("clean")], env=env, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot load the tavo library", result.stderr)


if __name__ == "__main__":
    CMAKE, BUILD, SOURCE, WORK = sys.argv[1], *map(os.path.abspath, sys.argv[2:5])
    if sys.argv[5] == "setup":
        setup()
        sys.exit(0)
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[5], sys.modules[__name__])
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
