// The XMM register cache of the SSE2 assembler: which entry holds which VM
// registers in which representation, loads, write-backs, and the changes
// of shape between a pair and two singles.
#include "jit/x86_sse2_assembler.h"

namespace ULCZerova2JIT {

using namespace X86;

namespace {

// Opcode bytes after 0F (with their prefixes) of each representation's
// load and store.
struct Moves {
    u8 prefix;
    u8 load;
    u8 storePrefix;
    u8 store;
};

constexpr Moves kMoves[5] = {
    {0xF3, 0x7E, 0x66, 0xD6},  // MOVQ
    {0xF2, 0x10, 0xF2, 0x11},  // MOVSD
    {0xF3, 0x6F, 0xF3, 0x7F},  // MOVDQU
    {0x66, 0x10, 0x66, 0x11},  // MOVUPD
    {0x00, 0x10, 0x00, 0x11},  // MOVUPS
};

constexpr u8 kMovaps = 0x28;
constexpr u8 kPshufd = 0x70;
constexpr u8 kPunpcklqdq = 0x6C;
constexpr u8 kMovhps = 0x16;  // load of the high 64 bits

// The single representation of one lane of a pair.
u8 LaneOf(u8 representation) {
    return representation == X86SSE2Assembler::kDoublePair ? X86SSE2Assembler::kDouble
                                                           : X86SSE2Assembler::kInteger;
}

}  // namespace

void X86SSE2Assembler::BeginInstruction(u8 opcode, u32 ip, const unsigned char* next, bool fused) {
    Zerova2Assembler::BeginInstruction(opcode, ip, next, fused);
    for (CachedValue& v : cache_)
        v.pinned = false;
    raisesNothing_ = false;
    // Double operations, moves and immediate loads stay on the cache; fused
    // pairs and the extended groups too while their inline forms apply
    // (they leave it otherwise, before emitting anything).
    onCache_ = fused || opcode == Op::kMove || opcode == Op::kMoveImmediate ||
               opcode == Op::kFNeg || (opcode >= Op::kFAdd && opcode <= Op::kFDiv) ||
               (opcode >= Op::kFCmpNe && opcode <= Op::kFCmpGe) ||
               (opcode >= Op::kDoubleGroup && opcode <= Op::kPairGroup);
    if (!onCache_)
        FlushXmm();
    // The held registers: moves and immediate loads choose per operand
    // between them and the cache; the other instructions on the cache read
    // the context.
    const bool moves = opcode == Op::kMove || opcode == Op::kMoveImmediate;
    BeginHeld(!fused && (moves || (!onCache_ && Holdable(opcode))));
}

void X86SSE2Assembler::EndInstruction() {
    if (!onCache_)
        Drop();
}

void X86SSE2Assembler::LeaveCache() {
    Flush();
    onCache_ = false;
}

void X86SSE2Assembler::LeaveIfRaised(const unsigned char* exit) {
    // An inline form raises nothing; the routines' test needs the context.
    if (raisesNothing_)
        return;
    Flush();
    X86GenericAssembler::LeaveIfRaised(exit);
}

void X86SSE2Assembler::StoreEntry(int i) {
    CachedValue& v = cache_[i];
    const Moves& m = kMoves[v.representation];
    e_.Sse(m.storePrefix, m.store, kCacheFirst + i, Reg(v.reg));
    v.dirty = false;
}

void X86SSE2Assembler::FlushXmm() {
    for (int i = 0; i < kCacheCount; ++i) {
        if (cache_[i].reg >= 0 && cache_[i].dirty)
            StoreEntry(i);
    }
}

void X86SSE2Assembler::Flush() {
    FlushXmm();
    X86GenericAssembler::Flush();
}

void X86SSE2Assembler::EnterLabel() {
    FlushXmm();
    Drop();
    X86GenericAssembler::EnterLabel();
}

void X86SSE2Assembler::PrepareJump() {
    FlushXmm();
    X86GenericAssembler::PrepareJump();
}

void X86SSE2Assembler::Drop() {
    for (CachedValue& v : cache_)
        v = CachedValue{};
}

void X86SSE2Assembler::ResetCache() {
    X86GenericAssembler::ResetCache();
    Drop();
}

void X86SSE2Assembler::ForgetRegister(int n) {
    X86GenericAssembler::ForgetRegister(n);
    if (onCache_)
        return;  // the cache holds the instruction's own result
    for (CachedValue& v : cache_) {
        if (v.Holds(n))
            v = CachedValue{};
    }
}

int X86SSE2Assembler::Find(int n) const {
    for (int i = 0; i < kCacheCount; ++i) {
        if (cache_[i].Holds(n))
            return i;
    }
    return -1;
}

int X86SSE2Assembler::Single(int n) const {
    const int i = Find(n);
    return i >= 0 && !cache_[i].Pair() ? i : -1;
}

u8 X86SSE2Assembler::RepresentationOf(int n, bool pair) const {
    const u8 last = representation_[n];
    if (pair) {
        if (last >= kIntegerPair)
            return last;
        return last == kDouble ? kDoublePair : kIntegerPair;
    }
    return last >= kIntegerPair ? LaneOf(last) : last;
}

int X86SSE2Assembler::Take() {
    // The first free entry; else, among those the instruction does not
    // use, the clean one unused longest, else the dirty one (written back).
    int victim = -1;
    for (int i = 0; i < kCacheCount; ++i) {
        const CachedValue& v = cache_[i];
        if (v.pinned)
            continue;
        if (v.reg < 0)
            return i;
        if (victim < 0 || (cache_[victim].dirty && !v.dirty) ||
            (cache_[victim].dirty == v.dirty && v.used < cache_[victim].used))
            victim = i;
    }
    if (cache_[victim].dirty)
        StoreEntry(victim);
    cache_[victim] = CachedValue{};
    return victim;
}

void X86SSE2Assembler::Split(int i) {
    // The high lane goes to an entry of its own; the pair's entry keeps the
    // low lane. Both keep the pair's dirtiness.
    cache_[i].pinned = true;  // not the victim of the new entry
    const int j = Take();
    CachedValue& pair = cache_[i];
    const u8 lane = LaneOf(pair.representation);
    e_.RR(0x66, false, {0x0F, kPshufd}, kCacheFirst + j, kCacheFirst + i, 1, 0xEE);
    cache_[j] = CachedValue{pair.reg + 1, lane, pair.dirty, pair.pinned, ++clock_};
    pair.representation = lane;
}

void X86SSE2Assembler::Join(int i, int n) {
    const int low = Single(n);
    const int high = Single(n + 1);
    const int x = kCacheFirst + i;
    const u8 t = RepresentationOf(n, true);
    bool dirty = false;
    if (low < 0 && high < 0) {
        e_.Sse(kMoves[t].prefix, kMoves[t].load, x, Reg(n));
    } else {
        if (low >= 0) {
            e_.SseRR(0, kMovaps, x, kCacheFirst + low);
            dirty = cache_[low].dirty;
        } else {
            e_.Sse(0xF3, kMoves[kInteger].load, x, Reg(n));  // MOVQ
        }
        if (high >= 0) {
            e_.SseRR(0x66, kPunpcklqdq, x, kCacheFirst + high);
            dirty = dirty || cache_[high].dirty;
        } else {
            e_.Sse(0, kMovhps, x, Reg(n + 1));
        }
        for (const int j : {low, high}) {
            if (j >= 0)
                cache_[j] = CachedValue{};
        }
    }
    cache_[i] = CachedValue{n, t, dirty, true, ++clock_};
}

int X86SSE2Assembler::Get(int n) {
    int i = Find(n);
    if (i >= 0 && cache_[i].Pair()) {
        Split(i);
        i = Single(n);
    }
    if (i < 0) {
        i = Take();
        const u8 t = RepresentationOf(n, false);
        e_.Sse(kMoves[t].prefix, kMoves[t].load, kCacheFirst + i, Reg(n));
        cache_[i] = CachedValue{n, t, false, false, 0};
    }
    cache_[i].pinned = true;
    cache_[i].used = ++clock_;
    return kCacheFirst + i;
}

int X86SSE2Assembler::GetPair(int n) {
    int i = Find(n);
    if (i < 0 || !cache_[i].Pair()) {
        // Keep the singles being joined from becoming the new entry.
        for (const int j : {Single(n), Single(n + 1)}) {
            if (j >= 0)
                cache_[j].pinned = true;
        }
        i = Take();
        Join(i, n);
    }
    cache_[i].pinned = true;
    cache_[i].used = ++clock_;
    return kCacheFirst + i;
}

int X86SSE2Assembler::Claim(int n, u8 t) {
    int i = Find(n);
    if (i >= 0 && cache_[i].Pair()) {
        Split(i);
        i = Single(n);
    }
    if (i < 0)
        i = Take();
    const bool pinned = cache_[i].pinned;
    cache_[i] = CachedValue{n, t, true, pinned, ++clock_};
    representation_[n] = t;
    return kCacheFirst + i;
}

int X86SSE2Assembler::ClaimPair(int n, u8 t) {
    int i = Find(n);
    if (i < 0 || !cache_[i].Pair()) {
        // Singles of n and n + 1 are overwritten: forgotten, not stored.
        for (const int j : {Single(n), Single(n + 1)}) {
            if (j >= 0)
                cache_[j].reg = -1;
        }
        i = Take();
    }
    const bool pinned = cache_[i].pinned;
    cache_[i] = CachedValue{n, t, true, pinned, ++clock_};
    representation_[n] = t;
    representation_[n + 1] = LaneOf(t);
    return kCacheFirst + i;
}

void X86SSE2Assembler::Discard(int n) {
    int i = Find(n);
    if (i >= 0 && cache_[i].Pair()) {
        Split(i);
        i = Single(n);
    }
    if (i >= 0)
        cache_[i].reg = -1;
}

// ---- operands of the forms that work on the cache or on the context ----

int X86SSE2Assembler::In(int n, bool pair, int scratch) {
    if (onCache_)
        return pair ? GetPair(n) : Get(n);
    if (pair)
        LoadPair(scratch, n);
    else
        e_.Sse(0xF3, kMoves[kInteger].load, scratch, Reg(n));
    return scratch;
}

int X86SSE2Assembler::InTo(int n, bool pair, int scratch) {
    const int x = In(n, pair, scratch);
    if (x != scratch) {
        e_.SseRR(0, kMovaps, scratch, x);
        cache_[x - kCacheFirst].pinned = false;  // read now: may be evicted
    }
    return scratch;
}

void X86SSE2Assembler::LowIn(int n, int scratch) {
    if (onCache_)
        e_.SseRR(0xF3, kMoves[kInteger].load, scratch, Get(n));  // MOVQ: upper lane 0
    else
        e_.Sse(0xF3, kMoves[kInteger].load, scratch, Reg(n));
}

void X86SSE2Assembler::Low32ToEax(int n) {
    if (onCache_)
        e_.SseRR(0x66, 0x7E, Get(n), RAX);  // MOVD EAX, xmm
    else
        e_.MovLoad(false, RAX, Reg(n));
}

void X86SSE2Assembler::Out(int n, bool pair, int x, u8 t) {
    if (onCache_) {
        const int xd = pair ? ClaimPair(n, t) : Claim(n, t);
        if (xd != x)
            e_.SseRR(0, kMovaps, xd, x);
    } else if (pair) {
        StorePair(n, x);
    } else {
        e_.Sse(0x66, kMoves[kInteger].store, x, Reg(n));
    }
}

}  // namespace ULCZerova2JIT
