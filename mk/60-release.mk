# Release artefacts: `make release` builds the Windows installer (NSIS, around
# build/windows/vessamo.exe) and the Debian package into build/release/, and writes
# the release record latest.json beside them. A deployment serves that folder with
# `make serve VESSAMO_DOWNLOADS_DIR=build/release`.
RELEASE_DIR := build/release
RELEASE_VERSION := $(shell sed -n 's/^project.vessamo_host VERSION \([0-9.]*\).*/\1/p' src/CMakeLists.txt)
RELEASE_INSTALLER := $(RELEASE_DIR)/vessamo-windows-$(RELEASE_VERSION)-setup.exe
RELEASE_DEB := $(RELEASE_DIR)/vessamo_$(RELEASE_VERSION)_amd64.deb
# The Windows program the installer carries.
RELEASE_WINDOWS_EXE ?= $(WINDOWS_EXE)
RELEASE_WINDOWS_LOADER ?= $(dir $(RELEASE_WINDOWS_EXE))WebView2Loader.dll

TEST_STEPS += test-release
BENCH_STEPS += bench-release

.PHONY: release release-deb release-windows test-release test-release-deb test-release-windows \
  test-release-web bench-release

release: deps
	@set -e; start=$$(date +%s); \
	$(MAKE) --no-print-directory release-deb; \
	$(MAKE) --no-print-directory release-windows; \
	node scripts/release-record.mjs $(RELEASE_VERSION) $(RELEASE_INSTALLER) $(RELEASE_DEB) $(RELEASE_DIR)/latest.json; \
	echo "release: done in $$(( $$(date +%s) - start )) s: $(RELEASE_DIR)/"

release-deb: build-host
	@echo "release: Debian package"
	@mkdir -p $(RELEASE_DIR)
	VESSAMO_COPYRIGHT="$(VESSAMO_COMPANY_NAME)" scripts/package-deb.sh $(HOST_BUILD_DIR) $(RELEASE_DIR)

release-windows: build-windows
	@echo "release: Windows installer"
	@mkdir -p $(RELEASE_DIR)
	makensis -V2 -DVERSION=$(RELEASE_VERSION) -DEXE=$(abspath $(RELEASE_WINDOWS_EXE)) \
	  -DLOADER=$(abspath $(RELEASE_WINDOWS_LOADER)) \
	  -DICON=$(abspath icons/icon.ico) -DOUTFILE=$(abspath $(RELEASE_INSTALLER)) \
	  "-DPUBLISHER=$(VESSAMO_COMPANY_NAME)" packaging/windows/vessamo.nsi

# The package installed into a throwaway overlay of this system and removed again, the
# installer under Wine, and the download card against the real service serving the
# release folder.
test-release: release
	$(MAKE) --no-print-directory test-release-deb test-release-windows test-release-web

test-release-deb:
	lintian --fail-on error $(RELEASE_DEB)
	scripts/xsession-run.sh tests/release/deb_install.test.sh $(RELEASE_DEB)

test-release-windows:
	scripts/xsession-run.sh tests/release/windows_installer.test.sh $(RELEASE_INSTALLER)

test-release-web: build-service
	npx playwright test --config tests/e2e/release/playwright.config.ts

bench-release:
	bench/release-bench.sh
