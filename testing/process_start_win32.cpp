/*
 * Wraps CreateProcessW in a short retry loop. On success the caller owns the handles in process;
 * on failure it can read the reason with GetLastError.
 */
#include "testing/process_start.h"

#include <cstdio>

namespace nbx_test {

BOOL StartProcess(const wchar_t* application, const std::wstring& commandLine, BOOL inheritHandles,
                  DWORD flags, const wchar_t* folder, STARTUPINFOW& startup,
                  PROCESS_INFORMATION& process) {
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        std::wstring line = commandLine;
        if (CreateProcessW(application, line.data(), nullptr, nullptr, inheritHandles, flags,
                           nullptr, folder, &startup, &process))
            return TRUE;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == kTries) {
            // Puts back the error of the failed start for the caller, who reads it after this
            // returns.
            SetLastError(error);
            return FALSE;
        }
        std::fprintf(stderr, "StartProcess: %ls did not start (error %lu), trying again\n",
                     application ? application : commandLine.c_str(),
                     static_cast<unsigned long>(error));
        // A short pause gives a loaded machine time before the next try.
        Sleep(100);
    }
}

}  // namespace nbx_test
