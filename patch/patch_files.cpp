// Temporary files and replacement by rename, through the wide Win32 calls.
#include "patch/patch_files.h"

#include "base/platform/wide_cast.h"
#include "codec/archive/archive_entry_name.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace patch_files {

namespace {

using nbx::platform::AsWide;

// Attributes of an existing entry, or INVALID_FILE_ATTRIBUTES.
DWORD AttributesOf(const EWideString& path) {
    return path.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(AsWide(path.GetText()));
}

void AppendHex(EWideString& text, u32 value) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4)
        text.Append(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

bool FileExists(const EWideString& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const EWideString& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

NBXError CreateTemporaryFile(const EWideString& folder, u32 flags, ERawFile& file,
                             EWideString& path) {
    // Process id and a counter keep two runs, and two files of one run,
    // apart; a name that happens to be taken costs one more try.
    static std::atomic<u32> counter{0};
    const u32 process = GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder;
        path.Append(u"~patch");
        AppendHex(path, process);
        AppendHex(path, counter.fetch_add(1) + 1);
        path.Append(u".tmp");
        bool taken = false;
        if (file.CreateNew(path.GetText(), flags, &taken) == NBX_SUCCESS)
            return NBX_SUCCESS;
        if (!taken)
            break;  // the folder refuses new files: more names will not help
    }
    path = EWideString();
    return NBX_FAILURE;
}

NBXError ReplaceWith(const EWideString& source, const EWideString& target) {
    return MoveFileExW(AsWide(source.GetText()), AsWide(target.GetText()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? NBX_SUCCESS
               : NBX_FAILURE;
}

void Remove(const EWideString& path) {
    if (!path.IsEmpty())
        DeleteFileW(AsWide(path.GetText()));
}

bool IsPlainFileName(const char16_t* name, u32 length) {
    return name && TAVIK::IsPortableArchiveEntryName(std::u16string_view(name, length));
}

}  // namespace patch_files
