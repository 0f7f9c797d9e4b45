// Optional information that sound and media files may carry: a default loop
// range and texts naming the title, the vocal performer, the composer and
// the arranger.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

// What a decoder reports: each field is valid only while its flag is set,
// and the texts belong to the decoder (valid while it is open). The caller
// zeroes the flags first.
struct ZGLMediaOptionalRecord {
    u32 flags = 0;
    u64 loopStart = 0;
    u64 loopEnd = 0;
    const char16_t* title = nullptr;
    const char16_t* vocalPlayer = nullptr;
    const char16_t* composer = nullptr;
    const char16_t* arranger = nullptr;
};

// The owning form that script classes hand around.
class ZGLMediaOptionalInfo : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u64 flagLoopStart = 1;
    static constexpr u64 flagLoopEnd = 2;
    static constexpr u64 flagTitle = 4;
    static constexpr u64 flagVocalPlayer = 8;
    static constexpr u64 flagComposer = 16;
    static constexpr u64 flagArranger = 32;

    ZGLMediaOptionalInfo() = default;

    // Takes a decoder's record: the loop values and texts whose flags are
    // set (a flagged text the decoder left null reads as empty); flags
    // beyond the six known ones are kept as given.
    void Assign(const ZGLMediaOptionalRecord& record);

    u64 m_nFlags = 0;
    u64 m_nLoopStart = 0;
    u64 m_nLoopEnd = 0;
    SSystem::SString m_strTitle;
    SSystem::SString m_strPlayer;
    SSystem::SString m_strComposer;
    SSystem::SString m_strArranger;
};

}  // namespace ZerovaGL
