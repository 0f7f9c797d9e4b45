# Static libraries made by llvm-ar in one step when it is installed (on a
# Unix host): its "qc" writes the symbol table itself, so no ranlib runs
# after it, and the archive is the same bytes as GNU ar's "qc" followed by
# ranlib (for the native and the mingw objects alike). GNU ar and ranlib
# each loaded every linker plug-in of the system (LLVM's among them) for
# each library: about 0.4 s of processor time a library against llvm-ar's
# 0.13 s.
# -DNBX_LLVM_AR=OFF keeps the toolchain's archiver.
option(NBX_LLVM_AR "Make the static libraries with llvm-ar, when installed" ON)
if(NOT NBX_LLVM_AR OR NOT CMAKE_HOST_UNIX)
  return()
endif()
find_program(NBX_LLVM_AR_PROGRAM NAMES llvm-ar-14 llvm-ar DOC "llvm-ar, the archiver of the static libraries")
if(NOT NBX_LLVM_AR_PROGRAM)
  return()
endif()
# The whole rule, so that the old library goes by rm rather than by a
# "cmake -E rm" (50-75 ms a library; "qc" adds to an archive that exists).
foreach(lang C CXX)
  set(CMAKE_${lang}_CREATE_STATIC_LIBRARY "rm -f <TARGET>"
      "${NBX_LLVM_AR_PROGRAM} qc <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
