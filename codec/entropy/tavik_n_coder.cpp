#include "codec/entropy/tavik_n_coder.h"

#include <bit>
#include <cstring>

namespace TAVIK {

namespace {

// The phrase search reads bytes eight at a time, the first in the low bits.
static_assert(std::endian::native == std::endian::little);

constexpr u64 kEveryByte = 0x0101010101010101ull;

// The high bit of every zero byte of word, and no other bit.
u64 ZeroBytes(u64 word) {
    constexpr u64 kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// How many of the first `most` bytes of data equal the history's from
// position `from` on (modulo its size), eight at a time up to the
// history's end and then on from its start.
u32 MatchLength(const u8* data, const u8* history, u32 from, u32 most) {
    u32 length = 0;
    while (length < most) {
        const u8* source = history + ((from + length) & kTAVIKNHistoryMask);
        const u32 before = static_cast<u32>(history + kTAVIKNHistorySize - source);
        const u32 run = most - length < before ? most - length : before;
        const u8* wanted = data + length;
        u32 i = 0;
        for (; i + 8 <= run; i += 8) {
            u64 a;
            u64 b;
            std::memcpy(&a, wanted + i, sizeof(a));
            std::memcpy(&b, source + i, sizeof(b));
            if (a != b)
                return length + i + static_cast<u32>(std::countr_zero(a ^ b)) / 8;
        }
        for (; i < run; ++i) {
            if (wanted[i] != source[i])
                return length + i;
        }
        length += run;
    }
    return length;
}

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
    *index = 0;
    if (limit == 0)
        return 0;
    const TAVIKNPositionRing& ring = model_.PositionRing(previous);
    u32 best = 0;

    // The candidates x = 1 to 255 are looked at in order, as in a plain
    // search, but only those whose following byte is the first byte wanted:
    // the others match nothing. No candidate that counts is skipped:
    // - a position not written over since it was recorded still holds the
    //   previous byte, and its following byte was noted when that came (the
    //   one at x = 1 has none yet, but nothing to copy either); before the
    //   first byte, the rows and the history are zero alike;
    // - past the first position written over, each either holds another
    //   byte (where the plain search stops) or was written over with a newer
    //   occurrence of the previous byte: the same source at a smaller x,
    //   looked at already. Stopping at any of them gives the same result.
    // consider: false stops the search.
    auto consider = [&](u32 slot) {
        const u32 p = ring.positions[slot];
        if (history[p] != previous)
            return false;
        // Only bytes written before this phrase may be its source, so the
        // decoder never copies what it has not produced yet.
        const u32 available = (position - p - 1) & kTAVIKNHistoryMask;
        const u32 most = available < limit ? available : limit;
        if (most <= best)
            return true;  // cannot be longer; equal lengths keep the smaller index
        // Only a source that also matches the byte after the best length so
        // far can beat it: look there first.
        if (best > 0 && data[best] != history[(p + 1 + best) & kTAVIKNHistoryMask])
            return true;
        const u32 length = MatchLength(data, history, (p + 1) & kTAVIKNHistoryMask, most);
        if (length > best) {
            best = length;
            *index = (ring.writeIndex - slot) & 0xFF;
            if (best == limit)
                return false;
        }
        return true;
    };
    // The slots from hi down to lo whose following byte is data[0], eight at
    // a time. False: the search stopped.
    const u64 wanted = kEveryByte * data[0];
    auto scan = [&](u32 lo, u32 hi) {
        for (u32 k = hi / 8 + 1; k-- > lo / 8;) {
            u64 word;
            std::memcpy(&word, ring.following + 8 * k, sizeof(word));
            u64 hits = ZeroBytes(word ^ wanted);
            if (k == hi / 8 && hi % 8 != 7)
                hits &= (u64{1} << (8 * (hi % 8 + 1))) - 1;
            if (k == lo / 8)
                hits &= ~((u64{1} << (8 * (lo % 8))) - 1);
            while (hits != 0) {
                const u32 top = 63 - static_cast<u32>(std::countl_zero(hits));
                hits &= ~(u64{1} << top);
                if (!consider(8 * k + top / 8))
                    return false;
            }
        }
        return true;
    };
    // x = 1 is the slot before the write index, x = 255 the one after it.
    const u32 w = ring.writeIndex;
    if (w > 0 && !scan(0, w - 1))
        return best;
    if (w < 255)
        scan(w + 1, 255);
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
