// The dispatch loop's copy of the stack window and the one-compare tests
// its frame and stack forms make against it.
#pragma once

#include "vm/processor/context_layout.h"

namespace ULCZerova2Processor {

// The stack forms keep SP's offset at or below this: a push, pop, call or
// return then moves SP as a whole word (its offset never wraps into the
// segment half), the handler's result.
constexpr u32 kStackTop = 0xFFFFFFF0u;

// The loop's copy of the stack window, taken again after every handler
// and native (the only code that moves it while the loop runs). Without a
// host the lengths are 0, so that every access goes to its handler.
struct LoopWindow {
    unsigned char* host;
    u32 base;
    u32 length;
    // The last window-relative offsets a word and two words may start at
    // (-1: none), so that a stack form's test is one compare.
    i64 lastWord;
    i64 lastPair;
    // The length the frame forms may reach inline: below 2^31, so that an
    // offset within it also passes BlockHolds' sign test (an access beyond
    // goes to the handler, which does it its usual way); and the last
    // offsets of a word and of an int32 within it.
    u32 frameLength;
    i64 lastFrameWord;
    i64 lastFrameInt32;
};

// The last offset `bytes` may start at in `length` bytes; -1: none.
inline i64 LastStart(u32 length, u32 bytes) {
    return static_cast<i64>(length) - bytes < 0 ? -1 : static_cast<i64>(length) - bytes;
}

inline LoopWindow CopyWindow(const MemoryBlockInfo& w) {
    const u32 room = w.base <= kStackTop ? kStackTop - w.base : 0;
    const u32 length = !w.host ? 0 : w.length < room ? w.length : room;
    const u32 frameLength = !w.host ? 0 : w.length < 0x80000000u ? w.length : 0x7FFFFFFFu;
    return {w.host,
            w.base,
            length,
            LastStart(length, 8),
            LastStart(length, 16),
            frameLength,
            LastStart(frameLength, 8),
            LastStart(frameLength, 4)};
}

inline bool FrameHoldsWord(const LoopWindow& w, u32 relative) {
    return static_cast<i64>(relative) <= w.lastFrameWord;
}

inline bool FrameHoldsInt32(const LoopWindow& w, u32 relative) {
    return static_cast<i64>(relative) <= w.lastFrameInt32;
}

}  // namespace ULCZerova2Processor
