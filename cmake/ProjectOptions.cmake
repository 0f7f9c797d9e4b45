# Compiler settings shared by every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

option(NBX_BUILD_TESTS "Build the unit tests" ON)
option(NBX_BUILD_BENCHMARKS "Build the benchmarks (native builds only)" OFF)
option(NBX_BUILD_FUZZERS "Build the libFuzzer targets as well (clang only; implies NBX_SANITIZE)" OFF)
option(NBX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(NBX_TSAN "Build with ThreadSanitizer" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Werror -ffp-contract=off)
include(CompileLauncher)

# lld links the large sanitizer test programs in half the processor time
# of the default linker (the native builds' links were most of a warm
# build).
if(NOT WIN32)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld NBX_HAVE_LLD)
  if(NBX_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
elseif(MINGW)
  include(MingwLld)
endif()
include(LinkCache)
include(Archiver)

if(WIN32)
  # Wide text is UTF-16 in char16_t; the Win32 W functions are called by
  # pointer cast at the boundary.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Sections start on page boundaries in the file as in memory, so that
  # wine maps a program's sections from its file. With the linker's
  # default of 512 bytes it reads every section, the debug information
  # too (most of a program's 20-40 MB), into fresh memory at each start
  # of a program: 0.45-0.56 s of processor time for an empty run of the
  # base tests against 0.34-0.39 s. The image in memory is the same.
  add_link_options("LINKER:--file-alignment,0x1000")
endif()

# The gcc builds with debug information (Windows, ThreadSanitizer) write
# functions and line tables only: -g1, after the build type's -g. Crash
# backtraces under wine, ThreadSanitizer's reports and addr2line -f -i name
# the same functions, inlined calls, files and lines as with full
# information; a debugger no longer shows local variables, parameters and
# types. Full information cost about a tenth of the Windows build's processor
# time and half of its programs' size (docs/ci.md); -DNBX_FULL_DEBUG_INFO=ON
# brings it back for a debugging session.
option(NBX_FULL_DEBUG_INFO "Full debug information (locals, types) in the gcc builds" OFF)
if(MINGW AND NOT NBX_FULL_DEBUG_INFO)
  add_compile_options(-g1)
endif()

# One sanitizer build serves the tests and the fuzz targets: with the fuzz
# targets on, every object also carries libFuzzer's coverage hooks
# (fuzzer-no-link), so the test programs and the fuzz targets link the same
# library objects, compiled once (with the command line the fuzz build
# always had, so that ccache shares them). The sanitizer runtime answers
# the hooks in the test programs, where no fuzzer is linked. Every
# sanitizer report stops the program, so that no test or fuzzer goes past
# one.
if(NBX_BUILD_FUZZERS)
  set(NBX_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
elseif(NBX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
if(NBX_SANITIZE)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(NBX_TSAN)
  # The ThreadSanitizer build is only for its reports, whose stacks need
  # line tables only (full debug information cost a tenth of each compile).
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(NOT NBX_FULL_DEBUG_INFO)
    add_compile_options(-g1)
  endif()
  add_link_options(-fsanitize=thread)
endif()
