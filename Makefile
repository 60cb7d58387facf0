# Quorvane: Windows x64 console program, cross-built with MinGW-w64 and tested under Wine.
#   make setup   install what is missing (Debian packages)
#   make         build build/bin/quorvane.exe
#   make test    check the formatting, build with warnings as errors, run every test
#   make demo    show a run on a small sample library
#   make bench   run the benchmarks
#   make format  format the sources

PRESET ?= mingw
BUILD_DIR := build
PACKAGES := mingw-w64 wine64 googletest cmake ninja-build clang-format tmux
SOURCES := $(shell git ls-files '*.cpp' '*.hpp' 2>/dev/null)

.PHONY: all setup configure build test format format-check demo bench clean

all: build

setup:
	@./tools/setup $(PACKAGES)

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: setup format-check
	@$(MAKE) --no-print-directory build PRESET=ci
	@ctest --preset ci -j $$(nproc) --repeat until-pass:2

format:
	@clang-format -i $(SOURCES)

format-check: setup
	@clang-format --dry-run --Werror $(SOURCES)
	@echo "formatting: ok"

demo: build
	@./demo/run $(BUILD_DIR)

bench: build
	@./bench/run $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)
