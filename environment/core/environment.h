// SSystem::SEnvironment: the application environment a host configures from
// one settings document ("vantrel.xml") and then asks for every setting, for
// the files of its mounted archives and folders, for its save directory and
// for texts. It is the runtime's current environment (first base
// SEnvironmentInterface, which the open dispatch calls) and a progress and
// question interface (second base) that forwards to its own progress dialog.
//
// Files: environment_settings.cpp (the settings document and its elements),
// environment_keys.cpp (keys, texts, path variables), environment_files.cpp
// (open, exists, information, listing), environment_openers.cpp (the opener
// list, folders, archives, the save directory), environment_dynamic.cpp (the
// dynamic environment, folder creation), local_storage.cpp (entries, checks
// and preparation), local_storage_fetch.cpp (copies and downloads),
// download_record.cpp ("downloaded.xml"); the start-up checks in
// environment/update/.
#pragma once

#include <memory>
#include <vector>

#include "base/types.h"
#include "environment/dialogs/progressive_dialog.h"
#include "runtime/file/environment.h"
#include "runtime/file/file_opener.h"
#include "runtime/memory/array.h"
#include "runtime/parse/parser_error.h"
#include "runtime/string/string.h"
#include "runtime/xml/xml_document.h"

namespace TAVIK {
class ZGLArchiveFile;
}

namespace SSystem {

// The environment's second base: every progress and question operation
// forwarded to the environment's own progress dialog. Begin opens it without
// an owner window (the dialog then takes the first registered window) and
// does nothing while it is open. Kept apart so that the progress caption and
// the application's caption (SEnvironment::SetCaption) do not meet.
class SEnvironmentProgress : public SProgressiveUserInterface {
public:
    [[nodiscard]] NBXError Begin() override { return progressiveDialog.Create(0, 0, nullptr); }
    void End() override { progressiveDialog.End(); }
    [[nodiscard]] NBXError SetCaption(const char16_t* text) override {
        return progressiveDialog.SetCaption(text);
    }
    [[nodiscard]] NBXError SetMessage(const char16_t* text) override {
        return progressiveDialog.SetMessage(text);
    }
    [[nodiscard]] NBXError SetStatus(u32 position, u32 total) override {
        return progressiveDialog.SetStatus(position, total);
    }
    bool IsCanceled() override { return progressiveDialog.IsCanceled(); }
    int Ask(const char16_t* text, const char16_t* caption, u32 kind) override {
        return progressiveDialog.Ask(text, caption, kind);
    }

protected:
    SProgressiveDialog progressiveDialog;
};

class SEnvironment : public SEnvironmentInterface, public SEnvironmentProgress {
    NBX_DECLARE_CLASS()

public:
    // One local-storage entry: the runtime's SEnvironmentArchiveEntry
    // (SEnvironmentInterface::ArchiveEntry).
    using ArchiveEntry = SEnvironmentInterface::ArchiveEntry;

    // File-open flags used for the environment's own reads and writes.
    static constexpr u32 kOpenRead = 0x12;   // read, share read
    static constexpr u32 kOpenWrite = 0x85;  // create, write, create parent folders
    static constexpr u32 kWriteFlag = 0x04;

    // Reset values of the virtual-machine settings.
    static constexpr u32 kDefaultMaxHeapBlock = 8192;
    static constexpr u32 kDefaultHeapSize = 0xFF00;
    static constexpr u32 kDefaultInitStackSize = 4096;

    SEnvironment();
    ~SEnvironment() override;

    // ---- settings and keys ----
    // The value under a key of '\'-separated parts ("vantrel\update\url"),
    // path variables expanded. False (out unchanged) when absent.
    [[nodiscard]] bool GetSetting(SString& out, const char16_t* key) override;
    // The application's caption (the title of every question asked). Takes
    // a string so that it stays apart from the progress window's caption of
    // the second base.
    virtual void GetCaption(SString& out) { out = caption; }
    virtual void SetCaption(const SString& text) { caption = text; }
    // Both captions stay callable on the environment: a wide text sets the
    // progress window's, a string the application's.
    using SEnvironmentProgress::SetCaption;
    virtual bool IsJitCompilerEnabled() { return jitCompiler; }
    virtual void EnableJitCompiler(bool enable) { jitCompiler = enable; }
    virtual bool IsJitBoundaryEnabled() { return jitBoundary; }
    virtual void EnableJitBoundary(bool enable) { jitBoundary = enable; }
    virtual u64 GetRequiredProcessorFeatures() { return requiredFeatures; }
    virtual u32 GetMaxHeapBlock() { return maxHeapBlock; }
    virtual void SetMaxHeapBlock(u32 bytes) { maxHeapBlock = bytes; }
    virtual u32 GetHeapSize() { return heapSize; }
    virtual void SetHeapSize(u32 bytes) { heapSize = bytes; }
    virtual u32 GetInitStackSize() { return initStackSize; }
    virtual void SetInitStackSize(u32 bytes) { initStackSize = bytes; }
    // The three above, for the script machine.
    [[nodiscard]] bool GetMachineSizes(MachineSizes& out) override {
        out = {GetMaxHeapBlock(), GetHeapSize(), GetInitStackSize()};
        return true;
    }

    // ---- files (environment_files.cpp) ----
    SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    virtual bool IsFileExisting(const char16_t* path);
    // 0 found, 1 not.
    [[nodiscard]] NBXError GetFileInfo(const char16_t* path, SFileState& out) override;
    // Every mounted name matching the pattern, folder part kept. Always 0.
    [[nodiscard]] virtual NBXError ListFiles(SObjectArray<SString>& out, const char16_t* pattern);

    // ---- the opener list (environment_openers.cpp) ----
    virtual u32 GetFileOpenerCount() { return fileOpeners.GetLength(); }
    virtual int FindFileOpener(const char16_t* name);
    virtual SFileOpener* GetFileOpener(u32 index);
    // False when out of range or the entry's name is empty.
    [[nodiscard]] virtual bool GetFileOpenerName(SString& out, u32 index);
    // Appends an enabled entry owning the opener.
    virtual void AddFileOpener(SFileOpener* opener, const char16_t* name);
    // 0 removed (opener deleted), -1 not found.
    [[nodiscard]] virtual int RemoveFileOpener(const char16_t* name);
    virtual void EnableFileOpener(const char16_t* name, bool enable);
    virtual bool IsAcceptOtherDir() { return acceptOtherDir; }
    virtual void SetAcceptOtherDir(bool accept) { acceptOtherDir = accept; }
    SFileOpener* GetSaveDirectoryOpener() override { return saveDirectory; }
    // Deletes the current opener and takes ownership of the new one.
    virtual void SetSaveDirectoryOpener(SFileOpener* opener);

    // The runtime's names for the opener list.
    u32 GetArchiveCount() override { return GetFileOpenerCount(); }
    SFileOpener* GetArchive(u32 index) override { return GetFileOpener(index); }

    // ---- base folder and path variables ----
    virtual const SString& GetBaseFolder() { return baseFolder; }
    virtual void SetBaseFolder(const char16_t* folder) { baseFolder = folder; }
    void MakeBasePath(SString& out, const char16_t* relative) override;
    // CURRENT, SYSTEM, SYSDRV and APPDATA.
    virtual void SetStandardPathVariables();

    // ---- the settings document (environment_settings.cpp) ----
    // Reads the stream into the configuration and applies it whatever the
    // reader said; returns the reader's result (0 clean).
    [[nodiscard]] virtual int LoadConfiguration(SFileInterface* stream,
                                                SParserErrorInterface* tracer);
    virtual void ApplyConfiguration(SXMLDocument& document);
    virtual void OnSaveDirElement(SXMLDocument& element);
    virtual void OnFileElement(SXMLDocument& element);
    // A folder opener for the path (a fragment opener over it with
    // `fragment`); null when it cannot be made.
    virtual SFileOpener* CreateDirectoryOpener(const char16_t* path, bool fragment, int cacheSize);
    virtual void OnArchiveElement(SXMLDocument& element);
    // The archive at the path (through a fragment file with `fragment`),
    // reading enciphered entries with the key; null when it does not open.
    virtual TAVIK::ZGLArchiveFile* OpenArchiveFile(const char16_t* path, const char16_t* key,
                                                   bool fragment, int cacheSize);
    virtual void OnDisplayElement(SXMLDocument& element);
    virtual void OnVmElement(SXMLDocument& element);
    virtual void OnUpdateElement(SXMLDocument& element);
    virtual void OnRequirementElement(SXMLDocument& element);
    // Elements this class does not know; ignored here.
    virtual void OnUnknownElement(SXMLDocument& element);
    // Replaces each "$(NAME)" of a known path variable by its value (values
    // are not expanded again; unknown names stay).
    virtual void ExpandPathVariables(SString& text);
    virtual void SetPathVariable(const char16_t* name, const char16_t* value);
    // "script\text\<id>", else "vantrel\text\<id>", else the default.
    virtual SString& GetText(SString& out, const char16_t* id, const char16_t* defaultText);

    // ---- dynamic environment and folders (environment_dynamic.cpp) ----
    // 0 written, 1 not.
    [[nodiscard]] NBXError SaveDynamicEnvironment();
    // Creates every missing folder level: the last step's result (0 / 1).
    [[nodiscard]] NBXError CreateDirectories(const char16_t* path);
    // The cached folder opener for fragment files of a folder.
    SOffsetFileOpener* GetDirectoryOpener(const char16_t* folder);

    // ---- local storage (local_storage.cpp, local_storage_fetch.cpp) ----
    virtual bool HasLocalStorageEntries() { return !localStorage.empty(); }
    // Brings every entry's local copy in (asking first unless noConfirm) and
    // mounts the archives. 0 done, 1 failed or cancelled, 2 declined. A null
    // ui is the environment's own progress window.
    [[nodiscard]] virtual int PrepareLocalStorage(bool noConfirm, SProgressiveUserInterface* ui);
    // Null when an opener of that id is mounted or the list has the id;
    // else the new entry (mount set), owned by the list.
    virtual ArchiveEntry* AddDownloadEntry(const char16_t* id, const char16_t* displayName,
                                           const char16_t* target, const char16_t* downloadUrl,
                                           const char16_t* key, bool updatable);
    // The source is expanded with the path variables.
    virtual ArchiveEntry* AddFileEntry(const char16_t* id, const char16_t* displayName,
                                       const char16_t* target, const char16_t* source,
                                       const char16_t* key, u32 crc, u64 size);
    // The file-information document at a download entry's address (an HTTP
    // GET): false when the request fails. Hosts and tests may serve it
    // otherwise.
    [[nodiscard]] virtual bool FetchFileInformation(const SString& url, SXMLDocument& out);
    // A download source opened for reading (an HTTP GET answered with 200),
    // or null.
    virtual SFileInterface* OpenDownloadSource(const SString& url);
    // Registers a pending "load_dynamic" archive for the next preparation.
    virtual void LoadDynamicArchive(const char16_t* id);
    const std::vector<std::unique_ptr<ArchiveEntry>>& GetLocalStorageEntries() const {
        return localStorage;
    }

    // ---- the download record (download_record.cpp) ----
    // "downloaded.xml" through the save directory: 0, or 1 without save
    // directory or when the file does not open.
    [[nodiscard]] NBXError LoadDownloadRecord();
    [[nodiscard]] NBXError SaveDownloadRecord();
    // The record's "file" element whose "path" is exactly the target, or null.
    SXMLDocument* FindDownloadRecord(const SString& target);
    // That element, added (with "downloaded") when missing; null only when
    // memory runs out.
    SXMLDocument* GetOrAddDownloadRecord(const SString& target);
    SXMLDocument& GetDownloadRecord() { return downloadRecord; }

    // ---- start-up checks (environment/update/) ----
    // 0 go on, 2 the application is to end (the updater was started, or the
    // update was refused while it is required). A null ui asks through the
    // environment's own progress interface.
    [[nodiscard]] virtual int CheckApplicationUpdate(SProgressiveUserInterface* ui);
    // 0 start, 1 the user chose not to start.
    [[nodiscard]] virtual int CheckRequirements();

    // Everything but the caption, the base folder and the dialog back to the
    // constructed state.
    void ResetSettings();

    // The settings documents as read (for hosts and tests).
    SXMLDocument& GetConfiguration() { return configuration; }
    SXMLDocument& GetDynamicDocument() { return dynamicDocument; }
    const SString& GetDynamicPath() const { return dynamicPath; }
    // The update and requirement settings as read.
    struct UpdateSettings {
        bool configured = false;
        bool autoCheck = false;
        bool noConfirm = false;
        bool mustUpdate = false;
        i64 currentVersion = 0;
        SString url;
        SString commandLine;
    };
    const UpdateSettings& GetUpdateSettings() const { return update; }
    u32 GetMemoryRequirement() const { return memoryRequirement; }
    u32 GetProcessorRequirement() const { return processorRequirement; }

private:
    using NamedObjectEntry = SEnvironmentNamedObjectEntry;
    // Every entry of the list holds a file opener.
    static SFileOpener* OpenerOf(const NamedObjectEntry* entry) {
        return entry ? static_cast<SFileOpener*>(entry->object) : nullptr;
    }
    struct PathVariable {
        SString name;
        SString value;
    };

    // The dynamic environment named by the settings root, read and applied.
    void LoadDynamicEnvironment(SXMLDocument& root);
    // A local-storage "archive" element: registered for preparation, or
    // with loadDynamic kept pending (mounted now when its copy is current).
    void OnLocalStorageArchive(SXMLDocument& element, const SString& id, const SString& path,
                               const SString& key, bool loadDynamic);
    // The "file" children of a "file" element: copies into its folder.
    void OnFileEntries(SXMLDocument& element, const SString& id, const SString& path);
    // Totals of CountFilesToFetch.
    struct FetchTotals {
        u32 downloads = 0;
        u32 copies = 0;
        u64 downloadBytes = 0;
        u64 copyBytes = 0;
    };
    // Entries to fetch, or -1 when a check failed or was cancelled.
    int CountFilesToFetch(FetchTotals& totals, SProgressiveUserInterface* ui);
    // Completes a download entry's source, crc and size: 0, or 1 (the user
    // told) when the file information cannot be had.
    int CheckEntry(ArchiveEntry& entry, SProgressiveUserInterface* ui);
    // True when the local copy must be fetched.
    bool CheckLocalFile(ArchiveEntry& entry, bool trustRecord, SProgressiveUserInterface* ui);
    // Fetches every entry not up to date: 0, or 1 (partial targets of a
    // failure deleted, the user told).
    int DownloadToLocalStorage(SProgressiveUserInterface* ui);
    void MountLocalStorageArchives();
    // Appends the remembered entry to the dynamic environment (no key).
    void RememberArchive(const ArchiveEntry& entry);
    // The pending entry of that id, or null.
    ArchiveEntry* FindPendingEntry(const SString& id);
    // The entry made from a local-storage "archive" element (not listed).
    std::unique_ptr<ArchiveEntry> MakeArchiveEntry(SXMLDocument& element, const SString& id,
                                                   const SString& path, const SString& key);
    // The path reduced for the save directory (its file name unless other
    // directories are accepted).
    const char16_t* SavePath(const char16_t* path) const;

    SXMLDocument configuration;
    std::vector<PathVariable> pathVariables;  // sorted by name (exact)
    SObjectArray<NamedObjectEntry> fileOpeners;
    SFileOpener* saveDirectory = nullptr;
    bool hasSaveDirectory = false;
    SObjectArray<SOffsetFileOpener> directoryOpeners;
    SString caption;
    SString baseFolder;
    bool jitCompiler = false;
    bool jitBoundary = true;
    bool acceptOtherDir = false;
    u64 requiredFeatures = ~u64{0};
    u32 maxHeapBlock = kDefaultMaxHeapBlock;
    u32 heapSize = kDefaultHeapSize;
    u32 initStackSize = kDefaultInitStackSize;
    u32 memoryRequirement = 0;
    u32 processorRequirement = 0;
    UpdateSettings update;
    SString dynamicPath;
    SXMLDocument dynamicDocument;
    SXMLDocument* dynamicRoot = nullptr;
    std::vector<std::unique_ptr<ArchiveEntry>> localStorage;
    std::vector<std::unique_ptr<ArchiveEntry>>
        pending;  // "load_dynamic" archives not yet asked for
    SXMLDocument downloadRecord;
};

}  // namespace SSystem
