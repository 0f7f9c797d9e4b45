// PLArrayBuffer (class ArrayBuffer, type code 15): a byte buffer whose
// usable bytes (its view) are either its own storage or memory an engine
// object lends it. Pointers and cell references keep the buffer and a byte
// offset, never an address: the view may move or shrink under them, so
// every access asks the buffer for its bytes again (Window).
#pragma once

#include <vector>

#include "script/core/pl_object.h"

namespace Pellion {

// The largest buffer a script may make: a hostile script must not take
// the process's memory (engine memory lent to a buffer is not bounded).
inline constexpr u64 kMaxArrayBufferBytes = 256u << 20;

// An ASCII text (at most 127 characters) as UTF-16.
SSystem::SString WidenAscii(const char* text);

class PLArrayBuffer : public PLObject {
    PL_DECLARE_CLASS()

public:
    explicit PLArrayBuffer(PLClass* cls) : PLObject(cls, kTypeOther) {}

    // The owned bytes grow (zero-filled, never shrunk) to `length` and
    // become the view with that length. False, unchanged, when the bytes
    // cannot be had.
    [[nodiscard]] bool SetOwnedLength(u32 length);
    // Frees the owned bytes and views outside memory, which the caller
    // keeps alive and unchanged while scripts can reach this buffer.
    void AttachExternal(u8* data, u32 length);
    bool IsExternal() const { return view_ && view_ != owned_.data(); }

    u8* GetViewData() const { return view_; }
    u32 GetViewLength() const { return viewLength_; }
    // The `size` bytes at `offset` of the view, or null when they are not
    // all inside it (or size is 0).
    u8* Window(u64 offset, u64 size) const {
        if (!view_ || size == 0 || offset > viewLength_ || size > viewLength_ - offset)
            return nullptr;
        return view_ + offset;
    }
    // The bytes of the view from `offset`, at most `wanted` of them: the
    // count really there goes to `available` (0 gives null).
    u8* WindowUpTo(u64 offset, u64 wanted, u32& available) const;

    const char16_t* GetTypeName() override { return u"ArrayBuffer"; }
    bool ToString(SSystem::SString& out) override;
    void Reset(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* GetElementAt(PLContext*, u32) override { return nullptr; }
    bool GetElementName(u32, SSystem::SString&) override { return false; }
    u32 GetElementCount() override { return 0; }
    u32 GetIndexLimit() override { return 0; }
    PLObject* FindMember(PLContext*, PLName) override { return nullptr; }
    PLObject* CopyValue(PLContext*) override { return nullptr; }

private:
    std::vector<u8> owned_;
    u8* view_ = nullptr;
    u32 viewLength_ = 0;
};

}  // namespace Pellion
