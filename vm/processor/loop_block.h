// Loops of register and frame instructions run from a decoded copy. When
// the dispatch loop's `jump` goes back to the place it went back to last,
// the instructions from there up to the jump are decoded once: opcodes,
// registers, immediates and frame types read, a few sequences the compiler
// emits together joined into one op. The ops then run the loop until one of
// them leaves it (a conditional jump that goes), would go to its handler,
// or finds the state or stop word up at the jump; the dispatch loop goes on
// from that instruction's place, where every instruction before it has
// done all it does and none after it anything.
//
// The ops write only registers and the stack window, and nothing else runs
// on the thread while they are used (no handler, no native), so that the
// code they were read from cannot change under them: a block is used only
// when the window and the code image do not overlap. It lives for one run
// of the ops; the next time round the code is read again.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/processor/context_layout.h"
#include "vm/processor/loop_window.h"

namespace ULCZerova2Processor {

// One decoded instruction, or a run of them joined: what it does (kind,
// and the address of its code, which RunLoopBlock fills in), its registers
// and immediate, and the place of its first instruction (its distance
// before the inline range's end, negative).
struct LoopOp {
    const void* code;
    u8 kind;
    u8 a;
    u8 b;
    u8 c;
    i32 imm;
    i64 place;
};

constexpr u32 kMaxLoopOps = 64;

// Decoding a loop costs about what ten rounds of it from the ops save (the
// compiled integer `for` of 19 instructions: some 1,050 host instructions
// against 113 saved a round): one the ops leave after fewer rounds is not
// decoded again.
constexpr u32 kLoopRoundsWorthDecoding = 10;

struct LoopBlock {
    i64 head;                     // the place the jump back goes to
    LoopOp ops[kMaxLoopOps + 1];  // the jump back last
};

// Decodes the instructions from place `head` to the `jump` at place
// `close` (which goes back to `head`) into `block`; false when one of
// them has no op or they do not end exactly at `close`. `end` is the
// address just past the inline range (every instruction before it has the
// longest instruction's length readable).
bool DecodeLoopBlock(LoopBlock& block, std::uintptr_t end, i64 head, i64 close);

// Whether the stack window's frame reach and the code image share a byte:
// a frame store could then write the code under the ops.
bool WindowMeetsCode(LoopWindow window, const unsigned char* code, u32 length);

// Where the ops left the loop: the place the dispatch loop goes on at;
// the OR of the state and stop words when they were up at the jump back
// (the place is then the loop's head, where the jump went); and how often
// the ops went round (came to the jump back and on).
struct LoopExit {
    i64 place;
    u32 state;
    u32 rounds;
};

// Runs the block from its first op (filling in the ops' code addresses).
LoopExit RunLoopBlock(LoopBlock& block, u64* r, const LoopWindow& window, const Context* c,
                      const std::atomic<u32>* stop);

// Decodes the loop from `head` to `close` into a block of its own frame
// (so that the dispatch loop's frame, which natives may nest, stays
// small) and runs it; false when the loop cannot be decoded. The window
// comes as a copy (as to WindowMeetsCode): the dispatch loop's own stays
// in registers, its address never taken.
bool RunDecodedLoop(std::uintptr_t end, i64 head, i64 close, u64* r, LoopWindow window,
                    const Context* c, const std::atomic<u32>* stop, LoopExit& exit);

}  // namespace ULCZerova2Processor
