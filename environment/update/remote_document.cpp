/*
 * Opens a document by its address and hands back a file to read, or null on failure. An http or
 * https address is fetched whole into memory, up to maxBytes, and served from a file that owns the
 * bytes; other addresses go to the general file opener, where maxBytes plays no part.
 */
#include "environment/update/remote_document.h"

#include <memory>
#include <string_view>
#include <vector>

#include "runtime/file/file_opener.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/net/internet_file.h"

namespace ZerovaGL {

namespace {

// A memory file that owns its bytes.
class OwnedMemoryFile : public SSystem::SMemoryReferenceFile {
public:
    // Open needs the member's buffer, so it runs in the body, after the base and bytes are built;
    // bytes may not change afterwards.
    explicit OwnedMemoryFile(std::vector<unsigned char>&& data) : bytes(std::move(data)) {
        Open(bytes.data(), static_cast<u32>(bytes.size()));
    }

private:
    std::vector<unsigned char> bytes;
};

// Only text is folded, and only A to Z, so the prefix has to be given in lower case: HTTP in the
// text matches http.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

SSystem::SFileInterface* FetchHttp(const char16_t* url, u32 maxBytes) {
    auto file = std::make_unique<SSystem::SHttpFile>();
    u32 status = 0;
    if (!file || file->SetRequest(url, u"GET") != NBX_SUCCESS ||
        file->Connect(SSystem::internet::kConnectReload) != NBX_SUCCESS ||
        file->SendRequest() != NBX_SUCCESS || file->QueryStatusCode(status) != NBX_SUCCESS ||
        status != 200)
        return nullptr;
    std::vector<unsigned char> body;
    unsigned char piece[8192];
    for (;;) {
        const u32 count = file->Read(piece, sizeof piece);
        if (count == 0)
            break;
        // Checked before the piece is added, so a body of exactly maxBytes passes and one byte
        // more gives null.
        if (body.size() + count > maxBytes)
            return nullptr;
        body.insert(body.end(), piece, piece + count);
    }
    return new OwnedMemoryFile(std::move(body));
}

}  // namespace

SSystem::SFileInterface* OpenRemoteDocument(const char16_t* url, u32 maxBytes) {
    if (!url || !*url)
        return nullptr;
    const std::u16string_view address(url);
    if (StartsWith(address, u"http://") || StartsWith(address, u"https://"))
        return FetchHttp(url, maxBytes);
    return SSystem::SFileOpener::GlobalOpenFile(url, 0x12);
}

}  // namespace ZerovaGL
