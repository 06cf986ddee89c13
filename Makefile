# Thin wrappers over CMake. Every target installs missing packages first, so one
# command does all the set-up on a fresh Debian 12 machine.
.PHONY: deps build run test bench clean

JOBS ?= $(shell nproc)
FOLDER ?=

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@if [ -n "$(FOLDER)" ]; then \
	  exec build/src/KestraneApp/kestrane --folder "$(FOLDER)"; \
	else \
	  [ -d build/demo-folder ] || build/tests/make_demo_folder build/demo-folder; \
	  exec build/src/KestraneApp/kestrane --folder "$(CURDIR)/build/demo-folder"; \
	fi

test: deps
	@scripts/run-tests

bench: build
	@bench/run

clean:
	rm -rf build build-asan build-tsan build-fuzz
