# Warnings, sanitizers and small helpers shared by every target.
add_library(slv_warnings INTERFACE)
target_compile_options(slv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
  $<$<BOOL:${SLV_WERROR}>:-Werror>
  # GCC 12 at -O2 reports "literal" + std::string as a memcpy overlapping
  # itself by 2^63 bytes (a known false positive of -Wrestrict, fixed in 13).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

if(SLV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# slv_add_gtest(<target> LABELS <labels...> SOURCES <files...> LIBS <libs...>
#               [TIMEOUT <seconds>] [RESOURCE_LOCK <names...>
#               [LOCKED_CASES <regex>]]
#               [ALSO_FIREBIRD4] [NEEDS_FIREBIRD4])
# Every test case becomes one CTest test carrying the given labels, so one
# layer can be run alone (ctest -L client). Tests sharing a RESOURCE_LOCK name
# never run at the same time (e.g. tests that start and end the suite's
# programs, which are found by name machine-wide). LOCKED_CASES narrows the
# lock to the cases whose names match the regular expression (the others of
# the same program run beside anything).
# ALSO_FIREBIRD4: each case runs a second time against the Firebird 4.0
# server of scripts/fbserver4.sh, as "fb4:<case>" with the label fb4 (ctest -L
# fb4 runs just those; nothing is rebuilt). The server is started once before
# the first of them and stopped after the last (the CTest fixture
# firebird4). NEEDS_FIREBIRD4: the cases need that server's files in their
# first run too (they meet files of both versions).
set(SLV_FB4_STATE "${CMAKE_BINARY_DIR}/fbserver4-test.state")
function(slv_add_gtest target)
  cmake_parse_arguments(ARG "ALSO_FIREBIRD4;NEEDS_FIREBIRD4" "TIMEOUT;LOCKED_CASES"
    "LABELS;SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main slv_warnings)
  # One compilation per test program: its files share the heavy test
  # headers, which are then read once (the Windows builds keep one per file).
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Parameterised cases are named by their index: their values may be raw
  # bytes that make unreadable test names.
  gtest_discover_tests(${target}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # A list of labels does not survive the discovery step's command line (only
  # the first label would stick), so the labels are set by a script that ctest
  # reads after the discovered tests. It also adds the Firebird 4.0 runs.
  if(NOT ARG_LOCKED_CASES)
    set(ARG_LOCKED_CASES ".")
  endif()
  set(_slv_fixture "")
  if(ARG_NEEDS_FIREBIRD4)
    set(_slv_fixture "firebird4")
  endif()
  set(_slv_fb4 "")
  if(ARG_ALSO_FIREBIRD4)
    string(CONCAT _slv_fb4
      "  if(NOT _slv_test MATCHES \"(^|[./])DISABLED_\")\n"
      "    add_test(\"fb4:\${_slv_test}\" bash \"${PROJECT_SOURCE_DIR}/scripts/fbserver4.sh\" run\n"
      "      --state \"${SLV_FB4_STATE}\" -- \"$<TARGET_FILE:${target}>\"\n"
      "      \"--gtest_filter=\${_slv_test}\")\n"
      "    set_tests_properties(\"fb4:\${_slv_test}\" PROPERTIES LABELS fb4 TIMEOUT ${ARG_TIMEOUT}\n"
      "      FIXTURES_REQUIRED firebird4 SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"
      "    if(NOT \"${ARG_RESOURCE_LOCK}\" STREQUAL \"\" AND _slv_test MATCHES \"${ARG_LOCKED_CASES}\")\n"
      "      set_tests_properties(\"fb4:\${_slv_test}\" PROPERTIES RESOURCE_LOCK \"${ARG_RESOURCE_LOCK}\")\n"
      "    endif()\n"
      "  endif()\n")
  endif()
  string(CONCAT _slv_labels
    "foreach(_slv_test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${_slv_test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "  if(NOT \"${ARG_RESOURCE_LOCK}\" STREQUAL \"\" AND _slv_test MATCHES \"${ARG_LOCKED_CASES}\")\n"
    "    set_tests_properties(\"\${_slv_test}\" PROPERTIES RESOURCE_LOCK \"${ARG_RESOURCE_LOCK}\")\n"
    "  endif()\n"
    "  if(NOT \"${_slv_fixture}\" STREQUAL \"\")\n"
    "    set_tests_properties(\"\${_slv_test}\" PROPERTIES FIXTURES_REQUIRED \"${_slv_fixture}\")\n"
    "  endif()\n"
    "${_slv_fb4}"
    "endforeach()\n")
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake"
    CONTENT "${_slv_labels}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
endfunction()
