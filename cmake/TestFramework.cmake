# GoogleTest, built from Debian's source package so that both the native and
# the cross build use the same version with the same flags as the project.
find_package(Threads REQUIRED)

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

# Labels: tests whose name contains "encoding" also run under a second code
# page on Windows (wine with LANG=ja_JP.UTF-8 gives 932, C.UTF-8 gives 1252).
function(nbx_add_test target)
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8")
    if(target MATCHES "encoding|codepage|registry|path")
      add_test(NAME ${target}_cp932 COMMAND ${target})
      set_tests_properties(${target}_cp932 PROPERTIES
                           ENVIRONMENT "LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8;NBX_EXPECT_CODEPAGE=932")
    endif()
  else()
    add_test(NAME ${target} COMMAND ${target})
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()
