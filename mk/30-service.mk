# The Vessamo service (service/, C++20): build, tests on SQLite and PostgreSQL, the wrk
# benchmark against a Node.js baseline, and `make serve`.
SERVICE_BUILD_DIR := build/service
SERVICE_BIN := $(SERVICE_BUILD_DIR)/vessamo-service
# Parallel compile jobs (JOBS, set in the Makefile).
SERVICE_JOBS ?= $(JOBS)

BUILD_STEPS += build-service
TEST_STEPS += test-service test-service-e2e
BENCH_STEPS += bench-service

.PHONY: build-service test-service test-service-e2e bench-service serve

# Configured once; Ninja reruns CMake by itself when a CMakeLists.txt changes. The
# compile_commands.json it writes is what clang-tidy and editors read. A tree configured
# earlier for another generator loses its cache, which CMake would otherwise refuse.
build-service:
	@test -f $(SERVICE_BUILD_DIR)/build.ninja || { \
	  rm -rf $(SERVICE_BUILD_DIR)/CMakeCache.txt $(SERVICE_BUILD_DIR)/CMakeFiles && \
	  cmake -S service -B $(SERVICE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null; }
	cmake --build $(SERVICE_BUILD_DIR) -j $(SERVICE_JOBS)

test-service: build-service
	scripts/service-test.sh

# The interface in Chromium against the real service (it builds the interface and starts
# the service itself); screenshots land in test-results/e2e-service/.
test-service-e2e: build-service
	npx playwright test --config tests/e2e/service/playwright.config.ts

bench-service: build-service
	bench/service-bench.sh
	node bench/payment-bench.mjs

# Builds the site and serves it with the API on http://127.0.0.1:8787 (settings from the
# environment, see README), storing data in the embedded database.
serve: deps
	$(MAKE) --no-print-directory build-ui build-service
	$(SERVICE_BIN)
