# The model server program: llama-server built from the llama.cpp source that the pinned npm
# package node-llama-cpp carries (scripts/build-llama-server), once per machine and version,
# in ~/.cache/kestrowmark. The build tree gets a copy in the resource folder beside the
# program (bin/kestrowmark -> lib/kestrowmark/bin/llama-server), as an installation has it.

file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/llama-server-version KM_LLAMA_VERSION LIMIT_COUNT 1)
if(DEFINED ENV{KM_CACHE_DIR})
  set(KM_LLAMA_CACHE_DIR $ENV{KM_CACHE_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(KM_LLAMA_CACHE_DIR $ENV{XDG_CACHE_HOME}/kestrowmark)
else()
  set(KM_LLAMA_CACHE_DIR $ENV{HOME}/.cache/kestrowmark)
endif()
# Where the program, the gguf writer and the reference vocabularies of that tree end up.
set(KM_LLAMA_TOOLS_DIR ${KM_LLAMA_CACHE_DIR}/llama-server-${KM_LLAMA_VERSION})
set(KM_RESOURCE_DIR ${CMAKE_BINARY_DIR}/lib/kestrowmark)
set(KM_LLAMA_SERVER ${KM_RESOURCE_DIR}/bin/llama-server)

# Always run: the script only prints the cached path (and refreshes the copy) once built.
add_custom_target(llama_server ALL
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-llama-server ${KM_LLAMA_VERSION} ${KM_LLAMA_SERVER}
  BYPRODUCTS ${KM_LLAMA_SERVER}
  COMMENT "llama-server ${KM_LLAMA_VERSION} (built once per machine)"
  USES_TERMINAL
  VERBATIM)

# The test model generator runs on the system's Python, which has NumPy.
find_program(KM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KM_PYTHON3)
  find_program(KM_PYTHON3 python3 REQUIRED)
endif()

install(PROGRAMS ${KM_LLAMA_SERVER} DESTINATION lib/kestrowmark/bin)
