// The patch tool's program: its one application object and the entry point.
#include "patch/patch_app.h"

CPatchApp theApp;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    return AfxWinMain(instance, showCommand);
}
