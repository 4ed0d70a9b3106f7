# Dependencies and small helpers shared by every folder.

macro(kma_find_dependencies)
  find_package(Threads REQUIRED)

  if(BUILD_TESTING)
    if(CMAKE_CROSSCOMPILING)
      # Debian ships GoogleTest's sources; build them with the cross compiler.
      set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      target_compile_options(gtest PRIVATE -w)
      target_compile_options(gtest_main PRIVATE -w)
      target_compile_options(gmock PRIVATE -w)
      if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
        add_library(GTest::gmock ALIAS gmock)
      endif()
    else()
      find_package(GTest REQUIRED)
    endif()
    include(GoogleTest)
  endif()

  # CLI11 is header-only. Debian installs it under /usr/include, which a cross build must not
  # search as a whole, so a folder of the build tree points at just its headers.
  find_path(KMA_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(KMA_CLI11_STAGE "${CMAKE_BINARY_DIR}/cli11-include")
  file(MAKE_DIRECTORY "${KMA_CLI11_STAGE}")
  file(CREATE_LINK "${KMA_CLI11_DIR}/CLI" "${KMA_CLI11_STAGE}/CLI" SYMBOLIC)
  add_library(kma_cli11 INTERFACE)
  target_include_directories(kma_cli11 SYSTEM INTERFACE "${KMA_CLI11_STAGE}")

  # nlohmann-json is header-only too (Debian's nlohmann-json3-dev), staged the same way so that
  # the cross build uses it as well.
  find_path(KMA_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(KMA_JSON_STAGE "${CMAKE_BINARY_DIR}/json-include")
  file(MAKE_DIRECTORY "${KMA_JSON_STAGE}")
  file(CREATE_LINK "${KMA_JSON_DIR}/nlohmann" "${KMA_JSON_STAGE}/nlohmann" SYMBOLIC)
  add_library(kma_json INTERFACE)
  target_include_directories(kma_json SYSTEM INTERFACE "${KMA_JSON_STAGE}")
endmacro()

# kma_add_test(NAME name SOURCES ... LIBS ...)
# One GoogleTest program. Natively each test case is its own CTest entry; under wine the
# program is one entry, since listing the cases would start wine once more per program.
function(kma_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} FIXTURES_REQUIRED wine
                                                LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_NAME}."
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  endif()
endfunction()
