// SFileDomainInterface: a window (start, length) of another file.
#include <algorithm>
#include <limits>

#include "runtime/file/chunk_file.h"

// Presents a byte range of another file as a file of its own, with positions counted from the
// start of the range. The window stores no position: it uses the inner file's, so moving that file
// moves the window too. Without kGrowing, transfers stop at the end of the range; with it, writes
// and seeks beyond the end extend the length.
NBX_IMPLEMENT_CLASS(SSystem::SFileDomainInterface, SSystem::SFileInterface);

namespace SSystem {

// Takes ownership of the inner file but does not move it, so the caller positions it at the window
// start beforehand, as Duplicate does.
SFileDomainInterface::SFileDomainInterface(SFileInterface* inner, u32 flags, u64 start, u64 length)
    : inner(inner), ownsInner(true), flags(flags), start(start), length(length) {}

SFileDomainInterface::~SFileDomainInterface() {
    if (ownsInner)
        delete inner;
}

u64 SFileDomainInterface::RemainingInWindow() {
    // Callers check that there is an inner file first. With start 100 and length 50, position 120
    // leaves 30 bytes, and position 150 leaves none.
    const u64 position = inner->GetPosition();
    // A window reaching past the 64-bit range ends there.
    const u64 end = length > std::numeric_limits<u64>::max() - start
                        ? std::numeric_limits<u64>::max()
                        : start + length;
    return position < end ? end - position : 0;
}

u32 SFileDomainInterface::Read(void* buffer, u32 bytes) {
    if (!inner)
        return 0;
    const u64 remaining = RemainingInWindow();
    if (remaining == 0)
        return 0;
    // The minimum is taken in 64 bits before the cast, so a remainder too large for 32 bits is not
    // cut short.
    return inner->Read(buffer, static_cast<u32>(std::min<u64>(bytes, remaining)));
}

u32 SFileDomainInterface::Write(const void* buffer, u32 bytes) {
    if (!inner)
        return 0;
    if (flags & kGrowing) {
        const u32 written = inner->Write(buffer, bytes);
        const u64 position = inner->GetPosition();
        // The first test keeps the unsigned subtraction from wrapping. With start 100 and length
        // 50, a write ending at 170 makes the length 70.
        if (position >= start && position - start > length)
            length = position - start;
        return written;
    }
    const u64 remaining = RemainingInWindow();
    if (remaining == 0)
        return 0;
    return inner->Write(buffer, static_cast<u32>(std::min<u64>(bytes, remaining)));
}

bool SFileDomainInterface::IsSeekable() {
    return inner && inner->IsSeekable();
}

u64 SFileDomainInterface::Seek(i64 offset, u32 origin) {
    if (!inner)
        return 0;
    u64 base;
    switch (origin) {
        case kSeekCurrent:
            base = inner->GetPosition();
            break;
        case kSeekEnd:
            base = start + length;
            break;
        default:
            base = start;
            break;
    }
    // Unsigned arithmetic on purpose: a target that wraps below zero lies
    // beyond the end rather than before the start.
    u64 target = base + static_cast<u64>(offset);
    // With start 100 and length 50, seeking -10 from the end gives 140 and returns 40. From the
    // beginning, -30 gives 70 and is raised to 100, while -200 wraps to a huge value and ends at
    // 150.
    const u64 end = start + length;
    if (target < start) {
        target = start;
    } else if (flags & kGrowing) {
        // The inner file takes signed offsets; a wrapped target stays put at
        // the end rather than becoming a negative seek.
        if (target > static_cast<u64>(std::numeric_limits<i64>::max()))
            target = end;
    } else if (target > end) {
        target = end;
    }
    const u64 reached = inner->Seek(static_cast<i64>(target), kSeekBegin);
    // In a growing window a seek alone extends the length, even if nothing is written there.
    if ((flags & kGrowing) && reached >= start && reached - start > length)
        length = reached - start;
    return reached - start;
}

u64 SFileDomainInterface::GetPosition() {
    return inner ? inner->GetPosition() - start : 0;
}

NBXError SFileDomainInterface::SetEndOfFile() {
    // The call below moves the end of the inner file itself, so a fixed window refuses it.
    if (!inner || !(flags & kGrowing))
        return 1;
    if (inner->SetEndOfFile() != NBX_SUCCESS)
        return 1;
    const u64 position = inner->GetPosition();
    // At the window start itself the length is kept.
    if (position > start)
        length = position - start;
    return 0;
}

SFileInterface* SFileDomainInterface::Duplicate() {
    if (!inner)
        return new SFileDomainInterface();
    SFileInterface* copy = inner->Duplicate();
    if (!copy)
        return nullptr;
    // The copy begins at the window start, not at this window's position. If the inner duplicate
    // shares its position with the original, as SFile's fallback does, this seek moves the
    // original too.
    NBX_IGNORE_STATUS(copy->Seek(static_cast<i64>(start), kSeekBegin),
                      "the position is no status; reads through the window check their bounds");
    // The new window owns the copy and takes the current length; later growth of one is not
    // recorded in the other.
    auto* result = new SFileDomainInterface(copy, flags, start, length);
    if (!result)
        delete copy;
    return result;
}

}  // namespace SSystem
