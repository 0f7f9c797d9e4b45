# GoogleTest, built from Debian's source package so that both the native and
# the cross build use the same version with the same flags as the project.
find_package(Threads REQUIRED)
include(GoogleTest)

if(NBX_BUILD_TESTS AND NOT NBX_BUILD_FUZZERS)
  set(NBX_GTEST_SOURCE /usr/src/googletest/googletest)
  add_library(nbx_gtest STATIC ${NBX_GTEST_SOURCE}/src/gtest-all.cc)
  target_include_directories(nbx_gtest SYSTEM PUBLIC ${NBX_GTEST_SOURCE}/include
                             PRIVATE ${NBX_GTEST_SOURCE})
  target_compile_options(nbx_gtest PRIVATE -w)
  target_link_libraries(nbx_gtest PUBLIC Threads::Threads)
  add_library(nbx_gtest_main STATIC ${NBX_GTEST_SOURCE}/src/gtest_main.cc)
  target_compile_options(nbx_gtest_main PRIVATE -w)
  target_link_libraries(nbx_gtest_main PUBLIC nbx_gtest)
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
  set(properties TIMEOUT ${timeout})
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  set(labels ${ARG_LABELS})
  if(WIN32)
    list(APPEND labels cp1252)
  endif()
  if(labels)
    string(JOIN "\\;" labels_text ${labels})
    list(APPEND properties LABELS "${labels_text}")
  endif()
  if(WIN32)
    set(environment ENVIRONMENT "LANG=C.UTF-8\\;LC_ALL=C.UTF-8")
  else()
    set(environment "")
  endif()
  gtest_discover_tests(${program} TEST_FILTER "${ARG_FILTER}" DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT ${NBX_TEST_DISCOVERY_TIMEOUT}
                       PROPERTIES ${properties} ${environment})

  if(WIN32 AND "codepage" IN_LIST ARG_LABELS)
    set(labels ${ARG_LABELS})
    list(APPEND labels cp932)
    string(JOIN "\\;" labels_text ${labels})
    set(properties TIMEOUT ${timeout} LABELS "${labels_text}")
    if(ARG_LOCK)
      list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
    endif()
    gtest_discover_tests(
      ${program} TEST_FILTER "${ARG_FILTER}" TEST_SUFFIX "_cp932" DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT ${NBX_TEST_DISCOVERY_TIMEOUT}
      PROPERTIES ${properties}
                 ENVIRONMENT "LANG=ja_JP.UTF-8\\;LC_ALL=ja_JP.UTF-8\\;NBX_EXPECT_CODEPAGE=932")
  endif()
endfunction()
