// The model state of the TAVIK-N code, shared by its encoders and decoders:
// a tree of order-0 to order-4 frequency models selected by the last bytes,
// the 64 KiB history that phrases copy from, the rings of recent positions
// of every byte value, and the phrase models. Encoder and decoder evolve it
// identically from the same start.
#pragma once

#include "codec/entropy/frequency_model.h"

namespace TAVIK {

inline constexpr u32 kTAVIKNPoolSize = 2048;
inline constexpr u32 kTAVIKNHistorySize = 65536;
inline constexpr u32 kTAVIKNHistoryMask = kTAVIKNHistorySize - 1;
inline constexpr u32 kTAVIKNMaxDepth = 4;
inline constexpr u32 kTAVIKNLongestPhrase = 255;
inline constexpr u32 kTAVIKNPhraseIndexes = 255;

// The most recent history positions at which one byte value was written.
struct TAVIKNPositionRing {
    u32 writeIndex;  // next slot to fill
    u32 positions[256];
    // The byte written right after each slot's position, filled in when that
    // byte comes: the encoder's phrase search reads the first byte of every
    // candidate here, in one row, instead of at scattered history positions.
    u8 following[256];
};

class TAVIKNModel {
public:
    // Context shift and growth threshold of each depth.
    static constexpr u32 kShift[kTAVIKNMaxDepth] = {1, 3, 4, 5};
    static constexpr u32 kThreshold[kTAVIKNMaxDepth] = {1, 8, 16, 32};

    TAVIKNModel() = default;
    ~TAVIKNModel();
    TAVIKNModel(const TAVIKNModel&) = delete;
    TAVIKNModel& operator=(const TAVIKNModel&) = delete;

    // Takes the pool, history and position table from the library heap the
    // first time; false when the heap cannot supply them.
    [[nodiscard]] bool Allocate();
    void Free();
    // The start state (areas must be allocated): fresh root and phrase
    // models, empty pool, zero ring, zero-filled history and positions.
    void Reset();

    // The deepest model that the last bytes select, and its depth (0-4).
    ZGLFrequencyModel* SelectContext(u32* depth) { return SelectContext(last_, ringIndex_, depth); }
    // The same for another ring (the encoder's look-ahead).
    ZGLFrequencyModel* SelectContext(const u8* last, u32 ringIndex, u32* depth);

    // Records a produced byte (literal or copied) in the ring, its position
    // ring and the history.
    void Append(u8 b) {
        *following_ = b;
        last_[ringIndex_] = b;
        ringIndex_ = (ringIndex_ + 1) & 3;
        TAVIKNPositionRing& ring = positions_[b];
        ring.positions[ring.writeIndex] = historyPosition_;
        following_ = &ring.following[ring.writeIndex];
        ring.writeIndex = (ring.writeIndex + 1) & 0xFF;
        history_[historyPosition_] = b;
        historyPosition_ = (historyPosition_ + 1) & kTAVIKNHistoryMask;
    }

    // After a literal b coded in model m at depth d: counts it in m's bucket
    // and, past the depth's threshold, adds one deeper model on the path of
    // the new context (b already appended). Phrases never grow the tree.
    void Grow(ZGLFrequencyModel* m, u32 depth, u8 b);

    u8 LastByte() const { return last_[(ringIndex_ - 1) & 3]; }
    // The history position x occurrences back of the last byte's position
    // ring (x = 1 is its most recent occurrence).
    u32 RecentPosition(u8 value, u32 x) const {
        const TAVIKNPositionRing& ring = positions_[value];
        return ring.positions[(ring.writeIndex - x) & 0xFF];
    }
    const TAVIKNPositionRing& PositionRing(u8 value) const { return positions_[value]; }

    ZGLFrequencyModel& Root() { return root_; }
    ZGLFrequencyModel& PhraseLengthModel() { return phraseLength_; }
    ZGLFrequencyModel& PhraseIndexModel() { return phraseIndex_; }
    ZGLFrequencyModel& RunLengthModel() { return runLength_; }
    const u8* History() const { return history_; }
    u32 HistoryPosition() const { return historyPosition_; }
    const u8* Ring() const { return last_; }
    u32 RingIndex() const { return ringIndex_; }
    u32 PoolCount() const { return poolCount_; }
    bool IsAllocated() const { return pool_ != nullptr; }

private:
    ZGLFrequencyModel root_;
    ZGLFrequencyModel phraseLength_;
    ZGLFrequencyModel phraseIndex_;
    ZGLFrequencyModel runLength_;
    ZGLFrequencyModel* pool_ = nullptr;
    u32 poolCount_ = 0;
    u8 last_[4] = {};
    u32 ringIndex_ = 0;
    u8* history_ = nullptr;
    u32 historyPosition_ = 0;
    TAVIKNPositionRing* positions_ = nullptr;
    // Where the next appended byte is noted as the one following the last
    // recorded position (before the first byte: a slot nothing reads).
    u8* following_ = &noFollowing_;
    u8 noFollowing_ = 0;
};

}  // namespace TAVIK
