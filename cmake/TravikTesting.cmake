include(GoogleTest)

# ---- What a test takes of the machine -----------------------------------------------------------------
# scripts/test runs CTest with as many slots as the machine has processors, and CTest counts each test as the
# PROCESSORS it declares (1 unless it says more), so the tests that run side by side never ask for more than
# the machine has, and a test's bounded waits keep their meaning on a busy one. A test that starts programs
# of its own declares what they keep busy: measure it with scripts/test-cost on a quiet machine and take the
# mean over its run, rounded up (the bursts above it are brief). The figure does not follow the machine's
# processor count: a test starts the same programs on any machine; CTest runs a test that declares more
# than the machine has alone.
#
# CTest starts the longest tests first, from the times of earlier runs; a long test also declares its COST
# (about its seconds on a quiet machine), which orders a fresh clone's first run the same way, so that no
# long test is left for the end. A test that needs several processors must not wait on another test
# (DEPENDS, FIXTURES_REQUIRED): CTest would start it only once that many were free at the same moment, and
# gives the processors freed meanwhile to shorter tests first.
#
# Kinds of test with the same figures, for travik_add_gtest's KIND <kind> or travik_test_kind(<kind>
# <tests...>) (tests added with add_test). A new test of one of these kinds names it; a test of a new kind
# gets a line here.
#   window   a web view in a real window on a virtual display: travik-desk with Xvfb, WebKit's web and
#            network processes and the Node core (and for some a Node page driver), or the window host's own
#            tests with Xvfb and WebKit. Measured 1.0 to 1.3 processors over the run, 2.3 at start; 5 to 60 s.
set(TRAVIK_TEST_KIND_window PROCESSORS 2 COST 20)
#   screen   GTK without a web view on a virtual display: Xvfb, a private session bus and the test's own
#            services (a settings portal, dunst). Measured 0.4 to 0.6 processors; 2 to 5 s.
set(TRAVIK_TEST_KIND_screen PROCESSORS 1)
# The program started without a display (the smoke runs on the headless window host, with the Node core)
# measured 0.2 to 0.6 processors: such tests keep CTest's default of one.
#
# An in-app test (the program's window under Xvfb) goes into one of desk/app's window programs, which give it
# the kind already, or into a program of its own registered like them:
#   travik_add_gtest(<target> LABEL desk-app SOURCES <files...> LIBS <libs...>
#     LAUNCHER ${TRAVIK_VIRTUAL_DISPLAY} -s "-screen 0 1600x1000x24"
#     KIND window
#     PROPERTIES TIMEOUT 300)
# Its waits follow events with the support's step bound (testing::eventually, testing::awaited and
# PageDriver::wait_until in desk/app/tests/support), not a bound of its own; its TIMEOUT holds its steps on a
# loaded machine, several times its time on a quiet one.

# Sets the figures of `kind` on tests registered with add_test.
function(travik_test_kind kind)
  if(NOT DEFINED TRAVIK_TEST_KIND_${kind})
    message(FATAL_ERROR "travik_test_kind: no kind of test named '${kind}' (cmake/TravikTesting.cmake)")
  endif()
  set_tests_properties(${ARGN} PROPERTIES ${TRAVIK_TEST_KIND_${kind}})
endfunction()

# The launcher of test programs that show windows: a virtual X display of the test's own, with the Xvfb
# arguments given after -s (LAUNCHER ${TRAVIK_VIRTUAL_DISPLAY} -s "-screen 0 1600x1000x24" [dbus-run-session --]).
set(TRAVIK_VIRTUAL_DISPLAY ${CMAKE_CURRENT_LIST_DIR}/virtual-display)

# travik_add_gtest(<target> LABEL <label> SOURCES <files...> [LIBS <libs...>] [LAUNCHER <cmd...>]
#                  [KIND <kind>] [PROPERTIES <ctest properties...>])
#
# Builds a GoogleTest program and registers each of its tests with CTest under the given label. Tests are
# listed when CTest runs (not at build time). LAUNCHER runs the program through a wrapper such as
# ${TRAVIK_VIRTUAL_DISPLAY} or `dbus-run-session --`, for listing and for running alike. KIND gives every
# test of the program the figures of a kind above.
function(travik_add_gtest target)
  cmake_parse_arguments(ARG "" "LABEL;KIND" "SOURCES;LIBS;LAUNCHER;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  # A test program's own code is built for a short build: its tests spend their time in the libraries
  # (built as shipped) and in the programs they start, and half of its compile time at -O2 with full debug
  # information went to optimising and describing GoogleTest's and Asio's templates. Line tables still give
  # every failure and sanitizer report its files and lines.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1$<SEMICOLON>-g1>)
  if(ARG_LAUNCHER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  set(kind)
  if(ARG_KIND)
    if(NOT DEFINED TRAVIK_TEST_KIND_${ARG_KIND})
      message(FATAL_ERROR "${target}: no kind of test named '${ARG_KIND}' (cmake/TravikTesting.cmake)")
    endif()
    set(kind ${TRAVIK_TEST_KIND_${ARG_KIND}})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "TRAVIK_NODE=${TRAVIK_NODE}" ${kind} ${ARG_PROPERTIES})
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
