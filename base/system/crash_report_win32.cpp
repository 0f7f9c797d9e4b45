/*
 * Turns an unhandled Windows exception into questions to the user, an optional log and one of
 * three outcomes. nbxUnhandledExceptionFilter receives the exception from the system, picks the
 * replacement interface in g_ui or else g_systemUi, and maps the decision of
 * nbxDecideUnhandledException to a filter return value or to the end of the process. A log takes
 * AskLogFileName, OpenLogFile, nbxWriteCrashLog and CloseLogFile in that order. The context is
 * passed by reference, so changes made while deciding take effect when execution resumes.
 */
#include "base/system/crash_report_win32.h"

#include <commctrl.h>
#include <commdlg.h>

#include <atomic>

#include "base/file/file_object.h"
#include "base/platform/wide_cast.h"

namespace {

using nbx::platform::MessageButtons;
using nbx::platform::MessageResult;

// The log goes through a plain Win32 file of its own: the filter must not
// depend on more of the library than it needs while the process is failing.
class CrashLogFile final : public NBXFileObject {
public:
    // Closes an earlier log first, so the object can be reused without leaking a handle. Share
    // mode 0 keeps other programs out of the file until Close.
    bool Create(const std::u16string& path) {
        Close();
        handle_ = CreateFileW(nbx::platform::AsWide(path.c_str()), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
    }
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so that value also marks
        // the closed state. Putting it back makes a second Close, such as the destructor's, do
        // nothing.
        handle_ = INVALID_HANDLE_VALUE;
    }
    ~CrashLogFile() override { Close(); }

    NBXFileObject* Duplicate() override { return nullptr; }
    // The handle is opened for writing only, so a read yields no bytes.
    [[nodiscard]] u32 Read(void*, u32) override { return 0; }
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override {
        DWORD written = 0;
        if (!WriteFile(handle_, buffer, bytes, &written, nullptr))
            return 0;
        return written;
    }
    u32 GetLength() override {
        DWORD size = GetFileSize(handle_, nullptr);
        return size == INVALID_FILE_SIZE ? 0 : size;
    }
    [[nodiscard]] u32 Seek(i32 offset, u32 origin) override {
        DWORD position = SetFilePointer(handle_, offset, nullptr, origin);
        // A failed seek returns 0 and so looks the same as a position at the start of the file.
        return position == INVALID_SET_FILE_POINTER ? 0 : position;
    }
    u32 GetPosition() override { return Seek(0, NBX_SEEK_CURRENT); }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Converts in two calls: the first only measures, the second fills. The length passed leaves out
// the terminator, so the result does not count one; empty text gives n = 0 and an empty string.
std::string WideToUtf8(const std::u16string& text) {
    const wchar_t* wide = nbx::platform::AsWide(text.c_str());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    }
    return out;
}

class SystemCrashReportUi final : public NBXCrashReportUi {
public:
    MessageResult Ask(const char* text, MessageButtons buttons) override {
        return nbx::platform::ShowMessageBox(NBX_CRASH_REPORT_TITLE, text, buttons, true,
                                             MessageResult::Cancel);
    }

    bool AskLogFileName(std::u16string& path) override {
        InitCommonControls();
        // The dialog reads this buffer as the proposed name, so it has to start out as an empty
        // string.
        wchar_t name[1024] = {};
        OPENFILENAMEW ofn = {};
        ofn.lStructSize = sizeof ofn;
        // Pairs of label and pattern; the literal's own terminator supplies the second null that
        // ends the list.
        ofn.lpstrFilter = L"error log file (*.log)\0*.log\0";
        ofn.lpstrFile = name;
        ofn.nMaxFile = 1024;
        ofn.lpstrTitle = L"ログファイル保存";
        // Added when the user types no extension: "crash" becomes "crash.log".
        ofn.lpstrDefExt = L"log";
        // The overwrite prompt matters because Create empties an existing file.
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
        if (!GetSaveFileNameW(&ofn))
            return false;
        path.assign(nbx::platform::AsUnits(name));
        return !path.empty();
    }

    NBXFileObject* OpenLogFile(const std::u16string& path) override {
        return file_.Create(path) ? &file_ : nullptr;
    }
    void CloseLogFile(NBXFileObject*) override { file_.Close(); }

    std::string ModulePath() override { return WideToUtf8(nbx::platform::ModuleFileNameWide()); }

private:
    CrashLogFile file_;
};

// Static storage: the filter must not allocate to report a fault.
SystemCrashReportUi g_systemUi;
// Null selects g_systemUi. A replacement is not owned here and has to outlive its use by the
// filter.
std::atomic<NBXCrashReportUi*> g_ui{nullptr};

constexpr DWORD kTrapFlag = 0x100;

}  // namespace

NBXFaultInfo nbxFaultInfoFromContext(const EXCEPTION_RECORD& record, const CONTEXT& c,
                                     u32 threadId) {
    NBXFaultInfo f;
    f.code = record.ExceptionCode;
    f.threadId = threadId;
    f.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    f.rip = c.Rip;
    f.rsp = c.Rsp;
    f.rax = c.Rax;
    f.rbx = c.Rbx;
    f.rcx = c.Rcx;
    f.rdx = c.Rdx;
    f.rsi = c.Rsi;
    f.rdi = c.Rdi;
    f.rbp = c.Rbp;
    f.r8 = c.R8;
    f.r9 = c.R9;
    f.r10 = c.R10;
    f.r11 = c.R11;
    f.r12 = c.R12;
    f.r13 = c.R13;
    f.r14 = c.R14;
    f.r15 = c.R15;
    f.cs = c.SegCs;
    f.ds = c.SegDs;
    f.es = c.SegEs;
    f.fs = c.SegFs;
    f.gs = c.SegGs;
    f.ss = c.SegSs;
    return f;
}

NBXFilterAction nbxDecideUnhandledException(const EXCEPTION_RECORD& record, CONTEXT& context,
                                            NBXCrashReportUi& ui) {
    switch (record.ExceptionCode) {
        case NBX_EXCEPTION_SINGLE_STEP:
            // While this flag is set the processor raises a single step after each instruction, so
            // resuming without clearing it would come straight back here. Example: 0x346 becomes
            // 0x246.
            context.EFlags &= ~kTrapFlag;
            return NBXFilterAction::ContinueExecution;

        case NBX_EXCEPTION_BREAKPOINT: {
            const std::string text = nbxFormatBreakpointMessage(
                reinterpret_cast<std::uintptr_t>(record.ExceptionAddress));
            if (ui.Ask(text.c_str(), MessageButtons::YesNo) != MessageResult::Yes) {
                return NBXFilterAction::ContinueSearch;
            }
            // Rip still points at a one-byte breakpoint (0xCC), which would be hit again on
            // resuming: with 0xCC at 0x1000, execution goes on at 0x1001. If the byte is something
            // else or cannot be read, Rip stays as it is.
            unsigned char instruction = 0;
            if (nbx::platform::ReadMemory(reinterpret_cast<const void*>(context.Rip), &instruction,
                                          1) &&
                instruction == 0xCC) {
                ++context.Rip;
            }
            return NBXFilterAction::ContinueExecution;
        }

        default:
            break;
    }

    // A real fault (an in-page error included: retrying a failing read can
    // loop for ever). Every answer ends the process; the log is written when
    // asked for.
    const NBXFaultInfo fault = nbxFaultInfoFromContext(record, context, GetCurrentThreadId());
    const std::string message = nbxFormatFaultMessage(fault);
    // No and Cancel both end the process here without a log.
    if (ui.Ask(message.c_str(), MessageButtons::YesNoCancel) != MessageResult::Yes) {
        return NBXFilterAction::EndProcess;
    }

    std::u16string path;
    // A cancelled dialog, like a log file that cannot be opened below, leaves the exception to the
    // system.
    if (!ui.AskLogFileName(path))
        return NBXFilterAction::ContinueSearch;
    NBXFileObject* file = ui.OpenLogFile(path);
    if (!file)
        return NBXFilterAction::ContinueSearch;
    nbxWriteCrashLog(*file, fault, ui.ModulePath());
    // Closed before the next box, so that the user can already open the log while the question is
    // on screen.
    ui.CloseLogFile(file);

    return ui.Ask(NBX_CRASH_LOG_SAVED_TEXT, MessageButtons::YesNo) == MessageResult::Yes
               ? NBXFilterAction::EndProcess
               : NBXFilterAction::ContinueSearch;
}

NBXCrashReportUi& nbxGetSystemCrashReportUi() {
    return g_systemUi;
}

NBXCrashReportUi* nbxSetCrashReportUi(NBXCrashReportUi* ui) {
    return g_ui.exchange(ui);
}

LONG WINAPI nbxUnhandledExceptionFilter(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord || !pointers->ContextRecord) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // One report at a time: a second thread that faults meanwhile waits, and
    // the process usually ends before it gets its turn.
    static nbx::platform::CriticalSection reportLock;
    nbx::platform::CriticalSectionLock hold(reportLock);
    // Loaded once, so the test for null and the use below see the same pointer.
    NBXCrashReportUi* ui = g_ui.load();
    switch (nbxDecideUnhandledException(*pointers->ExceptionRecord, *pointers->ContextRecord,
                                        ui ? *ui : g_systemUi)) {
        case NBXFilterAction::ContinueExecution:
            return EXCEPTION_CONTINUE_EXECUTION;
        case NBXFilterAction::ContinueSearch:
            return EXCEPTION_CONTINUE_SEARCH;
        case NBXFilterAction::EndProcess:
            break;
    }
    // Nothing is returned after the switch, so this call must not come back.
    nbx::platform::ExitProcessNow(-1);
}

void nbxInstallUnhandledExceptionFilter() {
    // The setting is process-wide. Installing again from another thread's first task start merely
    // sets the same filter.
    SetUnhandledExceptionFilter(nbxUnhandledExceptionFilter);
}
