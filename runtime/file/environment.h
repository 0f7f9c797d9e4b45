// SEnvironmentInterface: the running environment as the runtime layer sees
// it, the first base of the environment class (SSystem::SEnvironment, in
// environment/). The process-wide open dispatch (SFileOpener::GlobalOpenFile
// and companions) asks the current environment to open, find and remove
// files; the windows of the graphics layer read settings through it; the
// script machine takes its sizes, base paths and file states from it.
// The environment's host is the only code that sets the
// current-environment pointer.
#pragma once

#include "base/types.h"
#include "runtime/file/environment_entries.h"
#include "runtime/file/stream.h"
#include "runtime/string/string.h"

namespace SSystem {

class SEnvironmentInterface : public NBXObject {
public:
    // Elements of the environment's owning lists.
    using NamedObjectEntry = SEnvironmentNamedObjectEntry;
    using ArchiveEntry = SEnvironmentArchiveEntry;

    SEnvironmentInterface() = default;
    SEnvironmentInterface(const SEnvironmentInterface&) = delete;
    SEnvironmentInterface& operator=(const SEnvironmentInterface&) = delete;
    ~SEnvironmentInterface() override = default;

    // A new file owned by the caller, or null: the path opened through the
    // mounted archives, the default file system and the local one.
    [[nodiscard]] virtual SFileInterface* OpenFile(const char16_t* path, u32 flags) = 0;
    // The file system of the save directory (owned by the environment), or
    // null.
    virtual SFileOpener* GetSaveDirectoryOpener() = 0;
    // The mounted file systems (archives and folders), in search order.
    virtual u32 GetArchiveCount() = 0;
    // The mounted file system at the index (owned by the environment); null
    // for an index out of range or an empty entry.
    virtual SFileOpener* GetArchive(u32 index) = 0;
    // The value under a key of backslash-separated parts (the windows read their
    // icon this way). False (out unchanged) when absent; an environment
    // without settings has none.
    [[nodiscard]] virtual bool GetSetting(SString& out, const char16_t* key);

    // What a script machine on this environment takes from its settings:
    // the limit between shared heap blocks and blocks of their own, a
    // shared block's size and a new context's stack size.
    struct MachineSizes {
        u32 maxHeapBlock = 0;
        u32 heapSize = 0;
        u32 initStackSize = 0;
    };
    // False (out unchanged) for an environment without settings.
    [[nodiscard]] virtual bool GetMachineSizes(MachineSizes& out);
    // The path relative to the environment's base folder; an environment
    // without one leaves the path as it is.
    virtual void MakeBasePath(SString& out, const char16_t* relative);
    // The state of a file among the environment's own files: 0 found, else
    // not (an environment without files of its own finds none).
    [[nodiscard]] virtual NBXError GetFileInfo(const char16_t* path, SFileState& out);
};

// The current environment, null while none runs. Read by the open dispatch;
// set only by the environment's owner when it starts (and no environment is
// current) and cleared when that environment goes.
SEnvironmentInterface* GetCurrentEnvironment();
void SetCurrentEnvironment(SEnvironmentInterface* environment);

}  // namespace SSystem
