# Extra libraries of modules that need more than the core's own dependencies. Each module that
# brings a library adds it here, so the main list stays readable.

pkg_check_modules(KM_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# collectors: public suffixes, lossless WebP screenshots.
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
# reports: screenshots go to the model as PNG.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

# llm: SHA-256 of downloaded model files.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# platform/linux: the X11 and accessibility-bus probes, kept out of the core so that it never
# includes X11 or GLib headers.
pkg_check_modules(X11_PROBES REQUIRED IMPORTED_TARGET x11 xscrnsaver xtst xrandr xext xres)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
# platform/linux: desktop notifications.
pkg_check_modules(NOTIFY REQUIRED IMPORTED_TARGET libnotify)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

function(km_extend_test target module)
  if(module MATCHES "^(llm|llama_server|reports|main|ui)$")
    # The stand-in server, the real one, and the generator of the tiny test model.
    add_dependencies(${target} km_llm_standin km_spawn_probe llama_server)
    target_link_libraries(${target} PRIVATE kestrowmark_platform_linux)
    target_compile_definitions(${target} PRIVATE
      KM_STANDIN="$<TARGET_FILE:km_llm_standin>"
      KM_SPAWN_PROBE="$<TARGET_FILE:km_spawn_probe>"
      KM_LLAMA_SERVER="${KM_LLAMA_SERVER}"
      KM_LLAMA_TOOLS_DIR="${KM_LLAMA_TOOLS_DIR}"
      KM_PYTHON3="${KM_PYTHON3}"
      KM_TINY_MODEL_SCRIPT="${PROJECT_SOURCE_DIR}/tools/make_tiny_model.py"
      KM_TEST_MODELS_DIR="${CMAKE_BINARY_DIR}/test-models")
  endif()
  if(module MATCHES "^(reports|main)$")
    # Report runs against the model servers share the stand-in's fixture.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/llm/standin.cpp)
  endif()
  if(module STREQUAL "platform")
    # The Linux implementations that need no display, and the accessibility protocol's constants.
    target_link_libraries(${target} PRIVATE kestrowmark_platform_linux)
    target_include_directories(${target} PRIVATE ${ATSPI_INCLUDE_DIRS})
  elseif(module STREQUAL "x11")
    target_link_libraries(${target} PRIVATE kestrowmark_platform_linux PkgConfig::HTTPLIB)
    # Windows of other programs, named and placed as the test says.
    add_dependencies(${target} km_x11_client)
    target_compile_definitions(${target} PRIVATE KM_X11_CLIENT="$<TARGET_FILE:km_x11_client>")
  elseif(module STREQUAL "shell")
    target_link_libraries(${target} PRIVATE km_shell)
  elseif(module STREQUAL "page")
    # Tests compress their own fixtures.
    pkg_check_modules(KM_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
    target_link_libraries(${target} PRIVATE PkgConfig::KM_BROTLIENC)
  elseif(module STREQUAL "updater")
    # A loopback HTTPS release server and the minisign tool's signatures.
    pkg_check_modules(KM_OPENSSL REQUIRED IMPORTED_TARGET openssl)
    pkg_check_modules(KM_TEST_SODIUM REQUIRED IMPORTED_TARGET libsodium)
    target_link_libraries(${target} PRIVATE PkgConfig::HTTPLIB PkgConfig::KM_OPENSSL
                          PkgConfig::KM_TEST_SODIUM)
    # The version and processor the build was configured for, to hold the running build to.
    target_compile_definitions(${target} PRIVATE KM_TEST_PROJECT_VERSION="${PROJECT_VERSION}"
                               KM_TEST_SYSTEM_PROCESSOR="${CMAKE_SYSTEM_PROCESSOR}")
  elseif(module STREQUAL "storage")
    # The build's check that SQL stays in storage/ runs on trees of the tests' own.
    target_compile_definitions(${target} PRIVATE KM_CMAKE_COMMAND="${CMAKE_COMMAND}")
  elseif(module STREQUAL "main")
    target_link_libraries(${target} PRIVATE kestrowmark_startup)
    # A program under the real supervisor.
    add_dependencies(${target} km_supervisor_probe)
    target_compile_definitions(${target} PRIVATE
      KM_SUPERVISOR_PROBE="$<TARGET_FILE:km_supervisor_probe>")
  elseif(module STREQUAL "ui")
    # Runs the real program under its own X server and session bus.
    add_dependencies(${target} kestrowmark)
    target_compile_definitions(${target} PRIVATE
      KM_PROGRAM="$<TARGET_FILE:kestrowmark>" KM_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
    pkg_check_modules(KM_X11_TEST REQUIRED IMPORTED_TARGET x11 xtst)
    # The supervisor's constants and the texts it shows, to compare with.
    target_link_libraries(${target} PRIVATE PkgConfig::KM_GTK PkgConfig::KM_X11_TEST
                          PkgConfig::HTTPLIB kestrowmark_startup)
  endif()
endfunction()
