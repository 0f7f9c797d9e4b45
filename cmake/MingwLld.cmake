# The Windows programs linked by lld (its MinGW driver) instead of the cross
# toolchain's GNU ld, which took most of the Windows build's link time.
#
# The cross gcc is built with its linker's path fixed (--with-ld), so it
# ignores -fuse-ld=lld. Its driver still finds the program that runs the
# linker, collect2, along the -B folders first: a collect2 of the build's
# own hands the linker's command line to lld, and the driver leaves out
# the linker plug-in's options, which are GNU ld's alone.
option(NBX_MINGW_LLD "Link the Windows programs with lld when it is installed" ON)
if(NOT NBX_MINGW_LLD)
  return()
endif()
find_program(NBX_LLD NAMES ld.lld ld.lld-14 DOC "lld, the linker of the Windows programs")
if(NOT NBX_LLD)
  message(STATUS "ld.lld not found: the Windows programs are linked by GNU ld")
  return()
endif()
set(_nbx_lld_dir ${CMAKE_BINARY_DIR}/mingw-lld)
file(CONFIGURE OUTPUT ${_nbx_lld_dir}/collect2
     CONTENT "#!/bin/sh\n# Written by cmake/MingwLld.cmake: the linker's command line to lld.\nexec '${NBX_LLD}' \"$@\"\n"
     @ONLY)
file(CHMOD ${_nbx_lld_dir}/collect2 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_link_options(-B${_nbx_lld_dir}/ -fno-use-linker-plugin)
# The programs' headers as GNU ld writes them: a 2 MB stack (lld's default
# is 1 MB, too little for the tests of deep nesting), subsystem 5.2 and no
# terminal-server flag.
add_link_options("LINKER:--stack,0x200000,--major-subsystem-version,5,--minor-subsystem-version,2"
                 "LINKER:-Xlink=-tsaware:no")
# No link time in the headers: a program linked from the same objects is
# the same bytes in every clone, so that scripts/test can take its list of
# tests from an earlier run's (scripts/lib/test_batches.sh).
add_link_options("LINKER:--no-insert-timestamp")
# lld's MinGW driver knows --whole-archive but not the --push-state and
# --pop-state that CMake puts around it for GNU ld.
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE "LINKER:--whole-archive" "<LINK_ITEM>"
    "LINKER:--no-whole-archive")
set(CMAKE_LINK_LIBRARY_USING_WHOLE_ARCHIVE_SUPPORTED TRUE)
