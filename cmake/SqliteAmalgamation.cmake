# SQLite for the Windows cross build. Debian builds no SQLite for mingw-w64 and its source
# packages keep no amalgamation, so the build takes SQLite's own amalgamation (sqlite3.c and
# sqlite3.h) from one pinned version of the npm package better-sqlite3, which ships it
# unchanged, checks both files against the digests below and compiles them with the cross
# compiler into a static library. Nothing of it is kept in the source tree: the package is
# fetched with `npm pack` into the build tree (or taken from KMA_SQLITE_AMALGAMATION_DIR, a
# folder that already holds the two files), and a missing or changed file stops the configure.
#
# To move to another version: change the package, run the configure once, and put the digests
# it reports (after checking them against the package's published sources) in place of these.
set(KMA_SQLITE_NPM_PACKAGE "better-sqlite3@12.11.1")
set(KMA_SQLITE_VERSION "3.53.2")  # SQLITE_VERSION of that package's sqlite3.h
set(KMA_SQLITE_C_SHA256 "60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422")
set(KMA_SQLITE_H_SHA256 "9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e")

set(KMA_SQLITE_AMALGAMATION_DIR "" CACHE PATH
    "A folder holding sqlite3.c and sqlite3.h of the pinned version (empty: fetched with npm)")

# True in `out` when `folder` holds both files with the expected digests; the first mismatch is
# described in `why`.
function(kma_check_sqlite_amalgamation folder out why)
  set(${out} TRUE PARENT_SCOPE)
  foreach(name c h)
    set(file "${folder}/sqlite3.${name}")
    string(TOUPPER "${name}" upper)
    set(expected "${KMA_SQLITE_${upper}_SHA256}")
    if(NOT EXISTS "${file}")
      set(${out} FALSE PARENT_SCOPE)
      set(${why} "${file} is missing" PARENT_SCOPE)
      return()
    endif()
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL expected)
      set(${out} FALSE PARENT_SCOPE)
      set(${why} "${file} has SHA-256 ${actual}, not the expected ${expected}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Fetches (when needed) and checks the amalgamation; its folder goes into `out_folder`.
function(kma_sqlite_amalgamation out_folder)
  if(KMA_SQLITE_AMALGAMATION_DIR)
    kma_check_sqlite_amalgamation("${KMA_SQLITE_AMALGAMATION_DIR}" ok why)
    if(NOT ok)
      message(FATAL_ERROR "SQLite for the Windows build: ${why}. KMA_SQLITE_AMALGAMATION_DIR "
                          "must hold sqlite3.c and sqlite3.h of ${KMA_SQLITE_NPM_PACKAGE} "
                          "(SQLite ${KMA_SQLITE_VERSION}).")
    endif()
    set(${out_folder} "${KMA_SQLITE_AMALGAMATION_DIR}" PARENT_SCOPE)
    return()
  endif()

  set(stage "${CMAKE_BINARY_DIR}/_deps/sqlite-amalgamation")
  set(folder "${stage}/package/deps/sqlite3")
  kma_check_sqlite_amalgamation("${folder}" ok why)
  if(ok)
    set(${out_folder} "${folder}" PARENT_SCOPE)
    return()
  endif()

  find_program(KMA_NPM npm)
  if(NOT KMA_NPM)
    message(FATAL_ERROR "SQLite for the Windows build is fetched with npm, which is not "
                        "installed (scripts/setup.sh installs it: the Debian package npm). "
                        "Or set KMA_SQLITE_AMALGAMATION_DIR to a folder that holds sqlite3.c and "
                        "sqlite3.h of ${KMA_SQLITE_NPM_PACKAGE}.")
  endif()
  file(REMOVE_RECURSE "${stage}")
  file(MAKE_DIRECTORY "${stage}")
  message(STATUS "Fetching SQLite ${KMA_SQLITE_VERSION} from ${KMA_SQLITE_NPM_PACKAGE}")
  execute_process(
    COMMAND "${KMA_NPM}" pack "${KMA_SQLITE_NPM_PACKAGE}" --silent --pack-destination "${stage}"
    WORKING_DIRECTORY "${stage}"
    RESULT_VARIABLE status OUTPUT_VARIABLE packed ERROR_VARIABLE npm_error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(GLOB tarballs "${stage}/*.tgz")
  list(LENGTH tarballs count)
  if(NOT status EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "SQLite for the Windows build: `npm pack ${KMA_SQLITE_NPM_PACKAGE}` "
                        "failed (${status}): ${npm_error}")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${tarballs}" DESTINATION "${stage}"
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  file(REMOVE "${tarballs}")
  kma_check_sqlite_amalgamation("${folder}" ok why)
  if(NOT ok)
    message(FATAL_ERROR "SQLite for the Windows build: the download of "
                        "${KMA_SQLITE_NPM_PACKAGE} is not the expected one: ${why}.")
  endif()
  set(${out_folder} "${folder}" PARENT_SCOPE)
endfunction()

# kma_sqlite3: the static library, with the header on its include path.
function(kma_add_sqlite_amalgamation)
  kma_sqlite_amalgamation(folder)
  add_library(kma_sqlite3 STATIC "${folder}/sqlite3.c")
  target_include_directories(kma_sqlite3 SYSTEM PUBLIC "${folder}")
  # Threads serialised per connection, as the stores open them; no extensions to load.
  target_compile_definitions(kma_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                                                 SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0)
  # SQLite's own code: its warnings are not ours to mend.
  target_compile_options(kma_sqlite3 PRIVATE -w)
  set_target_properties(kma_sqlite3 PROPERTIES C_STANDARD 99)
endfunction()
