// PLArrayBuffer: owned or lent bytes, their text form and copies.
#include "script/builtins/memory/array_buffer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <new>

#include "script/core/context.h"

PL_IMPLEMENT_CLASS(PLArrayBuffer, PLObject);

namespace Pellion {

SSystem::SString WidenAscii(const char* text) {
    char16_t wide[128];
    size_t n = 0;
    // The cast through unsigned char stops sign extension, and the bound keeps one cell for the
    // terminator.
    for (; text[n] && n + 1 < std::size(wide); ++n)
        wide[n] = static_cast<char16_t>(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    return SSystem::SString(wide);
}

bool PLArrayBuffer::SetOwnedLength(u32 length) {
    if (length > kMaxArrayBufferBytes)
        return false;
    try {
        // Shrinking keeps the storage: after lengths 10 and then 4, a length of 8 shows the old
        // bytes 4 to 7 again, not zeros.
        if (owned_.size() < length || IsExternal()) {
            if (IsExternal())
                owned_.clear();
            owned_.resize(std::max<size_t>(owned_.size(), length), 0);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Growing may move the storage, so the view is taken afresh.
    view_ = owned_.empty() ? nullptr : owned_.data();
    viewLength_ = view_ ? length : 0;
    return true;
}

void PLArrayBuffer::AttachExternal(u8* data, u32 length) {
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<u8>().swap(owned_);
    view_ = data;
    viewLength_ = data ? length : 0;
}

u8* PLArrayBuffer::WindowUpTo(u64 offset, u64 wanted, u32& available) const {
    available = 0;
    if (!view_ || offset >= viewLength_)
        return nullptr;
    // With 10 bytes in view, offset 8 and 4 wanted, 2 are available.
    available = static_cast<u32>(std::min<u64>(wanted, viewLength_ - offset));
    return available ? view_ + offset : nullptr;
}

bool PLArrayBuffer::ToString(SSystem::SString& out) {
    // The view address at full pointer width.
    char text[64];
    std::snprintf(text, sizeof text, "buffer:{#%0*" PRIXPTR ",%" PRIu32 "bytes}",
                  static_cast<int>(sizeof(void*) * 2), reinterpret_cast<std::uintptr_t>(view_),
                  viewLength_);
    out = WidenAscii(text);
    return true;
}

void PLArrayBuffer::Reset(PLContext* ctx) {
    std::vector<u8>().swap(owned_);
    view_ = nullptr;
    viewLength_ = 0;
    PLObject::Reset(ctx);
}

PLObject* PLArrayBuffer::Instantiate(PLContext*) {
    auto* copy = new (std::nothrow) PLArrayBuffer(GetOwnClass());
    if (!copy)
        return nullptr;
    try {
        copy->owned_ = owned_;
    } catch (const std::bad_alloc&) {
        copy->Release();
        return nullptr;
    }
    // A copy of lent memory views the same bytes as the original. A copy of owned bytes must point
    // into its own storage, or it would dangle once the original is freed.
    if (IsExternal()) {
        copy->view_ = view_;
        copy->viewLength_ = viewLength_;
    } else if (view_) {
        copy->view_ = copy->owned_.data();
        copy->viewLength_ = viewLength_;
    }
    return copy;
}

}  // namespace Pellion
