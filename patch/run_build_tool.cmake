# Runs one of this build's programs at build time, through the
# cross-compiling emulator (wine) when there is one:
#   cmake -DLOG=<file> -DPROGRAM=<exe> [-DEMULATOR=<list>] [-DARGS=<list>] -P run_build_tool.cmake
# Its output goes to the log, shown only on failure: wine's background
# processes then do not hold the build's output pipe open after the program
# has ended. Wine gets no display and does not offer to install its .NET
# and HTML runtimes when it sets up a new prefix.
unset(ENV{DISPLAY})
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} ${ARGS}
  RESULT_VARIABLE result
  OUTPUT_FILE ${LOG}
  ERROR_FILE ${LOG})
if(NOT result EQUAL 0)
  file(READ ${LOG} output)
  message(FATAL_ERROR "${PROGRAM} failed (${result}):\n${output}")
endif()
