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

// The last offset an instruction may start at without a length check of
// its own; negative when the image is shorter than the longest
// instruction (every instruction then goes to its handler).
inline i64 LastInlineOffset(u32 length) {
    return static_cast<i64>(length) - kLongestInstruction;
}

// The address just past that offset's byte, which a straight step checks
// the next instruction's address against; 0 when no instruction runs
// inline.
inline std::uintptr_t InlineEnd(const unsigned char* code, i64 last) {
    return last < 0 ? 0 : reinterpret_cast<std::uintptr_t>(code) + static_cast<u64>(last) + 1;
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

// The loop's copy of the stack window, taken again after every handler
// and native (the only code that moves it while the loop runs). Without a
// host the lengths are 0, so that every access goes to its handler.
struct LoopWindow {
    unsigned char* host;
    u32 base;
    u32 length;
    // The length the frame forms may reach inline: below 2^31, so that an
    // offset within it also passes BlockHolds' sign test (an access beyond
    // goes to the handler, which does it its usual way).
    u32 frameLength;
};

inline LoopWindow CopyWindow(const MemoryBlockInfo& w) {
    if (!w.host)
        return {nullptr, w.base, 0, 0};
    return {w.host, w.base, w.length, w.length < 0x80000000u ? w.length : 0x7FFFFFFFu};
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
    return u64{relative} + 8 <= w.length;
}

// SP's new offset, stored with its segment as one word: `move bp,sp` of
// every prologue reads SP whole right after a push, and a 64-bit load
// that meets a pending 32-bit store of its low half waits for the store to
// reach the cache instead of taking it from the store buffer.
inline void StoreSp(u64* r, u32 offset) {
    r[kRegSp] = u64{Context::HighWord(r[kRegSp])} << 32 | offset;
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

// IP's segment tables, as the shell sets them after a far jump to
// `target`, and the loop's own copies of its segment, code and limits.
inline void SwitchCode(Context* c, const PreparedCode& entry, u64 target, u64& segment,
                       const unsigned char*& code, i64& last, std::uintptr_t& end) {
    c->codeBase = entry.base;
    c->codeLength = entry.length;
    c->nativeTable = entry.nativeTable;
    c->nativeTableLength = entry.nativeTableLength;
    c->codeArena = entry.arena;
    segment = target & 0xFFFFFFFF00000000ull;
    code = entry.base;
    last = LastInlineOffset(entry.length);
    end = InlineEnd(code, last);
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

// gcc merges the forms' identical endings into one shared jump, which the
// processor then predicts for all instructions at once: keep them apart.
#if defined(__GNUC__) && !defined(__clang__)
#define NBX_SEPARATE_ENDINGS __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define NBX_SEPARATE_ENDINGS
#endif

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
    const unsigned char* code = c->codeBase;
    i64 last = LastInlineOffset(c->codeLength);
    std::uintptr_t end = InlineEnd(code, last);
    // IP's offset where the loop leaves the inline forms (below 2^32); the
    // forms themselves keep IP as `p`, the address of their instruction.
    u64 ip = 0;
    const unsigned char* p = nullptr;
    // IP's segment handle in the high half: IP is stored as a whole word,
    // which a handler's 64-bit read takes straight from the store.
    u64 segment = c->ip & 0xFFFFFFFF00000000ull;
    u32 f = 0;
    LoopWindow window = CopyWindow(c->stackWindow);

// The next instruction, `bytes` on. The inline forms raise no state bit, so
// the state word and the stop word (which other threads raise) are read
// where control may go back (backward jumps, calls and returns) and after
// every handler: between two reads IP only grows, so a stop request waits
// for one run of inline forms through the code at most.
#define NBX_NEXT(bytes)                                              \
    do {                                                             \
        p += (bytes);                                                \
        if (reinterpret_cast<std::uintptr_t>(p) >= end) [[unlikely]] \
            goto handler;                                            \
        goto* table[*p];                                             \
    } while (false)
// The instruction at offset `target` of IP's segment.
#define NBX_GO(target)                                \
    do {                                              \
        ip = (target);                                \
        if (static_cast<i64>(ip) > last) [[unlikely]] \
            goto handlerAtIp;                         \
        p = code + ip;                                \
        goto* table[*p];                              \
    } while (false)
#define NBX_CHECKED_GO(target)                                      \
    do {                                                            \
        ip = (target);                                              \
        f = c->LoadState() | stop->load(std::memory_order_acquire); \
        if (f) [[unlikely]]                                         \
            goto leave;                                             \
        NBX_GO(ip);                                                 \
    } while (false)
// The offset of the instruction running.
#define NBX_OFFSET() static_cast<u64>(p - code)
// A jump's target (IP's offset wraps at 2^32): a forward one continues the
// run, any other reads the words first. A forward displacement that stays
// below `end` moves `p` alone (one that would wrap lands far past it).
#define NBX_JUMP(bytes, displacement)                                                              \
    do {                                                                                           \
        const u32 d = static_cast<u32>(displacement);                                              \
        if (static_cast<i32>(d) >= 0 && reinterpret_cast<std::uintptr_t>(p) + (bytes) + d < end) { \
            p += (bytes) + d;                                                                      \
            goto* table[*p];                                                                       \
        }                                                                                          \
        const u64 from = NBX_OFFSET();                                                             \
        const u64 to = static_cast<u32>(from + (bytes) + d);                                       \
        if (to > from)                                                                             \
            NBX_GO(to);                                                                            \
        NBX_CHECKED_GO(to);                                                                        \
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
    c->ip = segment | ip;
    if (ip >= c->codeLength)
        c->RaiseState(kStateIllegalInstruction);
    else
        c->dispatch[c->codeBase[ip]](c);
    stop = c->stopWord;
    code = c->codeBase;
    last = LastInlineOffset(c->codeLength);
    end = InlineEnd(code, last);
    window = CopyWindow(c->stackWindow);
    segment = c->ip & 0xFFFFFFFF00000000ull;
    NBX_CHECKED_GO(c->IpOffset());

leave:
    c->ip = segment | ip;
    return f;

// D, S forms: r[D] = op(r[D], r[S]).
#define NBX_TWO_REGISTER(label, expression) \
    label : {                               \
        const u64 a = r[p[1]];              \
        const u64 b = r[p[2]];              \
        (void)a;                            \
        r[p[1]] = (expression);             \
        NBX_NEXT(3);                        \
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

addImm:
    r[p[1]] = r[p[2]] + static_cast<u64>(i64{Imm32(p + 3)});
    NBX_NEXT(7);

mulImm:
    r[p[1]] = r[p[2]] * static_cast<u64>(i64{Imm32(p + 3)});
    NBX_NEXT(7);

moveImm:
    r[p[1]] = nbxLoadLE64(p + 2);
    NBX_NEXT(10);

maskMove : {
    const u64 d = r[p[1]];
    const u64 s = r[p[2]];
    const u64 k = r[p[3]];
    r[p[1]] = (s & k) | (d & ~k);
    NBX_NEXT(4);
}

addSp : {
    // Inline only when the new SP stays inside the window, aligned: the
    // handler raises the bits otherwise. (Without a host the length is 0:
    // only SP at the window's base stays inline, where the handler raises
    // nothing either.)
    const u32 sp = c->SpOffset() + static_cast<u32>(Imm32(p + 1));
    const u32 o = sp - window.base;
    if (o > window.length || o % 8) [[unlikely]]
        goto handler;
    StoreSp(r, sp);
    NBX_NEXT(5);
}

// The frame forms: a 64-bit operand (most of compiled code's) and an int32
// (an `int` variable's) first, each with its own ending; the other types
// through the type's size and switch.
loadFrame : {
    const u32 t = p[1] & 7u;
    const u32 relative = static_cast<u32>(r[kRegBp]) + static_cast<u32>(Imm32(p + 3)) - window.base;
    if (t == 0) {
        if (!FrameHolds(window, relative, 8)) [[unlikely]]
            goto handler;
        u64 value;
        std::memcpy(&value, window.host + relative, 8);
        r[p[2]] = value;
        NBX_NEXT(7);
    }
    if (t == 1) {
        if (!FrameHolds(window, relative, 4)) [[unlikely]]
            goto handler;
        i32 value;
        std::memcpy(&value, window.host + relative, 4);
        r[p[2]] = static_cast<u64>(i64{value});
        NBX_NEXT(7);
    }
    if (!FrameHolds(window, relative, kTypeSize[t])) [[unlikely]]
        goto handler;
    r[p[2]] = LoadFrequentOperand(window.host + relative, t);
    NBX_NEXT(7);
}

storeFrame : {
    const u32 t = p[1] & 7u;
    const u32 relative = static_cast<u32>(r[kRegBp]) + static_cast<u32>(Imm32(p + 3)) - window.base;
    if (t == 0) {
        if (!FrameHolds(window, relative, 8)) [[unlikely]]
            goto handler;
        std::memcpy(window.host + relative, &r[p[2]], 8);
        NBX_NEXT(7);
    }
    if (t == 1) {
        if (!FrameHolds(window, relative, 4)) [[unlikely]]
            goto handler;
        const u32 value = static_cast<u32>(r[p[2]]);
        std::memcpy(window.host + relative, &value, 4);
        NBX_NEXT(7);
    }
    if (!FrameHolds(window, relative, kTypeSize[t])) [[unlikely]]
        goto handler;
    StoreFrequentOperand(window.host + relative, t, r[p[2]]);
    NBX_NEXT(7);
}

jump:
    NBX_JUMP(5, Imm32(p + 1));

jumpClear:
    if ((r[p[1]] & 1) != 0)
        NBX_NEXT(6);
    NBX_JUMP(6, Imm32(p + 2));

jumpSet:
    if ((r[p[1]] & 1) == 0)
        NBX_NEXT(6);
    NBX_JUMP(6, Imm32(p + 2));

// A call in IP's segment (the direct calls of compiled code) with room
// for the return address.
call : {
    const u32 sp = c->SpOffset() - 8;
    const u32 relative = sp - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    const u64 back = segment | (NBX_OFFSET() + 5);
    std::memcpy(window.host + relative, &back, 8);
    StoreSp(r, sp);
    NBX_CHECKED_GO(nbxLoadLE32(p + 1));
}

callRegister : {
    // A call that stays in IP's segment or goes to a prepared one, with
    // room for the return address.
    const u64 target = r[p[1]];
    const PreparedCode* other = nullptr;
    if ((target & 0xFFFFFFFF00000000ull) != segment) {
        other = FindPrepared(c, prepared, static_cast<u32>(target >> 32));
        if (!other)
            goto handler;
    }
    const u32 sp = c->SpOffset() - 8;
    unsigned char* slot = WindowSlot(window, sp, 8);
    if (!slot) [[unlikely]]
        goto handler;
    const u64 back = segment | (NBX_OFFSET() + 2);
    std::memcpy(slot, &back, 8);
    StoreSp(r, sp);
    if (other)
        SwitchCode(c, *other, target, segment, code, last, end);
    NBX_CHECKED_GO(static_cast<u32>(target));
}

// A return in IP's segment first, straight through; one to a prepared
// segment switches to it.
ret : {
    const u32 relative = c->SpOffset() - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    u64 target;
    std::memcpy(&target, window.host + relative, 8);
    if ((target & 0xFFFFFFFF00000000ull) == segment) [[likely]] {
        StoreSp(r, c->SpOffset() + 8);
        NBX_CHECKED_GO(static_cast<u32>(target));
    }
    const PreparedCode* other = FindPrepared(c, prepared, static_cast<u32>(target >> 32));
    if (!other)
        goto handler;
    StoreSp(r, c->SpOffset() + 8);
    SwitchCode(c, *other, target, segment, code, last, end);
    NBX_CHECKED_GO(static_cast<u32>(target));
}

push : {
    const u32 sp = c->SpOffset() - 8;
    const u32 relative = sp - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    std::memcpy(window.host + relative, &r[p[1]], 8);
    StoreSp(r, sp);
    NBX_NEXT(2);
}

pop : {
    const u32 sp = c->SpOffset();
    const u32 relative = sp - window.base;
    if (!WindowHoldsWord(window, relative)) [[unlikely]]
        goto handler;
    u64 value;
    std::memcpy(&value, window.host + relative, 8);
    StoreSp(r, sp + 8);
    r[p[1]] = value;
    NBX_NEXT(2);
}

// Ranges of two (bp and tp of every prologue and epilogue) and of one on
// paths of their own: one copy of fixed length, and no test of the host
// (without one the window's length is 0).
pushRange : {
    const u32 first = p[1];
    if (p[2] == 2) {
        const u32 sp = c->SpOffset() - 16;
        const u32 relative = sp - window.base;
        if (first > 254 || u64{relative} + 16 > window.length) [[unlikely]]
            goto handler;
        std::memcpy(window.host + relative, &r[first], 16);
        StoreSp(r, sp);
        NBX_NEXT(3);
    }
    if (p[2] == 1) {
        const u32 sp = c->SpOffset() - 8;
        const u32 relative = sp - window.base;
        if (!WindowHoldsWord(window, relative)) [[unlikely]]
            goto handler;
        std::memcpy(window.host + relative, &r[first], 8);
        StoreSp(r, sp);
        NBX_NEXT(3);
    }
    const u32 n = p[2];
    const u32 sp = c->SpOffset() - 8 * n;
    unsigned char* slot = WindowSlot(window, sp, 8 * n);
    if (first + n > 256 || !slot) [[unlikely]]
        goto handler;
    for (u32 i = 0; i < n; ++i)
        std::memcpy(slot + 8 * i, &r[first + i], 8);
    StoreSp(r, sp);
    NBX_NEXT(3);
}

popRange : {
    const u32 first = p[1];
    if (p[2] == 2) {
        const u32 relative = c->SpOffset() - window.base;
        if (first > 254 || u64{relative} + 16 > window.length) [[unlikely]]
            goto handler;
        std::memcpy(&r[first], window.host + relative, 16);
        // After the loads, as below.
        StoreSp(r, c->SpOffset() + 16);
        NBX_NEXT(3);
    }
    if (p[2] == 1) {
        const u32 relative = c->SpOffset() - window.base;
        if (!WindowHoldsWord(window, relative)) [[unlikely]]
            goto handler;
        std::memcpy(&r[first], window.host + relative, 8);
        StoreSp(r, c->SpOffset() + 8);
        NBX_NEXT(3);
    }
    const u32 n = p[2];
    const unsigned char* slot = WindowSlot(window, c->SpOffset(), 8 * n);
    if (first + n > 256 || !slot) [[unlikely]]
        goto handler;
    for (u32 i = 0; i < n; ++i)
        std::memcpy(&r[first + i], slot + 8 * i, 8);
    // After the loads, as the handler does: a range holding sp moves the
    // loaded value.
    StoreSp(r, c->SpOffset() + 8 * n);
    NBX_NEXT(3);
}

nop:
    NBX_NEXT(1);

// D, S and a shift count: counts of 64 and more clear the register (srl,
// sll) or fill it with the sign (sra).
srlImm : {
    const u32 n = p[3];
    r[p[1]] = n >= 64 ? 0 : r[p[2]] >> n;
    NBX_NEXT(4);
}

sraImm : {
    const u32 n = p[3];
    r[p[1]] = static_cast<u64>(static_cast<i64>(r[p[2]]) >> (n >= 64 ? 63 : n));
    NBX_NEXT(4);
}

sllImm : {
    const u32 n = p[3];
    r[p[1]] = n >= 64 ? 0 : r[p[2]] << n;
    NBX_NEXT(4);
}

neg:
    r[p[1]] = 0 - r[p[1]];
    NBX_NEXT(2);

notOp:
    r[p[1]] = ~r[p[1]];
    NBX_NEXT(2);

fneg:
    r[p[1]] ^= u64{1} << 63;
    NBX_NEXT(2);

intToFloat:
    r[p[1]] = std::bit_cast<u64>(static_cast<double>(static_cast<i64>(r[p[2]])));
    NBX_NEXT(3);

// The general forms without an index: the routine of the operand type
// reads or writes through the caches and may raise a fault bit (a faulting
// load still writes its 0 and IP moves on), so the state is read after it.
load:
loadDisp:
store:
storeDisp : {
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
    c->ip = segment | NBX_OFFSET();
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
    const GroupRoutine routine = packedRoutines[p[1]];
    if (!routine)
        goto handler;
    routine(&r[p[2]], &r[p[3]]);
    NBX_NEXT(4);
}

syscall : {
    // The native inside the loop, as the handler runs it: IP past the
    // syscall while it runs; anything but 0 ends the loop where the
    // native left IP.
    if (!c->nativesInLoop)
        goto handler;
    c->nativeNumber = nbxLoadLE32(p + 1);
    c->ip = segment | (NBX_OFFSET() + 5);
    f = CallNativeInLoop(c);
    if (f)
        return f;
    window = CopyWindow(c->stackWindow);
    NBX_NEXT(5);
}

#undef NBX_NEXT
#undef NBX_GO
#undef NBX_CHECKED_GO
#undef NBX_OFFSET
#undef NBX_JUMP
}

}  // namespace ULCZerova2Processor
