# kit_add_test_suite(<name> SOURCES ... [LIBRARIES ...] [LABELS ...] [TIMEOUT <seconds>]
#                    [RUN_SERIAL])
# One GoogleTest executable, built into build/tests, its tests registered with CTest,
# linked with the support library (tests/support), which finds the built
# programs (build/bin, build/fixtures) from where the test lies: a copy of the
# build runs wherever it lies, as another account (the unprivileged stage).
# No test holds a path of the build or the checkout of its own.
# Labels say whose suite it is, "engine" (tests/invoke, tests/platform),
# "solo", "tandem", "verdict", "command", "solvers" or "packaging", and
# "programs" when it runs programs (end to end), and the stages of CI pick
# suites by them (ctest -L; README, "Development"). Label a suite "threads"
# when it runs threads of its own: the thread-sanitizer build runs those
# suites.
# A TIMEOUT fails each test of the suite that runs longer: every suite that
# runs programs sets one, so that a hang fails the run in minutes
# rather than never. It is several times the slowest test in the address-sanitizer
# build and a few minutes at least, so that a slow build or machine never fails;
# a suite whose fault would only show as slowness may set a tight one.
# RUN_SERIAL runs each test of the suite with no other test of the run beside
# it, for a test whose condition the others could supply.
function(kit_add_test_suite name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock test_support ${ARG_LIBRARIES}
                                        kit_warnings kit_sanitizers)
  add_dependencies(${name} test_programs)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(timeout "")
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  set(serial "")
  if(ARG_RUN_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  # PRE_TEST: the tests are listed when ctest runs, so a build never runs a test executable.
  # The labels as one value of LABELS: the discovery passes the properties on
  # as a flat list twice over, each time taking one level of escapes away.
  string(REPLACE ";" "\\\\\\\\\\\\\\;" labels "${ARG_LABELS}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${timeout} ${serial}
                                                                  LABELS "${labels}")
endfunction()
