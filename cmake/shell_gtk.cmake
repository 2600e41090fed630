# The desktop program: the GTK/WebKitGTK host, the page built from ui/ and embedded compressed,
# the start-up sequence, and the executable "kestrowmark".

pkg_check_modules(KM_GTK REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 ayatana-appindicator3-0.1 libnotify gio-unix-2.0 x11)
find_program(KM_BROTLI brotli REQUIRED)
find_program(KM_NPX npx REQUIRED)

# The page: type-checked and bundled by Vite into the build folder, never into the sources.
set(KM_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KM_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE KM_UI_SOURCES CONFIGURE_DEPENDS ${KM_UI_DIR}/src/*)
list(FILTER KM_UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui-dist.stamp
  COMMAND ${CMAKE_COMMAND} -E echo "Building the page (ui/)"
  COMMAND ${KM_NPX} --no-install tsc --noEmit -p ${KM_UI_DIR}/tsconfig.json
  COMMAND ${KM_NPX} --no-install vite build --logLevel warn --outDir ${KM_UI_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui-dist.stamp
  WORKING_DIRECTORY ${KM_UI_DIR}
  DEPENDS ${KM_UI_SOURCES} ${KM_UI_DIR}/index.html ${KM_UI_DIR}/package.json
          ${KM_UI_DIR}/package-lock.json ${KM_UI_DIR}/vite.config.ts ${KM_UI_DIR}/tsconfig.json
  VERBATIM)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/embedded_page.cpp
  COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${KM_UI_DIST}
          -DOUTPUT=${CMAKE_BINARY_DIR}/generated/embedded_page.cpp -DBROTLI=${KM_BROTLI}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_page.cmake
  DEPENDS ${CMAKE_BINARY_DIR}/ui-dist.stamp ${CMAKE_SOURCE_DIR}/cmake/embed_page.cmake
  VERBATIM)
add_library(kestrowmark_page STATIC ${CMAKE_BINARY_DIR}/generated/embedded_page.cpp)
target_link_libraries(kestrowmark_page PUBLIC km_page)

# The GTK and WebKitGTK host: the window, the page's schemes, the tray, dialogs and key grabs.
km_layer(km_shell DIRS shell DEPS km_page km_ipc kestrowmark_platform_linux PkgConfig::KM_GTK)

# The start-up sequence without the desktop, so tests can run it against fakes; the executable
# adds the process entry and the wiring to the host.
km_layer(kestrowmark_startup DIRS main SKIP main/main.cpp main/host_wiring.cpp
         DEPS kestrowmark_core kestrowmark_platform_linux)

add_executable(kestrowmark ${CMAKE_SOURCE_DIR}/src/main/main.cpp
                           ${CMAKE_SOURCE_DIR}/src/main/host_wiring.cpp)
target_link_libraries(kestrowmark PRIVATE kestrowmark_startup km_shell kestrowmark_page)
km_header_check(kestrowmark HEADERS main/host_wiring.h LINK kestrowmark_startup km_shell)
# The layout of an installation: bin/kestrowmark beside lib/kestrowmark (the resource folder).
set_target_properties(kestrowmark PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(kestrowmark llama_server)
install(TARGETS kestrowmark RUNTIME DESTINATION bin)
