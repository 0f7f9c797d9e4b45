# Unity batches: a library's sources (NBX_UNITY_BATCH_LIBRARIES above 1)
# and a test program's plain test files (NBX_UNITY_BATCH above 1) are
# compiled a few at a time, each batch one generated .cpp that includes its
# files. The headers every file of a folder shares are then parsed once per
# batch instead of once per file, which is most of a library's compile time.
#
# The batches are written here rather than by CMAKE_UNITY_BUILD, whose
# files name the sources by absolute path: ccache could not share them
# between two clones of the tree. Ours include the sources by a path
# relative to the batch file itself, so a batch's text is the same in
# every clone whose build folder sits at the same place (build/<preset>),
# and a batch file is written only when its text changes, so that a new
# configuration rebuilds nothing that did not change.
#
# A batch holds files of one folder only: a file added to a folder
# reshuffles that folder's batches, not the library's. Files that cannot
# share a unit stay out:
# - a library's *_win32.cpp and *_posix.cpp: the platform headers' macros
#   (<windows.h> defines names such as CreateWindow, near, far) would reach
#   the files after them. A test program's *_win32_test.cpp and
#   *_posix_test.cpp join a batch as the last file it includes, one a batch
#   (a file that includes <windows.h> #undefs the macros that would rename
#   the engine's own names in headers the batch has already read:
#   GetClassName, GetClassInfo);
# - the files named by the library's UNBATCHED list (a file-level using
#   directive or macro that would change the meaning of a file after it),
#   and for the tests the UNBATCHED_TESTS and the files that keep the
#   preset's optimisation (cmake/Subsystem.cmake).
# A using-directive stays inside a function or a named namespace of its
# file's own: one in the unnamed namespace reaches the later files too (a
# translation unit has one unnamed namespace per enclosing namespace). A
# macro that only a file uses is #undef'd at its end.
# Every file of a batch sees the file-local names (anonymous namespaces,
# static functions) of the files before it: a name declared twice is a
# compile error, to be mended by renaming one of them; two overloads of
# one name in a batch are not, and may change which one a call takes, so
# file-local functions are named after their file's job.
# Batches of 8 halved the libraries' compile time and cut the test
# programs' by half; batches of 16 cut a library's by a further third,
# but the test programs' by a tenth only, while a one-file change
# compiles twice the files again: the libraries have a size of their own
# (docs/ci.md).
set(NBX_UNITY_BATCH 8 CACHE STRING
    "Test files compiled together in one unity batch (0 or 1: every file on its own)")
set(NBX_UNITY_BATCH_LIBRARIES 16 CACHE STRING
    "Library sources compiled together in one unity batch (0 or 1: every file on its own)")

# nbx_unity_batches(<out_var> <name> <sources> <alone> <size> [ORDERED]):
# the sources to give the target <name>: the batch files of up to <size>
# files each and the files compiled alone (the files of <alone>, the
# platform files; every file when <size> is 0 or 1). Without ORDERED a
# folder's batched files are sorted and batched together wherever the
# files compiled alone fall among them (a library's objects have no order
# that matters). With ORDERED (a test program, whose tests register in the
# order of its objects and of the files in them) the units keep the order
# of <sources>: a batch holds files that follow each other there in one
# folder, and a file compiled alone ends the batch before it. A mingw
# program runs its objects' static constructors last object first, while
# those of one unit run in their order: there an ORDERED batch names its
# files last first, so that the tests register in the same order as file
# by file.
function(nbx_unity_batches out_var name sources alone size)
  if(size LESS_EQUAL 1)
    set(${out_var} ${sources} PARENT_SCOPE)
    return()
  endif()
  set(ordered OFF)
  set(reversed OFF)
  if(ARGN STREQUAL "ORDERED")
    set(ordered ON)
    if(MINGW)
      set(reversed ON)
    endif()
  elseif(ARGN)
    message(FATAL_ERROR "nbx_unity_batches(${name}): unknown arguments ${ARGN}")
  endif()

  set(units "")
  set(folders "")
  set(run_key "")
  set(run_files "")
  foreach(source ${sources})
    set(platform OFF)
    if(source MATCHES "_(win32|posix)(_test)?\\.cpp$")
      set(platform ON)
    endif()
    if(source IN_LIST alone OR (platform AND NOT ordered))
      if(ordered AND run_files)
        _nbx_unity_run(units ${name} ${run_key} "${run_files}" ${size} ${reversed})
        set(run_files "")
      endif()
      list(APPEND units ${source})
      continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder_key ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "f_${folder_key}" folder_key)
    if(ordered)
      # A platform test file is the last file its batch includes, so that
      # its platform headers' macros reach no file after it: it ends its
      # run, or, where a batch includes its files last first, begins one.
      if(run_files AND (NOT run_key STREQUAL folder_key OR (platform AND reversed)))
        _nbx_unity_run(units ${name} ${run_key} "${run_files}" ${size} ${reversed})
        set(run_files "")
      endif()
      set(run_key ${folder_key})
      list(APPEND run_files ${source})
      if(platform AND NOT reversed)
        _nbx_unity_run(units ${name} ${run_key} "${run_files}" ${size} ${reversed})
        set(run_files "")
      endif()
      continue()
    endif()
    if(NOT folder_key IN_LIST folders)
      list(APPEND folders ${folder_key})
      set(files_${folder_key} "")
    endif()
    list(APPEND files_${folder_key} ${source})
  endforeach()
  if(run_files)
    _nbx_unity_run(units ${name} ${run_key} "${run_files}" ${size} ${reversed})
  endif()
  foreach(folder_key ${folders})
    set(files ${files_${folder_key}})
    list(SORT files)
    _nbx_unity_run(units ${name} ${folder_key} "${files}" ${size} OFF)
  endforeach()
  set(${out_var} ${units} PARENT_SCOPE)
endfunction()

# Appends to <units_var> the batches of <files> (up to <batch_size> each),
# files of one folder in the order given, and the file of a batch of one.
# Batches are numbered per folder (the count kept in _nbx_unity_count_<name>_<folder_key> of the
# caller). With <reversed> each batch includes its files last first.
function(_nbx_unity_run units_var name folder_key files batch_size reversed)
  set(units ${${units_var}})
  list(GET files 0 first)
  get_filename_component(folder ${first} DIRECTORY)
  set(counter _nbx_unity_count_${name}_${folder_key})
  if(NOT DEFINED ${counter})
    set(${counter} 0)
  endif()
  set(index ${${counter}})
  list(LENGTH files count)
  # Batches of nearly equal size: nine files make five and four, not
  # eight and one.
  math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
  math(EXPR small "${count} / ${batches}")
  math(EXPR large_batches "${count} % ${batches}")
  math(EXPR last "${index} + ${batches}")
  file(RELATIVE_PATH folder_rel ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity/${folder_rel})
  set(start 0)
  set(batch 0)
  while(index LESS last)
    set(size ${small})
    if(batch LESS large_batches)
      math(EXPR size "${small} + 1")
    endif()
    list(SUBLIST files ${start} ${size} members)
    math(EXPR start "${start} + ${size}")
    math(EXPR index "${index} + 1")
    math(EXPR batch "${batch} + 1")
    if(size EQUAL 1)
      list(APPEND units ${members})
      continue()
    endif()
    if(reversed)
      list(REVERSE members)
    endif()
    set(text "// Generated by cmake/Unity.cmake: one unit of ${name}'s sources.\n")
    foreach(member ${members})
      file(RELATIVE_PATH include_path ${batch_dir} ${member})
      string(APPEND text "#include \"${include_path}\"\n")
    endforeach()
    set(batch_file ${batch_dir}/batch_${index}.cpp)
    _nbx_write_if_changed(${batch_file} "${text}")
    list(APPEND units ${batch_file})
  endwhile()
  set(${counter} ${index} PARENT_SCOPE)
  set(${units_var} ${units} PARENT_SCOPE)
endfunction()

# Writes the file only when its text differs: an unchanged batch keeps its
# time stamp, and Ninja does not compile it again.
function(_nbx_write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old_text)
    if(old_text STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()
