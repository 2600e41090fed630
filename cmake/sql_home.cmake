# Refuses SQL outside storage/: a string that begins with a statement's keyword, a call of
# SQLite's own functions or its header. The repositories in storage/ are the only code that knows
# the tables, so that a change of the schema is a change of one folder.
#
#   cmake -DROOT=<source tree> -P cmake/sql_home.cmake
# The C++ sources below ROOT/src are read; the run fails when one outside storage/ holds SQL.

file(GLOB_RECURSE files ${ROOT}/src/*.cpp ${ROOT}/src/*.h)
set(statement "\"[ \t]*(SELECT|INSERT|UPDATE|DELETE|REPLACE|CREATE|DROP|ALTER|PRAGMA|BEGIN|COMMIT")
string(APPEND statement "|ROLLBACK|SAVEPOINT|RELEASE|WITH|VACUUM|ATTACH|DETACH|ANALYZE)[ \t;\"]")
set(raw "sqlite3_[a-z]|#[ \t]*include[ \t]*<sqlite3\\.h>")

set(found)
foreach(file ${files})
  file(RELATIVE_PATH name ${ROOT} ${file})
  if(name MATCHES "^src/storage/")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "${statement}|${raw}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "SQL outside storage/; give it a repository function there:\n${found}")
endif()
