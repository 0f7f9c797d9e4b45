// Keeps a wine prefix's desktop up while a test run uses the prefix
// (scripts/test starts one in each prefix it boots; the prefix's server
// ends it when the run stops the server). Wine ends a prefix's desktop
// program 1 s after the last program on the desktop ended, and the next
// program starts it again: about half a second of processor time at each
// start of a batch, and a program that starts while the desktop ends
// races its end.
//
// With NBX_DESKTOP_READY naming a file, the keeper creates it once the
// desktop is up. The desktop program inherits the output of the program
// that started it: started by a test program whose output ctest reads
// through a pipe (a listing of its tests), it kept that pipe open as long
// as the keeper held it up, and ctest waited for the pipe's end until its
// time-out. So the run starts no such program before the file is there.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Joins the desktop without a window of its own, so that the tests'
    // windows keep the activation and the focus.
    if (!GetDesktopWindow())
        return 1;
    wchar_t ready[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"NBX_DESKTOP_READY", ready, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const HANDLE file = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    Sleep(INFINITE);
    return 0;
}
