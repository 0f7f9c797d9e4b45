# Programs copied from an earlier link of the same inputs
# (cmake/link_cache.pl): a fresh clone whose objects all come from ccache
# links no program again (the sanitizer programs' links were most of a warm
# native build). Off with -DNBX_LINK_CACHE=OFF.
option(NBX_LINK_CACHE "Copy each program from an earlier link of the same inputs" ON)
if(NOT NBX_LINK_CACHE OR NOT CMAKE_HOST_UNIX)
  return()
endif()
set(_nbx_link_inputs "")
if(NBX_HAVE_LLD)
  # lld names every file it read (--dependency-file; lld 14 has it), the
  # runtime's libraries included. (Its version, not a test link: that took
  # half a second of each configuration.)
  find_program(NBX_LD_LLD NAMES ld.lld)
  if(NBX_LD_LLD)
    execute_process(COMMAND ${NBX_LD_LLD} --version OUTPUT_VARIABLE version ERROR_QUIET)
    if(version MATCHES "LLD ([0-9]+)\\." AND CMAKE_MATCH_1 GREATER_EQUAL 14)
      set(_nbx_link_inputs --linker-names-inputs)
    endif()
  endif()
elseif(MINGW AND NBX_LLD)
  # lld's MinGW driver writes no such list: the inputs are the files the
  # command line names, the rest comes from the installed packages.
  set(_nbx_link_inputs --inputs-named)
endif()
if(_nbx_link_inputs)
  set(CMAKE_C_LINKER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/link_cache.pl ${_nbx_link_inputs})
  set(CMAKE_CXX_LINKER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/link_cache.pl ${_nbx_link_inputs})
endif()
