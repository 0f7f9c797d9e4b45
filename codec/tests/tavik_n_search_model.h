// The TAVIK-N encoder's phrase search in its plainest form, every candidate
// x = 1 to 255 in turn, and an encoder loop that codes with it while
// checking at every step that the encoder's own search finds the same
// phrase: the tests and the fuzz target hold the faster search to it.
#pragma once

#include <optional>

#include "codec/entropy/tavik_n_coder.h"

namespace nbx_test {

// The longest earlier copy of the next bytes among the previous byte's
// recent positions: its length (0 when none) and its index, the smallest
// among equal lengths.
inline u32 PlainFindPhrase(const TAVIK::TAVIKNModel& model, const u8* data, u32 remaining,
                           u32* index) {
    using TAVIK::kTAVIKNHistoryMask;
    const u8* history = model.History();
    const u32 position = model.HistoryPosition();
    const u8 previous = history[(position - 1) & kTAVIKNHistoryMask];
    const u32 limit =
        remaining > TAVIK::kTAVIKNLongestPhrase ? TAVIK::kTAVIKNLongestPhrase : remaining;
    u32 best = 0;
    *index = 0;
    for (u32 x = 1; x <= TAVIK::kTAVIKNPhraseIndexes; ++x) {
        const u32 p = model.RecentPosition(previous, x);
        if (history[p] != previous)
            break;
        const u32 available = (position - p - 1) & kTAVIKNHistoryMask;
        const u32 most = available < limit ? available : limit;
        u32 length = 0;
        while (length < most && data[length] == history[(p + 1 + length) & kTAVIKNHistoryMask])
            ++length;
        if (length > best) {
            best = length;
            *index = x;
        }
    }
    return best;
}

// A step where the encoder's search and the plain one disagreed.
struct PhraseSearchMismatch {
    u32 offset;  // of the step's first byte in the call's data
    u32 length;
    u32 index;
    u32 plainLength;
    u32 plainIndex;
};

// Codes n bytes as TAVIKNEncoder::EncodeBytes does, choosing phrases by the
// plain search; stops at the first step where the encoder's own search
// differs from it.
template <class Sink>
std::optional<PhraseSearchMismatch> EncodeWithPlainSearch(TAVIK::TAVIKNEncoder& encoder, Sink& sink,
                                                          const u8* data, u32 n) {
    using TAVIK::ZGLFrequencyModel;
    TAVIK::TAVIKNModel& model = encoder.Model();
    ZGLFrequencyModel& root = model.Root();
    u32 taken = 0;
    while (taken < n) {
        u32 depth;
        ZGLFrequencyModel* context = model.SelectContext(&depth);
        const u8* next = data + taken;
        u32 x = 0;
        const u32 length = PlainFindPhrase(model, next, n - taken, &x);
        u32 ownIndex = 0;
        const u32 ownLength = encoder.FindPhrase(next, n - taken, &ownIndex);
        if (ownLength != length || ownIndex != x)
            return PhraseSearchMismatch{taken, ownLength, ownIndex, length, x};
        if (length >= 2 && !encoder.LiteralsAreCheaper(context, next, x, length)) {
            encoder.EncodeSymbol(sink, *context, ZGLFrequencyModel::kEscape);
            if (context != &root)
                encoder.EncodeSymbol(sink, root, ZGLFrequencyModel::kEscape);
            encoder.EncodeSymbol(sink, model.PhraseIndexModel(), static_cast<i32>(x));
            encoder.EncodeSymbol(sink, model.PhraseLengthModel(), static_cast<i32>(length));
            for (u32 j = 0; j < length; ++j)
                model.Append(next[j]);
            taken += length;
            continue;
        }
        const u8 b = *next;
        model.Append(b);
        if (context->FindSymbol(b) >= 0) {
            encoder.EncodeSymbol(sink, *context, b);
        } else {
            encoder.EncodeSymbol(sink, *context, ZGLFrequencyModel::kEscape);
            encoder.EncodeSymbol(sink, root, b);
            NBX_IGNORE_STATUS(context->LearnSymbol(b),
                              "the escape codes only a symbol the model lacks");
        }
        model.Grow(context, depth, b);
        ++taken;
    }
    return std::nullopt;
}

}  // namespace nbx_test
