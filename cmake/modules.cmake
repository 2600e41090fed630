# Extra libraries of modules that need more than the core's own dependencies. Each module that
# brings a library adds it here, so the main list stays readable.

function(km_extend_core)
endfunction()

function(km_extend_test target module)
endfunction()
