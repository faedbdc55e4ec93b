include(GoogleTest)

# travik_add_gtest(<target> LABEL <label> SOURCES <files...> [LIBS <libs...>] [LAUNCHER <cmd...>]
#                  [PROPERTIES <ctest properties...>])
#
# Builds a GoogleTest program and registers each of its tests with CTest under the given label. Tests are
# listed when CTest runs (not at build time). LAUNCHER runs the program through a wrapper such as
# `xvfb-run -a` or `dbus-run-session --`, for listing and for running alike.
function(travik_add_gtest target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;LAUNCHER;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  if(ARG_LAUNCHER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "TRAVIK_NODE=${TRAVIK_NODE}" ${ARG_PROPERTIES})
  set_property(GLOBAL APPEND PROPERTY TRAVIK_TEST_LABELS ${ARG_LABEL})
  set_property(GLOBAL APPEND PROPERTY TRAVIK_TESTS_LABELLED_${ARG_LABEL} ${target})
endfunction()

# One target per label, `tests-<label>`, that builds the test programs of that label and what they need:
# a build tree can then build just the tests it will run with `ctest -L <label>` (the thread sanitizer
# step of scripts/test does). Made once every folder has registered its tests.
function(travik_add_label_targets)
  get_property(labels GLOBAL PROPERTY TRAVIK_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(programs GLOBAL PROPERTY TRAVIK_TESTS_LABELLED_${label})
    add_custom_target(tests-${label})
    add_dependencies(tests-${label} ${programs})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL travik_add_label_targets)
