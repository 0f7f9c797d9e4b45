// Without window messages there is no writer process: the client never
// starts and every operation reports the failure of a client without one.
#include "environment/core/privilege_write_client.h"

namespace ZerovaGL {

void ZGLPrivilegeWriteClient::SetUp() {}

NBXError ZGLPrivilegeWriteClient::Start(const char16_t*) {
    return NBX_FAILURE;
}

void ZGLPrivilegeWriteClient::Stop() {
    window = nullptr;
    process = nullptr;
}

SSystem::SFileInterface* ZGLPrivilegeWriteClient::OpenFile(const char16_t*, u32) {
    return nullptr;
}

NBXError ZGLPrivilegeWriteClient::DeleteFile(const char16_t*) {
    return NBX_FAILURE;
}

u32 ZGLPrivilegeWriteClient::Write(const void*, u32) {
    return 0;
}

NBXError ZGLPrivilegeWriteClient::SeekFile(i64&, u32) {
    return NBX_FAILURE;
}

NBXError ZGLPrivilegeWriteClient::QueryLength(u64&) {
    return NBX_FAILURE;
}

NBXError ZGLPrivilegeWriteClient::CutFile() {
    return NBX_FAILURE;
}

}  // namespace ZerovaGL
