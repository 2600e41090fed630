# The back end's layers, one static library per module folder of src/, each linking only the
# layers its code uses. A library sees only its own folders and those of the libraries it links:
# each library's include directory holds links to exactly its own folders, so including a header
# of a higher layer fails to compile ("No such file or directory"). Every header is compiled on
# its own, with only what its layer sees, so that a header no source of its layer includes is
# held to the same wall. Sources are globbed: a new file in a module folder belongs to that
# module's library on the next build.
#
# km_layer(<name> DIRS <folder under src/>... [EXCLUDE <subfolder>...] [SKIP <file>...]
#          DEPS <library>...)
# EXCLUDE leaves a nested folder out (it is a layer of its own); SKIP leaves sources out (the
# executable's own; the header of the same name is checked by the executable's own wall).

# Compiles each header on its own against what the LINK libraries see: one generated source a
# header, built with the rest, so a header that needs a layer they do not link fails the build.
# km_header_check(<name> HEADERS <header below src/>... LINK <library>...)
function(km_header_check name)
  cmake_parse_arguments(H "" "" "HEADERS;LINK" ${ARGN})
  if(NOT H_HEADERS OR NOT KM_HEADER_CHECKS)
    return()
  endif()
  set(check_dir ${CMAKE_BINARY_DIR}/header-check/${name})
  set(sources)
  foreach(header ${H_HEADERS})
    string(REGEX REPLACE "\\.h$" ".cpp" source ${check_dir}/${header})
    # Rewritten only when the text changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n" @ONLY)
    list(APPEND sources ${source})
  endforeach()
  add_library(${name}_headers OBJECT ${sources})
  # Batched into one unit, a header would lean on what the headers before it included.
  set_target_properties(${name}_headers PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name}_headers PRIVATE ${H_LINK})
  set_property(GLOBAL APPEND PROPERTY KM_BACKEND_TARGETS ${name}_headers)
endfunction()

function(km_layer name)
  cmake_parse_arguments(L "" "" "DIRS;EXCLUDE;SKIP;DEPS" ${ARGN})
  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  set(sources)
  set(headers)
  foreach(dir ${L_DIRS})
    set(folder ${PROJECT_SOURCE_DIR}/src/${dir})
    file(MAKE_DIRECTORY ${folder} ${include_root}/${dir})
    # Each entry of the folder is linked on its own, so a nested folder of another layer
    # (platform/linux) stays out of sight.
    file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${folder}/*)
    set(linked)
    foreach(entry ${entries})
      get_filename_component(entry_name ${entry} NAME)
      if(IS_DIRECTORY ${entry} AND "${dir}/${entry_name}" IN_LIST L_EXCLUDE)
        continue()
      endif()
      list(APPEND linked ${include_root}/${dir}/${entry_name})
      if(NOT EXISTS ${include_root}/${dir}/${entry_name})
        file(CREATE_LINK ${entry} ${include_root}/${dir}/${entry_name} SYMBOLIC)
      endif()
      if(IS_DIRECTORY ${entry})
        file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${entry}/*.cpp)
        list(APPEND sources ${nested})
        file(GLOB_RECURSE nested RELATIVE ${PROJECT_SOURCE_DIR}/src CONFIGURE_DEPENDS ${entry}/*.h)
        list(APPEND headers ${nested})
      elseif(entry_name MATCHES "\\.cpp$" AND NOT "${dir}/${entry_name}" IN_LIST L_SKIP)
        list(APPEND sources ${entry})
      elseif(entry_name MATCHES "\\.h$")
        string(REGEX REPLACE "\\.h$" ".cpp" own_source ${dir}/${entry_name})
        if(NOT own_source IN_LIST L_SKIP)
          list(APPEND headers ${dir}/${entry_name})
        endif()
      endif()
    endforeach()
    # A link left by an earlier layout (a folder since excluded, a file since removed) would
    # keep a hole in the wall of an existing build folder.
    file(GLOB existing LIST_DIRECTORIES true ${include_root}/${dir}/*)
    foreach(link ${existing})
      if(IS_SYMLINK ${link} AND NOT link IN_LIST linked)
        file(REMOVE ${link})
      endif()
    endforeach()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${include_root})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KM_BACKEND_TARGETS ${name})
  km_header_check(${name} HEADERS ${headers} LINK ${name})
endfunction()

# Bottom to top. Third-party libraries enter at the lowest layer that uses them.
km_layer(km_util DIRS util
         DEPS nlohmann_json::nlohmann_json PkgConfig::ICU Threads::Threads fmt::fmt)
km_layer(km_runtime DIRS runtime DEPS km_util)
km_layer(km_platform DIRS platform EXCLUDE platform/linux platform/fake DEPS km_runtime)
km_layer(km_storage DIRS storage DEPS km_util SQLite::SQLite3)
km_layer(km_app DIRS app DEPS km_storage km_platform)
# The build's version (project(... VERSION) in CMakeLists.txt) reaches the back end through one
# generated header, app/project_version.h.
configure_file(${PROJECT_SOURCE_DIR}/cmake/project_version.h.in
               ${CMAKE_BINARY_DIR}/generated/project_version/app/project_version.h @ONLY)
target_include_directories(km_app PUBLIC ${CMAKE_BINARY_DIR}/generated/project_version)
km_layer(km_page DIRS page DEPS km_app km_url_parser PkgConfig::KM_BROTLIDEC)
km_layer(km_model DIRS model DEPS km_app km_url_parser PkgConfig::RE2)
km_layer(km_llm DIRS llm DEPS km_model km_http_download CURL::libcurl PkgConfig::SODIUM)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  # Development and test builds also find the server program of their own build tree.
  target_compile_definitions(km_llm PRIVATE KM_ENGINE_FALLBACK_DIR="${KM_RESOURCE_DIR}")
endif()
km_layer(km_collectors DIRS collectors
         DEPS km_model km_url_parser PkgConfig::PSL PkgConfig::WEBP)
# The day views (timeline, totals, score, analytics, uncategorised items, CSV) read stored
# activity only; the daily-report and suggestion pipeline above them also needs the model engine.
km_layer(km_views DIRS views DEPS km_model km_storage km_util)
km_layer(km_reports DIRS reports DEPS km_views km_llm PkgConfig::PNG PkgConfig::WEBP)
km_layer(km_sync DIRS sync DEPS km_model)
km_layer(km_control DIRS control DEPS km_collectors)
km_layer(km_deeplink DIRS deeplink DEPS km_control km_page km_deeplink_parser)
km_layer(km_commands DIRS commands DEPS km_control km_page km_views km_reports km_updater)
km_layer(km_ipc DIRS ipc DEPS km_commands km_sync)

if(KM_DEVELOPMENT)
  target_compile_definitions(km_app PUBLIC KM_DEVELOPMENT_BUILD)
endif()

# Everything of the back end that needs no desktop toolkit: what tests, benchmarks and tools
# link.
add_library(kestrowmark_core INTERFACE)
target_link_libraries(kestrowmark_core INTERFACE km_ipc km_deeplink)

# The fakes of the platform interfaces, for tests, benchmarks and fuzz targets only: the back
# end's own include directories do not hold platform/fake, so no production source can use one.
km_layer(km_platform_fake DIRS platform/fake DEPS km_platform)

# The Linux implementations of the platform interfaces (X11, the accessibility bus, XDG desktop
# entries), kept apart so that no other layer includes X11 or GLib headers.
km_layer(kestrowmark_platform_linux DIRS platform/linux
         DEPS km_platform PkgConfig::X11_PROBES PkgConfig::GIO PkgConfig::NOTIFY)
# Only the protocol's constants are taken from libatspi's headers; nothing links it.
target_include_directories(kestrowmark_platform_linux PRIVATE ${ATSPI_INCLUDE_DIRS})
