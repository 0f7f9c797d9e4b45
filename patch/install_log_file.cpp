// Writing a changed installation log back without ever leaving a damaged one.
#include "patch/install_log_file.h"

#include <algorithm>

#include "base/file/memory_file.h"
#include "patch/patch_files.h"

NBXError ReplaceInstallLog(EInstallLog& log, ERawFile& logFile, const EWideString& folder,
                           const EWideString& path) {
    EMemoryFile text;
    if (text.Create(0) != NBX_SUCCESS || log.Save(text) != NBX_SUCCESS)
        return NBX_FAILURE;
    const u32 length = text.GetLength();

    EWideString temporary;
    ERawFile out;
    if (patch_files::CreateTemporaryFile(folder, NBX_FILE_WRITE, out, temporary) != NBX_SUCCESS)
        return NBX_FAILURE;
    NBXError result = NBX_SUCCESS;
    u8 chunk[0x4000];
    if (text.Seek(0, NBX_SEEK_BEGIN) != 0)
        return NBX_FAILURE;
    for (u32 done = 0; result == NBX_SUCCESS && done < length;) {
        const u32 n = text.Read(chunk, std::min<u32>(sizeof chunk, length - done));
        if (n == 0 || out.Write(chunk, n) != n)
            result = NBX_FAILURE;
        done += n;
    }
    out.Close();
    if (result == NBX_SUCCESS) {
        // The old log's handle keeps others out until now; it must be closed
        // for the rename to replace the file.
        logFile.Close();
        result = patch_files::ReplaceWith(temporary, path);
    }
    if (result != NBX_SUCCESS)
        patch_files::Remove(temporary);
    return result;
}
