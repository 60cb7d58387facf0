# Quorvane: Windows x64 console program, cross-built with MinGW-w64 and tested under Wine.
#   make setup   install what is missing (Debian packages)
#   make         build build/bin/quorvane.exe
#   make test    every check: formatting, windows.h kept in the platform layer, the build with
#                warnings as errors (build-ci/) and its tests, then the checked build
#                (build-checked/: library assertions, undefined behaviour trapped) and its tests,
#                with clang-tidy and the clang build (build-clang/) and its tests running beside
#                the two builds
#   make tidy    clang-tidy alone, over the build-ci/ tree
#   make demo    show a run on a small sample library
#   make bench   run the benchmarks
#   make dist    build the release zip, build/dist/quorvane-<version>-win64.zip
#   make soak    kill the program at 300 random moments and check every file after each run, once
#                with each converter stand-in and once with four images at once (KILLS=n for
#                another count, SEED=s to replay a soak)
#   make format  format the sources
# Each preset builds in a folder of its own (build/ for mingw, build-PRESET/ for the others).

PRESET ?= mingw
BUILD_DIR = $(if $(filter mingw,$(PRESET)),build,build-$(PRESET))
PACKAGES := mingw-w64 wine64 googletest cmake ninja-build clang-format clang-tidy clang lld \
	python3 tmux
SOURCES := $(shell git ls-files '*.cpp' '*.hpp' 2>/dev/null)

.PHONY: all setup configure build test test-builds test-preset format format-check windows-h tidy \
	demo bench dist soak clean

all: build

setup:
	@./tools/setup $(PACKAGES)

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# clang-tidy reads only build-ci's compile commands, which its configure step writes, and the
# clang build and its suite share nothing with the GCC builds but the sources, so both run beside
# the GCC builds and their suites; their reports follow theirs, the clang suite's first.
test: setup format-check windows-h
	@$(MAKE) --no-print-directory configure PRESET=ci
	@$(MAKE) --no-print-directory configure PRESET=clang
	@./tools/beside build-ci/tidy.out ./tools/tidy build-ci -- \
		./tools/beside build-clang/test.out \
			$(MAKE) --no-print-directory test-preset PRESET=clang -- \
		$(MAKE) --no-print-directory test-builds

# The ci build and its suite, then the checked build and its suite.
test-builds:
	@$(MAKE) --no-print-directory test-preset PRESET=ci
	@$(MAKE) --no-print-directory test-preset PRESET=checked

# Builds one preset and runs its whole test suite.
test-preset: build
	@./tools/run-tests $(PRESET) $(BUILD_DIR)

format:
	@clang-format -i $(SOURCES)

format-check: setup
	@clang-format --dry-run --Werror $(SOURCES)
	@echo "formatting: ok"

windows-h:
	@./tools/check-windows-h

tidy: setup
	@$(MAKE) --no-print-directory configure PRESET=ci
	@./tools/tidy build-ci

demo: build
	@./demo/run $(BUILD_DIR)

bench: build
	@./bench/run $(BUILD_DIR)

dist: configure
	@cmake --build --preset $(PRESET) --target dist

KILLS ?= 300
SEED ?=
soak: build
	@./tests/soak/run $(BUILD_DIR) $(KILLS) $(SEED)

clean:
	@rm -rf build build-ci build-checked build-clang
