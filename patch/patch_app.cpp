#include "patch/patch_app.h"

#include "base/system/library.h"
#include "patch/patch_dlg.h"

BOOL CPatchApp::InitInstance() {
    AfxEnableControlContainer();
    vksInitializeLibrary();
    {
        // Destroyed before the library closes: the dialog's file objects
        // and archive belong to it.
        CPatchDlg dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
    }
    vksCloseLibrary();
    return FALSE;
}

bool CPatchApp::OnCmdMsg(UINT id) {
    if (id == ID_HELP) {
        OnHelp();
        return true;
    }
    return CWinApp::OnCmdMsg(id);
}
