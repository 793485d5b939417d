# The warnings every C++ target of ours builds with, shared by the desktop host (src/) and
# the service (service/): vessamo_warnings(target). Warnings are errors on our own code;
# toolkit headers come in as system headers, so their warnings never stop a build.
function(vessamo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports impossible overlaps inside std::string's operator+
    # (-Wrestrict false positives in libstdc++); they stay warnings there.
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()
