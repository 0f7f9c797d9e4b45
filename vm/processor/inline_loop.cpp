// The dispatch loop with the instructions compiled code runs most written
// into it: IP lives in a local between instructions and each instruction
// ends in a jump of its own to the next one's code (so the processor
// predicts each of them apart). Every inline form does exactly what its
// handler does; whenever a form would fault, leave IP's segment, or read
// past the code image, the loop stores IP and runs the handler instead,
// which then does the whole instruction its usual way. The general loads
// and stores call their operand type's routine and a syscall its native
// straight from here.
#include <bit>
#include <cstdint>
#include <cstring>

#include "vm/processor/dispatch.h"
#include "vm/processor/double_arithmetic.h"
#include "vm/processor/groups.h"
#include "vm/processor/loop_block.h"
#include "vm/processor/loop_window.h"
#include "vm/processor/operand_types.h"

namespace ULCZerova2Processor {

namespace {

// The inline forms, indexed by opcode through kCaseOf.
enum InlineCase : u8 {
    kCaseHandler,
    kCaseMove,
    kCaseAddImmediate,
    kCaseMulImmediate,
    kCaseAddSp,
    kCaseMoveImmediate,
    kCaseAdd,
    kCaseSub,
    kCaseMul,
    kCaseAnd,
    kCaseOr,
    kCaseXor,
    kCaseMovSxDq,
    kCaseMaskMove,
    kCaseFAdd,
    kCaseFSub,
    kCaseFMul,
    kCaseFDiv,
    kCaseCmpNe,
    kCaseCmpEq,
    kCaseCmpLt,
    kCaseCmpLe,
    kCaseCmpGt,
    kCaseCmpGe,
    kCaseCmpC,
    kCaseCmpCz,
    kCaseFCmpNe,
    kCaseFCmpEq,
    kCaseFCmpLt,
    kCaseFCmpLe,
    kCaseFCmpGt,
    kCaseFCmpGe,
    kCaseLoadFrame,
    kCaseStoreFrame,
    kCaseJump,
    kCaseJumpIfClear,
    kCaseJumpIfSet,
    kCaseCall,
    kCaseCallRegister,
    kCaseRet,
    kCasePush,
    kCasePop,
    kCasePushRange,
    kCasePopRange,
    kCaseNop,
    kCaseIntToFloat,
    kCaseLoad,
    kCaseLoadDisp,
    kCaseStore,
    kCaseStoreDisp,
    kCaseSyscall,
    kCaseDoubleGroup,
    kCasePackedGroup,
    kCaseSrl,
    kCaseSra,
    kCaseSll,
    kCaseSrlImmediate,
    kCaseSraImmediate,
    kCaseSllImmediate,
    kCaseNeg,
    kCaseNot,
    kCaseFNeg,
    kCaseMovSxWq,
    kCaseMovSxBq,
    kCaseCount
};

struct InlineCaseTable {
    u8 of[256];
};

constexpr InlineCaseTable MakeInlineCases() {
    namespace Op = ULCZerova2::Op;
    InlineCaseTable t{};
    t.of[Op::kMove] = kCaseMove;
    t.of[Op::kAddImmediate] = kCaseAddImmediate;
    t.of[Op::kMulImmediate] = kCaseMulImmediate;
    t.of[Op::kAddSp] = kCaseAddSp;
    t.of[Op::kMoveImmediate] = kCaseMoveImmediate;
    t.of[Op::kAdd] = kCaseAdd;
    t.of[Op::kSub] = kCaseSub;
    t.of[Op::kMul] = kCaseMul;
    t.of[Op::kAnd] = kCaseAnd;
    t.of[Op::kOr] = kCaseOr;
    t.of[Op::kXor] = kCaseXor;
    t.of[Op::kMovSxDq] = kCaseMovSxDq;
    t.of[Op::kMaskMove] = kCaseMaskMove;
    t.of[Op::kFAdd] = kCaseFAdd;
    t.of[Op::kFSub] = kCaseFSub;
    t.of[Op::kFMul] = kCaseFMul;
    t.of[Op::kFDiv] = kCaseFDiv;
    t.of[Op::kCmpNe] = kCaseCmpNe;
    t.of[Op::kCmpEq] = kCaseCmpEq;
    t.of[Op::kCmpLt] = kCaseCmpLt;
    t.of[Op::kCmpLe] = kCaseCmpLe;
    t.of[Op::kCmpGt] = kCaseCmpGt;
    t.of[Op::kCmpGe] = kCaseCmpGe;
    t.of[Op::kCmpC] = kCaseCmpC;
    t.of[Op::kCmpCz] = kCaseCmpCz;
    t.of[Op::kFCmpNe] = kCaseFCmpNe;
    t.of[Op::kFCmpEq] = kCaseFCmpEq;
    t.of[Op::kFCmpLt] = kCaseFCmpLt;
    t.of[Op::kFCmpLe] = kCaseFCmpLe;
    t.of[Op::kFCmpGt] = kCaseFCmpGt;
    t.of[Op::kFCmpGe] = kCaseFCmpGe;
    t.of[Op::kLoadFrame] = kCaseLoadFrame;
    t.of[Op::kStoreFrame] = kCaseStoreFrame;
    t.of[Op::kJump] = kCaseJump;
    t.of[Op::kJumpIfClear] = kCaseJumpIfClear;
    t.of[Op::kJumpIfSet] = kCaseJumpIfSet;
    t.of[Op::kCall] = kCaseCall;
    t.of[Op::kCallRegister] = kCaseCallRegister;
    t.of[Op::kRet] = kCaseRet;
    t.of[Op::kPush] = kCasePush;
    t.of[Op::kPop] = kCasePop;
    t.of[Op::kPushRange] = kCasePushRange;
    t.of[Op::kPopRange] = kCasePopRange;
    t.of[Op::kNop] = kCaseNop;
    t.of[Op::kCvtI2F] = kCaseIntToFloat;
    t.of[Op::kLoad] = kCaseLoad;
    t.of[Op::kLoadDisp] = kCaseLoadDisp;
    t.of[Op::kStore] = kCaseStore;
    t.of[Op::kStoreDisp] = kCaseStoreDisp;
    t.of[Op::kSyscall] = kCaseSyscall;
    t.of[Op::kDoubleGroup] = kCaseDoubleGroup;
    t.of[Op::kPackedGroup] = kCasePackedGroup;
    t.of[Op::kSrl] = kCaseSrl;
    t.of[Op::kSra] = kCaseSra;
    t.of[Op::kSll] = kCaseSll;
    t.of[Op::kSrlImmediate] = kCaseSrlImmediate;
    t.of[Op::kSraImmediate] = kCaseSraImmediate;
    t.of[Op::kSllImmediate] = kCaseSllImmediate;
    t.of[Op::kNeg] = kCaseNeg;
    t.of[Op::kNot] = kCaseNot;
    t.of[Op::kFNeg] = kCaseFNeg;
    t.of[Op::kMovSxWq] = kCaseMovSxWq;
    t.of[Op::kMovSxBq] = kCaseMovSxBq;
    return t;
}

constexpr InlineCaseTable kInlineCases = MakeInlineCases();

// The longest instruction: with this many bytes left in the image no
// inline form checks its own length.
constexpr u32 kLongestInstruction = kLengthOf<ULCZerova2::OperandShape::kRegisterImm64>;

// How many offsets an instruction may start at without a length check of
// its own (the inline range); 0 or less when the image is shorter than the
// longest instruction (every instruction then goes to its handler).
inline i64 InlineSpan(u32 length) {
    return static_cast<i64>(length) - kLongestInstruction + 1;
}

// The address just past the inline range. The forms keep their
// instruction's place as its distance from there, negative inside the
// range: a straight step is an add whose sign is the range check. Only an
// address of a form that runs is read: with no inline range none does.
inline std::uintptr_t InlineEnd(const unsigned char* code, i64 span) {
    return reinterpret_cast<std::uintptr_t>(code) + static_cast<u64>(span);
}

inline const unsigned char* InstructionAt(std::uintptr_t end, i64 place) {
    return reinterpret_cast<const unsigned char*>(end + static_cast<u64>(place));
}

constexpr u64 kInlineTrue = ~u64{0};

inline double InlineDouble(u64 bits) {
    return std::bit_cast<double>(bits);
}
inline u64 InlineFlag(bool b) {
    return b ? kInlineTrue : 0;
}

// LoadOperand and StoreOperand with the two types compiled code uses most
// (64 and int32) tested first: the switch's table jump, one for every
// access of every type, is poorly predicted.
inline u64 LoadFrequentOperand(const unsigned char* slot, u32 t) {
    if (t == 0) {
        u64 v;
        std::memcpy(&v, slot, 8);
        return v;
    }
    if (t == 1) {
        i32 v;
        std::memcpy(&v, slot, 4);
        return static_cast<u64>(i64{v});
    }
    return LoadOperand(slot, t);
}

inline void StoreFrequentOperand(unsigned char* slot, u32 t, u64 value) {
    if (t == 0) {
        std::memcpy(slot, &value, 8);
        return;
    }
    if (t == 1) {
        const u32 v = static_cast<u32>(value);
        std::memcpy(slot, &v, 4);
        return;
    }
    StoreOperand(slot, t, value);
}

// Host address of n bytes at a stack offset inside the window, or null
// (StackSlot's rule).
inline unsigned char* WindowSlot(const LoopWindow& w, u32 offset, u32 bytes) {
    const u32 relative = offset - w.base;
    if (!w.host || u64{relative} + bytes > w.length)
        return nullptr;
    return w.host + relative;
}

// Whether `bytes` at the window-relative offset lie within frameLength
// (BlockHolds' rule; false where the handler decides).
inline bool FrameHolds(const LoopWindow& w, u32 relative, u32 bytes) {
    return u64{relative} + bytes <= w.frameLength;
}

// Whether one word at the window-relative offset lies in the window
// (WindowSlot's rule for 8 bytes: without a host the length is 0).
inline bool WindowHoldsWord(const LoopWindow& w, u32 relative) {
    return static_cast<i64>(relative) <= w.lastWord;
}

inline bool WindowHoldsPair(const LoopWindow& w, u32 relative) {
    return static_cast<i64>(relative) <= w.lastPair;
}

// SP with its offset replaced, its segment half kept. SP is stored as one
// word: `move bp,sp` of every prologue reads SP whole right after a push,
// and a 64-bit load that meets a pending 32-bit store of its low half
// waits for the store to reach the cache instead of taking it from the
// store buffer.
inline u64 WithOffset(u64 sp, u32 offset) {
    return (sp & 0xFFFFFFFF00000000ull) | offset;
}

// Whether a range of n registers from `first` holds sp (its pop takes SP's
// segment half from the loaded word: the handler's way).
inline bool RangeHoldsSp(u32 first, u32 n) {
    return first <= kRegSp && kRegSp < first + n;
}

// The prepared code segment of `handle`, when the loop may switch to it:
// SP still in the stack window's segment, as the shell's switch requires.
inline const PreparedCode* FindPrepared(const Context* c, const PreparedCodes* prepared,
                                        u32 handle) {
    if (!prepared || !c->stackWindow.host || c->stackWindow.handle != c->SpHandle())
        return nullptr;
    for (u32 i = 0; i < prepared->count; ++i) {
        const PreparedCode& entry = prepared->entries[i];
        if (entry.base && entry.handle == handle)
            return &entry;
    }
    return nullptr;
}

// The loop's view of IP's segment: its handle (in the high half), the
// inline range's span and end, and IP's value at the end (IP of an
// instruction inside the range is that plus its place).
struct LoopCode {
    u64 segment;
    i64 span;
    std::uintptr_t end;
    u64 ipAtEnd;
};

inline LoopCode ViewCode(u64 segment, const unsigned char* code, u32 length) {
    const i64 span = InlineSpan(length);
    return {segment, span, InlineEnd(code, span), segment + static_cast<u64>(span)};
}

// IP's segment tables, as the shell sets them after a far jump to
// `target`.
inline LoopCode SwitchCode(Context* c, const PreparedCode& entry, u64 target) {
    c->codeBase = entry.base;
    c->codeLength = entry.length;
    c->nativeTable = entry.nativeTable;
    c->nativeTableLength = entry.nativeTableLength;
    c->codeArena = entry.arena;
    return ViewCode(target & 0xFFFFFFFF00000000ull, entry.base, entry.length);
}

// `push bp,2` followed by `move bp,sp`: the prologue of every compiled
// function, which a call into it runs in the same step.
constexpr u32 kPrologueBytes = 6;

inline bool IsPrologue(const unsigned char* p) {
    namespace Op = ULCZerova2::Op;
    constexpr u32 kPushPair = Op::kPushRange | kRegBp << 8 | 2u << 16 | u32{Op::kMove} << 24;
    constexpr u32 kBpFromSp = kRegBp | kRegSp << 8;
    return nbxLoadLE32(p) == kPushPair && (p[4] | p[5] << 8) == kBpFromSp;
}

// The labels of the inline forms by opcode, made once from the forms' own
// list.
void* const* SpreadLabels(void* const (&labels)[kCaseCount]) {
    static void* table[256];
    for (std::size_t op = 0; op < 256; ++op)
        table[op] = labels[kInlineCases.of[op]];
    return table;
}

}  // namespace

// Nothing here raises a state bit: every fault goes through a handler.
NBX_SEPARATE_ENDINGS u32 RunInlineLoop(Context* c, const PreparedCodes* prepared) {
    static void* const kLabels[kCaseCount] = {
        &&handler,   &&move,      &&addImm,       &&mulImm,      &&addSp,       &&moveImm,
        &&add,       &&sub,       &&mul,          &&andOp,       &&orOp,        &&xorOp,
        &&movSxDq,   &&maskMove,  &&fadd,         &&fsub,        &&fmul,        &&fdiv,
        &&cmpNe,     &&cmpEq,     &&cmpLt,        &&cmpLe,       &&cmpGt,       &&cmpGe,
        &&cmpC,      &&cmpCz,     &&fcmpNe,       &&fcmpEq,      &&fcmpLt,      &&fcmpLe,
        &&fcmpGt,    &&fcmpGe,    &&loadFrame,    &&storeFrame,  &&jump,        &&jumpClear,
        &&jumpSet,   &&call,      &&callRegister, &&ret,         &&push,        &&pop,
        &&pushRange, &&popRange,  &&nop,          &&intToFloat,  &&load,        &&loadDisp,
        &&store,     &&storeDisp, &&syscall,      &&doubleGroup, &&packedGroup, &&srl,
        &&sra,       &&sll,       &&srlImm,       &&sraImm,      &&sllImm,      &&neg,
        &&notOp,     &&fneg,      &&movSxWq,      &&movSxBq};

    u64* const r = c->r;
    const std::atomic<u32>* stop = c->stopWord;
    // IP's segment handle in the high half: IP is stored as a whole word,
    // which a handler's 64-bit read takes straight from the store.
    LoopCode code = ViewCode(c->ip & 0xFFFFFFFF00000000ull, c->codeBase, c->codeLength);
    // IP's offset where the loop leaves the inline forms (below 2^32); the
    // forms themselves keep IP as `at`, their instruction's place before
    // the inline range's end (negative).
    u64 ip = 0;
    i64 at = 0;
    u32 f = 0;
    LoopWindow window = CopyWindow(c->stackWindow);
    // The place the last jump back went to and the last one whose loop
    // could not be decoded (1: none; places are negative).
    i64 loopHead = 1;
    i64 failedHead = 1;
    i64 loopClose = 0;

// The next instruction, `bytes` on. The inline forms raise no state bit, so
// the state word and the stop word (which other threads raise) are read
// where control may go back (backward jumps, calls and returns) and after
// every handler: between two reads IP only grows, so a stop request waits
// for one run of inline forms through the code at most.
#define NBX_NEXT(bytes)                            \
    do {                                           \
        at += (bytes);                             \
        if (at >= 0) [[unlikely]]                  \
            goto handler;                          \
        goto* table[*InstructionAt(code.end, at)]; \
    } while (false)
// The instruction at offset `target` of IP's segment.
#define NBX_GO(target)                             \
    do {                                           \
        ip = (target);                             \
        at = static_cast<i64>(ip) - code.span;     \
        if (at >= 0) [[unlikely]]                  \
            goto handlerAtIp;                      \
        goto* table[*InstructionAt(code.end, at)]; \
    } while (false)
#define NBX_CHECKED_GO(target)                                      \
    do {                                                            \
        ip = (target);                                              \
        f = c->LoadState() | stop->load(std::memory_order_acquire); \
        if (f) [[unlikely]]                                         \
            goto leave;                                             \
        NBX_GO(ip);                                                 \
    } while (false)
// The offset of the instruction running, and IP `bytes` past it.
#define NBX_OFFSET() static_cast<u64>(at + code.span)
#define NBX_IP(bytes) (code.ipAtEnd + static_cast<u64>(at + (bytes)))
// A jump's target (IP's offset wraps at 2^32): a forward one continues the
// run, any other reads the words first. A forward displacement that stays
// inside the range moves `at` alone (one that would wrap lands far past
// it).
#define NBX_JUMP(bytes, displacement)                                \
    do {                                                             \
        const u32 d = static_cast<u32>(displacement);                \
        if (static_cast<i32>(d) >= 0 && at + (bytes) + i64{d} < 0) { \
            at += (bytes) + i64{d};                                  \
            goto* table[*InstructionAt(code.end, at)];               \
        }                                                            \
        const u64 from = NBX_OFFSET();                               \
        const u64 to = static_cast<u32>(from + (bytes) + d);         \
        if (to > from)                                               \
            NBX_GO(to);                                              \
        NBX_CHECKED_GO(to);                                          \
    } while (false)

    // A local copy: the static's value would be loaded again after every
    // store through r.
    static void* const* const kTable = SpreadLabels(kLabels);
    void* const* const table = kTable;
    const GroupRoutine* const doubleRoutines = GroupE1Routines();
    const GroupRoutine* const packedRoutines = GroupE2Routines();

    NBX_CHECKED_GO(c->IpOffset());

handler:
    ip = NBX_OFFSET();
handlerAtIp:
    // The handler loop's step: the instruction through its table entry.
    c->ip = code.segment | ip;
    if (ip >= c->codeLength)
        c->RaiseState(kStateIllegalInstruction);
    else
        c->dispatch[c->codeBase[ip]](c);
    stop = c->stopWord;
    code = ViewCode(c->ip & 0xFFFFFFFF00000000ull, c->codeBase, c->codeLength);
    window = CopyWindow(c->stackWindow);
    NBX_CHECKED_GO(c->IpOffset());

leave:
    c->ip = code.segment | ip;
    return f;

// D, S forms: r[D] = op(r[D], r[S]).
#define NBX_TWO_REGISTER(label, expression)                         \
    label : {                                                       \
        const unsigned char* const p = InstructionAt(code.end, at); \
        const u64 a = r[p[1]];                                      \
        const u64 b = r[p[2]];                                      \
        (void)a;                                                    \
        r[p[1]] = (expression);                                     \
        NBX_NEXT(3);                                                \
    }

    NBX_TWO_REGISTER(move, b)
    NBX_TWO_REGISTER(add, a + b)
    NBX_TWO_REGISTER(sub, a - b)
    NBX_TWO_REGISTER(mul, a * b)
    NBX_TWO_REGISTER(andOp, a & b)
    NBX_TWO_REGISTER(orOp, a | b)
    NBX_TWO_REGISTER(xorOp, a ^ b)
    NBX_TWO_REGISTER(movSxDq, static_cast<u64>(i64{static_cast<i32>(b)}))
    NBX_TWO_REGISTER(movSxWq, static_cast<u64>(i64{static_cast<i16>(b)}))
    NBX_TWO_REGISTER(movSxBq, static_cast<u64>(i64{static_cast<i8>(b)}))
    NBX_TWO_REGISTER(srl, a >> (b & 63))
    NBX_TWO_REGISTER(sra, static_cast<u64>(static_cast<i64>(a) >> (b & 63)))
    NBX_TWO_REGISTER(sll, a << (b & 63))
    NBX_TWO_REGISTER(fadd, AddDoubleBits(a, b))
    NBX_TWO_REGISTER(fsub, SubtractDoubleBits(a, b))
    NBX_TWO_REGISTER(fmul, MultiplyDoubleBits(a, b))
    NBX_TWO_REGISTER(fdiv, DivideDoubleBits(a, b))
    NBX_TWO_REGISTER(cmpNe, InlineFlag(a != b))
    NBX_TWO_REGISTER(cmpEq, InlineFlag(a == b))
    NBX_TWO_REGISTER(cmpLt, InlineFlag(static_cast<i64>(a) < static_cast<i64>(b)))
    NBX_TWO_REGISTER(cmpLe, InlineFlag(static_cast<i64>(a) <= static_cast<i64>(b)))
    NBX_TWO_REGISTER(cmpGt, InlineFlag(static_cast<i64>(a) > static_cast<i64>(b)))
    NBX_TWO_REGISTER(cmpGe, InlineFlag(static_cast<i64>(a) >= static_cast<i64>(b)))
    NBX_TWO_REGISTER(cmpC, InlineFlag(a < b))
    NBX_TWO_REGISTER(cmpCz, InlineFlag(a <= b))
    NBX_TWO_REGISTER(fcmpNe, InlineFlag(!(InlineDouble(a) == InlineDouble(b))))
    NBX_TWO_REGISTER(fcmpEq, InlineFlag(InlineDouble(a) == InlineDouble(b)))
    NBX_TWO_REGISTER(fcmpLt, InlineFlag(InlineDouble(a) < InlineDouble(b)))
    NBX_TWO_REGISTER(fcmpLe, InlineFlag(InlineDouble(a) <= InlineDouble(b)))
    NBX_TWO_REGISTER(fcmpGt, InlineFlag(InlineDouble(a) > InlineDouble(b)))
    NBX_TWO_REGISTER(fcmpGe, InlineFlag(InlineDouble(a) >= InlineDouble(b)))
#undef NBX_TWO_REGISTER

addImm : {
    const unsigned char* const p = InstructionAt(code.end, at);
    r[p[1]] = r[p[2]] + static_cast<u64>(i64{Imm32(p + 3)});
    NBX_NEXT(7);
}

mulImm : {
    const unsigned char* const p = InstructionAt(code.end, at);
    r[p[1]] = r[p[2]] * static_cast<u64>(i64{Imm32(p + 3)});
    NBX_NEXT(7);
}

moveImm : {
    const unsigned char* const p = InstructionAt(code.end, at);
    r[p[1]] = nbxLoadLE64(p + 2);
    NBX_NEXT(10);
}

maskMove : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u64 d = r[p[1]];
    const u64 s = r[p[2]];
    const u64 k = r[p[3]];
    r[p[1]] = (s & k) | (d & ~k);
    NBX_NEXT(4);
}

addSp : {
    const unsigned char* const p = InstructionAt(code.end, at);
    // Inline only when the new SP stays inside the window, aligned: the
    // handler raises the bits otherwise. (Without a host the length is 0:
    // only SP at the window's base stays inline, where the handler raises
    // nothing either.)
    const u64 sp = r[kRegSp];
    const u32 offset = static_cast<u32>(sp) + static_cast<u32>(Imm32(p + 1));
    const u32 o = offset - window.base;
    if (o > window.length || o % 8) [[unlikely]]
        goto handler;
    r[kRegSp] = WithOffset(sp, offset);
    NBX_NEXT(5);
}

// The frame forms: an int32 (an `int` variable's, the most frequent in
// integer code) and a 64-bit operand first, each with its own ending; the
// other types through the type's size and switch.
loadFrame : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 t = p[1] & 7u;
    const u32 relative = static_cast<u32>(r[kRegBp]) + static_cast<u32>(Imm32(p + 3)) - window.base;
    if (t == 1) {
        if (!FrameHoldsInt32(window, relative)) [[unlikely]]
            goto handler;
        i32 value;
        std::memcpy(&value, window.host + relative, 4);
        r[p[2]] = static_cast<u64>(i64{value});
        NBX_NEXT(7);
    }
    if (t == 0) {
        if (!FrameHoldsWord(window, relative)) [[unlikely]]
            goto handler;
        u64 value;
        std::memcpy(&value, window.host + relative, 8);
        r[p[2]] = value;
        NBX_NEXT(7);
    }
    if (!FrameHolds(window, relative, kTypeSize[t])) [[unlikely]]
        goto handler;
    r[p[2]] = LoadFrequentOperand(window.host + relative, t);
    NBX_NEXT(7);
}

storeFrame : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 t = p[1] & 7u;
    const u32 relative = static_cast<u32>(r[kRegBp]) + static_cast<u32>(Imm32(p + 3)) - window.base;
    if (t == 1) {
        if (!FrameHoldsInt32(window, relative)) [[unlikely]]
            goto handler;
        const u32 value = static_cast<u32>(r[p[2]]);
        std::memcpy(window.host + relative, &value, 4);
        NBX_NEXT(7);
    }
    if (t == 0) {
        if (!FrameHoldsWord(window, relative)) [[unlikely]]
            goto handler;
        std::memcpy(window.host + relative, &r[p[2]], 8);
        NBX_NEXT(7);
    }
    if (!FrameHolds(window, relative, kTypeSize[t])) [[unlikely]]
        goto handler;
    StoreFrequentOperand(window.host + relative, t, r[p[2]]);
    NBX_NEXT(7);
}

// A jump back to the place the last one went back to runs the loop from
// its decoded ops (see loop_block.h) when it has them.
jump : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 d = static_cast<u32>(Imm32(p + 1));
    if (static_cast<i32>(d) >= 0 && at + 5 + i64{d} < 0) {
        at += 5 + i64{d};
        goto* table[*InstructionAt(code.end, at)];
    }
    const u64 from = NBX_OFFSET();
    const u64 to = static_cast<u32>(from + 5 + d);
    if (to > from)
        NBX_GO(to);
    loopClose = at;
    ip = to;
    f = c->LoadState() | stop->load(std::memory_order_acquire);
    if (f) [[unlikely]]
        goto leave;
    at = static_cast<i64>(ip) - code.span;
    if (at >= 0) [[unlikely]]
        goto handlerAtIp;
    if (at == loopHead && at != failedHead) [[unlikely]]
        goto decodedLoop;
    loopHead = at;
    goto* table[*InstructionAt(code.end, at)];
}

jumpClear : {
    const unsigned char* const p = InstructionAt(code.end, at);
    if ((r[p[1]] & 1) != 0)
        NBX_NEXT(6);
    NBX_JUMP(6, Imm32(p + 2));
}

jumpSet : {
    const unsigned char* const p = InstructionAt(code.end, at);
    if ((r[p[1]] & 1) == 0)
        NBX_NEXT(6);
    NBX_JUMP(6, Imm32(p + 2));
}

// A call in IP's segment (the direct calls of compiled code) with room
// for the return address.
call : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u64 sp = r[kRegSp];
    const u32 relative = static_cast<u32>(sp) - 8 - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    const u64 back = NBX_IP(5);
    std::memcpy(window.host + relative, &back, 8);
    r[kRegSp] = sp - 8;
    ip = nbxLoadLE32(p + 1);
    f = c->LoadState() | stop->load(std::memory_order_acquire);
    if (f) [[unlikely]]
        goto leave;
    at = static_cast<i64>(ip) - code.span;
    if (at >= 0) [[unlikely]]
        goto handlerAtIp;
    // The callee's prologue, `push bp,2` and `move bp,sp`, in this step
    // when the window has room for both words: what the two forms would
    // do, and nothing can see the state between them.
    if (IsPrologue(InstructionAt(code.end, at)) && WindowHoldsPair(window, relative - 16)) {
        std::memcpy(window.host + (relative - 16), &r[kRegBp], 16);
        const u64 frame = sp - 24;
        r[kRegBp] = frame;
        // And the frame's room, the `add.sp` after the prologue, when it
        // lies in the inline range (its bytes in the image) and its SP
        // stays in the window (the add.sp form's own test).
        const unsigned char* const entry = InstructionAt(code.end, at);
        if (at + kPrologueBytes < 0 && entry[kPrologueBytes] == ULCZerova2::Op::kAddSp) {
            const u32 offset =
                static_cast<u32>(frame) + static_cast<u32>(Imm32(entry + kPrologueBytes + 1));
            const u32 o = offset - window.base;
            if (o <= window.length && o % 8 == 0) {
                r[kRegSp] = WithOffset(frame, offset);
                NBX_NEXT(kPrologueBytes + 5);
            }
        }
        r[kRegSp] = frame;
        NBX_NEXT(kPrologueBytes);
    }
    goto* table[*InstructionAt(code.end, at)];
}

callRegister : {
    const unsigned char* const p = InstructionAt(code.end, at);
    // A call that stays in IP's segment or goes to a prepared one, with
    // room for the return address.
    const u64 target = r[p[1]];
    const PreparedCode* other = nullptr;
    if (((target ^ code.segment) >> 32) != 0) {
        other = FindPrepared(c, prepared, static_cast<u32>(target >> 32));
        if (!other)
            goto handler;
    }
    const u64 sp = r[kRegSp];
    unsigned char* slot = WindowSlot(window, static_cast<u32>(sp) - 8, 8);
    if (!slot) [[unlikely]]
        goto handler;
    const u64 back = NBX_IP(2);
    std::memcpy(slot, &back, 8);
    r[kRegSp] = sp - 8;
    if (other)
        code = SwitchCode(c, *other, target);
    NBX_CHECKED_GO(static_cast<u32>(target));
}

// A return in IP's segment first, straight through; one to a prepared
// segment switches to it.
ret : {
    const u64 sp = r[kRegSp];
    const u32 relative = static_cast<u32>(sp) - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    u64 target;
    std::memcpy(&target, window.host + relative, 8);
    if (((target ^ code.segment) >> 32) == 0) [[likely]] {
        r[kRegSp] = sp + 8;
        NBX_CHECKED_GO(static_cast<u32>(target));
    }
    const PreparedCode* other = FindPrepared(c, prepared, static_cast<u32>(target >> 32));
    if (!other)
        goto handler;
    r[kRegSp] = sp + 8;
    code = SwitchCode(c, *other, target);
    NBX_CHECKED_GO(static_cast<u32>(target));
}

push : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u64 sp = r[kRegSp];
    const u32 relative = static_cast<u32>(sp) - 8 - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    std::memcpy(window.host + relative, &r[p[1]], 8);
    r[kRegSp] = sp - 8;
    NBX_NEXT(2);
}

pop : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u64 sp = r[kRegSp];
    const u32 relative = static_cast<u32>(sp) - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    u64 value;
    std::memcpy(&value, window.host + relative, 8);
    // SP first, as the handler: `pop sp` keeps the loaded word.
    r[kRegSp] = sp + 8;
    r[p[1]] = value;
    NBX_NEXT(2);
}

// Ranges of two (bp and tp of every prologue and epilogue) and of one on
// paths of their own: one copy of fixed length, and no test of the host
// (without one the window's length is 0).
pushRange : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 first = p[1];
    const u64 sp = r[kRegSp];
    if (p[2] == 2) {
        const u32 relative = static_cast<u32>(sp) - 16 - window.base;
        if (first > 254 || !WindowHoldsPair(window, relative)) [[unlikely]]
            goto handler;
        std::memcpy(window.host + relative, &r[first], 16);
        r[kRegSp] = sp - 16;
        NBX_NEXT(3);
    }
    if (p[2] == 1) {
        const u32 relative = static_cast<u32>(sp) - 8 - window.base;
        if (!WindowHoldsWord(window, relative)) [[unlikely]]
            goto handler;
        std::memcpy(window.host + relative, &r[first], 8);
        r[kRegSp] = sp - 8;
        NBX_NEXT(3);
    }
    const u32 n = p[2];
    unsigned char* slot = WindowSlot(window, static_cast<u32>(sp) - 8 * n, 8 * n);
    if (first + n > 256 || !slot) [[unlikely]]
        goto handler;
    for (u32 i = 0; i < n; ++i)
        std::memcpy(slot + 8 * i, &r[first + i], 8);
    r[kRegSp] = sp - 8 * u64{n};
    NBX_NEXT(3);
}

popRange : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 first = p[1];
    // A range holding sp goes to the handler, which moves the loaded word.
    const u64 sp = r[kRegSp];
    const u32 relative = static_cast<u32>(sp) - window.base;
    if (p[2] == 2) {
        if (first - (kRegSp - 1) < 2 || first > 254 || !WindowHoldsPair(window, relative))
            [[unlikely]]
            goto handler;
        std::memcpy(&r[first], window.host + relative, 16);
        r[kRegSp] = sp + 16;
        // The return of an epilogue (`pop bp,2` then `ret`) in this step
        // when it stays in IP's segment: the ret form's own path.
        if (p[3] == ULCZerova2::Op::kRet && WindowHoldsWord(window, relative + 16)) {
            u64 target;
            std::memcpy(&target, window.host + relative + 16, 8);
            if (((target ^ code.segment) >> 32) == 0) {
                r[kRegSp] = sp + 24;
                NBX_CHECKED_GO(static_cast<u32>(target));
            }
        }
        NBX_NEXT(3);
    }
    if (p[2] == 1) {
        if (first == kRegSp || !WindowHoldsWord(window, relative)) [[unlikely]]
            goto handler;
        std::memcpy(&r[first], window.host + relative, 8);
        r[kRegSp] = sp + 8;
        NBX_NEXT(3);
    }
    const u32 n = p[2];
    const unsigned char* slot = WindowSlot(window, static_cast<u32>(sp), 8 * n);
    if (first + n > 256 || RangeHoldsSp(first, n) || !slot) [[unlikely]]
        goto handler;
    for (u32 i = 0; i < n; ++i)
        std::memcpy(&r[first + i], slot + 8 * i, 8);
    r[kRegSp] = sp + 8 * u64{n};
    NBX_NEXT(3);
}

nop:
    NBX_NEXT(1);

// D, S and a shift count: counts of 64 and more clear the register (srl,
// sll) or fill it with the sign (sra).
srlImm : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 n = p[3];
    r[p[1]] = n >= 64 ? 0 : r[p[2]] >> n;
    NBX_NEXT(4);
}

sraImm : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 n = p[3];
    r[p[1]] = static_cast<u64>(static_cast<i64>(r[p[2]]) >> (n >= 64 ? 63 : n));
    NBX_NEXT(4);
}

sllImm : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u32 n = p[3];
    r[p[1]] = n >= 64 ? 0 : r[p[2]] << n;
    NBX_NEXT(4);
}

neg : {
    const unsigned char* const p = InstructionAt(code.end, at);
    r[p[1]] = 0 - r[p[1]];
    NBX_NEXT(2);
}

notOp : {
    const unsigned char* const p = InstructionAt(code.end, at);
    r[p[1]] = ~r[p[1]];
    NBX_NEXT(2);
}

fneg : {
    const unsigned char* const p = InstructionAt(code.end, at);
    r[p[1]] ^= u64{1} << 63;
    NBX_NEXT(2);
}

intToFloat : {
    const unsigned char* const p = InstructionAt(code.end, at);
    r[p[1]] = std::bit_cast<u64>(static_cast<double>(static_cast<i64>(r[p[2]])));
    NBX_NEXT(3);
}

// The general forms without an index: the routine of the operand type
// reads or writes through the caches and may raise a fault bit (a faulting
// load still writes its 0 and IP moves on), so the state is read after it.
load:
loadDisp:
store:
storeDisp : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const u8 op = *p;
    const u8 m = p[1];
    const bool hasDisp = op == ULCZerova2::Op::kLoadDisp || op == ULCZerova2::Op::kStoreDisp;
    const u32 bytes = hasDisp ? 7 : 3;
    u64 address = r[(m >> 3) & 15];
    if (hasDisp)
        address += static_cast<u64>(i64{Imm32(p + 3)});
    const u8 reg = p[2];
    const bool isStore = op == ULCZerova2::Op::kStore || op == ULCZerova2::Op::kStoreDisp;
    const u32 offset = static_cast<u32>(address);
    const u32 handle = static_cast<u32>(address >> 32);
    // The routine's own first step when its cache entry holds the segment
    // (the routines are the program's, as RunsProgramHandlers checked):
    // nothing to look up, no bit to raise.
    const MemoryBlockInfo& d = isStore ? c->writeCache[handle & 3] : c->readCache[handle & 3];
    if (d.handle == handle && ULCZerova2::BlockHolds(d, offset, kTypeSize[m & 7])) {
        if (isStore)
            StoreFrequentOperand(d.host + (offset - d.base), m & 7, r[reg]);
        else
            r[reg] = LoadFrequentOperand(d.host + (offset - d.base), m & 7);
        NBX_NEXT(bytes);
    }
    c->ip = NBX_IP(0);
    if (isStore)
        c->writeRoutines[m & 7](c, offset, handle, r[reg]);
    else
        r[reg] = c->readRoutines[m & 7](c, offset, handle);
    NBX_CHECKED_GO(NBX_OFFSET() + bytes);
}

// The groups of two registers and a sub-code: the routine of the sub-code
// (the square root written out); an empty entry goes to the handler,
// which raises the illegal-instruction bit.
doubleGroup : {
    const unsigned char* const p = InstructionAt(code.end, at);
    if (p[1] == 3) {
        r[p[2]] = SqrtDoubleBits(r[p[3]]);
        NBX_NEXT(4);
    }
    const GroupRoutine routine = doubleRoutines[p[1]];
    if (!routine)
        goto handler;
    routine(&r[p[2]], &r[p[3]]);
    NBX_NEXT(4);
}

packedGroup : {
    const unsigned char* const p = InstructionAt(code.end, at);
    const GroupRoutine routine = packedRoutines[p[1]];
    if (!routine)
        goto handler;
    routine(&r[p[2]], &r[p[3]]);
    NBX_NEXT(4);
}

syscall : {
    const unsigned char* const p = InstructionAt(code.end, at);
    // The native inside the loop, as the handler runs it: IP past the
    // syscall while it runs; anything but 0 ends the loop where the
    // native left IP.
    if (!c->nativesInLoop)
        goto handler;
    c->nativeNumber = nbxLoadLE32(p + 1);
    c->ip = NBX_IP(5);
    f = CallNativeInLoop(c);
    if (f)
        return f;
    window = CopyWindow(c->stackWindow);
    NBX_NEXT(5);
}

// The second jump back in a row to the same place (at) from loopClose: the
// loop from its decoded ops. A loop the ops leave after fewer rounds than
// their decoding costs (a branch in its body taken every few passes, a
// short inner loop) runs on without them.
decodedLoop : {
    LoopExit exit;
    if (!WindowMeetsCode(window, c->codeBase, c->codeLength) &&
        RunDecodedLoop(code.end, at, loopClose, r, window, c, stop, exit)) {
        const i64 head = at;
        at = exit.place;
        if (exit.state) {
            f = exit.state;
            ip = NBX_OFFSET();
            goto leave;
        }
        if (exit.rounds < kLoopRoundsWorthDecoding)
            failedHead = head;
        goto* table[*InstructionAt(code.end, at)];
    }
    failedHead = at;
    goto* table[*InstructionAt(code.end, at)];
}

#undef NBX_NEXT
#undef NBX_GO
#undef NBX_CHECKED_GO
#undef NBX_OFFSET
#undef NBX_IP
#undef NBX_JUMP
}

}  // namespace ULCZerova2Processor
