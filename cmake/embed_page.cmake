# Turns the front end's build output into a C++ table of brotli-compressed files.
# Run as a script: cmake -DDIST_DIR=... -DOUTPUT=... -DBROTLI=... -P embed_page.cmake
file(GLOB_RECURSE files RELATIVE ${DIST_DIR} ${DIST_DIR}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no page files in ${DIST_DIR}")
endif()

set(arrays "")
set(entries "")
set(index 0)
foreach(rel ${files})
  set(compressed ${OUTPUT}.part)
  execute_process(COMMAND ${BROTLI} -c -q 11 ${DIST_DIR}/${rel}
                  OUTPUT_FILE ${compressed} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli failed on ${rel}")
  endif()
  file(READ ${compressed} hex HEX)
  file(REMOVE ${compressed})
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "alignas(8) const std::uint8_t kFile${index}[${size}] = {\n${bytes}\n};\n")
  string(APPEND entries "    {\"/${rel}\", std::span<const std::uint8_t>(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from the front end's build output; do not edit.
#include <cstdint>
#include <span>

#include \"page/embedded_page.h\"

namespace km::page {
namespace {

${arrays}
const EmbeddedAsset kPage[] = {
${entries}};

}  // namespace

std::span<const EmbeddedAsset> embedded_page() { return kPage; }

}  // namespace km::page
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
