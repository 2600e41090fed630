# Extra libraries of modules that need more than the core's own dependencies. Each module that
# brings a library adds it here, so the main list stays readable.

pkg_check_modules(KM_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

function(km_extend_core)
  # The page's files are carried brotli-compressed and decompressed per request.
  target_link_libraries(kestrowmark_core PUBLIC PkgConfig::KM_BROTLIDEC)
endfunction()

function(km_extend_test target module)
  if(module STREQUAL "shell")
    # Tests compress their own fixtures.
    pkg_check_modules(KM_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
    target_link_libraries(${target} PRIVATE PkgConfig::KM_BROTLIENC)
  elseif(module STREQUAL "main")
    target_link_libraries(${target} PRIVATE kestrowmark_startup)
  elseif(module STREQUAL "ui")
    # Runs the real program under its own X server and session bus.
    add_dependencies(${target} kestrowmark)
    target_compile_definitions(${target} PRIVATE
      KM_PROGRAM="$<TARGET_FILE:kestrowmark>" KM_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
    pkg_check_modules(KM_X11_TEST REQUIRED IMPORTED_TARGET x11 xtst cpp-httplib)
    target_link_libraries(${target} PRIVATE PkgConfig::KM_GTK PkgConfig::KM_X11_TEST)
  endif()
endfunction()
