# vessamo.exe: the Win32 backend (src/platform/windows), its resources (icon group,
# manifest, version) and the embedded interface. Included by src/CMakeLists.txt for
# the MinGW build.
if(NOT EXISTS "${VESSAMO_DIST_DIR}/index.html")
  message(FATAL_ERROR "${VESSAMO_DIST_DIR} has no index.html: build the interface first (make build-ui)")
endif()
set(webview2_native "${VESSAMO_WEBVIEW2_SDK_DIR}/build/native")
if(NOT EXISTS "${webview2_native}/include/WebView2.h")
  message(FATAL_ERROR "VESSAMO_WEBVIEW2_SDK_DIR (${VESSAMO_WEBVIEW2_SDK_DIR}) holds no WebView2 SDK: restore it with make build-windows")
endif()

# Version resource settings: the company and the copyright line.
set(VESSAMO_COMPANY_NAME "Vessamo" CACHE STRING "Company name of the version resource")
set(VESSAMO_COPYRIGHT "Copyright (C) 2026 Vessamo" CACHE STRING "Copyright line of the version resource")

vessamo_embed_folder(vessamo_app_content vessamo::app_content "${VESSAMO_DIST_DIR}")

vessamo_embed_app_icons()

# The SDK's header includes "EventToken.h"; MinGW ships it in lower case only.
add_library(vessamo_webview2_sdk INTERFACE)
target_include_directories(vessamo_webview2_sdk SYSTEM INTERFACE
  "${webview2_native}/include" "${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/sdk_case")

# The backend. Every file is listed; each of them is ours.
add_library(vessamo_windows STATIC
  platform/windows/balloon_notifier.cpp
  platform/windows/notify_icon_tray.cpp
  platform/windows/registry_autostart.cpp
  platform/windows/shell_quiet_signals.cpp
  platform/windows/web_view2_engine.cpp
  platform/windows/wic_images.cpp
  platform/windows/wide_text.cpp
  platform/windows/win32_shell.cpp
  platform/windows/win_sensing_probe.cpp)
target_link_libraries(vessamo_windows PUBLIC vessamo_core vessamo_webview2_sdk
  user32 gdi32 shell32 shlwapi ole32 oleaut32 uuid windowscodecs advapi32 shcore)
target_compile_definitions(vessamo_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00 WINVER=0x0A00)
vessamo_warnings(vessamo_windows)

# Resources: the rc text is generated so that the settings land in it, quoted for rc.
string(REPLACE "\"" "\"\"" rc_company "${VESSAMO_COMPANY_NAME}")
string(REPLACE "\"" "\"\"" rc_copyright "${VESSAMO_COPYRIGHT}")
set(rc_icon "${VESSAMO_ROOT}/icons/icon.ico")
set(rc_manifest "${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/vessamo.exe.manifest")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/vessamo.rc.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/vessamo.rc" @ONLY)
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/generated/vessamo.rc" PROPERTIES
  OBJECT_DEPENDS "${rc_icon};${rc_manifest}")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

add_executable(vessamo WIN32 main_windows.cpp "${CMAKE_CURRENT_BINARY_DIR}/generated/vessamo.rc")
target_include_directories(vessamo PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/platform/windows")
target_link_libraries(vessamo PRIVATE vessamo_windows vessamo_app_content vessamo_app_icons)
# wWinMain: the entry point that takes the command line as UTF-16 (and reads none of it).
# The main thread keeps Windows' default stack reservation of 1 MiB (MinGW's is 2 MiB);
# the configuration is built on a thread of its own with 8 MiB.
target_link_options(vessamo PRIVATE -municode -Wl,--stack,1048576)
vessamo_warnings(vessamo)

# The WebView2 loader is loaded at run time from the program's folder, so that a
# missing loader ends in the same clear message as a missing runtime.
add_custom_command(TARGET vessamo POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${webview2_native}/x64/WebView2Loader.dll"
          "$<TARGET_FILE_DIR:vessamo>/WebView2Loader.dll")
