#!/usr/bin/env bash
# Checks that every C++ file of the repository follows the one naming style of .clang-tidy,
# with each file's real flags from the compile commands of the native builds (build them
# first: `make build-host build-service`; the fuzz target's and the Windows build are
# checked when present).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}

# build folder, then the files of it that are ours: the generated content tables too,
# since the embedder names what is in them.
checks=(
  "build/host" "^$root/(src|tools|tests|bench|build/host/generated)/"
  "build/service" "^$root/(service|tests/service|bench)/"
)
if [ -f build/host-fuzz/compile_commands.json ]; then
  checks+=("build/host-fuzz" "^$root/tests/host/fuzz/")
else
  echo "cpp-style: no fuzz build yet (make fuzz-host); its target is not checked"
fi

status=0
for ((i = 0; i < ${#checks[@]}; i += 2)); do
  build=${checks[i]} files=${checks[i + 1]}
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "cpp-style: $build/compile_commands.json is missing; build it first" >&2
    exit 1
  fi
  # GCC-only warning options in the flags are unknown to clang.
  if ! run-clang-tidy-14 -quiet -j "$jobs" -p "$build" \
      -extra-arg=-Wno-unknown-warning-option "$files" >"$build/cpp-style.log" 2>&1; then
    status=1
    grep -E 'warning:|error:' "$build/cpp-style.log" | sort -u || tail -20 "$build/cpp-style.log"
  fi
done

# The Win32 backend compiles only in the MinGW build (make build-windows). clang reads
# it as the MinGW target with MinGW's C++ library and headers; GCC's own intrinsic
# headers are left out, clang brings its own.
windows=build/windows
if [ -f "$windows/compile_commands.json" ]; then
  mingw_args=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++)
  while read -r dir; do
    case "$dir" in
      */c++*|*/x86_64-w64-mingw32/include) mingw_args+=("-extra-arg=-isystem$(realpath "$dir")") ;;
    esac
  done < <(x86_64-w64-mingw32-g++-posix -std=c++20 -E -x c++ -v - </dev/null 2>&1 |
           sed -n '/search starts here:/,/End of search list/p' | grep '^ ')
  if ! run-clang-tidy-14 -quiet -j "$jobs" -p "$windows" "${mingw_args[@]}" \
      -extra-arg=-Wno-unknown-warning-option \
      "^$root/(src/main_windows|src/platform/windows|tests/windows|bench/windows|tests/host/web_message)" \
      >"$windows/cpp-style.log" 2>&1; then
    status=1
    grep -E 'warning:|error:' "$windows/cpp-style.log" | sort -u || tail -20 "$windows/cpp-style.log"
  fi
else
  echo "cpp-style: no Windows build yet (make build-windows); the Win32 backend is not checked"
fi
if [ "$status" -ne 0 ]; then
  echo "cpp-style: naming findings above (full output in build/*/cpp-style.log)" >&2
  exit 1
fi
echo "cpp-style: every C++ file follows .clang-tidy"
