# Warnings are errors on our own code; toolkit headers come in as system headers.
function(vessamo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports impossible overlaps inside std::string's operator+
    # (-Wrestrict false positives in libstdc++); they stay warnings there.
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()
