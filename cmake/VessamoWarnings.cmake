# Warnings are errors on our own code; toolkit headers come in as system headers.
function(vessamo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
