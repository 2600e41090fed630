# Refuses an #include whose path climbs with "..": resolved from the including file's own folder
# (or through a layer's linked folder) it reaches any folder of the tree, past the layers' walls.
# Every include names its header from an include root instead ("storage/db.h").
#
#   cmake -DROOT=<source tree> -P cmake/include_paths.cmake
# The folders of C++ sources below ROOT are read; the run fails when an include climbs.

set(KM_SOURCE_FOLDERS src tests bench fuzz tools deeplink-parser url-parser updater http-download)
set(globs)
foreach(folder ${KM_SOURCE_FOLDERS})
  foreach(extension cpp h)
    list(APPEND globs ${ROOT}/${folder}/*.${extension})
  endforeach()
endforeach()
file(GLOB_RECURSE files ${globs})

set(climbing)
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\./")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${ROOT} ${file})
    string(STRIP "${line}" line)
    string(APPEND climbing "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(climbing)
  message(FATAL_ERROR "An include climbs with \"..\"; name the header from its include root "
                      "(for example \"storage/db.h\"):\n${climbing}")
endif()
