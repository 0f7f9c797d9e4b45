// Starting a program from a test (Windows only).
#pragma once

#include <windows.h>

#include <string>

namespace nbx_test {

// CreateProcessW with a command line it may change (a copy per try).
// Under wine a start fails now and then with ERROR_INTERNAL_ERROR on a
// heavily loaded machine: the new process ended before it ran any code of
// its own (wine's loader never reported it started). The program never
// ran, so the start is tried again, three times in all, each retry said on
// standard error; any other failure is returned at once.
BOOL StartProcess(const wchar_t* application, const std::wstring& commandLine, BOOL inheritHandles,
                  DWORD flags, const wchar_t* folder, STARTUPINFOW& startup,
                  PROCESS_INFORMATION& process);

}  // namespace nbx_test
