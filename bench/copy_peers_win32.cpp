// The patch tool's peers in its benchmark, run under the same wine: the
// system's own "xcopy /E /I /Y", and the plainest copy a program can make (a
// FindFirstFileW walk that copies each file with CopyFileW), the practical
// floor for installing files one by one.
//
//   copy_peers walk  <source folder> <target folder>
//   copy_peers xcopy <source folder> <target folder>
//
// Prints "<mode> ms: <elapsed>" and, for the walk, the files and bytes
// copied. Exit code 0 when every file was copied.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Totals {
    unsigned long long files = 0;
    unsigned long long bytes = 0;
    bool failed = false;
};

void Walk(const std::wstring& from, const std::wstring& to, Totals& totals) {
    if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        totals.failed = true;
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Walk(from + L"\\" + name, to + L"\\" + name, totals);
        } else if (CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE)) {
            ++totals.files;
            totals.bytes +=
                (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        } else {
            totals.failed = true;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool RunXcopy(const std::wstring& from, const std::wstring& to) {
    std::wstring command = L"xcopy /E /I /Y /Q \"" + from + L"\" \"" + to + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = null;
    startup.hStdError = null;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        CloseHandle(null);
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(null);
    return code == 0;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: copy_peers walk|xcopy <source> <target>\n");
        return 2;
    }
    const std::wstring mode = argv[1];
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    if (mode == L"walk") {
        Totals totals;
        QueryPerformanceCounter(&start);
        Walk(argv[2], argv[3], totals);
        QueryPerformanceCounter(&end);
        std::printf("walk ms: %.0f files: %llu bytes: %llu\n", Milliseconds(start, end),
                    totals.files, totals.bytes);
        return totals.failed ? 1 : 0;
    }
    if (mode == L"xcopy") {
        QueryPerformanceCounter(&start);
        const bool copied = RunXcopy(argv[2], argv[3]);
        QueryPerformanceCounter(&end);
        std::printf("xcopy ms: %.0f\n", Milliseconds(start, end));
        return copied ? 0 : 1;
    }
    std::fprintf(stderr, "copy_peers: unknown mode\n");
    return 2;
}
