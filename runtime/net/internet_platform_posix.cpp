// Outside Windows there is no WinINet: no session can be opened, so every
// request fails at Connect.
#include "runtime/net/internet_platform.h"

namespace SSystem::internet_platform {

Handle OpenSession() {
    return nullptr;
}

Handle Connect(Handle, const char*, u16, const char*, const char*, u32, void*) {
    return nullptr;
}

Handle OpenRequest(Handle, const char*, const char*, u32, void*) {
    return nullptr;
}

bool SendRequest(Handle, const char*, u32, const void*, u32) {
    return false;
}

bool QueryText(Handle, u32, SArray<unsigned char>&) {
    return false;
}

bool QueryNumber(Handle, u32, u32&) {
    return false;
}

bool QueryTime(Handle, u32, SDateTime&) {
    return false;
}

u32 Read(Handle, void*, u32) {
    return 0;
}

u32 Write(Handle, const void*, u32) {
    return 0;
}

void Close(Handle) {}

}  // namespace SSystem::internet_platform
