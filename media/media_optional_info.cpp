/*
 * Copies a decoder's borrowed record into strings and values that the object owns.
 */
#include "media/media_optional_info.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLMediaOptionalInfo, NBXObject);

namespace ZerovaGL {

namespace {

void TakeText(SSystem::SString& field, u64 flags, u64 flag, const char16_t* text) {
    field = (flags & flag) != 0 && text != nullptr ? text : u"";
}

}  // namespace

void ZGLMediaOptionalInfo::Assign(const ZGLMediaOptionalRecord& record) {
    // Stored first because the lines below test it. Every field is overwritten, so nothing
    // survives from an earlier record: flags 5 keep only loop start and title.
    m_nFlags = record.flags;
    m_nLoopStart = (m_nFlags & flagLoopStart) != 0 ? record.loopStart : 0;
    m_nLoopEnd = (m_nFlags & flagLoopEnd) != 0 ? record.loopEnd : 0;
    TakeText(m_strTitle, m_nFlags, flagTitle, record.title);
    TakeText(m_strPlayer, m_nFlags, flagVocalPlayer, record.vocalPlayer);
    TakeText(m_strComposer, m_nFlags, flagComposer, record.composer);
    TakeText(m_strArranger, m_nFlags, flagArranger, record.arranger);
}

}  // namespace ZerovaGL
