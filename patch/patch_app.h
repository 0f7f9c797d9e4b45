// The patch tool's application object.
#pragma once

#include "patch/app_shell.h"

class CPatchApp : public CWinApp {
public:
    // No name of its own: the application is named after the executable.
    CPatchApp() = default;

    // Starts the engine library, runs the patch dialog modally, closes the
    // library again; false, so that the program ends.
    BOOL InitInstance() override;
    // The command map: the help command goes to the default help handler.
    bool OnCmdMsg(UINT id) override;
};
