# Refuses SQL outside storage/: a string that begins with a statement, a call of SQLite's own
# functions or its header. The repositories in storage/ are the only code that knows the tables,
# so that a change of the schema is a change of one folder.
#
#   cmake -DROOT=<source tree> -P cmake/sql_home.cmake
# The C++ sources below ROOT/src are read; the run fails when one outside storage/ holds SQL.
#
# SQL is read in any case: each file is lowered before it is matched. So that English in a text
# or a comment ("select from the list", "update available", "report_config" with a warning) does
# not count, a statement is known by the words that make it one: "delete from", "insert into",
# "update <table> set", "select <column>, …" or "select <column> from <table> where …",
# "create table", a transaction's words alone in their string, and so on.

file(GLOB_RECURSE files ${ROOT}/src/*.cpp ${ROOT}/src/*.h)

set(id "[a-z_][a-z0-9_]*")
set(column "[a-z_][a-z0-9_.]*")
# Where a statement's word may end: a blank, the string's end, a semicolon.
set(end "[ \t\n\";]")
set(clause "(where|order|group|limit|join|inner|left|cross|natural|union|having|as)")
# A shape an expression: CMake's hold no more than nine groups.
set(kinds delete insert update select_list select_from create drop alter pragma with transaction
          savepoint attach)
set(shape_delete "delete[ \t]+from${end}")
set(shape_insert "(insert|replace)[ \t]+(or[ \t]+[a-z]+[ \t]+)?into${end}")
set(shape_update "update[ \t]+(or[ \t]+[a-z]+[ \t]+)?${id}[ \t]+set${end}")
set(shape_select_list "select[ \t]+(distinct[ \t]+)?(\\*|[0-9]|${column}[ \t]*[,(])")
set(shape_select_from "select[ \t]+(distinct[ \t]+)?${column}[ \t]+from[ \t]+${id}")
string(APPEND shape_select_from "([ \t]*[\";)\n]|[ \t]+${clause}${end})")
set(shape_create "create[ \t]+((unique|temp|temporary|virtual)[ \t]+)?(table|index|view|trigger)")
string(APPEND shape_create "${end}")
set(shape_drop "drop[ \t]+(table|index|view|trigger)${end}")
set(shape_alter "alter[ \t]+table${end}")
set(shape_pragma "pragma[ \t]+${column}[ \t]*[=(;\"]")
set(shape_with "with[ \t]+(recursive[ \t]+)?${id}[ \t]*(\\([^)\"]*\\)[ \t]*)?as[ \t]*\\(")
# A transaction's words are a statement when they are the whole string.
set(shape_transaction "(begin|commit|rollback|vacuum|analyze|reindex)")
string(APPEND shape_transaction "([ \t]+(deferred|immediate|exclusive|transaction))?[ \t]*;?[ \t]*\"")
set(shape_savepoint "savepoint[ \t]+${id}[ \t]*;?[ \t]*\"|release[ \t]+savepoint${end}")
string(APPEND shape_savepoint "|rollback[ \t]+(transaction[ \t]+)?to${end}")
set(shape_attach "(attach|detach)[ \t]+database${end}")
set(raw "sqlite3_[a-z]+|#[ \t]*include[ \t]*<sqlite3\\.h>")

set(found)
foreach(file ${files})
  file(RELATIVE_PATH name ${ROOT} ${file})
  if(name MATCHES "^src/storage/")
    continue()
  endif()
  file(READ ${file} text)
  string(TOLOWER "${text}" lowered)
  set(matches)
  foreach(kind ${kinds})
    string(REGEX MATCHALL "\"\\(?[ \t]*(${shape_${kind}})" statements "${lowered}")
    list(APPEND matches ${statements})
  endforeach()
  string(REGEX MATCHALL "${raw}" calls "${text}")
  foreach(match IN LISTS matches calls)
    string(STRIP "${match}" match)
    string(APPEND found "  ${name}: ${match}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "SQL outside storage/; give it a repository function there:\n${found}")
endif()
