# Desktop host (src/, C++20, GTK 3 + WebKitGTK 4.1): build, unit tests, fuzzing,
# end-to-end tests under a private X session, benchmarks, `make run` and
# `make install` (PREFIX, DESTDIR).
HOST_BUILD_DIR := build/host
HOST_FUZZ_DIR := build/host-fuzz
HOST_BIN := $(HOST_BUILD_DIR)/vessamo
# Parallel jobs for compiling and for ctest (JOBS, set in the Makefile).
HOST_JOBS ?= $(JOBS)
# Seconds of fuzzing inside `make test`, and in `make fuzz`.
HOST_TEST_FUZZ_SECONDS ?= 30
FUZZ_SECONDS ?= 600
# `make bench-host HOST_BENCH_ARGS=--quick` shortens the CPU and memory windows.
HOST_BENCH_ARGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

BUILD_STEPS += build-host
TEST_STEPS += test-host test-host-e2e
BENCH_STEPS += bench-host bench-posture-host bench-footprint
RUN_TARGET := run-host

# The host embeds dist/: rebuild the interface when its sources are newer than the
# last build, whoever made it.
HOST_UI_SOURCES := ui site index.html vite.config.ts package.json package-lock.json tsconfig.json
HOST_UI_INPUTS := $(shell find $(HOST_UI_SOURCES) -type f 2>/dev/null)
HOST_UI_STAMP := $(HOST_BUILD_DIR)/ui.stamp

.PHONY: build-host test-host test-host-unit test-host-e2e fuzz-host fuzz bench-host bench-host-idle bench-posture-host bench-footprint bench-start-paint \
  run-host install-host install

$(HOST_UI_STAMP): $(HOST_UI_INPUTS)
	@if [ -f dist/index.html ] && [ -z "$$(find $(HOST_UI_SOURCES) -type f -newer dist/index.html -print -quit)" ]; then \
	  echo "host: dist/ is up to date"; \
	else \
	  $(MAKE) --no-print-directory build-ui; \
	fi
	@mkdir -p $(@D) && touch $@

build-host: $(HOST_UI_STAMP)
	@test -f $(HOST_BUILD_DIR)/build.ninja || \
	  cmake -S src -B $(HOST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(HOST_BUILD_DIR) -j $(HOST_JOBS)

test-host: test-host-unit
	$(MAKE) --no-print-directory fuzz-host FUZZ_SECONDS=$(HOST_TEST_FUZZ_SECONDS)

test-host-unit: build-host
	cd $(HOST_BUILD_DIR) && ctest --output-on-failure -j $(HOST_JOBS)

test-host-e2e: build-host
	scripts/xsession-run.sh node --test --test-concurrency=1 tests/host/e2e/

fuzz-host:
	@test -f $(HOST_FUZZ_DIR)/build.ninja || \
	  CC=clang CXX=clang++ cmake -S src -B $(HOST_FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVESSAMO_BUILD_APP=OFF -DVESSAMO_BUILD_TESTS=OFF -DVESSAMO_FUZZ=ON \
	    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(HOST_FUZZ_DIR) -j $(HOST_JOBS) --target resolver-fuzz
	@mkdir -p $(HOST_FUZZ_DIR)/corpus
	$(HOST_FUZZ_DIR)/fuzz/resolver-fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  $(HOST_FUZZ_DIR)/corpus tests/host/fuzz/seeds

fuzz: fuzz-host

bench-host: build-host
	scripts/xsession-run.sh bench/host-bench.sh $(HOST_BENCH_ARGS)

# Where the idle host's CPU goes, thread by thread, in each state and placement
# (`IDLE_BENCH_ARGS="--strace 30"` adds each thread's system calls and wait timeouts, `--wakes 240`
# each wake's CPU and what it drew).
IDLE_BENCH_ARGS ?=
bench-host-idle: build-host
	scripts/xsession-run.sh node bench/idle-threads.mjs $(IDLE_BENCH_ARGS)

# The face detector's time per frame inside the real host, from its embedded files.
bench-posture-host: build-host
	scripts/xsession-run.sh node bench/posture-detector-host.mjs

# The host beside Workrave and Safe Eyes (installed here from Debian's packages) in one
# private X session, every row of the comparison; about 15 minutes,
# `make bench-footprint FOOTPRINT_BENCH_ARGS=--quick` about 6.
FOOTPRINT_BENCH_ARGS ?=
bench-footprint: build-host
	scripts/install-deps.sh bench
	scripts/xsession-run.sh node bench/footprint-bench.mjs $(FOOTPRINT_BENCH_ARGS)

# Start to first paint beside a bare WebKitGTK window, phase by phase, fresh home each
# (`START_PAINT_ARGS="--warm --hosts build/host-base,build/host"` compares two builds).
START_PAINT_ARGS ?=
bench-start-paint: build-host
	scripts/xsession-run.sh node bench/start-paint-compare.mjs $(START_PAINT_ARGS)

# The desktop host needs a graphical session; without one, `make run` offers the
# same interface as the website instead of failing.
run-host:
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec $(HOST_BIN); \
	else \
	  echo "run: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset);"; \
	  echo "run: serving the web edition on http://127.0.0.1:$(WEB_PORT)/ instead"; \
	  $(MAKE) --no-print-directory run-web; \
	fi

install-host: build-host
	DESTDIR="$(DESTDIR)" cmake --install $(HOST_BUILD_DIR) --prefix "$(PREFIX)" --strip

install: install-host
