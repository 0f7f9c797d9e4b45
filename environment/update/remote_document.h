// Opens a document named by a url for reading: "http://" and "https://"
// through the runtime's HTTP files (a successful response's body, at most
// `maxBytes`, held in memory), anything else through the global file open.
#pragma once

#include "base/types.h"

namespace SSystem {
class SFileInterface;
}

namespace ZerovaGL {

// A new file owned by the caller, or null when the url does not open, the
// server does not answer 200 or the body is longer than maxBytes.
SSystem::SFileInterface* OpenRemoteDocument(const char16_t* url, u32 maxBytes);

}  // namespace ZerovaGL
