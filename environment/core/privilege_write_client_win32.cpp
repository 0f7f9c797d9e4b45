// The privileged write client over window messages: starting the writer and
// finding its window, and every file operation as one message.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
// The client's DeleteFile, not the system's macro of that name.
#undef DeleteFile

#include "base/platform/wide_cast.h"
#include "environment/core/privilege_write_client.h"
#include "environment/core/privilege_write_protocol.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

namespace protocol = privilege_write;

namespace {

// A writer that stops answering must not hang its client: every message
// gives up after this time, and a message that could not be delivered is
// a failure, never the answer 0 ("done").
constexpr UINT kAnswerTimeoutMs = 30000;
constexpr DWORD kIdlePollMs = 10;

struct WindowSearch {
    DWORD processId;  // the started process
    LPARAM ownId;     // this process, sent with the identification message
    HWND found;
};

BOOL CALLBACK FindWriterWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Only the started process's windows are asked: another program's
    // window that knows the answer is not the writer.
    if (owner != search->processId)
        return TRUE;
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(window, protocol::kIdentify, 0, search->ownId, SMTO_ABORTIFHUNG,
                            kAnswerTimeoutMs, &answer) &&
        static_cast<u32>(answer) == protocol::kIdentification) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Program and parameters: a quoted first part, or else the first word.
void SplitCommandLine(const SSystem::SString& line, SSystem::SString& program,
                      SSystem::SString& parameters) {
    const int length = static_cast<int>(line.GetLength());
    int i = 0;
    while (i < length && (line.GetAt(i) == u' ' || line.GetAt(i) == u'\t'))
        ++i;
    int end;
    if (i < length && line.GetAt(i) == u'"') {
        end = line.FindChar(u'"', i + 1);
        if (end < 0)
            end = length;
        program = line.Middle(i + 1, end - i - 1);
        ++end;
    } else {
        end = i;
        while (end < length && line.GetAt(end) != u' ' && line.GetAt(end) != u'\t')
            ++end;
        program = line.Middle(i, end - i);
    }
    while (end < length && (line.GetAt(end) == u' ' || line.GetAt(end) == u'\t'))
        ++end;
    parameters = end < length ? line.Middle(end) : SSystem::SString();
}

u32 Length(const char16_t* text) {
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

}  // namespace

void ZGLPrivilegeWriteClient::SetUp() {
    completionMessage = RegisterWindowMessageA(protocol::kCompletionMessageName);
    // A writer with higher rights may post to this process only when the
    // message is let through the filter (where the system has one).
    using FilterFunction = BOOL(WINAPI*)(UINT, DWORD);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    auto filter = user32 ? reinterpret_cast<FilterFunction>(reinterpret_cast<void*>(
                               GetProcAddress(user32, "ChangeWindowMessageFilter")))
                         : nullptr;
    if (filter && completionMessage)
        NBX_IGNORE_STATUS(filter(completionMessage, 1 /* MSGFLT_ADD */),
                          "systems without the filter let it through");
}

NBXError ZGLPrivilegeWriteClient::Start(const char16_t* commandLine) {
    if (window || !commandLine)
        return NBX_FAILURE;
    SSystem::SString program, parameters;
    SplitCommandLine(SSystem::SString(commandLine), program, parameters);
    SSystem::SArray<unsigned char> programAnsi, parametersAnsi;
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // No error box of the shell: a writer that cannot start leaves the
    // copies to be written without privileges.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = program.ToAnsi(programAnsi);
    info.lpParameters = parameters.GetLength() > 0 ? parameters.ToAnsi(parametersAnsi) : nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info) || !info.hProcess)
        return NBX_FAILURE;
    process = info.hProcess;
    const ULONGLONG started = GetTickCount64();
    for (;;) {
        if (WaitForInputIdle(process, kIdlePollMs) != WAIT_TIMEOUT) {
            WindowSearch search{::GetProcessId(process), static_cast<LPARAM>(GetCurrentProcessId()),
                                nullptr};
            EnumWindows(FindWriterWindow, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                window = search.found;
                processId = search.processId;
                return NBX_SUCCESS;
            }
        }
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        // A writer that neither shows its window nor ends is given up: its
        // user then writes without privileges.
        if (ended || GetTickCount64() - started >= startTimeoutMs) {
            CloseHandle(process);
            process = nullptr;
            window = nullptr;
            return NBX_FAILURE;
        }
        Sleep(kIdlePollMs);
    }
}

void ZGLPrivilegeWriteClient::Stop() {
    if (window && IsWindow(static_cast<HWND>(window)) &&
        PostMessageA(static_cast<HWND>(window), protocol::kQuit, 0, 0) && process)
        NBX_IGNORE_STATUS(WaitForSingleObject(process, kStopTimeoutMs),
                          "a writer that will not end is left");
    if (process)
        CloseHandle(process);
    process = nullptr;
    window = nullptr;
    processId = 0;
}

namespace {

// The writer's answer, or false when the message could not be delivered or
// was not answered in time.
bool Send(void* window, u32 message, WPARAM wParam, LPARAM lParam, LRESULT& answer) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(static_cast<HWND>(window), message, wParam, lParam, SMTO_ABORTIFHUNG,
                             kAnswerTimeoutMs, &result))
        return false;
    answer = static_cast<LRESULT>(result);
    return true;
}

}  // namespace

SSystem::SFileInterface* ZGLPrivilegeWriteClient::OpenFile(const char16_t* path, u32 flags) {
    if (!window || !path)
        return nullptr;
    protocol::OpenRecord record{nbx::platform::AsWide(path), Length(path), flags, 0};
    LRESULT answer = 1;
    if (!Send(window, protocol::kOpen, 0, reinterpret_cast<LPARAM>(&record), answer) || answer != 0)
        return nullptr;
    return new File(this);
}

NBXError ZGLPrivilegeWriteClient::DeleteFile(const char16_t* path) {
    if (!window || !path)
        return NBX_FAILURE;
    protocol::DeleteRecord record{nbx::platform::AsWide(path), Length(path)};
    LRESULT answer = 1;
    if (!Send(window, protocol::kDelete, 0, reinterpret_cast<LPARAM>(&record), answer))
        return NBX_FAILURE;
    return answer == 0 ? NBX_SUCCESS : NBX_FAILURE;
}

u32 ZGLPrivilegeWriteClient::Write(const void* data, u32 bytes) {
    if (!window)
        return 0;
    const HWND threadOnly = reinterpret_cast<HWND>(-1);
    MSG message;
    // A completion left from an earlier write is not this write's answer.
    while (PeekMessageA(&message, threadOnly, completionMessage, completionMessage, PM_REMOVE)) {
    }
    protocol::WriteRecord record{data, bytes, GetCurrentThreadId(), completionMessage, 0};
    LRESULT answer = 1;
    if (!Send(window, protocol::kWrite, 0, reinterpret_cast<LPARAM>(&record), answer) ||
        answer != 0)
        return 0;
    HANDLE writer = static_cast<HANDLE>(process);
    for (;;) {
        if (PeekMessageA(&message, threadOnly, completionMessage, completionMessage, PM_REMOVE))
            return message.wParam < bytes ? static_cast<u32>(message.wParam) : bytes;
        if (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
            return 0;  // the quit message stays for the caller's loop
        // The writer's end also ends the wait: a writer that died never
        // answers.
        const DWORD woke =
            writer ? MsgWaitForMultipleObjects(1, &writer, FALSE, INFINITE, QS_POSTMESSAGE)
                   : MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_POSTMESSAGE);
        if (writer && woke == WAIT_OBJECT_0) {
            if (PeekMessageA(&message, threadOnly, completionMessage, completionMessage, PM_REMOVE))
                return message.wParam < bytes ? static_cast<u32>(message.wParam) : bytes;
            return 0;
        }
        if (woke == WAIT_FAILED)
            return 0;
    }
}

NBXError ZGLPrivilegeWriteClient::SeekFile(i64& offset, u32 origin) {
    if (!window)
        return NBX_FAILURE;
    protocol::SeekRecord record{offset};
    LRESULT answer = 1;
    if (!Send(window, protocol::kSeek, origin, reinterpret_cast<LPARAM>(&record), answer) ||
        answer != 0)
        return NBX_FAILURE;
    offset = record.offset;
    return NBX_SUCCESS;
}

NBXError ZGLPrivilegeWriteClient::QueryLength(u64& length) {
    if (!window)
        return NBX_FAILURE;
    protocol::LengthRecord record{0};
    LRESULT answer = 1;
    if (!Send(window, protocol::kGetLength, 0, reinterpret_cast<LPARAM>(&record), answer) ||
        answer != 0)
        return NBX_FAILURE;
    length = record.length;
    return NBX_SUCCESS;
}

NBXError ZGLPrivilegeWriteClient::CutFile() {
    if (!window)
        return NBX_FAILURE;
    LRESULT answer = 1;
    if (!Send(window, protocol::kCut, 0, 0, answer))
        return NBX_FAILURE;
    return answer == 0 ? NBX_SUCCESS : NBX_FAILURE;
}

}  // namespace ZerovaGL
