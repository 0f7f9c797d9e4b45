# nbx_subsystem(<name> [DEPENDS libs...] [SYSTEM_LIBS libs...] [EXCLUDE dirs...]
#               [TEST_LIBS libs...])
#
# Builds the folder's sources into the static library <name>; sub-folders
# named in EXCLUDE (relative to the folder) are left to their own library. Files ending
# in _win32.cpp are built only for Windows and files ending in _posix.cpp
# only elsewhere, so that platform code stays in a few named files.
# Tests: tests/*_test.cpp, each its own program (a *_win32_test.cpp only on
# Windows). Fuzz targets: fuzz/*_fuzz.cpp with the fuzz preset. TEST_LIBS are
# linked into both (a folder's test tools and shared test support).
function(nbx_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SYSTEM_LIBS;WIN32_LIBS;EXCLUDE;TEST_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
  endforeach()
  nbx_filter_platform(sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})
  if(WIN32 AND ARG_WIN32_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_WIN32_LIBS})
  endif()
  if(NOT WIN32)
    target_link_libraries(${name} PUBLIC Threads::Threads)
  endif()

  if(NBX_BUILD_TESTS AND NOT NBX_BUILD_FUZZERS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    nbx_filter_platform(tests)
    file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_helpers.cpp)
    nbx_filter_platform(helpers)
    if(helpers)
      add_library(${name}_test_helpers STATIC ${helpers})
      target_link_libraries(${name}_test_helpers PUBLIC ${name} nbx_gtest)
      set(helper_lib ${name}_test_helpers)
    else()
      set(helper_lib "")
    endif()
    if(NBX_TSAN)
      # The ThreadSanitizer build runs only the tests of concurrent code.
      list(FILTER tests INCLUDE REGEX "(sync|thread|parallel|stock|lock)[^/]*_test\\.cpp$")
    endif()
    foreach(test_source ${tests})
      get_filename_component(test_name ${test_source} NAME_WE)
      set(target ${name}_${test_name})
      # A test program gets its resource script when tests/<name>.rc exists.
      get_filename_component(test_dir ${test_source} DIRECTORY)
      set(test_resources "")
      if(WIN32 AND EXISTS ${test_dir}/${test_name}.rc)
        set(test_resources ${test_dir}/${test_name}.rc)
      endif()
      add_executable(${target} ${test_source} ${test_resources})
      target_link_libraries(${target} PRIVATE ${name} ${helper_lib} ${ARG_TEST_LIBS} nbx_gtest_main)
      # Reference libraries a test compares against: tests/<name>.libs lists
      # them one per line (native only; name such tests *_posix_test.cpp).
      if(EXISTS ${test_dir}/${test_name}.libs)
        file(STRINGS ${test_dir}/${test_name}.libs extra_libs)
        target_link_libraries(${target} PRIVATE ${extra_libs})
      endif()
      nbx_add_test(${target})
    endforeach()
  endif()

  if(NBX_BUILD_FUZZERS)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(fuzz_source ${fuzzers})
      get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
      add_executable(${name}_${fuzz_name} ${fuzz_source})
      target_link_libraries(${name}_${fuzz_name} PRIVATE ${name} ${ARG_TEST_LIBS})
      target_link_options(${name}_${fuzz_name} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY NBX_FUZZ_TARGETS ${name}_${fuzz_name})
    endforeach()
  endif()
endfunction()

macro(nbx_filter_platform list_var)
  if(WIN32)
    list(FILTER ${list_var} EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER ${list_var} EXCLUDE REGEX "_win32(_test)?\\.cpp$")
  endif()
endmacro()
