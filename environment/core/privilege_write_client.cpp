// The privileged write client's file object and what does not depend on
// the platform.
#include "environment/core/privilege_write_client.h"

// File operations are forwarded to the client that opened the file, and failed length and seek
// requests come back as 0.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLPrivilegeWriteClient, NBXObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLPrivilegeWriteClient::File, SSystem::SFileInterface);

namespace ZerovaGL {

ZGLPrivilegeWriteClient::~ZGLPrivilegeWriteClient() {
    // Stop clears window, so a client already stopped is left alone.
    if (window)
        Stop();
}

u64 ZGLPrivilegeWriteClient::File::GetLength() {
    u64 length = 0;
    return client->QueryLength(length) == NBX_SUCCESS ? length : 0;
}

u64 ZGLPrivilegeWriteClient::File::Seek(i64 offset, u32 origin) {
    // Carries the offset in and the new position out, which is how GetPosition works.
    i64 position = offset;
    return client->SeekFile(position, origin) == NBX_SUCCESS ? static_cast<u64>(position) : 0;
}

NBXError ZGLPrivilegeWriteClient::File::SetEndOfFile() {
    return client->CutFile();
}

u32 ZGLPrivilegeWriteClient::File::Write(const void* buffer, u32 bytes) {
    return client->Write(buffer, bytes);
}

}  // namespace ZerovaGL
