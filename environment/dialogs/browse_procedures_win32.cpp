// The browse dialogs on Windows: the shell's folder browser and the common
// open and save dialogs, with UTF-16 texts throughout.
#include <windows.h>
// after windows.h
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "base/platform/wide_cast.h"
#include "environment/dialogs/browse_procedures.h"
#include "environment/dialogs/dialog_window_win32.h"

namespace SSystem {

using nbx::platform::AsWide;

namespace {

// The browser's callback data: the folder to start in, and whether the
// browser's selection has reached it.
struct InitialFolder {
    const wchar_t* path;
    bool reached;
};

// The same folder, ignoring case and a closing backslash.
bool SameFolder(const wchar_t* a, const wchar_t* b) {
    auto length = [](const wchar_t* path) {
        int n = lstrlenW(path);
        while (n > 0 && path[n - 1] == L'\\')
            --n;
        return n;
    };
    return CompareStringOrdinal(a, length(a), b, length(b), TRUE) == CSTR_EQUAL;
}

// How many times the browser is asked to select the initial folder before
// it is left where it stopped.
constexpr int kSelectionAttempts = 4;

// Selects the initial folder once the browser is up, and again until the
// selection has reached it: wine's browser finds the folder by comparing
// each folder on the path byte for byte with the ones it has listed,
// access times included, and its own look along the path reads those
// folders, which moves the access time of one changed since it was last
// read; an attempt that misses stops at the last folder it matched, and a
// later one, with the times settled, goes on from there. Each attempt
// reports the folder it selected (BFFM_SELCHANGED) before it returns.
int CALLBACK SelectInitialFolder(HWND browser, UINT message, LPARAM parameter, LPARAM data) {
    auto* initial = reinterpret_cast<InitialFolder*>(data);
    if (message == BFFM_SELCHANGED) {
        wchar_t selected[MAX_PATH] = {};
        initial->reached =
            parameter &&
            SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(parameter), selected) &&
            initial->path && SameFolder(selected, initial->path);
    } else if (message == BFFM_INITIALIZED && initial->path && *initial->path) {
        for (int attempt = 0; attempt < kSelectionAttempts && !initial->reached; ++attempt)
            SendMessageW(browser, BFFM_SETSELECTIONW, TRUE,
                         reinterpret_cast<LPARAM>(initial->path));
    }
    return 0;
}

}  // namespace

NBXError BrowseFolderProcedure::Run() {
    chosen = false;
    // The browser needs COM on this thread; another apartment kind already
    // set up here is left as it is.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = static_cast<HWND>(ownerWindow);
    info.pszDisplayName = displayName;
    info.lpszTitle = AsWide(title.GetText());
    InitialFolder initial{AsWide(path.GetText()), false};
    info.lpfn = &SelectInitialFolder;
    info.lParam = reinterpret_cast<LPARAM>(&initial);
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
        // A folder without a file-system path (a virtual one) is no answer.
        wchar_t folder[MAX_PATH] = {};
        if (SHGetPathFromIDListW(item, folder)) {
            path = nbx::platform::AsUnits(folder);
            chosen = true;
        }
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    if (ownerWindow)
        EnableWindow(static_cast<HWND>(ownerWindow), TRUE);
    return chosen ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError BrowseFileProcedure::Run() {
    succeeded = false;
    constexpr DWORD kFileRoom = 1024;
    std::vector<wchar_t> buffer(kFileRoom, L'\0');
    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = static_cast<HWND>(ownerWindow);
    record.lpstrFilter = nbx::platform::AsWide(filter.c_str());
    record.lpstrFile = buffer.data();
    record.nMaxFile = kFileRoom;
    record.lpstrInitialDir =
        initialDirectory.IsNull() ? nullptr : AsWide(initialDirectory.GetText());
    record.lpstrTitle = AsWide(title.GetText());
    record.Flags = save ? OFN_OVERWRITEPROMPT : OFN_HIDEREADONLY;
    if (save ? GetSaveFileNameW(&record) : GetOpenFileNameW(&record)) {
        file = nbx::platform::AsUnits(buffer.data());
        succeeded = true;
    }
    return succeeded ? NBX_SUCCESS : NBX_FAILURE;
}

}  // namespace SSystem
