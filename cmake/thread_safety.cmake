# The thread-safety build: clang's analysis checks the lock annotations of util/mutex.h and
# util/thread_annotations.h in every source of the back end.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KM_THREAD_SAFETY needs clang: the lock annotations are clang's")
endif()
add_compile_options(-Wthread-safety)

# A build whose annotations expand to nothing, or whose flags lost the analysis, would pass
# without checking anything: a read without the lock must be refused, the same read under the
# lock accepted.
function(km_thread_safety_probe result)
  try_compile(compiled SOURCES ${PROJECT_SOURCE_DIR}/cmake/thread_safety/probe.cpp
              COMPILE_DEFINITIONS -Wthread-safety -Werror ${ARGN}
              CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
              CXX_STANDARD 23 OUTPUT_VARIABLE output)
  set(${result} ${compiled} PARENT_SCOPE)
  set(${result}_OUTPUT "${output}" PARENT_SCOPE)
endfunction()
km_thread_safety_probe(KM_UNLOCKED_READ_BUILDS)
km_thread_safety_probe(KM_LOCKED_READ_BUILDS -DKM_PROBE_LOCKED)
if(KM_UNLOCKED_READ_BUILDS OR NOT KM_LOCKED_READ_BUILDS)
  message(FATAL_ERROR "The thread-safety analysis does not check the lock annotations:\n"
          "${KM_UNLOCKED_READ_BUILDS_OUTPUT}\n${KM_LOCKED_READ_BUILDS_OUTPUT}")
endif()
