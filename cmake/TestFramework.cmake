# GoogleTest, built from Debian's source package so that both the native and
# the cross build use the same version with the same flags as the project.
find_package(Threads REQUIRED)
include(GoogleTest)

if(NBX_BUILD_TESTS)
  set(NBX_GTEST_SOURCE /usr/src/googletest/googletest)
  add_library(nbx_gtest STATIC ${NBX_GTEST_SOURCE}/src/gtest-all.cc)
  target_include_directories(nbx_gtest SYSTEM PUBLIC ${NBX_GTEST_SOURCE}/include
                             PRIVATE ${NBX_GTEST_SOURCE})
  target_compile_options(nbx_gtest PRIVATE -w)
  target_link_libraries(nbx_gtest PUBLIC Threads::Threads)
  add_library(nbx_gtest_main STATIC ${NBX_GTEST_SOURCE}/src/gtest_main.cc)
  target_compile_options(nbx_gtest_main PRIVATE -w)
  target_link_libraries(nbx_gtest_main PUBLIC nbx_gtest)
  # Linked into every test program as an object, so that its listener is
  # installed without anything calling it.
  add_library(nbx_gtest_crash OBJECT ${PROJECT_SOURCE_DIR}/testing/gtest/deliberate_crash.cpp)
  target_link_libraries(nbx_gtest_crash PUBLIC nbx_gtest)
endif()

# Time-outs of one test (one gtest case, one process). Most tests end in a
# second; the longest unlabelled ones take under a minute with the
# sanitizers or wine on a machine shared by several builds. A hung test is
# stopped after this, not after ctest's default of 25 minutes. Tests
# labelled "slow" (exhaustive prefixes, flipped bytes, random sequences)
# get the longer one.
set(NBX_TEST_TIMEOUT 120)
set(NBX_SLOW_TEST_TIMEOUT 400)

# Listing a program's tests starts it once; under wine on a loaded machine
# that may take a while.
set(NBX_TEST_DISCOVERY_TIMEOUT 120)

# nbx_discover_tests(<program> FILTER <gtest filter> [LABELS labels...]
#                    [LOCK <resource>])
#
# Adds the program's tests matching the filter to ctest, one ctest test per
# gtest case, listed just before the tests run (so that the cross build
# lists its tests under wine at test time, not at build time). On Windows
# the tests run with the C.UTF-8 locale (code page 1252), and those labelled
# "codepage" once more with ja_JP.UTF-8 (code page 932; the tests check that
# wine gave them 932 through NBX_EXPECT_CODEPAGE).
function(nbx_discover_tests program)
  cmake_parse_arguments(ARG "" "FILTER;LOCK" "LABELS" ${ARGN})
  set(timeout ${NBX_TEST_TIMEOUT})
  if("slow" IN_LIST ARG_LABELS)
    set(timeout ${NBX_SLOW_TEST_TIMEOUT})
  endif()
  if(WIN32)
    set(labels ${ARG_LABELS} cp1252)
    _nbx_discover(${program} "${ARG_FILTER}" "" "${labels}" "LANG=C.UTF-8;LC_ALL=C.UTF-8"
                  "${ARG_LOCK}" ${timeout})
    if("codepage" IN_LIST ARG_LABELS)
      set(labels ${ARG_LABELS} cp932)
      _nbx_discover(${program} "${ARG_FILTER}" _cp932 "${labels}"
                    "LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8;NBX_EXPECT_CODEPAGE=932" "${ARG_LOCK}"
                    ${timeout})
    endif()
  else()
    _nbx_discover(${program} "${ARG_FILTER}" "" "${ARG_LABELS}" "" "${ARG_LOCK}" ${timeout})
  endif()
endfunction()

# One gtest_discover_tests call. Its PROPERTIES lose the inner separators of
# list values (several labels, several environment variables) on the way to
# the script that adds the tests at test time, and every later property
# shifts by one. So the properties are set by a script of our own, run by
# ctest after the discovery, on the list of tests the discovery names.
function(_nbx_discover program filter suffix labels environment lock timeout)
  get_property(count GLOBAL PROPERTY NBX_DISCOVERY_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY NBX_DISCOVERY_COUNT ${count})
  set(list_name nbx_discovered_${count})

  gtest_discover_tests(${program} TEST_FILTER "${filter}" TEST_SUFFIX "${suffix}" TEST_LIST ${list_name}
                       DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT ${NBX_TEST_DISCOVERY_TIMEOUT})

  # A folder's own variables for its tests (NBX_TEST_ENVIRONMENT, a list of
  # NAME=value, set before its nbx_subsystem call).
  if(NBX_TEST_ENVIRONMENT)
    list(APPEND environment ${NBX_TEST_ENVIRONMENT})
  endif()
  set(properties "TIMEOUT ${timeout}")
  if(WIN32)
    # Wine's report of an exception no handler took fails the test whatever
    # the status its process ended with (scripts/lib/test_batches.sh looks
    # for the same lines).
    string(APPEND properties " FAIL_REGULAR_EXPRESSION [==[wine: Unhandled |Unhandled exception: ]==]")
  endif()
  if(labels)
    string(APPEND properties " LABELS [==[${labels}]==]")
  endif()
  if(environment)
    string(APPEND properties " ENVIRONMENT [==[${environment}]==]")
  endif()
  if(lock)
    string(APPEND properties " RESOURCE_LOCK [==[${lock}]==]")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${program}_properties_${count}.cmake)
  file(CONFIGURE OUTPUT ${script} @ONLY
       CONTENT "if(${list_name})\n  set_tests_properties(\${${list_name}} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
