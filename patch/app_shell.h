// The small application and dialog shell the patch tool stands on, in plain
// Win32: one application object per program, modal dialogs made from
// resource templates with a per-class message hook, and message boxes
// captioned with the application's name.
#pragma once

// <windows.h> comes before every engine header, so that its renaming
// macros (GetClassName and the like) apply to all declarations alike.
#include <windows.h>

#include <string>

#include "base/string/string.h"

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    void SetWindowText(const char16_t* text);
    EWideString GetWindowText() const;
    void SetDlgItemText(int id, const char16_t* text);
    EWideString GetDlgItemText(int id) const;
    HMENU GetSystemMenu(BOOL revert) const;
    HICON SetIcon(HICON icon, BOOL big);
    BOOL IsIconic() const;
    void GetClientRect(RECT* rect) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND m_hWnd = nullptr;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Runs the dialog until EndDialog; its result, or -1 when the template
    // cannot be loaded.
    virtual INT_PTR DoModal();
    void EndDialog(int result);

protected:
    // Called once the controls exist; true leaves the focus to the system.
    virtual BOOL OnInitDialog();
    // The default push button ("OK"): ends the dialog with IDOK.
    virtual void OnOK();
    // Cancel, Escape or the close box: ends the dialog with IDCANCEL.
    virtual void OnCancel();
    // The class's own messages: true when handled, with the message's
    // result in *result. False leaves the message to the dialog manager.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    UINT templateId_;
    CWnd* parent_;
};

class CWinApp {
public:
    // A null name makes the application's name the executable's file name
    // without its extension.
    explicit CWinApp(const char16_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // False ends the program without a message loop of the application's own.
    virtual BOOL InitInstance();
    // The program's exit code.
    virtual int ExitInstance();
    // The application's message loop, entered when InitInstance succeeds.
    virtual int Run();
    // The command map: commands that no window took; true when handled.
    virtual bool OnCmdMsg(UINT id);
    // The default help handler: opens the help file named after the program.
    void OnHelp();

    const char16_t* m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

private:
    friend int AfxWinMain(HINSTANCE instance, int showCommand);
    // Process memory, not the engine's heaps: the application outlives the
    // engine library, which starts and closes inside InitInstance.
    std::u16string appName_;
    std::u16string helpFile_;
};

// The command the shell routes to the help handler.
inline constexpr UINT ID_HELP = 0xE146;

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Loads the standard control classes that dialog templates may name.
void AfxEnableControlContainer();
// A message box owned by the main window's active popup, captioned with the
// application's name. The button the user chose.
int AfxMessageBox(const char16_t* text, UINT type = MB_OK);
// The program's start: InitInstance, then Run or ExitInstance.
int AfxWinMain(HINSTANCE instance, int showCommand);
