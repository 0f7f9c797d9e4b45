// Runs the patch tool and drives or watches its dialog from outside.
//
//   patch_ui_driver [--press | --watch] [--screenshot <file.png>] <Patch.exe>
//
// --press (the default) presses "開始", reads the message box and answers
// it, and leaves with "終了" when the dialog stays open. --watch leaves the
// buttons to the user and reports each message box until the program ends.
// The dialog's texts, every message box and the exit are printed in UTF-8.
#include <string>

#include "base/platform/wide_cast.h"
#include "patch/tools/console_text.h"
#include "testing/ui_driver.h"

namespace {

using nbx_test::ProgramSession;
using patch_tools::PrintLine;

// Long enough for a large payload.
constexpr DWORD kStepMs = 600000;

int Usage() {
    PrintLine(u"usage: patch_ui_driver [--press | --watch] [--screenshot <file.png>] <Patch.exe>",
              stderr);
    return 2;
}

std::u16string Decimal(unsigned long long value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return text;
}

void Report(HWND box) {
    const nbx_test::MessageBoxSeen seen = nbx_test::ReadMessageBox(box);
    PrintLine(u"message box: [" + seen.caption + u"] " + seen.text);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    patch_tools::UseBinaryOutput();
    bool watch = false;
    std::u16string screenshot;
    std::u16string program;
    for (int i = 1; i < argc; ++i) {
        const std::u16string arg(nbx::platform::AsUnits(argv[i]));
        if (arg == u"--press")
            watch = false;
        else if (arg == u"--watch")
            watch = true;
        else if (arg == u"--screenshot" && i + 1 < argc)
            screenshot = nbx::platform::AsUnits(argv[++i]);
        else if (program.empty() && !arg.empty() && arg[0] != u'-')
            program = arg;
        else
            return Usage();
    }
    if (program.empty())
        return Usage();

    ProgramSession session;
    std::u16string error;
    if (!session.Start(program, error)) {
        PrintLine(u"patch_ui_driver: " + error, stderr);
        return 1;
    }
    HWND dialog = session.Dialog();
    PrintLine(u"caption: " + nbx_test::TextOf(dialog));
    PrintLine(u"group: " + nbx_test::ControlText(dialog, 1000));
    PrintLine(u"message: " + nbx_test::ControlText(dialog, 1001));
    PrintLine(u"buttons: " + nbx_test::ControlText(dialog, IDOK) + u" / " +
              nbx_test::ControlText(dialog, IDCANCEL));
    if (!screenshot.empty()) {
        // Give the dialog a moment to paint before its pixels are taken.
        SetForegroundWindow(dialog);
        Sleep(1000);
        if (nbx_test::SavePng(dialog, screenshot))
            PrintLine(u"screenshot: " + screenshot);
        else
            PrintLine(u"patch_ui_driver: the screenshot could not be taken", stderr);
    }

    if (watch) {
        // The user drives: report what appears until the program ends.
        HWND last = nullptr;
        while (session.IsRunning()) {
            HWND popup = session.WaitForPopup(500);
            if (popup && popup != last) {
                Report(popup);
                last = popup;
            }
        }
    } else {
        const ULONGLONG pressed = GetTickCount64();
        nbx_test::Press(dialog, IDOK);
        HWND box = session.WaitForPopup(kStepMs);
        if (!box) {
            PrintLine(u"patch_ui_driver: no message box appeared", stderr);
            return 1;
        }
        // How long the request took, for the benchmark.
        PrintLine(u"request ms: " + Decimal(GetTickCount64() - pressed));
        Report(box);
        nbx_test::Dismiss(box);
        if (session.DialogStaysOpen()) {
            PrintLine(u"dialog: still open; pressing 終了");
            nbx_test::Press(dialog, IDCANCEL);
        }
    }
    DWORD code = 0;
    if (!session.WaitForExit(kStepMs, &code)) {
        PrintLine(u"patch_ui_driver: the program did not end", stderr);
        return 1;
    }
    PrintLine(u"exit: " + Decimal(code));
    return 0;
}
