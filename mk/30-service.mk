# The Vessamo service (service/, C++20): build, tests on SQLite and PostgreSQL, the wrk
# benchmark against a Node.js baseline, and `make serve`.
SERVICE_BUILD_DIR := build/service
SERVICE_BIN := $(SERVICE_BUILD_DIR)/vessamo-service

BUILD_STEPS += build-service
TEST_STEPS += test-service
BENCH_STEPS += bench-service

.PHONY: build-service test-service bench-service serve

build-service:
	cmake -S service -B $(SERVICE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(SERVICE_BUILD_DIR) -j2

test-service: build-service
	scripts/service-test.sh

bench-service: build-service
	bench/service-bench.sh

# Builds the site and serves it with the API on http://127.0.0.1:8787 (settings from the
# environment, see README), storing data in the embedded database.
serve: deps
	$(MAKE) --no-print-directory build-ui build-service
	$(SERVICE_BIN)
