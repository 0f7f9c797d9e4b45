// The plain Win32 application and dialog shell.
#include "patch/app_shell.h"

#include <commctrl.h>

#include <string>

#include "base/platform/platform.h"
#include "base/platform/wide_cast.h"

namespace {

using nbx::platform::AsWide;

// Set by the CWinApp constructor and cleared by its destructor; null while no application object
// exists.
CWinApp* theOneApp = nullptr;

// Reads a window's text in two steps, length and then characters. A null window gives an empty
// string, which also covers GetDlgItemText for an identifier the dialog lacks.
EWideString TextOf(HWND window) {
    if (!window)
        return EWideString();
    const int length = GetWindowTextLengthW(window);
    // One more than the length makes room for the terminator: a text of 5 needs 6. The length may
    // be an overestimate, so the count actually copied decides the result.
    std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
    const int got =
        GetWindowTextW(window, nbx::platform::AsWide(text.data()), static_cast<int>(text.size()));
    return EWideString(text.c_str(), got > 0 ? got : 0);
}

// The executable's path without its extension, and its file name part.
void SplitModulePath(const std::u16string& path, std::u16string& stem, std::u16string& name) {
    // C:\tools\patch.exe gives the stem C:\tools\patch and the name patch.
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    std::size_t dot = path.find_last_of(u'.');
    // A dot in a folder name is no extension: in C:\v1.2\patch the last dot is at 5 and the name
    // starts at 8, so nothing is cut off.
    if (dot == std::u16string::npos || dot < nameStart)
        dot = path.size();
    stem = path.substr(0, dot);
    name = path.substr(nameStart, dot - nameStart);
}

}  // namespace

// ---- CWnd ----

void CWnd::SetWindowText(const char16_t* text) {
    ::SetWindowTextW(m_hWnd, AsWide(text));
}

EWideString CWnd::GetWindowText() const {
    return TextOf(m_hWnd);
}

void CWnd::SetDlgItemText(int id, const char16_t* text) {
    ::SetDlgItemTextW(m_hWnd, id, AsWide(text));
}

EWideString CWnd::GetDlgItemText(int id) const {
    return TextOf(GetDlgItem(m_hWnd, id));
}

HMENU CWnd::GetSystemMenu(BOOL revert) const {
    return ::GetSystemMenu(m_hWnd, revert);
}

// Returns the icon the window had before, as WM_SETICON answers it; the window does not destroy
// that icon.
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                  reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

// ---- CDialog ----

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

// Hands this object to DialogProc as the creation parameter and blocks until EndDialog. The result
// is the value given there, or -1 when the dialog could not be made.
INT_PTR CDialog::DoModal() {
    HWND owner = parent_ ? parent_->m_hWnd : nullptr;
    const INT_PTR result =
        DialogBoxParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(templateId_), owner,
                        &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    // The window is gone by now, and the object must not keep its stale handle.
    m_hWnd = nullptr;
    return result;
}

void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

// TRUE lets the system give the focus to the first control; an override that sets the focus itself
// returns FALSE.
BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// An override returns true for a message it has handled and stores the answer through the last
// argument.
bool CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) {
    return false;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = nullptr;
    // The object pointer arrives only with this message. It is kept in the window's DWLP_USER
    // slot, where later messages find it.
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
    } else {
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    // Messages sent before WM_INITDIALOG (WM_SETFONT) have no object yet.
    if (!dialog)
        return FALSE;
    return dialog->Dispatch(message, wParam, lParam);
}

// Offers a message to the built-in handling first, then to OnMessage, and last to the application
// if it is a menu command. FALSE leaves it to the system's default handling.
INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            // Only button clicks and accelerators; notifications of other kinds
            // from the buttons carry the same identifiers.
            if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
                // OK and Cancel end here and reach neither OnMessage nor the application; other
                // identifiers go on below.
                switch (LOWORD(wParam)) {
                    case IDOK:
                        OnOK();
                        return TRUE;
                    case IDCANCEL:
                        OnCancel();
                        return TRUE;
                    default:
                        break;
                }
            }
            break;
        case WM_NCDESTROY:
            // This is the window's last message. Clearing the slot cuts the tie to the object,
            // though OnMessage still sees the message.
            SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
            break;
        default:
            break;
    }
    LRESULT result = 0;
    if (OnMessage(message, wParam, lParam, &result)) {
        // A dialog procedure returns only whether it handled the message; the real answer is left
        // in this slot.
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        // Messages whose answer is the procedure's own return value.
        if (message == WM_QUERYDRAGICON || message == WM_CTLCOLORDLG ||
            message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN)
            return static_cast<INT_PTR>(result);
        return TRUE;
    }
    if (message == WM_COMMAND && lParam == 0 && HIWORD(wParam) == 0) {
        // Menu and accelerator commands nobody here took go to the
        // application's command map.
        if (CWinApp* app = AfxGetApp())
            return app->OnCmdMsg(LOWORD(wParam)) ? TRUE : FALSE;
    }
    return FALSE;
}

// ---- CWinApp ----

CWinApp::CWinApp(const char16_t* appName) : appName_(appName ? appName : u"") {
    if (!appName_.empty())
        m_pszAppName = appName_.c_str();
    theOneApp = this;
}

CWinApp::~CWinApp() {
    // A later application object may have taken the place, and then it must stay registered.
    if (theOneApp == this)
        theOneApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, so the comparison ends the loop on
    // both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return ExitInstance();
}

bool CWinApp::OnCmdMsg(UINT) {
    return false;
}

void CWinApp::OnHelp() {
    if (helpFile_.empty())
        return;
    HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    WinHelpW(owner, AsWide(helpFile_.c_str()), HELP_FINDER, 0);
}

CWinApp* AfxGetApp() {
    return theOneApp;
}

HINSTANCE AfxGetInstanceHandle() {
    return theOneApp && theOneApp->m_hInstance ? theOneApp->m_hInstance : GetModuleHandleW(nullptr);
}

void AfxEnableControlContainer() {
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof classes;
    classes.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&classes);
}

// The owner is the popup last active over the main window, so the box appears above an open
// dialog. A disabled popup is passed over for the main window, and without a main window there is
// no owner.
int AfxMessageBox(const char16_t* text, UINT type) {
    CWinApp* app = AfxGetApp();
    HWND owner = nullptr;
    if (app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd) {
        owner = GetLastActivePopup(app->m_pMainWnd->m_hWnd);
        if (owner && !IsWindowEnabled(owner))
            owner = app->m_pMainWnd->m_hWnd;
    }
    const char16_t* caption = app && app->m_pszAppName ? app->m_pszAppName : u"";
    return MessageBoxW(owner, AsWide(text), AsWide(caption), type);
}

// The application object must be constructed before this runs; without one the answer is 1.
int AfxWinMain(HINSTANCE instance, int) {
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    // Set before InitInstance, because dialogs opened there load their templates through
    // AfxGetInstanceHandle.
    app->m_hInstance = instance;
    std::u16string stem;
    std::u16string name;
    SplitModulePath(nbx::platform::ModuleFileNameWide(), stem, name);
    if (app->appName_.empty())
        app->appName_ = name;
    // Taken again after the name is settled, since assigning appName_ can move its characters.
    app->m_pszAppName = app->appName_.c_str();
    app->helpFile_ = stem + u".hlp";
    // A false answer skips the message loop, which suits an application that has done its work in
    // a modal dialog by then.
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
