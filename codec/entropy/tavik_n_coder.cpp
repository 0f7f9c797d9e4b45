#include "codec/entropy/tavik_n_coder.h"

namespace TAVIK {

namespace {

// Whole bits the entry at index would take: the least k with
// occurrence * 2^k >= total.
u32 CostInBits(const ZGLFrequencyModel& model, i32 index) {
    const u32 occurrence = model.entries[index].occurrence;
    u32 k = 0;
    while ((occurrence << k) < model.total)
        ++k;
    return k;
}

}  // namespace

bool TAVIKNDecoder::Prepare() {
    if (!model_.Allocate())
        return false;
    model_.Reset();
    copyLength_ = 0;
    copyPosition_ = 0;
    ended_ = false;
    damaged_ = false;
    return true;
}

bool TAVIKNEncoder::Prepare() {
    if (!model_.Allocate())
        return false;
    model_.Reset();
    coder_.Reset();
    searchOptions_ = 1;
    return true;
}

u32 TAVIKNEncoder::FindPhrase(const u8* data, u32 remaining, u32* index) const {
    const u8* history = model_.History();
    const u32 position = model_.HistoryPosition();
    const u8 previous = history[(position - 1) & kTAVIKNHistoryMask];
    const u32 limit = remaining > kTAVIKNLongestPhrase ? kTAVIKNLongestPhrase : remaining;
    u32 best = 0;
    *index = 0;
    for (u32 x = 1; x <= kTAVIKNPhraseIndexes; ++x) {
        const u32 p = model_.RecentPosition(previous, x);
        if (history[p] != previous)
            break;
        // Only bytes written before this phrase may be its source, so the
        // decoder never copies what it has not produced yet.
        const u32 available = (position - p - 1) & kTAVIKNHistoryMask;
        const u32 most = available < limit ? available : limit;
        if (most <= best)
            continue;  // cannot be longer; equal lengths keep the smaller index
        // Only a source that also matches the byte after the best length so
        // far can beat it: look there first.
        if (best > 0 && data[best] != history[(p + 1 + best) & kTAVIKNHistoryMask])
            continue;
        u32 length = 0;
        while (length < most && data[length] == history[(p + 1 + length) & kTAVIKNHistoryMask])
            ++length;
        if (length > best) {
            best = length;
            *index = x;
            if (best == limit)
                break;
        }
    }
    return best;
}

bool TAVIKNEncoder::LiteralsAreCheaper(ZGLFrequencyModel* context, const u8* data, u32 x,
                                       u32 length) {
    ZGLFrequencyModel& root = model_.Root();
    ZGLFrequencyModel& indexModel = model_.PhraseIndexModel();
    ZGLFrequencyModel& lengthModel = model_.PhraseLengthModel();
    u32 phrase = CostInBits(*context, context->FindSymbol(ZGLFrequencyModel::kEscape));
    if (context != &root)
        phrase += CostInBits(root, root.FindSymbol(ZGLFrequencyModel::kEscape));
    phrase += CostInBits(indexModel, indexModel.FindSymbol(static_cast<i32>(x)));
    phrase += CostInBits(lengthModel, lengthModel.FindSymbol(static_cast<i32>(length)));

    // The literals, each in the context the bytes before it select.
    u8 ring[4];
    for (u32 i = 0; i < 4; ++i)
        ring[i] = model_.Ring()[i];
    u32 ringIndex = model_.RingIndex();
    u32 literals = 0;
    for (u32 j = 0; j < length; ++j) {
        u32 depth;
        const ZGLFrequencyModel* m = model_.SelectContext(ring, ringIndex, &depth);
        const u8 b = data[j];
        const i32 i = m->FindSymbol(b);
        if (i >= 0)
            literals += CostInBits(*m, i);
        else
            literals += CostInBits(*m, m->FindSymbol(ZGLFrequencyModel::kEscape)) +
                        CostInBits(root, root.FindSymbol(b));
        if (literals >= phrase)
            return false;  // ties go to the phrase
        ring[ringIndex] = b;
        ringIndex = (ringIndex + 1) & 3;
    }
    return true;
}

}  // namespace TAVIK
