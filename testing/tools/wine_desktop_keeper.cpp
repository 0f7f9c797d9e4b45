// Keeps a wine prefix's desktop up while a test run uses the prefix
// (scripts/test starts one in each prefix it boots; the prefix's server
// ends it when the run stops the server). Wine ends a prefix's desktop
// program 1 s after the last program on the desktop ended, and the next
// program starts it again: about half a second of processor time at each
// start of a batch, and a program that starts while the desktop ends
// races its end.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Joins the desktop without a window of its own, so that the tests'
    // windows keep the activation and the focus.
    if (!GetDesktopWindow())
        return 1;
    Sleep(INFINITE);
    return 0;
}
