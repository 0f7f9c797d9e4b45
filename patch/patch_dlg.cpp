// The patch dialog: set-up, system menu, painting, and the request.
#include "patch/patch_dlg.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>

#include "base/file/stream_buffer.h"
#include "base/platform/platform.h"
#include "base/platform/wide_cast.h"
#include "base/registry/registry_key.h"
#include "codec/archive/archive_entry_name.h"
#include "patch/about_dlg.h"
#include "patch/install_log_file.h"
#include "patch/patch_files.h"

namespace {

// The entry's name as UTF-16, or false when it is no plain name of one
// file or folder inside the folder being filled.
bool EntryFileName(const char* entryName, std::u16string& name) {
    // The plain-name check runs on the decoded UTF-16, the very string later joined to the folder,
    // so a character that only appears after decoding is checked too.
    if (!entryName || !TAVIK::DecodeArchiveEntryNameAnsi(entryName, name))
        return false;
    return patch_files::IsPlainFileName(name.data(), static_cast<u32>(name.size()));
}

// Adds no separator: folder must already end in "\", so "C:\Games\Title\" and "game.exe" give
// "C:\Games\Title\game.exe".
EWideString Joined(const EWideString& folder, const std::u16string& name) {
    EWideString path(folder);
    path.Append(name.c_str(), static_cast<u32>(name.size()));
    return path;
}

// Replaces every "%APP%" in text.
EWideString ReplaceAppName(const EWideString& text, const char16_t* name) {
    static constexpr std::u16string_view kMarker = u"%APP%";
    const std::u16string_view source(text.GetText(), text.GetLength());
    EWideString result;
    std::size_t from = 0;
    for (;;) {
        // The search runs on the source text, not on the result, so a marker inside the inserted
        // name would not be expanded again. For "Run %APP% now" the marker is found at 4, "Run "
        // and the name are appended, and from becomes 9; the next pass finds nothing and appends
        // the tail " now".
        const std::size_t at = source.find(kMarker, from);
        const std::size_t end = at == std::u16string_view::npos ? source.size() : at;
        result.Append(source.data() + from, static_cast<u32>(end - from));
        if (at == std::u16string_view::npos)
            break;
        result.Append(name);
        from = at + kMarker.size();
    }
    return result;
}

}  // namespace

CPatchDlg::CPatchDlg(CWnd* parent)
    : CDialog(IDD, parent),
      m_hIcon(LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

// The archive was opened on the resource reader and the reader on the executable file, so each is
// closed before the object it reads through.
CPatchDlg::~CPatchDlg() {
    m_archive.Close();
    m_resource.ClosePEImageFile();
    m_exeFile.Close();
}

BOOL CPatchDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // FALSE yields the window's own copy of the system menu, which may be changed; TRUE would
    // reset it to the default.
    if (HMENU menu = GetSystemMenu(FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, nbx::platform::AsWide(kSystemMenuText));
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    SetWindowText(kGameTitle);
    SetDlgItemText(IDC_PATCH_GROUP, kGroupText);
    // The message text comes from the dialog template, so it can be read back only now that the
    // controls exist.
    const EWideString message = ReplaceAppName(GetDlgItemText(IDC_PATCH_MESSAGE), kGameTitle);
    SetDlgItemText(IDC_PATCH_MESSAGE, message.GetText());
    return TRUE;
}

bool CPatchDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_SYSCOMMAND:
            return OnSysCommand(static_cast<UINT>(wParam), lParam);
        case WM_PAINT:
            // Asked before BeginPaint: the update region is still intact when the dialog manager
            // takes over the painting.
            if (!IsIconic())
                return false;  // the dialog manager paints the dialog
            OnPaint();
            return true;
        case WM_QUERYDRAGICON:
            *result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
            return true;
        default:
            return false;
    }
}

bool CPatchDlg::OnSysCommand(UINT id, LPARAM) {
    // Windows uses the low four bits of a WM_SYSCOMMAND id itself, so they are masked off: 0xF012
    // compares as 0xF010. IDM_ABOUTBOX must therefore have those bits clear to match.
    if ((id & 0xFFF0) != IDM_ABOUTBOX)
        return false;
    CAboutDlg about(this);
    about.DoModal();
    return true;
}

void CPatchDlg::OnPaint() {
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    // The + 1 rounds an odd remainder up: a 32-pixel icon in a client area 37 wide starts at (37 -
    // 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

HCURSOR CPatchDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CPatchDlg::OnOK() {
    // Each drive is asked for its type once in the request, not at every
    // file opened on it.
    const ERawFile::DriveTypeScope driveTypes;
    const EWideString folder = ReadInstallFolder();
    // The one outcome that keeps the dialog open: it returns before CDialog::OnOK. Success and the
    // other failures all show their message and then end the dialog with IDOK.
    if (folder.IsEmpty()) {
        AfxMessageBox(kNotInstalled, MB_OK | MB_ICONHAND);
        return;
    }
    const char16_t* message = kPatchApplied;
    UINT icon = MB_ICONASTERISK;
    // The steps run in this order and stop at the first failure, so the new version is registered
    // only after every file is in place.
    if (OpenEmbeddedArchive() != NBX_SUCCESS) {
        message = kNoPatchData;
        icon = MB_ICONHAND;
    } else if (ApplyPatch(folder) != NBX_SUCCESS || SetDisplayVersion(kNewVersion) != NBX_SUCCESS) {
        // A version that could not be registered leaves the game reporting
        // the old one: that is no success either.
        message = kPatchFailed;
        icon = MB_ICONHAND;
    }
    AfxMessageBox(message, MB_OK | icon);
    CDialog::OnOK();
}

EWideString CPatchDlg::ReadInstallFolder() {
    ERegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_QUERY_VALUE | kRegistryView) != NBX_SUCCESS)
        return EWideString();
    EWideString folder = key.GetStringValue(kInstallLocationValue, u"");
    key.Close();
    // A missing key or value stays empty, which OnOK takes as not installed. Otherwise exactly one
    // "\" is ensured, because ApplyLevel cuts one character off to get the path the log uses:
    // "C:\Games\Title" gains it, "D:\Title\" is kept.
    if (!folder.IsEmpty() && folder.GetText()[folder.GetLength() - 1] != u'\\')
        folder.Append(u'\\');
    return folder;
}

NBXError CPatchDlg::OpenEmbeddedArchive() {
    const std::u16string self = nbx::platform::ModuleFileNameWide();
    if (self.empty())
        return NBX_FAILURE;
    // The handle is a member and stays open after this method, since ApplyPatch still reads the
    // entries through it.
    if (m_exeFile.Open(self.c_str(), NBX_FILE_READ | NBX_FILE_SHARE_READ) != NBX_SUCCESS)
        return NBX_FAILURE;
    // Both resource calls report success as null, the reverse of a pointer-returning lookup.
    if (m_resource.OpenPEImageFile(&m_exeFile) != nullptr)
        return NBX_FAILURE;
    if (m_resource.OpenResource(kArchiveType, kArchiveName, 0) != nullptr)
        return NBX_FAILURE;
    return m_archive.Open(&m_resource, nullptr) == NBX_SUCCESS ? NBX_SUCCESS : NBX_FAILURE;
}

struct CPatchDlg::InstallRecord {
    EInstallLog log;
    bool changed = false;

    // EInstallLog::AddFile reports nothing, so a grown child count is the sign of an addition.
    // With three children, a new name makes four and sets changed; a name already listed leaves
    // three. The flag is not cleared again. directory must not be null and must belong to this
    // log.
    void AddFile(EDescription* directory, const char16_t* name) {
        const u32 before = directory->GetContentCount();
        log.AddFile(directory, name);
        changed = changed || directory->GetContentCount() != before;
    }
};

// Filled by PrepareLevel and read by ApplyLevel. Each Level is held by pointer and keeps its
// address, so a record handed down to deeper levels stays valid.
struct CPatchDlg::LevelLogs {
    struct Level {
        ERawFile file;
        InstallRecord record;
        bool loaded = false;
    };
    // Keyed by the folder's path (ending in "\").
    std::map<std::u16string, std::unique_ptr<Level>> byFolder;

    // Compared exactly, case included; that suffices because both passes build the folder paths
    // from the same entry names in the same way.
    static std::u16string Key(const EWideString& folder) {
        return std::u16string(folder.GetText(), folder.GetLength());
    }
    Level* Find(const EWideString& folder) {
        const auto found = byFolder.find(Key(folder));
        return found == byFolder.end() ? nullptr : found->second.get();
    }
};

// Two passes over the same tree: the first must succeed throughout before the second installs
// anything. It also has to leave the archive at the level where it began, for the second starts
// from there. logs spans both, keeping the log files open in between.
NBXError CPatchDlg::ApplyPatch(const EWideString& folder) {
    LevelLogs logs;
    if (PrepareLevel(folder, logs) != NBX_SUCCESS)
        return NBX_FAILURE;
    return ApplyLevel(folder, nullptr, logs);
}

NBXError CPatchDlg::PrepareLevel(const EWideString& folder, LevelLogs& logs) {
    const EWideString logPath = folder.CombinePath(kLogFileName);
    if (patch_files::FileExists(logPath)) {
        // Opened without sharing: no one changes or locks the log between
        // here and its rewrite. A log that exists but does not load records
        // nothing and is left as it is.
        auto level = std::make_unique<LevelLogs::Level>();
        if (level->file.Open(logPath.GetText(), NBX_FILE_READ | NBX_FILE_WRITE) != NBX_SUCCESS)
            return NBX_FAILURE;
        level->loaded = level->record.log.Load(level->file) == NBX_SUCCESS;
        // Stored even when loading failed: the entry tells ApplyLevel that this folder has a log
        // of its own, so its files are not recorded in the enclosing one instead.
        logs.byFolder[LevelLogs::Key(folder)] = std::move(level);
    }

    TAVIKArchive::EDirectory entries;
    if (m_archive.ListCurrentDirectory(entries) != NBX_SUCCESS)
        return NBX_FAILURE;
    for (u32 i = 0; i < entries.GetCount(); ++i) {
        const char* entryName = entries.GetName(i);
        const TAVIKArchive::FILE_INFO* info = entries.GetInfo(i);
        std::u16string name;
        if (!info || !EntryFileName(entryName, name))
            return NBX_FAILURE;
        if (!info->IsDirectory())
            continue;
        if (m_archive.EnterDirectory(entryName, nullptr) != NBX_SUCCESS)
            return NBX_FAILURE;
        EWideString subFolder = Joined(folder, name);
        subFolder.Append(u'\\');
        const NBXError below = PrepareLevel(subFolder, logs);
        // Left before either result is looked at, so that the archive returns to this level even
        // when something below failed.
        const NBXError left = m_archive.LeaveDirectory();
        if (below != NBX_SUCCESS || left != NBX_SUCCESS)
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError CPatchDlg::ApplyLevel(const EWideString& folder, InstallRecord* enclosing,
                               LevelLogs& logs) {
    // This level's own log, when it has one. A log that does not load
    // records nothing and is left as it is; so is one that nothing was
    // added to, which keeps files that merely look like logs intact.
    LevelLogs::Level* own = logs.Find(folder);
    // Three cases: a loaded log of its own is used, one that did not load gives null, and no log
    // at all falls back to the enclosing record. The null is passed down as well, so subfolders
    // without a log are not recorded either.
    InstallRecord* record = own ? (own->loaded ? &own->record : nullptr) : enclosing;

    EDescription* directory = nullptr;
    if (record) {
        const EWideString path = folder.Left(folder.GetLength() - 1);
        // In a log with "C:\Games\Title" (14 characters), the path "C:\Games\Title\data" matches
        // that element, skips the "\" and looks up "data" from position 15 below it. Without a
        // matching element directory stays null, and the files are installed but not listed.
        directory = record->log.FindInstallDirectory(path.GetText());
    }

    NBXError result = NBX_SUCCESS;
    TAVIKArchive::EDirectory entries;
    if (m_archive.ListCurrentDirectory(entries) != NBX_SUCCESS)
        result = NBX_FAILURE;
    for (u32 i = 0; result == NBX_SUCCESS && i < entries.GetCount(); ++i) {
        const char* entryName = entries.GetName(i);
        const TAVIKArchive::FILE_INFO* info = entries.GetInfo(i);
        std::u16string name;
        if (!info || !EntryFileName(entryName, name)) {
            result = NBX_FAILURE;
            break;
        }
        if (info->IsDirectory()) {
            if (m_archive.EnterDirectory(entryName, nullptr) != NBX_SUCCESS) {
                result = NBX_FAILURE;
                break;
            }
            EWideString subFolder = Joined(folder, name);
            subFolder.Append(u'\\');
            result = ApplyLevel(subFolder, record, logs);
            // Called after a failure too, to match EnterDirectory; the earlier error is the one
            // kept.
            const NBXError left = m_archive.LeaveDirectory();
            if (result == NBX_SUCCESS)
                result = left;
            continue;
        }
        // Listed only once the file is in place, so a failed copy leaves no entry in the log.
        result = InstallFile(folder, entryName, name, info->size);
        if (result == NBX_SUCCESS && directory)
            record->AddFile(directory, name.c_str());
    }

    // Written back after a failure too, so that the files installed before
    // it stay known to the uninstaller.
    if (own && own->loaded && own->record.changed &&
        ReplaceInstallLog(own->record.log, own->file, folder, folder.CombinePath(kLogFileName)) !=
            NBX_SUCCESS)
        result = NBX_FAILURE;
    return result;
}

NBXError CPatchDlg::InstallFile(const EWideString& folder, const char* entryName,
                                const std::u16string& name, u64 size) {
    if (m_archive.OpenEntry(entryName, nullptr, 1) != NBX_SUCCESS)
        return NBX_FAILURE;
    EWideString temporary;
    ERawFile out;
    if (patch_files::CreateTemporaryFile(folder, NBX_FILE_WRITE, out, temporary) != NBX_SUCCESS) {
        NBX_IGNORE_STATUS(m_archive.CloseEntry(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }

    NBXError result = NBX_SUCCESS;
    EStreamBuffer blockQueue;
    // The stream buffer serves only as the owner of the copy block, which is released on return.
    u8* block = blockQueue.GetWriteBuffer(kCopyBlock);
    if (!block)
        result = NBX_FAILURE;
    u64 copied = 0;
    while (result == NBX_SUCCESS && copied < size) {
        // For 150000 bytes the requests are 65536, 65536 and 18928. An empty entry skips the loop
        // and still yields an empty file.
        const u32 asked = static_cast<u32>(std::min<u64>(kCopyBlock, size - copied));
        const u32 got = m_archive.Read(block, asked);
        // A read of 0 counts as nothing written, which fails the test below and ends the loop
        // instead of repeating it.
        const u32 written = got ? out.Write(block, got) : 0;
        if (written < asked)
            result = NBX_FAILURE;  // a short read or a short write
        copied += written;
    }
    // Closed before the rename or removal below, which an open handle can block.
    out.Close();
    // A check value that does not match means the bytes are not the ones
    // the archive was made from.
    if (m_archive.CloseEntry() != NBX_SUCCESS)
        result = NBX_FAILURE;
    if (result == NBX_SUCCESS)
        result = patch_files::ReplaceWith(temporary, Joined(folder, name));
    // Covers a failed rename as well. Until the rename the target has not been touched, so
    // removing the temporary file is all the undoing needed.
    if (result != NBX_SUCCESS)
        patch_files::Remove(temporary);
    return result;
}

NBXError CPatchDlg::SetDisplayVersion(const char16_t* version) {
    ERegistryKey key;
    // Opens the key but does not create it: a missing key, or no right to write below
    // HKEY_LOCAL_MACHINE, is a failure that OnOK reports.
    if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_SET_VALUE | kRegistryView) != NBX_SUCCESS)
        return NBX_FAILURE;
    return key.SetStringValue(kDisplayVersionValue, EWideString(version));
}
