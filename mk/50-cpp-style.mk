# One C++ naming style (.clang-tidy) over host, service, tools, tests and benchmarks,
# checked with each file's real compile flags from the native builds.
TEST_STEPS += test-cpp-style

.PHONY: test-cpp-style

test-cpp-style: build-host build-service build-windows
	JOBS=$(JOBS) scripts/cpp-style.sh
