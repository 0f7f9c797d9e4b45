# nbx_compile_launcher (cmake/compile_launcher.c): the test files' compiler
# launcher, which sets ccache's settings and makes clang's paths relative to
# the build folder in one small program instead of a shell script and
# env(1). The configuration builds it for the build machine, once per build
# folder and again when its source changed; NBX_COMPILE_LAUNCHER names it.
set(NBX_COMPILE_LAUNCHER "")
if(NOT CMAKE_HOST_UNIX)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  find_program(NBX_HOST_C_COMPILER NAMES cc gcc clang)
else()
  set(NBX_HOST_C_COMPILER ${CMAKE_C_COMPILER})
endif()
if(NOT NBX_HOST_C_COMPILER)
  message(FATAL_ERROR "No C compiler for the build machine (cc, gcc or clang) to build "
                      "cmake/compile_launcher.c with")
endif()
set(_nbx_launcher_source ${CMAKE_CURRENT_LIST_DIR}/compile_launcher.c)
set(_nbx_launcher ${PROJECT_BINARY_DIR}/nbx_compile_launcher)
if(NOT EXISTS ${_nbx_launcher} OR ${_nbx_launcher_source} IS_NEWER_THAN ${_nbx_launcher})
  execute_process(
    COMMAND ${NBX_HOST_C_COMPILER} -std=c11 -O2 -Wall -Wextra -Werror -o ${_nbx_launcher}.new
            ${_nbx_launcher_source}
    RESULT_VARIABLE _nbx_result ERROR_VARIABLE _nbx_errors)
  if(NOT _nbx_result EQUAL 0)
    message(FATAL_ERROR "Building cmake/compile_launcher.c failed:\n${_nbx_errors}")
  endif()
  file(RENAME ${_nbx_launcher}.new ${_nbx_launcher})
endif()
set(NBX_COMPILE_LAUNCHER ${_nbx_launcher})
