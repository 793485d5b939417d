# What the MinGW build of the host takes from outside the MinGW sysroot. Every path
# is given by the build target (mk/25-windows.mk), which also fetches them:
#   VESSAMO_EMBED_TOOL         tools/embed built for the build machine
#   VESSAMO_BROTLI_SOURCE_DIR  Brotli's source (scripts/windows-sources.sh)
#   VESSAMO_WEBVIEW2_SDK_DIR   the restored Microsoft.Web.WebView2 package (build/native inside)
set(VESSAMO_EMBED_TOOL "" CACHE FILEPATH "tools/embed built for the build machine")
set(VESSAMO_BROTLI_SOURCE_DIR "" CACHE PATH "Brotli's source tree")
set(VESSAMO_WEBVIEW2_SDK_DIR "" CACHE PATH "The restored Microsoft.Web.WebView2 package")

foreach(required VESSAMO_EMBED_TOOL VESSAMO_BROTLI_SOURCE_DIR)
  if(NOT ${required})
    message(FATAL_ERROR "${required} is not set: configure the Windows build with make build-windows")
  endif()
endforeach()
set(VESSAMO_EMBED_COMMAND "${VESSAMO_EMBED_TOOL}")

# Only the decoder: the host reads the table, it never compresses.
file(GLOB brotli_sources "${VESSAMO_BROTLI_SOURCE_DIR}/c/common/*.c"
     "${VESSAMO_BROTLI_SOURCE_DIR}/c/dec/*.c")
add_library(vessamo_brotli_decoder STATIC ${brotli_sources})
target_include_directories(vessamo_brotli_decoder SYSTEM PUBLIC
                           "${VESSAMO_BROTLI_SOURCE_DIR}/c/include")

# nlohmann/json is header-only; its headers are copied on their own so that no other
# header of the build machine can reach the Windows build.
find_path(VESSAMO_JSON_INCLUDE_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH
          PATHS /usr/include /usr/local/include)
if(NOT VESSAMO_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found (Debian: nlohmann-json3-dev)")
endif()
file(COPY "${VESSAMO_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${CMAKE_BINARY_DIR}/json-headers")
add_library(vessamo_json_headers INTERFACE)
target_include_directories(vessamo_json_headers SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/json-headers")
