# The commands of the README: `make run`, `make install` and `make test`.
JOBS ?= $(shell nproc)
SHELL := /bin/bash

# The host of the window's address. Only a host given on the make command line counts
# (make run ULMARETH_SITE_HOST=www.example.org); without one the build's default applies again,
# even where an earlier command set another host in the build's cache.
ifeq ($(origin ULMARETH_SITE_HOST),command line)
SITE_HOST_SETTING := -DULMARETH_SITE_HOST='$(ULMARETH_SITE_HOST)'
else
SITE_HOST_SETTING := -UULMARETH_SITE_HOST
endif

# Where `make install` puts the program (only a PREFIX on the command line changes it); DESTDIR,
# when set, stages the install below it.
PREFIX = /usr/local

.PHONY: deps deps-dev run build install test test-asan test-tsan lint bench fuzz clean

# What building and running need; the development targets add the test and analysis tools.
deps:
	@scripts/install-deps run

deps-dev:
	@scripts/install-deps dev

build: deps
	cmake --preset release $(SITE_HOST_SETTING) >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	./build/release/src/ulmareth-events

install: build
	DESTDIR='$(DESTDIR)' cmake --install build/release --prefix '$(PREFIX)'

test: deps-dev
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug

test-asan: deps-dev
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

test-tsan: deps-dev
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# The include layers, clang-format, clang-tidy and a release build with warnings as errors.
lint: deps-dev
	scripts/lint build/lint

bench: deps-dev
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	scripts/bench-report build/bench

# FUZZ_SECONDS sets how long each target runs.
FUZZ_SECONDS ?= 60
fuzz: deps-dev
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
