// A program the update tests start as the updater: it writes its own
// command line (UTF-16) to "<its own path>.log" and ends.
#include <windows.h>

#include <cwchar>

int wmain() {
    wchar_t path[MAX_PATH + 8] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 1;
    std::wcscat(path, L".log");
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const wchar_t* line = GetCommandLineW();
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(std::wcslen(line) * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(file);
    return 0;
}
