# The only entry points of the project. Native parts plug in through mk/*.mk,
# each fragment adding its own targets and appending to the step lists below.
SHELL := /bin/bash
.DEFAULT_GOAL := help

# Steps run by `make build`, `make test` and `make bench`, in order.
BUILD_STEPS := build-ui
TEST_STEPS := test-ui
BENCH_STEPS := bench-ui
# What `make run` starts; the desktop host takes this over once it exists.
RUN_TARGET := run-web
WEB_PORT ?= 4173
# Parallel jobs of the native builds and their tests; `make test JOBS=8` on a bigger machine.
JOBS ?= 2

-include $(sort $(wildcard mk/*.mk))

.PHONY: help deps build run test bench build-ui run-web test-ui bench-ui

help:
	@echo "make run    build and start Vessamo"
	@echo "make test   install what is missing, build, and run every test"
	@echo "make bench  run the benchmarks (they print figures)"

deps:
	scripts/install-deps.sh

build: deps
	@set -e; for step in $(BUILD_STEPS); do $(MAKE) --no-print-directory $$step; done

build-ui:
	npm run --silent build

run: build
	$(MAKE) --no-print-directory $(RUN_TARGET)

# Serves the built interface on loopback only.
run-web:
	npx vite preview --host 127.0.0.1 --port $(WEB_PORT) --strictPort

test: deps
	@set -e; for step in $(TEST_STEPS); do echo "== $$step"; $(MAKE) --no-print-directory $$step; done

# Work hours are local time and the statistics day is UTC: the unit tests run
# in two zones so that neither can hide behind the other.
test-ui:
	npx tsc --noEmit
	TZ=Asia/Shanghai npx vitest run
	TZ=America/New_York npx vitest run ui/agent

bench: build
	@set -e; for step in $(BENCH_STEPS); do echo "== $$step"; $(MAKE) --no-print-directory $$step; done

# Interface benchmarks: each prints its figures.
bench-ui:
	npx vitest run --config vitest.bench.config.ts --reporter=dot
