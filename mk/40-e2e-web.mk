# Browser end-to-end tests: Playwright with Debian's Chromium against the
# interface built with test settings (playwright.config.ts builds it into
# build-e2e-web/ and serves it on loopback). Screenshots and failure traces
# land in test-results/e2e-web/.
TEST_STEPS += test-e2e-web

.PHONY: test-e2e-web

test-e2e-web:
	npx playwright test
