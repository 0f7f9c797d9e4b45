// The file-information document a download entry's server answers with:
// a top-level "file" element giving the file's "path" (relative to the
// folder of the document's address), "crc" (hexadecimal) and "size".
#pragma once

#include "base/types.h"
#include "runtime/string/string.h"
#include "runtime/xml/xml_document.h"

namespace SSystem {

struct FileInformation {
    SString source;  // the document address's folder joined with "path"
    u32 crc = 0;     // 0 when invalid
    u64 size = 0;    // 0 when invalid
};

// True for a path that stays below the folder it is joined to: not empty,
// no scheme or drive (":"), not rooted, no ".." level, no control
// character. The server's answer must not name another address or a local
// file.
bool IsRelativePathBelow(const SString& path);

// Reads the first top-level "file" element. False (out unchanged) when
// there is none or its path is not a relative path below the folder.
[[nodiscard]] bool ReadFileInformation(const SXMLDocument& document, const SString& downloadUrl,
                                       FileInformation& out);

}  // namespace SSystem
