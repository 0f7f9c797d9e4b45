/*
 * Fills the about box's title, version and notice from CPatchDlg's strings when it opens.
 */
#include "patch/about_dlg.h"

#include "patch/patch_dlg.h"

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(CPatchDlg::kAboutTitle);
    SetDlgItemText(IDC_ABOUT_VERSION, CPatchDlg::kAboutVersion);
    SetDlgItemText(IDC_ABOUT_NOTICE, CPatchDlg::kAboutNotice);
    return TRUE;
}
