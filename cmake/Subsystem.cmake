include(Unity)

# nbx_subsystem(<library>
#               [DEPENDS libs...]          the project's libraries this one builds on
#               [UNBATCHED files...]       library sources compiled on their own, never
#                                          in a unity batch (see Unity.cmake)
#               [SYSTEM_LIBS libs...]      system libraries, every platform
#               [WIN32_LIBS libs...]       system libraries, Windows only
#               [EXCLUDE dirs...]          sub-folders left to a library of their own
#               [TEST_LIBS libs...]        linked into the test program and the fuzz
#                                          targets (test tools, support libraries)
#               [POSIX_TEST_LIBS libs...]  the same, native builds only (reference
#                                          libraries that tests compare against)
#               [TEST_SOURCES files...]    further sources of the test program
#                                          (for example a resource script)
#               [THREAD_TESTS files...]    label "threads"
#               [CODEPAGE_TESTS files...]  label "codepage"
#               [SLOW_TESTS files...]      label "slow"
#               [SERIAL_TESTS files...]    label "serial"
#               [CLIPBOARD_TESTS files...] labels "serial" and "prefix", one lock
#                                          shared by every program's clipboard tests
#               [PREFIX_TESTS files...]    label "prefix" (serial files only): what
#                                          the lock guards belongs to one wine
#                                          prefix, its server and its display
#               [OPTIMISED_TESTS files...] test files built with the preset's
#                                          optimisation (see below)
#               [UNBATCHED_TESTS files...] test files compiled on their own, never
#                                          in a unity batch (see below)
#               [STOCK_THREADS])           the tests start threads of the
#                                          runtime's thread stock (see below)
#
# The one function of a subsystem folder's CMakeLists.txt (new folders also
# get an add_subdirectory line in the top-level CMakeLists.txt).
#
# Library: every *.cpp below the folder except tests/, fuzz/, tools/, the
# EXCLUDE folders and files ending in _main.cpp (a program's entry; the folder adds the program
# itself). Files ending in _win32.cpp are built only for Windows and files
# ending in _posix.cpp only elsewhere, so platform code stays in a few named
# files. With NBX_UNITY_BATCH_LIBRARIES above 1 the sources are compiled
# in unity batches (cmake/Unity.cmake).
#
# Tests: all *_test.cpp of the folder's tests/ (and of its sub-folders) make
# ONE program, <library>_tests (*_win32_test.cpp only on Windows, *_posix_test.cpp only natively; on
# Windows the resource scripts tests/*.rc are linked into it), and
# ctest lists every test of it (gtest_discover_tests). Suite names must be
# unique in the library and a suite lives in one file: the labels below are
# given per file and reach the tests through their suites. Helpers of the
# test files stay in anonymous namespaces.
#
# Test-only support code: every other *.cpp of tests/ (and of
# tests/support/) makes the library <library>_test_helpers, linked into the
# test program; other folders' tests may link it too. A folder whose fuzz
# targets or benchmarks need its tests/support/ builds it itself as
# <library>_test_support, named in TEST_LIBS; tests/support/ is then left out
# of <library>_test_helpers. Support shared across folders, fuzz targets and
# benchmarks lives in testing/ (nbx_testing, linked everywhere).
# After the call the folder may add to the target <library>_tests (compile
# definitions, dependencies), guarded by if(TARGET <library>_tests).
#
# STOCK_THREADS: the test program (of a library whose tests start stock
# threads, directly or through parallel procedures) ends every stock thread
# after its last test (testing/gtest/no_stock_threads_at_the_end.cpp), so
# that the leak check at exit never meets one.
#
# Labels (per file, paths relative to the folder):
#   threads   tests of concurrent code; the tsan preset builds and runs only
#             these.
#   codepage  tests of text in the ANSI code page; on Windows they run once
#             more under code page 932 (those runs also carry "cp932").
#   slow      tests that may take minutes; they get NBX_SLOW_TEST_TIMEOUT
#             instead of NBX_TEST_TIMEOUT.
#   serial    tests that share something outside the process (a registry
#             key, a fixed file name): no two tests of the file, nor its
#             code-page runs, run at the same time.
#   prefix    serial tests whose shared things all belong to one wine
#             prefix, its server and its X display (a registry key, folders
#             on drive C:, the clipboard; not the build tree): under wine,
#             scripts/test runs every batch alone in a slot of its own
#             (prefix, server, display), and these hold no lock there.
#
# Fuzz targets: fuzz/*_fuzz.cpp, with the fuzz preset; each is a link to the
# folder's one program of fuzz targets (_nbx_fuzz_targets below).
# Seed writers: fuzz/*_seeds.cpp, each a program built with the tests, that
# writes the fuzz target's seed files into the folder it is given.
function(nbx_subsystem name)
  cmake_parse_arguments(
    ARG "STOCK_THREADS" ""
    "DEPENDS;UNBATCHED;SYSTEM_LIBS;WIN32_LIBS;EXCLUDE;TEST_LIBS;POSIX_TEST_LIBS;TEST_SOURCES;THREAD_TESTS;CODEPAGE_TESTS;SLOW_TESTS;SERIAL_TESTS;CLIPBOARD_TESTS;PREFIX_TESTS;OPTIMISED_TESTS;UNBATCHED_TESTS"
    ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "nbx_subsystem(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?(tests|fuzz|tools)/")
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
  endforeach()
  nbx_filter_platform(sources)
  list(TRANSFORM ARG_UNBATCHED PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  _nbx_check_listed(${name} UNBATCHED "${ARG_UNBATCHED}" "${sources}")
  nbx_unity_batches(units ${name} "${sources}" "${ARG_UNBATCHED}" ${NBX_UNITY_BATCH_LIBRARIES})
  add_library(${name} STATIC ${units})
  nbx_library_pch(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})
  if(WIN32 AND ARG_WIN32_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_WIN32_LIBS})
  endif()
  if(NOT WIN32)
    target_link_libraries(${name} PUBLIC Threads::Threads)
  endif()

  if(NBX_BUILD_TESTS)
    _nbx_subsystem_tests(${name})
  endif()

  if(NBX_BUILD_FUZZERS)
    _nbx_fuzz_targets(${name})
  endif()
endfunction()

# The fuzz targets of a library (the arguments of nbx_subsystem are read
# from the caller's ARG_ variables): one program, <library>_fuzzers, holds
# them all, and each target <library>_<file> is a symbolic link to it that
# chooses its target by the name it was started under
# (cmake/fuzz_dispatch.cxx.in); the target of that name builds the
# program. One link of the sanitizer libraries per folder instead of one
# per target: the 97 links of 40-80 MB each were most of a warm build.
# Each target's entry points are renamed (LLVMFuzzerTestOneInput to
# nbx_fuzz_<file>_run, LLVMFuzzerInitialize to nbx_fuzz_<file>_init), so
# the files of one folder must not define other names outside an
# anonymous namespace twice (the link says so). A target that sets a
# sanitizer's defaults for its process (__lsan_default_options: no leak
# check where scripts build reference cycles by design) stays a program
# of its own, so that the others keep theirs.
function(_nbx_fuzz_targets name)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  set(program ${name}_fuzzers)
  set(NBX_FUZZ_DECLARATIONS "")
  set(NBX_FUZZ_TABLE "")
  set(links "")
  set(shared "")
  foreach(fuzz_source ${fuzzers})
    get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
    set_property(GLOBAL APPEND PROPERTY NBX_FUZZ_TARGETS ${name}_${fuzz_name})
    file(STRINGS ${fuzz_source} own_defaults REGEX "__[a-z]+_default_options")
    if(own_defaults)
      add_executable(${name}_${fuzz_name} ${fuzz_source})
      nbx_library_pch(${name}_${fuzz_name})
      target_link_libraries(${name}_${fuzz_name} PRIVATE ${name} nbx_testing ${ARG_TEST_LIBS})
      target_link_options(${name}_${fuzz_name} PRIVATE -fsanitize=fuzzer)
      continue()
    endif()
    list(APPEND shared ${fuzz_source})
    set_property(SOURCE ${fuzz_source} APPEND PROPERTY COMPILE_DEFINITIONS
                 LLVMFuzzerTestOneInput=nbx_fuzz_${fuzz_name}_run
                 LLVMFuzzerInitialize=nbx_fuzz_${fuzz_name}_init)
    string(APPEND NBX_FUZZ_DECLARATIONS
           "int nbx_fuzz_${fuzz_name}_run(const std::uint8_t*, std::size_t);\n"
           "__attribute__((weak)) int nbx_fuzz_${fuzz_name}_init(int*, char***);\n")
    string(APPEND NBX_FUZZ_TABLE
           "    {\"${name}_${fuzz_name}\", nbx_fuzz_${fuzz_name}_run, nbx_fuzz_${fuzz_name}_init},\n")
    list(APPEND links COMMAND ${CMAKE_COMMAND} -E create_symlink ${program} ${name}_${fuzz_name})
    add_custom_target(${name}_${fuzz_name})
    add_dependencies(${name}_${fuzz_name} ${program})
  endforeach()
  if(NOT shared)
    return()
  endif()
  set(NBX_FUZZ_PROGRAM ${program})
  set(dispatch ${CMAKE_CURRENT_BINARY_DIR}/${program}_dispatch.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/fuzz_dispatch.cxx.in ${dispatch} @ONLY)
  add_executable(${program} ${shared} ${dispatch})
  nbx_library_pch(${program})
  target_link_libraries(${program} PRIVATE ${name} nbx_testing ${ARG_TEST_LIBS})
  target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  add_custom_command(TARGET ${program} POST_BUILD ${links}
                     WORKING_DIRECTORY $<TARGET_FILE_DIR:${program}> VERBATIM)
endfunction()

# The test program of a library, its support library and its seed writers
# (the arguments of nbx_subsystem are read from the caller's ARG_ variables).
macro(_nbx_subsystem_tests name)
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  if("${name}_test_support" IN_LIST ARG_TEST_LIBS)
    file(GLOB helpers CONFIGURE_DEPENDS ${_dir}/tests/*.cpp)
  else()
    file(GLOB helpers CONFIGURE_DEPENDS ${_dir}/tests/support/*.cpp ${_dir}/tests/*.cpp)
  endif()
  list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
  nbx_filter_platform(helpers)
  set(helper_lib "")
  if(helpers)
    add_library(${name}_test_helpers STATIC ${helpers})
    nbx_library_pch(${name}_test_helpers)
    target_link_libraries(${name}_test_helpers PUBLIC ${name} nbx_testing ${ARG_TEST_LIBS} nbx_gtest)
    set_target_properties(${name}_test_helpers PROPERTIES EXCLUDE_FROM_ALL ON)
    set(helper_lib ${name}_test_helpers)
  endif()

  # (A folder split into components keeps each component's tests in a
  # sub-folder of tests/ named after it.)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${_dir}/tests/*_test.cpp)
  foreach(label_var THREAD_TESTS CODEPAGE_TESTS SLOW_TESTS SERIAL_TESTS CLIPBOARD_TESTS PREFIX_TESTS
                    OPTIMISED_TESTS UNBATCHED_TESTS)
    list(TRANSFORM ARG_${label_var} PREPEND ${_dir}/)
  endforeach()
  _nbx_check_listed(${name} UNBATCHED_TESTS "${ARG_UNBATCHED_TESTS}" "${tests}")
  nbx_filter_platform(tests)
  if(NBX_TSAN)
    # ThreadSanitizer runs the tests of concurrent code only.
    set(kept "")
    foreach(test_source ${tests})
      if(test_source IN_LIST ARG_THREAD_TESTS)
        list(APPEND kept ${test_source})
      endif()
    endforeach()
    set(tests ${kept})
  endif()

  if(tests)
    set(program ${name}_tests)
    # The plain test files are compiled in unity batches (cmake/Unity.cmake),
    # in their order, so that the tests register in the same order as file
    # by file. Files that keep the preset's optimisation stay alone, and so
    # do the UNBATCHED_TESTS: files whose file-scope using-directive or
    # macro would change the meaning of the files after them.
    nbx_unity_batches(test_sources ${program} "${tests}"
                      "${ARG_SLOW_TESTS};${ARG_OPTIMISED_TESTS};${ARG_UNBATCHED_TESTS}"
                      ${NBX_UNITY_BATCH} ORDERED)
    if(NOT NBX_TSAN)
      list(APPEND test_sources ${ARG_TEST_SOURCES})
    endif()
    if(ARG_STOCK_THREADS)
      list(APPEND test_sources ${PROJECT_SOURCE_DIR}/testing/gtest/no_stock_threads_at_the_end.cpp)
    endif()
    if(WIN32)
      # Resource scripts of the tests (a test that reads its own program's
      # resources) are part of the program.
      file(GLOB test_resources CONFIGURE_DEPENDS ${_dir}/tests/*.rc)
      list(APPEND test_sources ${test_resources})
    endif()
    add_executable(${program} ${test_sources})
    _nbx_test_code_options(${program} "${test_sources}")
    target_link_libraries(${program} PRIVATE ${name} ${helper_lib} nbx_testing ${ARG_TEST_LIBS}
                                             nbx_gtest_main nbx_gtest_crash)
    if(NOT WIN32 AND ARG_POSIX_TEST_LIBS)
      target_link_libraries(${program} PRIVATE ${ARG_POSIX_TEST_LIBS})
    endif()
    _nbx_register_tests(${program} "${tests}")
  endif()

  # Seed writers of the fuzz targets: programs, never tests, built where the
  # fuzz targets are (the other builds would only compile and link them).
  if(NBX_BUILD_FUZZERS)
    file(GLOB seed_writers CONFIGURE_DEPENDS ${_dir}/fuzz/*_seeds.cpp)
    foreach(writer_source ${seed_writers})
      get_filename_component(writer_name ${writer_source} NAME_WE)
      add_executable(${name}_${writer_name} ${writer_source})
      nbx_library_pch(${name}_${writer_name})
      target_link_libraries(${name}_${writer_name} PRIVATE ${name} ${helper_lib} nbx_testing)
    endforeach()
  endif()
endmacro()

# The test files' own code (checks, tables, gtest's registration) is built
# for compile speed: at full optimisation and under the sanitizers most of
# a build's time went into optimising it, for nothing the tests check. The
# libraries under test, the test helpers and testing/ keep the preset's
# optimisation, and so do files labelled slow and the OPTIMISED_TESTS of
# nbx_subsystem: files whose own code does heavy work (a test-side reference
# model run for many steps), which at -O0 would cost more time running than
# it saves compiling.
# The test files never run under a fuzzer: they go without libFuzzer's
# coverage hooks, which the libraries carry for the fuzz targets (a fifth of
# a test file's compile time went into them).
# Most of a test file's compile time was reading gtest and the standard
# headers (some 100 000 lines for a file of 50): they are precompiled once
# per build, by nbx_test_pch below, with the test files' own options (set on
# each program as on that target, so that every program can use its header;
# the files that keep the preset's optimisation get it back and go without
# it). One header for all programs, not one each: with the sanitizers' and
# debug information a header is 50-200 MB, and one per program filled the
# disk of a CI machine.
set(NBX_TEST_CODE_OPTIONS -O0 CACHE STRING "Compile options of the *_test.cpp files not labelled slow")
option(NBX_TEST_PCH "Precompile gtest and the standard headers for the test programs" ON)
set(NBX_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring>
    <functional> <limits> <map> <memory> <mutex> <optional> <string> <string_view> <thread>
    <vector>)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _nbx_config)
string(REGEX MATCH "-O[0-9sgz]*" NBX_PRESET_OPTIMISATION "${CMAKE_CXX_FLAGS_${_nbx_config}}")
# The options of the test files' own code, on a test program or on the
# target that precompiles their header.
function(_nbx_test_program_options target)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${NBX_TEST_CODE_OPTIONS}>")
  if(NBX_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(NBX_TEST_PCH)
    _nbx_pch_user(${target})
  endif()
endfunction()

# What a target that reads a precompiled header needs for ccache: its
# compiles hash the header's checksum (cmake/pch_checksum.sh), not the
# header; and, with clang, a header without time stamps or the clone's
# paths.
function(_nbx_pch_user target)
  set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  set(launcher_options "")
  if(launcher MATCHES "ccache")
    # ccache hashes the header's checksum (cmake/pch_checksum.sh), not the
    # header, for each file that reads it.
    list(APPEND launcher_options CCACHE_PCH_EXTSUM=1)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # gcc's files recorded before the checksum named the header itself in
      # their entries, and such an entry still matched, so each of those
      # hits hashed all 110 MB of the mingw header again (0.8 s of
      # processor time a hit, against 0.2 s). Entries of their own, all
      # recorded with the checksum, leave the old ones unread.
      list(APPEND launcher_options CCACHE_NAMESPACE=nbx-test-header-sum)
    endif()
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # No time stamps in the precompiled header, so that ccache can key on it.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    if(CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
      # Nor the clone's paths: relative to the build folder
      # (cmake/compile_launcher.c).
      list(PREPEND launcher_options --relative)
    endif()
  endif()
  if(launcher_options)
    if(NBX_COMPILE_LAUNCHER)
      set(launcher ${NBX_COMPILE_LAUNCHER} ${launcher_options} -- ${launcher})
    else()
      list(REMOVE_ITEM launcher_options --relative)
      set(launcher env ${launcher_options} ${launcher})
    endif()
  endif()
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${launcher})
endfunction()

# The settings of a target that makes a precompiled header for others
# (after _nbx_pch_user): clang names the header's files as
# /proc/self/cwd/..., the same in every clone, and the header's checksum is
# written beside it, for ccache.
function(_nbx_pch_donor target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
    target_compile_options(${target} PRIVATE "-working-directory=/proc/self/cwd")
  endif()
  if(CMAKE_HOST_UNIX)
    get_property(launcher TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${PROJECT_SOURCE_DIR}/cmake/pch_checksum.sh ${launcher})
  endif()
endfunction()

# The target whose precompiled header every test program uses: an object
# library of one empty file, never linked. Its header is made with the
# programs' options; the definitions that differ between programs (a
# folder's test data, a library's public settings) are not used by gtest or
# the standard headers, which both compilers accept.
function(_nbx_test_pch_donor)
  if(TARGET nbx_test_pch)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/nbx_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The test programs' precompiled header is made with this file.\n")
  add_library(nbx_test_pch OBJECT ${source})
  target_include_directories(nbx_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(nbx_test_pch PRIVATE nbx_gtest)
  _nbx_test_program_options(nbx_test_pch)
  target_precompile_headers(nbx_test_pch PRIVATE ${NBX_TEST_PCH_HEADERS})
  if(NBX_TEST_PCH)
    _nbx_pch_donor(nbx_test_pch)
  endif()
endfunction()

# The libraries, their test helpers, the fuzz targets, the seed writers and
# the benchmarks read the standard headers most of them use from one
# precompiled header, made with the preset's own options by nbx_lib_pch
# below (a compile's parsing of the standard headers was a fifth of the
# libraries' and the fuzz targets' compile time; docs/ci.md). Only standard
# headers: a change of the project's headers compiles what includes them,
# not everything.
option(NBX_LIBRARY_PCH "Precompile the standard headers for the libraries, fuzz targets and benchmarks" ON)
set(NBX_LIBRARY_PCH_HEADERS
    <algorithm> <array> <atomic> <bit> <cmath> <cstddef> <cstdint> <cstring> <functional> <memory>
    <mutex> <new> <span> <string> <string_view> <type_traits> <utility> <vector>)
function(nbx_library_pch target)
  if(NOT NBX_LIBRARY_PCH)
    return()
  endif()
  if(NOT TARGET nbx_lib_pch)
    set(source ${PROJECT_BINARY_DIR}/nbx_lib_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The libraries' precompiled header is made with this file.\n")
    add_library(nbx_lib_pch OBJECT ${source})
    _nbx_pch_user(nbx_lib_pch)
    target_precompile_headers(nbx_lib_pch PRIVATE ${NBX_LIBRARY_PCH_HEADERS})
    _nbx_pch_donor(nbx_lib_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM nbx_lib_pch)
  _nbx_pch_user(${target})
endfunction()

function(_nbx_test_code_options program sources)
  _nbx_test_program_options(${program})
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(source MATCHES "/${program}_unity/.*/batch_[0-9]+\\.cpp$")
      # A unity batch is test files' own code. gcc takes the files it
      # includes for headers and would warn of a test class whose fixture is
      # in their unnamed namespace, as it rightly does in a header.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -Wno-subobject-linkage)
      endif()
      continue()
    endif()
    if(source IN_LIST ARG_SLOW_TESTS OR source IN_LIST ARG_OPTIMISED_TESTS
       OR NOT source MATCHES "_test\\.cpp$")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${NBX_PRESET_OPTIMISATION})
      set_property(SOURCE ${source} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  if(NBX_TEST_PCH)
    _nbx_test_pch_donor()
    target_precompile_headers(${program} REUSE_FROM nbx_test_pch)
  endif()
endfunction()

# Stops the configuration when a file of a list given to nbx_subsystem
# (paths already made absolute) is not among the files it selects from.
function(_nbx_check_listed name list_name files candidates)
  foreach(file ${files})
    if(NOT file IN_LIST candidates)
      message(FATAL_ERROR "${name}: ${file} among the ${list_name} files is not one of its sources")
    endif()
  endforeach()
endfunction()

# Hands the program's tests to ctest, file by file grouped by their labels:
# one gtest_discover_tests call per group, choosing the group's suites.
function(_nbx_register_tests program tests)
  set(groups "")
  set(all_suites "")
  foreach(test_source ${tests})
    set(labels "")
    set(lock "")
    if(test_source IN_LIST ARG_THREAD_TESTS)
      list(APPEND labels threads)
    endif()
    if(test_source IN_LIST ARG_CODEPAGE_TESTS)
      list(APPEND labels codepage)
    endif()
    if(test_source IN_LIST ARG_SLOW_TESTS)
      list(APPEND labels slow)
    endif()
    if(test_source IN_LIST ARG_SERIAL_TESTS)
      list(APPEND labels serial)
      get_filename_component(file_name ${test_source} NAME_WE)
      set(lock ${program}_${file_name})
    endif()
    if(test_source IN_LIST ARG_CLIPBOARD_TESTS)
      # One clipboard for the whole display and wine server: one lock across
      # all programs, which a wine slot of its own (prefix, server and
      # display) makes needless.
      list(APPEND labels serial prefix)
      set(lock clipboard)
    endif()
    if(test_source IN_LIST ARG_PREFIX_TESTS)
      if(NOT lock)
        message(FATAL_ERROR "${program}: ${test_source} is among the PREFIX_TESTS but not "
                            "among the SERIAL_TESTS")
      endif()
      list(APPEND labels prefix)
    endif()
    string(JOIN "+" group ${labels} ${lock})
    if(group STREQUAL "")
      set(group plain)
    endif()
    # The suites the file defines (TEST, TEST_F, TEST_P, TYPED_TEST...).
    file(STRINGS ${test_source} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    set(suites "")
    foreach(line ${lines})
      string(REGEX REPLACE "^[A-Z_]+\\( *([A-Za-z0-9_]+).*" "\\1" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
    list(REMOVE_DUPLICATES suites)
    foreach(suite ${suites})
      if(DEFINED _nbx_suite_file_${suite})
        message(FATAL_ERROR "${program}: the suite ${suite} is defined in both "
                            "${_nbx_suite_file_${suite}} and ${test_source}; a suite "
                            "lives in one file of its library")
      endif()
      set(_nbx_suite_file_${suite} ${test_source})
    endforeach()
    list(APPEND all_suites ${suites})
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(group_labels_${group} "${labels}")
      set(group_lock_${group} "${lock}")
      set(group_suites_${group} "")
    endif()
    list(APPEND group_suites_${group} ${suites})
  endforeach()

  foreach(group ${groups})
    # Plain tests are everything not labelled, so that no test is lost to a
    # suite the pattern above did not see.
    if(group STREQUAL "plain")
      set(filter_suites "")
      foreach(other ${groups})
        if(NOT other STREQUAL "plain")
          list(APPEND filter_suites ${group_suites_${other}})
        endif()
      endforeach()
      _nbx_suite_filter(filter "${filter_suites}")
      if(filter STREQUAL "")
        set(filter "*")
      else()
        set(filter "*-${filter}")
      endif()
    else()
      _nbx_suite_filter(filter "${group_suites_${group}}")
    endif()
    nbx_discover_tests(${program} FILTER "${filter}" LABELS "${group_labels_${group}}"
                       LOCK "${group_lock_${group}}")
  endforeach()
endfunction()

# A gtest filter matching every test of the suites, typed and value-
# parameterised ones included.
function(_nbx_suite_filter out suites)
  set(patterns "")
  foreach(suite ${suites})
    list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*")
  endforeach()
  string(JOIN ":" filter ${patterns})
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()

# nbx_keep_only_in_all(<folder> <regex>): takes every target of the folder
# and its sub-folders whose name does not match the regular expression out
# of "all" (what they need is still built for them).
function(nbx_keep_only_in_all dir regex)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    if(NOT target MATCHES "${regex}")
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder ${folders})
    nbx_keep_only_in_all(${folder} "${regex}")
  endforeach()
endfunction()

macro(nbx_filter_platform list_var)
  if(WIN32)
    list(FILTER ${list_var} EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER ${list_var} EXCLUDE REGEX "_win32(_test)?\\.cpp$")
  endif()
endmacro()

# nbx_build_path(<target> <name> <value>): a path of the build or source
# tree (a folder of test data, a program a test starts; absolute, generator
# expressions allowed) that the code of <target> reads at run time as
# `extern const char <name>[];`, relative to the build folder: the code
# makes it whole with nbx_test::InBuildTree (testing/build_tree.h). The
# clone's own path in a program made each clone link it again, where the
# link cache serves every other clone's programs. It is defined in a small
# file of its own that the build writes, not on the command line of every
# file of the target.
function(nbx_build_path target name value)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}.cpp)
  set(relative "$<PATH:RELATIVE_PATH,${value},${PROJECT_BINARY_DIR}>")
  file(GENERATE OUTPUT ${file}
       CONTENT "// Written by the build: a path that ${target} reads at run time, relative to the build folder.\nextern const char ${name}[];\nconst char ${name}[] = \"${relative}\";\n")
  target_sources(${target} PRIVATE ${file})
  set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
