# The Windows host (vessamo.exe), cross-built with MinGW-w64 and tested under Wine:
# `make build-windows` -> build/windows/vessamo.exe, `make test-windows`.
WINDOWS_BUILD_DIR := build/windows
WINDOWS_DEPS_DIR := build/windows-deps
WINDOWS_EXE := $(WINDOWS_BUILD_DIR)/vessamo.exe
# Microsoft's WebView2 SDK package, restored by dotnet (tools/webview2-sdk).
WEBVIEW2_SDK_VERSION := 1.0.4314.35
WEBVIEW2_PACKAGES_DIR := build/webview2-sdk
WEBVIEW2_SDK_DIR := $(WEBVIEW2_PACKAGES_DIR)/microsoft.web.webview2/$(WEBVIEW2_SDK_VERSION)
# Version resource settings (see README).
VESSAMO_COMPANY_NAME ?= Vessamo
VESSAMO_COPYRIGHT ?= Copyright (C) 2026 Vessamo

BUILD_STEPS += build-windows
TEST_STEPS += test-windows

.PHONY: build-windows test-windows bench-windows windows-sdk

$(WEBVIEW2_SDK_DIR)/build/native/include/WebView2.h: tools/webview2-sdk/webview2-sdk.csproj
	dotnet restore tools/webview2-sdk --verbosity quiet -p:VessamoPackagesDir=$(abspath $(WEBVIEW2_PACKAGES_DIR))
	@test -f $@ || { echo "windows: the WebView2 SDK $(WEBVIEW2_SDK_VERSION) was not restored" >&2; exit 1; }
	@touch $@

windows-sdk: $(WEBVIEW2_SDK_DIR)/build/native/include/WebView2.h
	scripts/windows-sources.sh $(WINDOWS_DEPS_DIR)

# The embedder runs on the build machine, so it comes from the host build's tree.
build-windows: $(HOST_UI_STAMP) windows-sdk
	@test -f $(HOST_BUILD_DIR)/build.ninja || \
	  cmake -S src -B $(HOST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	cmake --build $(HOST_BUILD_DIR) -j $(JOBS) --target vessamo-embed
	cmake -S src -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/toolchain-mingw-w64-x86_64.cmake) \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DVESSAMO_EMBED_TOOL=$(abspath $(HOST_BUILD_DIR)/vessamo-embed) \
	  -DVESSAMO_BROTLI_SOURCE_DIR=$(abspath $(WINDOWS_DEPS_DIR)/brotli) \
	  -DVESSAMO_WEBVIEW2_SDK_DIR=$(abspath $(WEBVIEW2_SDK_DIR)) \
	  -DVESSAMO_COMPANY_NAME="$(VESSAMO_COMPANY_NAME)" -DVESSAMO_COPYRIGHT="$(VESSAMO_COPYRIGHT)" >/dev/null
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

# Unit tests of src/lib and of the Win32 backend, then the real vessamo.exe, all under
# Wine in throwaway prefixes and a private X session.
test-windows: build-windows
	scripts/xsession-run.sh scripts/wine-test.sh $(WINDOWS_BUILD_DIR)
