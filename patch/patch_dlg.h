// The patch tool's one dialog and its one request: find the installed game
// through its uninstall registry entry, install every file of the archive
// stored in this executable into the game's folder, record the new files
// in the folder's "uninst.log", and register the new version.
#pragma once

#include <windows.h>

#include <string>

#include "base/file/exe_image_file.h"
#include "base/file/raw_file.h"
#include "base/string/string.h"
#include "codec/archive/tavik_archive.h"
#include "patch/app_shell.h"
#include "patch/install_log.h"
#include "patch/resource.h"

#undef FindResource  // <windows.h> maps it to FindResourceW

class CPatchDlg : public CDialog {
public:
    enum { IDD = IDD_PATCH_DIALOG };

    // ---- fixed values ----
    static constexpr const char16_t* kGameTitle = u"くもまどのキツネ";
    static constexpr const char16_t* kNewVersion = u"1.01";
    static constexpr const char16_t* kUninstallKey =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\くもまどのキツネ";
    static constexpr const char16_t* kInstallLocationValue = u"InstallLocation";
    static constexpr const char16_t* kDisplayVersionValue = u"DisplayVersion";
    static constexpr const char16_t* kLogFileName = u"uninst.log";
    static constexpr const char* kArchiveType = "RT_RCDATA";
    static constexpr const char* kArchiveName = "IDR_ARCHIVE";
    static constexpr u32 kCopyBlock = 0x10000;
    // The game registers itself from a 32-bit installer, and the tool was a
    // 32-bit program: both see the registry's 32-bit view, so this 64-bit
    // build asks that view explicitly (it is the only view on 32-bit
    // Windows, where the flag is ignored).
    static constexpr u32 kRegistryView = 0x0200;  // KEY_WOW64_32KEY

    // ---- user texts ----
    static constexpr const char16_t* kSystemMenuText = u"くもまどのキツネパッチのバージョン";
    static constexpr const char16_t* kGroupText = u"くもまどのキツネ - 修正プログラム 1.01";
    static constexpr const char16_t* kAboutTitle = u"くもまどのキツネパッチのバージョン";
    static constexpr const char16_t* kAboutVersion = u"くもまどのキツネ version 1.01";
    static constexpr const char16_t* kAboutNotice = u"ゲームを 1.01 に更新します。";
    static constexpr const char16_t* kNotInstalled =
        u"くもまどのキツネはインストールされていません。";
    static constexpr const char16_t* kNoPatchData = u"パッチデータが見つかりません。";
    static constexpr const char16_t* kPatchFailed = u"パッチ適用中にエラーが発生しました。";
    static constexpr const char16_t* kPatchApplied = u"パッチを適用しました。";

    explicit CPatchDlg(CWnd* parent = nullptr);
    // Closes the archive, then the resource reader, then the executable.
    ~CPatchDlg() override;

    // The installation folder ending in "\", or empty when the game is not
    // installed.
    EWideString ReadInstallFolder();
    // Opens this executable's archive resource: 0 opened, 1 failed.
    [[nodiscard]] NBXError OpenEmbeddedArchive();
    // Installs the archive's current level and everything below it into
    // folder (ending in "\"): 0 success, 1 failure.
    [[nodiscard]] NBXError ApplyPatch(const EWideString& folder);
    // Registers the version: 0 written, 1 failed.
    [[nodiscard]] NBXError SetDisplayVersion(const char16_t* version);

    HICON GetIcon() const { return m_hIcon; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // True when the command was the about box's; others are left to the
    // default handling.
    bool OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();

private:
    // A loaded log and whether files were added to it.
    struct InstallRecord;
    // The "uninst.log" of each folder level that has one, held open from
    // before the first file is copied until it is written back.
    struct LevelLogs;
    // Before anything is written, for the current level and everything
    // below it: checks every entry name (each must be one plain name inside
    // its folder) and opens the log of each level for writing. 1 when a
    // name is bad or a log cannot be opened, for a log that cannot be
    // written could not record the new files.
    [[nodiscard]] NBXError PrepareLevel(const EWideString& folder, LevelLogs& logs);
    // One folder level. enclosing: the log that records this level when it
    // has no "uninst.log" of its own (null: none).
    [[nodiscard]] NBXError ApplyLevel(const EWideString& folder, InstallRecord* enclosing,
                                      LevelLogs& logs);
    // Copies one file entry into a temporary file beside its target and
    // renames it over the target once complete and checked.
    [[nodiscard]] NBXError InstallFile(const EWideString& folder, const char* entryName,
                                       const std::u16string& name, u64 size);

    HICON m_hIcon;
    ERawFile m_exeFile;
    EXEImageFileObject m_resource;
    TAVIKArchive m_archive;
};
