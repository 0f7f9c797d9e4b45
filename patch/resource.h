// Resource and control numbers of the patch tool, shared by the resource
// script and the program.
#pragma once

#define IDM_ABOUTBOX 0x0010
#define IDD_ABOUTBOX 100
#define IDD_PATCH_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_PATCH_GROUP 1000
#define IDC_PATCH_MESSAGE 1001
#define IDC_ABOUT_VERSION 1002
#define IDC_ABOUT_NOTICE 1003
