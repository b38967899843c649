# Quick start: `make demo` runs the demo host, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup packages configure build install dist check-dist test test-native test-sanitize test-m32 test-tsan \
	test-windows test-win32 test-win64 clean demo fuzz fuzz-m32 coverage bench bench-smoke bench-win32 \
	bench-win32-smoke bench-win32-build bench-table test-fresh

all: build

# The Debian packages, in groups, are listed in scripts/packages. Only
# `make setup` (and `make demo`, the quick start's first command) installs
# them: the group build, or the groups named in SETUP_GROUPS. Every other
# target only says which of the packages it needs are missing; the Windows
# legs, the 32-bit Linux leg, fuzzing, benchmarks and the comparisons with
# other readers need more groups (.ci/run installs them all) and are
# skipped or left out without them.
SETUP_GROUPS ?= build

setup:
	@scripts/ensure-packages.sh $(SETUP_GROUPS)

packages:
	@scripts/ensure-packages.sh --check build

configure: packages
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The library, tavo.h, the command-line host, the CMake package and tavo.pc
# under PREFIX (cmake/install.cmake lists what goes where).
PREFIX ?= /usr/local

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every leg runs to its end, also after another has failed; then one line
# per leg gives its passed, failed and skipped tests (scripts/test-summary.py
# reads the JUnit file that ctest writes in each leg's build tree).
# ctest --test-dir DIR with its results in DIR/junit.xml.
define ctest_leg
	rm -f $(abspath $(1))/junit.xml
	ctest --test-dir $(1) --output-on-failure -j $(JOBS) --output-junit $(abspath $(1))/junit.xml
endef

TEST_LEGS := native win32 win64 sanitize
WINDOWS_SKIPPED = skipped:$(WINDOWS_MISSING) not installed (.ci/run installs them)

# Without the tools that every leg needs (a fresh machine before make demo or
# make setup), no leg runs and the summary says why.
LEG_TOOLS_MISSING := $(strip $(foreach tool,cmake c++ python3,$(if $(shell command -v $(tool) 2>/dev/null),,$(tool))))

ifneq ($(LEG_TOOLS_MISSING),)
test:
	@missing="$$(scripts/ensure-packages.sh --missing build)"; \
	printf '\nTest legs:\n'; \
	for leg in native win32 win64 sanitizer; do \
	  printf '  %-10s not run: no %s (make setup, or make demo, installs the packages of the group build%s)\n' \
	    "$$leg" "$(LEG_TOOLS_MISSING)" "$${missing:+: $$missing}"; \
	done; \
	exit 1
else
test:
	@status=0; \
	for leg in $(TEST_LEGS); do $(MAKE) --no-print-directory test-$$leg || status=1; done; \
	python3 scripts/test-summary.py 'native=$(abspath $(BUILD))/junit.xml' \
	  'win32=$(if $(WINDOWS_MISSING),$(WINDOWS_SKIPPED),$(abspath $(BUILD)-win32)/junit.xml)' \
	  'win64=$(if $(WINDOWS_MISSING),$(WINDOWS_SKIPPED),$(abspath $(BUILD)-win64)/junit.xml)' \
	  'sanitizer=$(abspath $(BUILD)-sanitize)/junit.xml' || status=1; \
	exit $$status
endif

test-native: build
	$(call ctest_leg,$(BUILD))

# The native suite under AddressSanitizer and UndefinedBehaviorSanitizer, in
# $(BUILD)-sanitize.
test-sanitize: packages
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	$(call ctest_leg,$(BUILD)-sanitize)

# The 32-bit Linux leg: the native suite built with -m32 (Debian's
# g++-multilib), where size_t and long are 32 bits as in the 32-bit DLL,
# under AddressSanitizer and UndefinedBehaviorSanitizer, in $(BUILD)-m32.
M32_TOOLCHAIN := $(CURDIR)/cmake/toolchain-i686-linux-gnu.cmake

test-m32:
	@scripts/ensure-packages.sh --check build m32
	cmake -S . -B $(BUILD)-m32 -DCMAKE_TOOLCHAIN_FILE=$(M32_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Debug \
	  -DTAVO_SANITIZE=ON -DTAVO_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-m32 -j $(JOBS)
	ctest --test-dir $(BUILD)-m32 --output-on-failure -j $(JOBS)

# The Windows legs: tavo.dll for 32- and 64-bit Windows, cross-built with
# MinGW-w64 (presets win32 and win64) and tested under Wine, in
# $(BUILD)-win32 and $(BUILD)-win64.
WINDOWS_TOOLS := i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine
WINDOWS_MISSING := $(strip $(foreach tool,$(WINDOWS_TOOLS),$(if $(shell command -v $(tool) 2>/dev/null),,$(tool))))

# One Wine server serves the whole leg (cmake/wine-server.sh), stopped
# after the tests also when they fail.
WINE_SERVER = cmake/wine-server.sh

define windows_leg
	cmake --preset $(1) -B $(BUILD)-$(1) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-$(1) -j $(JOBS)
	$(WINE_SERVER) start $(abspath $(BUILD)-$(1))/wine-prefix
	rm -f $(abspath $(BUILD)-$(1))/junit.xml
	status=0; ctest --test-dir $(BUILD)-$(1) --output-on-failure -j $(JOBS) \
	  --output-junit $(abspath $(BUILD)-$(1))/junit.xml || status=$$?; \
	$(WINE_SERVER) stop $(abspath $(BUILD)-$(1))/wine-prefix; exit $$status
endef

ifeq ($(WINDOWS_MISSING),)
test-windows: test-win32 test-win64
test-win32:
	$(call windows_leg,win32)
test-win64:
	$(call windows_leg,win64)
else
test-windows test-win32 test-win64:
	@echo "SKIPPED the Windows legs (win32, win64): $(WINDOWS_MISSING) not installed; .ci/run installs them"
endif

# The README's commands on a fresh machine: a minimal Debian 12 root made by
# debootstrap in $(BUILD)-fresh/root, where git and make are installed, make
# test must end with its summary, the library builds with cmake and g++
# alone, then make demo installs the group build and the native tests run
# (scripts/fresh-machine.sh; needs root and the Debian mirror).
test-fresh:
	@scripts/ensure-packages.sh --check fresh
	JOBS=$(JOBS) scripts/fresh-machine.sh $(abspath $(BUILD))-fresh/root

# Release archives into $(DIST): the Linux .tar.gz and .deb, and, with the
# Windows tools, tavo-VERSION-win32.zip and -win64.zip from the Windows legs'
# build trees; SHA256SUMS of them all. `make check-dist` then checks them.
DIST ?= dist
DIST_WINDOWS_MISSING := $(strip $(WINDOWS_MISSING) $(if $(shell command -v llvm-dlltool 2>/dev/null),,llvm-dlltool))

define windows_archive
	cmake --preset $(1) -B $(BUILD)-$(1) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-$(1) -j $(JOBS)
	cd $(BUILD)-$(1) && cpack -G ZIP
	cp $(BUILD)-$(1)/dist/*-$(1).zip $(DIST)/
endef


dist: build
	@scripts/ensure-packages.sh --check dist
	rm -rf $(DIST) && mkdir -p $(DIST)
	cd $(BUILD) && cpack -G TGZ
	cmake -S . -B $(BUILD)-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-deb -j $(JOBS)
	cd $(BUILD)-deb && rm -rf dist && cpack -G DEB
	cp $(BUILD)/dist/*.tar.gz $(BUILD)-deb/dist/*.deb $(DIST)/
ifeq ($(DIST_WINDOWS_MISSING),)
	$(call windows_archive,win32)
	$(call windows_archive,win64)
else
	@echo "SKIPPED the Windows archives (win32, win64 zips): $(DIST_WINDOWS_MISSING) not installed; .ci/run installs them"
endif
	cd $(DIST) && sha256sum *.tar.gz *.deb $(if $(DIST_WINDOWS_MISSING),,*.zip) > SHA256SUMS

check-dist:
	python3 tests/dist/dist_test.py $(DIST) $(BUILD)

# ThreadSanitizer over the tests that read separate records and convert
# separate files from several threads at once.
TSAN_BUILD ?= build-tsan

test-tsan: packages
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_SANITIZE_THREAD=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tavo_tests
	$(TSAN_BUILD)/tests/tavo_tests --gtest_filter='Concurrent*'

# Fuzzing: every target in fuzz/ for FUZZ_SECONDS each, all at once
# (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180

fuzz:
	@scripts/ensure-packages.sh --check fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTAVO_FUZZ=ON -DTAVO_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	fuzz/run-all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The same fuzz targets built with -m32 (clang's i386 runtimes), in $(FUZZ_BUILD)-m32.
fuzz-m32:
	$(MAKE) fuzz FUZZ_BUILD=$(FUZZ_BUILD)-m32 CMAKE_FLAGS="-DCMAKE_TOOLCHAIN_FILE=$(M32_TOOLCHAIN) $(CMAKE_FLAGS)"

# Line and branch coverage of src/ by the test suite (gcc, gcovr):
# a summary per subsystem here, the full report in
# $(COVERAGE_BUILD)/coverage/index.html.
COVERAGE_BUILD ?= build-coverage
GCOVR = gcovr -r . --object-directory $(COVERAGE_BUILD) --exclude-throw-branches \
	--exclude-unreachable-branches

coverage:
	cmake -S . -B $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=gcc \
	  -DCMAKE_CXX_COMPILER=g++ -DTAVO_COVERAGE=ON $(CMAKE_FLAGS)
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	ctest --test-dir $(COVERAGE_BUILD) --output-on-failure -j $(JOBS)
	mkdir -p $(COVERAGE_BUILD)/coverage
	$(GCOVR) --filter 'src/' --json $(COVERAGE_BUILD)/coverage/src.json
	$(GCOVR) --add-tracefile $(COVERAGE_BUILD)/coverage/src.json --html-details \
	  $(COVERAGE_BUILD)/coverage/index.html --txt $(COVERAGE_BUILD)/coverage/lines.txt
	$(GCOVR) --add-tracefile $(COVERAGE_BUILD)/coverage/src.json -b --txt \
	  $(COVERAGE_BUILD)/coverage/branches.txt
	@for part in record analysis convert; do \
	  printf '%-9s ' "$$part"; \
	  $(GCOVR) --add-tracefile $(COVERAGE_BUILD)/coverage/src.json --filter "src/$$part/" \
	    --print-summary --txt /dev/null | tr '\n' ' '; echo; \
	done

# Benchmarks: every library case beside its plain baseline, printed as a
# table of medians with the targets (BENCH_REPETITIONS runs of each), then
# the tables of record length and threads; the JSON report is kept in
# $(BUILD)/bench.json. bench-win32 does the same for the 32-bit Windows
# build under Wine ($(BUILD)-win32/bench.json), and bench-table prints both
# reports side by side. TAVO_BENCH_WEEK=1 in the environment adds the
# week-long records to the length table (some 3 GB of inputs).
BENCH_REPETITIONS ?= 9
WIN32_WINE = cmake/wine-run.sh $(abspath $(BUILD)-win32/wine-prefix) wine
# Inputs and outputs go to a memory file system where there is one, so that
# the disk's writeback of other work on the machine does not time the runs
# that write files (the same bytes on both sides of each ratio).
BENCH_DIR ?= $(if $(wildcard /dev/shm/.),/dev/shm)
BENCH_ENV = TAVO_BENCH_DIR=$(BENCH_DIR)
WIN32_BENCH_ENV = TAVO_BENCH_DIR=$(if $(BENCH_DIR),'Z:$(subst /,\,$(BENCH_DIR))')

# The Python package's cases run first (with the system interpreter, where
# NumPy is) and join the same table; the batches on 1, 2, 4 and 8 local Dask
# workers come last, in a table of their own.
PYTHON ?= /usr/bin/python3

bench: build
	$(PYTHON) bench/python_bench.py $(BUILD) --repetitions $(BENCH_REPETITIONS) --json $(BUILD)/bench/python.json
	$(BENCH_ENV) python3 bench/report.py $(BUILD)/bench/tavo_bench --repetitions $(BENCH_REPETITIONS) --merge $(BUILD)/bench/python.json \
	  --save $(BUILD)/bench.json
	$(if $(wildcard $(BUILD)/bench/view/tavo_view_bench),python3 bench/report.py $(BUILD)/bench/view/tavo_view_bench \
	  --repetitions $(BENCH_REPETITIONS))
	$(PYTHON) bench/batch_bench.py $(BUILD)

# Each benchmark once, as a smoke test: inputs made, outputs checked, no timing.
bench-smoke: build
	$(BUILD)/bench/tavo_bench --benchmark_min_time=0
	$(if $(wildcard $(BUILD)/bench/view/tavo_view_bench),$(BUILD)/bench/view/tavo_view_bench --benchmark_min_time=0)
	$(PYTHON) bench/python_bench.py $(BUILD) --smoke
	$(PYTHON) bench/batch_bench.py $(BUILD) --smoke

ifeq ($(WINDOWS_MISSING),)
bench-win32: bench-win32-build
	$(WIN32_BENCH_ENV) python3 bench/report.py $(BUILD)-win32/bin/tavo_bench.exe --runner "$(WIN32_WINE)" \
	  --repetitions $(BENCH_REPETITIONS) --save $(BUILD)-win32/bench.json

bench-win32-smoke: bench-win32-build
	$(WINE_SERVER) start $(abspath $(BUILD)-win32)/wine-prefix
	status=0; $(WIN32_WINE) $(BUILD)-win32/bin/tavo_bench.exe --benchmark_min_time=0 || status=$$?; \
	$(WINE_SERVER) stop $(abspath $(BUILD)-win32)/wine-prefix; exit $$status

bench-win32-build:
	cmake --preset win32 -B $(BUILD)-win32 $(CMAKE_FLAGS)
	cmake --build $(BUILD)-win32 -j $(JOBS) --target tavo_bench
else
bench-win32 bench-win32-smoke:
	@echo "SKIPPED the win32 benchmarks: $(WINDOWS_MISSING) not installed; .ci/run installs them"
endif

bench-table:
	python3 bench/report.py --combine native=$(BUILD)/bench.json win32=$(BUILD)-win32/bench.json

# Synthetic records, stress tests, conversions and plots, written into
# ./tavo-demo; only the command-line host and what it links are built.
demo: setup
	$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target tavo_cli
	$(BUILD)/cli/tavo demo

clean:
	rm -rf $(BUILD) $(BUILD)-* build-*
