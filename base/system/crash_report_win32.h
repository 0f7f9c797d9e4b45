// The library's unhandled-exception filter (Windows only). Its decisions are
// made by nbxDecideUnhandledException with the boxes, the save dialog and the
// log file behind an interface, so that they can be checked without a
// desktop.
#pragma once

#include <windows.h>

#include <string>

#include "base/platform/platform.h"
#include "base/system/crash_report.h"

class NBXFileObject;

// What the filter does after its decision.
enum class NBXFilterAction {
    ContinueExecution,  // resume at the (possibly changed) context
    ContinueSearch,     // let the system handle the exception
    EndProcess,         // end the process with exit code -1
};

// Everything the failure report asks of the user and the file system.
class NBXCrashReportUi {
public:
    virtual ~NBXCrashReportUi() = default;
    // A box brought to the foreground with the report title.
    virtual nbx::platform::MessageResult Ask(const char* text,
                                             nbx::platform::MessageButtons buttons) = 0;
    // The save dialog; false when the user cancels.
    virtual bool AskLogFileName(std::u16string& path) = 0;
    // Creates (or replaces) the log file for writing; null on failure. The
    // object stays the interface's until CloseLogFile.
    virtual NBXFileObject* OpenLogFile(const std::u16string& path) = 0;
    virtual void CloseLogFile(NBXFileObject* file) = 0;
    // Path of the program's executable, UTF-8.
    virtual std::string ModulePath() = 0;
};

// The fault as the report shows it.
NBXFaultInfo nbxFaultInfoFromContext(const EXCEPTION_RECORD& record, const CONTEXT& context,
                                     u32 threadId);

// Single steps and breakpoints may resume (the context is changed for them);
// every other exception is reported and never resumed, since running on after
// a real fault only spreads the damage.
NBXFilterAction nbxDecideUnhandledException(const EXCEPTION_RECORD& record, CONTEXT& context,
                                            NBXCrashReportUi& ui);

// The interface of the desktop: real boxes, the save dialog and Win32 files.
NBXCrashReportUi& nbxGetSystemCrashReportUi();

// Replaces the interface the installed filter uses; null restores the
// system's boxes, dialog and files. Returns the previous replacement.
NBXCrashReportUi* nbxSetCrashReportUi(NBXCrashReportUi* ui);

LONG WINAPI nbxUnhandledExceptionFilter(EXCEPTION_POINTERS* pointers);
