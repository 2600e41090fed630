# Included into the llama.cpp configure by scripts/build-llama-server: the model library and the
# server's two libraries compile sixteen sources to a unit, which halves the server's cold build.
# The other libraries of that tree define the same names in several of their sources.
function(km_batch_llama_sources)
  foreach(target llama server-context llama-server-impl)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
  endforeach()
  # Defines a helper of the same name as another model's source.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/models/gemma4.cpp TARGET_DIRECTORY llama
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
# The targets exist only once the tree's top-level list has run.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL km_batch_llama_sources)
