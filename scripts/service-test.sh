#!/usr/bin/env bash
# Runs the service's tests: the C++ tests on SQLite and on a throwaway PostgreSQL cluster,
# then the HTTP-level tests of the built service (Node's test runner). The cluster is
# stopped and removed however the tests end.
set -euo pipefail
cd "$(dirname "$0")/.."

pg_dir=build/pg-test
trap 'scripts/pg-down.sh "$pg_dir"' EXIT
url=$(scripts/pg-up.sh "$pg_dir")

VESSAMO_TEST_DATABASE_URL=$url VESSAMO_TEST_REQUIRE_POSTGRES=1 \
  ctest --test-dir build/service --output-on-failure

VESSAMO_SERVICE_BIN=build/service/vessamo-service VESSAMO_TEST_DATABASE_URL=$url \
  node --test --test-concurrency=1 tests/service/
