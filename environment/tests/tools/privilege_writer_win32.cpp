// The writer process of the privileged write client, for the tests: a
// top-level window of its own that carries out the client's messages on
// one file, reading and writing the client's records in the client's
// memory. Arguments choose misbehaviour:
//   --exit            ends before showing a window
//   --silent          shows no window and ends after 5 s
//   --ignore-quit     does not end when asked
//   --die-on-write    accepts a write, then ends without answering it
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "environment/core/privilege_write_protocol.h"
#include "runtime/file/file.h"

namespace {

namespace protocol = ZerovaGL::privilege_write;

HANDLE client = nullptr;  // the client's process, opened on identification
// The one file all messages work on: kOpen sets it, and writes, seeks and length queries share its
// position and state.
SSystem::SFile file;
bool ignoreQuit = false;
bool dieOnWrite = false;

// The address is valid only in the client's process, so the record is copied across. Fails until
// kIdentify has opened the client, and a partial copy counts as failure too.
template <class Record>
bool ReadRecord(LPARAM address, Record& record) {
    SIZE_T got = 0;
    return client &&
           ReadProcessMemory(client, reinterpret_cast<const void*>(address), &record, sizeof record,
                             &got) &&
           got == sizeof record;
}

template <class Record>
bool WriteRecord(LPARAM address, const Record& record) {
    SIZE_T put = 0;
    return client &&
           WriteProcessMemory(client, reinterpret_cast<void*>(address), &record, sizeof record,
                              &put) &&
           put == sizeof record;
}

// `length` counts UTF-16 units, hence the doubled byte count, and is limited before anything is
// allocated. A zero length gives an empty path without a read. Does not test `client` itself:
// callers run ReadRecord first, which fails without one.
bool ReadPath(const wchar_t* address, u32 length, std::u16string& path) {
    if (length > 32768)
        return false;
    path.assign(length, u'\0');
    SIZE_T got = 0;
    return length == 0 ||
           (ReadProcessMemory(client, address, path.data(), length * 2, &got) && got == length * 2);
}

// Carries out one client message. Opening, writing, seeking and the length query answer 0 for
// success and 1 for failure; kCut and kDelete pass on the result of the call they make.
LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case protocol::kIdentify:
            // lParam is the client's process id. Only the first successful identification counts,
            // and the answer is the same if the process cannot be opened; the record reads fail
            // afterwards.
            if (!client)
                client = OpenProcess(PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION,
                                     FALSE, static_cast<DWORD>(lParam));
            return protocol::kIdentification;
        case protocol::kOpen: {
            protocol::OpenRecord record;
            std::u16string path;
            if (!ReadRecord(lParam, record) || !ReadPath(record.path, record.pathLength, path))
                return 1;
            return file.Open(path.c_str(), record.flags) == NBX_SUCCESS ? 0 : 1;
        }
        // Answered in two steps: the return value says whether the write was accepted, and the
        // count of bytes written is posted to the thread, and under the message number, that the
        // record names. For 100 bytes written in full, that message arrives with wParam 100.
        case protocol::kWrite: {
            protocol::WriteRecord record;
            if (!ReadRecord(lParam, record))
                return 1;
            // The data is copied here in full before the file is touched, so a failed read leaves
            // the file as it was.
            std::vector<unsigned char> bytes(record.bytes);
            SIZE_T got = 0;
            if (record.bytes > 0 &&
                !ReadProcessMemory(client, record.data, bytes.data(), record.bytes, &got))
                return 1;
            // Comes after the data has been read and before the write, so nothing is written and
            // no completion message is posted; the client can only notice that the process has
            // ended.
            if (dieOnWrite)
                ExitProcess(3);
            const u32 written = file.Write(bytes.data(), record.bytes);
            PostThreadMessageA(record.threadId, record.completionMessage, written, 0);
            return 0;
        }
        case protocol::kSeek: {
            protocol::SeekRecord record;
            if (!ReadRecord(lParam, record))
                return 1;
            // The record goes both ways: it brings the offset in and takes the result of Seek back
            // to the client's memory. wParam says where the offset counts from.
            record.offset = static_cast<i64>(file.Seek(record.offset, static_cast<u32>(wParam)));
            return WriteRecord(lParam, record) ? 0 : 1;
        }
        case protocol::kGetLength: {
            protocol::LengthRecord record{file.GetLength()};
            return WriteRecord(lParam, record) ? 0 : 1;
        }
        case protocol::kCut:
            return file.SetEndOfFile();
        case protocol::kDelete: {
            protocol::DeleteRecord record;
            std::u16string path;
            if (!ReadRecord(lParam, record) || !ReadPath(record.path, record.pathLength, path))
                return 1;
            // Closed first, because Windows refuses to delete a file held open without delete
            // sharing.
            file.Close();
            return SSystem::DeleteLocalFile(path.c_str());
        }
        default:
            return 0;
    }
}

LRESULT CALLBACK WriterProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Tested before the range check below, which includes kQuit and would otherwise pass it to
    // Handle, where it has no case.
    if (message == protocol::kQuit) {
        if (!ignoreQuit)
            PostQuitMessage(0);
        return 0;
    }
    if (message >= protocol::kQuit && message <= protocol::kDelete)
        return Handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Reads the options, then creates the window and serves messages until kQuit. The flags are set
// before the window exists, so no message is handled under the wrong setting.
int main(int argc, char** argv) {
    bool silent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes effect as soon as it is met, whatever options follow it.
        if (option == "--exit")
            return 0;
        silent |= option == "--silent";
        ignoreQuit |= option == "--ignore-quit";
        dieOnWrite |= option == "--die-on-write";
    }
    // Returns before the class is registered, so a client that looks for the window finds none
    // during these 5 seconds.
    if (silent) {
        Sleep(5000);
        return 0;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WriterProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"NbxPrivilegeWriter";
    if (!RegisterClassW(&windowClass))
        return 1;
    // Never shown, but top-level, as it has no parent; a message-only window would not be found by
    // a search of the top-level windows.
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"writer", WS_OVERLAPPED, 0, 0, 10,
                                  10, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window)
        return 1;
    MSG message;
    // Messages sent from other processes are delivered inside GetMessageW on this one thread, so
    // the globals need no lock. With --ignore-quit nothing here ends the loop, and the process has
    // to be stopped from outside.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    if (client)
        CloseHandle(client);
    return 0;
}
