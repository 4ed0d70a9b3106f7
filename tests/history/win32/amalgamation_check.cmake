# cmake -DMODULE=cmake/SqliteAmalgamation.cmake -DSOURCE=FOLDER -DWORK=FOLDER -P amalgamation_check.cmake
# The check of SQLite's amalgamation: the build's own files pass; a file that differs by one
# byte, and a missing one, are refused with the file named.
include("${MODULE}")

kma_check_sqlite_amalgamation("${SOURCE}" ok why)
if(NOT ok)
  message(FATAL_ERROR "the build's own files are refused: ${why}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(case c h)
  file(COPY "${SOURCE}/sqlite3.c" "${SOURCE}/sqlite3.h" DESTINATION "${WORK}")
  file(APPEND "${WORK}/sqlite3.${case}" " ")
  kma_check_sqlite_amalgamation("${WORK}" ok why)
  if(ok OR NOT why MATCHES "sqlite3\\.${case} has SHA-256 [0-9a-f]+, not the expected")
    message(FATAL_ERROR "a changed sqlite3.${case} is not refused as such: '${why}'")
  endif()
  file(COPY "${SOURCE}/sqlite3.c" "${SOURCE}/sqlite3.h" DESTINATION "${WORK}")
  file(REMOVE "${WORK}/sqlite3.${case}")
  kma_check_sqlite_amalgamation("${WORK}" ok why)
  if(ok OR NOT why MATCHES "sqlite3\\.${case} is missing")
    message(FATAL_ERROR "a missing sqlite3.${case} is not refused as such: '${why}'")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "the amalgamation's check holds")
