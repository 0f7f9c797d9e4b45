/*
 * Owns the heap areas behind the adaptive context tree and adds nodes to it as literals arrive.
 * Reset must follow the first successful Allocate, since it clears the areas that the other calls
 * read. For each literal the caller selects a context, appends the byte, then hands that context
 * and its depth to Grow. Nodes link by pool index, so restarting the count discards them.
 */
#include "codec/entropy/tavik_n_model.h"

#include <cstring>

#include "base/heap/heap.h"

namespace TAVIK {

TAVIKNModel::~TAVIKNModel() {
    Free();
}

bool TAVIKNModel::Allocate() {
    if (IsAllocated())
        return true;
    auto* pool = static_cast<ZGLFrequencyModel*>(
        nbxHeapAllocate(nullptr, sizeof(ZGLFrequencyModel) * kTAVIKNPoolSize, 0));
    auto* history = static_cast<u8*>(nbxHeapAllocate(nullptr, kTAVIKNHistorySize, 0));
    auto* positions = static_cast<TAVIKNPositionRing*>(
        nbxHeapAllocate(nullptr, sizeof(TAVIKNPositionRing) * 256, 0));
    if (!pool || !history || !positions) {
        nbxHeapFree(nullptr, pool, 0);
        nbxHeapFree(nullptr, history, 0);
        nbxHeapFree(nullptr, positions, 0);
        return false;
    }
    // IsAllocated tests pool_ alone, so the members are set only once all three areas exist.
    pool_ = pool;
    history_ = history;
    positions_ = positions;
    return true;
}

void TAVIKNModel::Free() {
    if (pool_)
        nbxHeapFree(nullptr, pool_, 0);
    if (history_)
        nbxHeapFree(nullptr, history_, 0);
    if (positions_)
        nbxHeapFree(nullptr, positions_, 0);
    pool_ = nullptr;
    history_ = nullptr;
    positions_ = nullptr;
    // It may still point into the position rings just released.
    following_ = &noFollowing_;
}

void TAVIKNModel::Reset() {
    root_.Initialize();
    phraseLength_.Initialize();
    phraseIndex_.Initialize();
    runLength_.Initialize();
    poolCount_ = 0;
    std::memset(last_, 0, sizeof(last_));
    ringIndex_ = 0;
    std::memset(history_, 0, kTAVIKNHistorySize);
    historyPosition_ = 0;
    std::memset(positions_, 0, sizeof(TAVIKNPositionRing) * 256);
    following_ = &noFollowing_;
}

ZGLFrequencyModel* TAVIKNModel::SelectContext(const u8* last, u32 ringIndex, u32* depth) {
    ZGLFrequencyModel* m = &root_;
    u32 d = 0;
    while (d < kTAVIKNMaxDepth) {
        // Depth 0 reads the newest byte: with ringIndex 0 the unsigned subtraction wraps and the
        // mask gives slot 3.
        const u8 c = last[(ringIndex - 1 - d) & 3];
        const i16 child = m->children[c >> kShift[d]].child;
        if (child < 0)
            break;
        m = &pool_[child];
        ++d;
    }
    *depth = d;
    return m;
}

void TAVIKNModel::Grow(ZGLFrequencyModel* m, u32 depth, u8 b) {
    if (poolCount_ >= kTAVIKNPoolSize || depth >= kTAVIKNMaxDepth)
        return;
    ZGLFrequencyModel::Child& bucket = m->children[b >> kShift[depth]];
    ++bucket.counter;
    // The counter is not cleared at the threshold, so later literals in this bucket try to grow
    // again.
    if (bucket.counter < kThreshold[depth])
        return;

    // Walk the new context (b is the most recent byte) and add the first
    // model missing on it.
    ZGLFrequencyModel* node = &root_;
    // m was selected before b was appended, so this path may leave the tree above depth + 1; if
    // its nodes all exist, nothing is added.
    for (u32 e = 0; e <= depth; ++e) {
        const u8 c = last_[(ringIndex_ - 1 - e) & 3];
        ZGLFrequencyModel::Child& link = node->children[c >> kShift[e]];
        if (link.child >= 0) {
            node = &pool_[link.child];
            continue;
        }
        const u32 index = poolCount_++;
        link.child = static_cast<i16>(index);
        // The new model starts from m's counts divided by 16, and the escape.
        ZGLFrequencyModel& grown = pool_[index];
        u32 count = 0;
        u32 total = 0;
        for (u32 i = 0; i < m->count; ++i) {
            // Integer division: 40 becomes 2, while 15 becomes 0 and is dropped.
            const u16 occurrence = static_cast<u16>(m->entries[i].occurrence / 16);
            if (occurrence == 0 || m->entries[i].symbol == ZGLFrequencyModel::kEscape)
                continue;
            grown.entries[count++] = {occurrence, m->entries[i].symbol};
            total += occurrence;
        }
        // With its count of 1, the escape keeps dropped symbols codable through the root.
        grown.entries[count++] = {1, ZGLFrequencyModel::kEscape};
        grown.total = total + 1;
        grown.count = count;
        grown.unused[0] = grown.unused[1] = 0;
        for (ZGLFrequencyModel::Child& child : grown.children)
            child = {0, -1};
        return;
    }
}

}  // namespace TAVIK
