// The decoded loops of the dispatch loop: each op does what its
// instructions' inline forms do, and hands an instruction back (answers its
// place) wherever that form would go to the handler; a joined op has done
// every instruction before the one it hands back, and nothing of it.
#include "vm/processor/loop_block.h"

#include <cstring>

#include "vm/processor/dispatch.h"

namespace ULCZerova2Processor {

namespace {

// The compares, in the order of their ops and of their joined forms.
#define NBX_LOOP_COMPARES(X)                             \
    X(CmpNe, a != b)                                     \
    X(CmpEq, a == b)                                     \
    X(CmpLt, static_cast<i64>(a) < static_cast<i64>(b))  \
    X(CmpLe, static_cast<i64>(a) <= static_cast<i64>(b)) \
    X(CmpGt, static_cast<i64>(a) > static_cast<i64>(b))  \
    X(CmpGe, static_cast<i64>(a) >= static_cast<i64>(b)) \
    X(CmpC, a < b)                                       \
    X(CmpCz, a <= b)

enum LoopKind : u8 {
    kLoopMove,
    kLoopAdd,
    kLoopSub,
    kLoopMul,
    kLoopAnd,
    kLoopOr,
    kLoopXor,
    kLoopMovSxDq,
#define NBX_LOOP_COMPARE_KIND(name, condition) kLoop##name,
    NBX_LOOP_COMPARES(NBX_LOOP_COMPARE_KIND)
#undef NBX_LOOP_COMPARE_KIND
        kLoopAddImmediate,
    kLoopMulImmediate,
    kLoopLoadInt32,
    kLoopLoadWord,
    kLoopStoreInt32,
    kLoopStoreWord,
    kLoopLeaveIfClear,
    kLoopLeaveIfSet,
    kLoopBack,
    // Joined: a frame load and a move of the loaded register; a move and a
    // frame store of the moved register; a compare and the conditional
    // jump on its result (clear, set for each compare).
    kLoopLoadInt32Copy,
    kLoopLoadWordCopy,
    kLoopCopyStoreInt32,
    kLoopCopyStoreWord,
    kLoopCompareLeave,
    kLoopKindCount = kLoopCompareLeave + 16
};

constexpr u8 kFirstCompare = kLoopCmpNe;
constexpr u8 kLastCompare = kLoopCmpCz;

// The op of a two-register instruction; kLoopKindCount: none.
LoopKind TwoRegisterKind(u8 opcode) {
    namespace Op = ULCZerova2::Op;
    switch (opcode) {
        case Op::kMove:
            return kLoopMove;
        case Op::kAdd:
            return kLoopAdd;
        case Op::kSub:
            return kLoopSub;
        case Op::kMul:
            return kLoopMul;
        case Op::kAnd:
            return kLoopAnd;
        case Op::kOr:
            return kLoopOr;
        case Op::kXor:
            return kLoopXor;
        case Op::kMovSxDq:
            return kLoopMovSxDq;
        default:
            if (opcode >= Op::kCmpNe && opcode <= Op::kCmpCz)
                return static_cast<LoopKind>(kFirstCompare + (opcode - Op::kCmpNe));
            return kLoopKindCount;
    }
}

// The op of one instruction and its length; false when it has none.
bool DecodeOne(const unsigned char* p, i64 place, LoopOp& op, u32& length) {
    namespace Op = ULCZerova2::Op;
    op = {nullptr, kLoopKindCount, p[1], p[2], 0, 0, place};
    const LoopKind twoRegister = TwoRegisterKind(p[0]);
    if (twoRegister != kLoopKindCount) {
        op.kind = twoRegister;
        length = 3;
        return true;
    }
    switch (p[0]) {
        case Op::kAddImmediate:
        case Op::kMulImmediate:
            op.kind = p[0] == Op::kAddImmediate ? kLoopAddImmediate : kLoopMulImmediate;
            op.imm = Imm32(p + 3);
            length = 7;
            return true;
        case Op::kLoadFrame:
        case Op::kStoreFrame: {
            // The frame forms' own two types; the others go through the
            // type's routine, which the ops leave to the dispatch loop.
            const u32 type = p[1] & 7u;
            if (type > 1)
                return false;
            const bool load = p[0] == Op::kLoadFrame;
            op.kind = load ? (type == 1 ? kLoopLoadInt32 : kLoopLoadWord)
                           : (type == 1 ? kLoopStoreInt32 : kLoopStoreWord);
            op.a = p[2];
            op.imm = Imm32(p + 3);
            length = 7;
            return true;
        }
        case Op::kJumpIfClear:
        case Op::kJumpIfSet:
            op.kind = p[0] == Op::kJumpIfClear ? kLoopLeaveIfClear : kLoopLeaveIfSet;
            length = 6;
            return true;
        default:
            return false;
    }
}

// Joins `next` into `last` when the compiler's usual pair allows it. A
// joined op that may hand its second instruction back keeps that one's
// distance from its place in c (nops may lie between).
bool Join(LoopOp& last, const LoopOp& next) {
    const i64 distance = next.place - last.place;
    if (distance > 255)
        return false;
    if (next.kind == kLoopMove && next.b == last.a &&
        (last.kind == kLoopLoadInt32 || last.kind == kLoopLoadWord)) {
        last.kind = last.kind == kLoopLoadInt32 ? kLoopLoadInt32Copy : kLoopLoadWordCopy;
        last.c = next.a;
        return true;
    }
    if (last.kind == kLoopMove && next.a == last.a &&
        (next.kind == kLoopStoreInt32 || next.kind == kLoopStoreWord)) {
        last.kind = next.kind == kLoopStoreInt32 ? kLoopCopyStoreInt32 : kLoopCopyStoreWord;
        last.c = static_cast<u8>(distance);
        last.imm = next.imm;
        return true;
    }
    if (last.kind >= kFirstCompare && last.kind <= kLastCompare && next.a == last.a &&
        (next.kind == kLoopLeaveIfClear || next.kind == kLoopLeaveIfSet)) {
        last.kind = static_cast<u8>(kLoopCompareLeave + 2 * (last.kind - kFirstCompare) +
                                    (next.kind == kLoopLeaveIfSet ? 1 : 0));
        last.c = static_cast<u8>(distance);
        return true;
    }
    return false;
}

}  // namespace

bool DecodeLoopBlock(LoopBlock& block, std::uintptr_t end, i64 head, i64 close) {
    block.head = head;
    u32 n = 0;
    i64 at = head;
    while (at < close) {
        const auto* p = reinterpret_cast<const unsigned char*>(end + static_cast<u64>(at));
        if (*p == ULCZerova2::Op::kNop) {
            at += 1;
            continue;
        }
        u32 length = 0;
        LoopOp op;
        if (!DecodeOne(p, at, op, length))
            return false;
        at += length;
        if (n > 0 && Join(block.ops[n - 1], op))
            continue;
        if (n == kMaxLoopOps)
            return false;
        block.ops[n++] = op;
    }
    if (at != close)
        return false;
    block.ops[n] = {nullptr, kLoopBack, 0, 0, 0, 0, close};
    return true;
}

bool WindowMeetsCode(LoopWindow window, const unsigned char* code, u32 length) {
    if (!window.host)
        return false;
    const auto w = reinterpret_cast<std::uintptr_t>(window.host);
    const auto k = reinterpret_cast<std::uintptr_t>(code);
    return w < k + length && k < w + window.frameLength;
}

NBX_SEPARATE_ENDINGS LoopExit RunLoopBlock(LoopBlock& block, u64* r, const LoopWindow& window,
                                           const Context* c, const std::atomic<u32>* stop) {
#define NBX_LOOP_COMPARE_LABELS(name, condition) &&name##LeaveIfClear, &&name##LeaveIfSet,
#define NBX_LOOP_COMPARE_LABEL(name, condition) &&name,
    static void* const kLabels[kLoopKindCount] = {
        &&move,
        &&add,
        &&sub,
        &&mul,
        &&andOp,
        &&orOp,
        &&xorOp,
        &&movSxDq,
        NBX_LOOP_COMPARES(NBX_LOOP_COMPARE_LABEL) && addImm,
        &&mulImm,
        &&loadInt32,
        &&loadWord,
        &&storeInt32,
        &&storeWord,
        &&leaveIfClear,
        &&leaveIfSet,
        &&back,
        &&loadInt32Copy,
        &&loadWordCopy,
        &&copyStoreInt32,
        &&copyStoreWord,
        NBX_LOOP_COMPARES(NBX_LOOP_COMPARE_LABELS)};
#undef NBX_LOOP_COMPARE_LABELS
#undef NBX_LOOP_COMPARE_LABEL
    for (LoopOp* o = block.ops;; ++o) {
        o->code = kLabels[o->kind];
        if (o->kind == kLoopBack)
            break;
    }
    // Locals: a store through r could otherwise change them.
    unsigned char* const host = window.host;
    const u32 base = window.base;
    const i64 lastWord = window.lastFrameWord;
    const i64 lastInt32 = window.lastFrameInt32;
    const LoopOp* op = block.ops;
    u32 rounds = 0;

#define NBX_LOOP_NEXT()  \
    do {                 \
        ++op;            \
        goto * op->code; \
    } while (false)
#define NBX_LOOP_TWO_REGISTER(label, expression) \
    label : {                                    \
        const u64 a = r[op->a];                  \
        const u64 b = r[op->b];                  \
        (void)a;                                 \
        r[op->a] = (expression);                 \
        NBX_LOOP_NEXT();                         \
    }
#define NBX_LOOP_FLAG(condition) ((condition) ? ~u64{0} : u64{0})
// The frame slot's window-relative offset, or the place handed back when
// `bytes` from there pass the frame's reach (`last`).
#define NBX_LOOP_FRAME(relative, last, handBack)                                         \
    const u32 relative = static_cast<u32>(r[kRegBp]) + static_cast<u32>(op->imm) - base; \
    if (static_cast<i64>(relative) > (last)) [[unlikely]]                                \
        return {(handBack), 0, rounds};

    goto * op->code;

    NBX_LOOP_TWO_REGISTER(move, b)
    NBX_LOOP_TWO_REGISTER(add, a + b)
    NBX_LOOP_TWO_REGISTER(sub, a - b)
    NBX_LOOP_TWO_REGISTER(mul, a * b)
    NBX_LOOP_TWO_REGISTER(andOp, a & b)
    NBX_LOOP_TWO_REGISTER(orOp, a | b)
    NBX_LOOP_TWO_REGISTER(xorOp, a ^ b)
    NBX_LOOP_TWO_REGISTER(movSxDq, static_cast<u64>(i64{static_cast<i32>(b)}))
#define NBX_LOOP_COMPARE_OP(name, condition) NBX_LOOP_TWO_REGISTER(name, NBX_LOOP_FLAG(condition))
    NBX_LOOP_COMPARES(NBX_LOOP_COMPARE_OP)
#undef NBX_LOOP_COMPARE_OP

addImm:
    r[op->a] = r[op->b] + static_cast<u64>(i64{op->imm});
    NBX_LOOP_NEXT();

mulImm:
    r[op->a] = r[op->b] * static_cast<u64>(i64{op->imm});
    NBX_LOOP_NEXT();

// The frame forms: an access past the frame's reach goes back to the
// dispatch loop, whose form hands it to the handler.
loadInt32 : {
    NBX_LOOP_FRAME(relative, lastInt32, op->place)
    i32 value;
    std::memcpy(&value, host + relative, 4);
    r[op->a] = static_cast<u64>(i64{value});
    NBX_LOOP_NEXT();
}

loadWord : {
    NBX_LOOP_FRAME(relative, lastWord, op->place)
    u64 value;
    std::memcpy(&value, host + relative, 8);
    r[op->a] = value;
    NBX_LOOP_NEXT();
}

storeInt32 : {
    NBX_LOOP_FRAME(relative, lastInt32, op->place)
    const u32 value = static_cast<u32>(r[op->a]);
    std::memcpy(host + relative, &value, 4);
    NBX_LOOP_NEXT();
}

storeWord : {
    NBX_LOOP_FRAME(relative, lastWord, op->place)
    std::memcpy(host + relative, &r[op->a], 8);
    NBX_LOOP_NEXT();
}

// A load and the move of what it loaded (c: the move's destination).
loadInt32Copy : {
    NBX_LOOP_FRAME(relative, lastInt32, op->place)
    i32 value;
    std::memcpy(&value, host + relative, 4);
    r[op->a] = static_cast<u64>(i64{value});
    r[op->c] = static_cast<u64>(i64{value});
    NBX_LOOP_NEXT();
}

loadWordCopy : {
    NBX_LOOP_FRAME(relative, lastWord, op->place)
    u64 value;
    std::memcpy(&value, host + relative, 8);
    r[op->a] = value;
    r[op->c] = value;
    NBX_LOOP_NEXT();
}

// A move and the store of the moved register: the move is done before the
// store's test, which hands the store back (c bytes on).
copyStoreInt32 : {
    const u64 value = r[op->b];
    r[op->a] = value;
    NBX_LOOP_FRAME(relative, lastInt32, op->place + op->c)
    const u32 low = static_cast<u32>(value);
    std::memcpy(host + relative, &low, 4);
    NBX_LOOP_NEXT();
}

copyStoreWord : {
    const u64 value = r[op->b];
    r[op->a] = value;
    NBX_LOOP_FRAME(relative, lastWord, op->place + op->c)
    std::memcpy(host + relative, &value, 8);
    NBX_LOOP_NEXT();
}

// A conditional jump that goes leaves the loop: the dispatch loop's form
// runs it.
leaveIfClear:
    if ((r[op->a] & 1) == 0)
        return {op->place, 0, rounds};
    NBX_LOOP_NEXT();

leaveIfSet:
    if ((r[op->a] & 1) != 0)
        return {op->place, 0, rounds};
    NBX_LOOP_NEXT();

// A compare and the conditional jump on its result (c bytes on).
#define NBX_LOOP_COMPARE_LEAVE(name, condition)    \
    name##LeaveIfClear : {                         \
        const u64 a = r[op->a];                    \
        const u64 b = r[op->b];                    \
        const bool holds = (condition);            \
        r[op->a] = NBX_LOOP_FLAG(holds);           \
        if (!holds)                                \
            return {op->place + op->c, 0, rounds}; \
        NBX_LOOP_NEXT();                           \
    }                                              \
    name##LeaveIfSet : {                           \
        const u64 a = r[op->a];                    \
        const u64 b = r[op->b];                    \
        const bool holds = (condition);            \
        r[op->a] = NBX_LOOP_FLAG(holds);           \
        if (holds)                                 \
            return {op->place + op->c, 0, rounds}; \
        NBX_LOOP_NEXT();                           \
    }
    NBX_LOOP_COMPARES(NBX_LOOP_COMPARE_LEAVE)
#undef NBX_LOOP_COMPARE_LEAVE

// The jump back reads the words, as the dispatch loop's does.
back : {
    const u32 state = c->LoadState() | stop->load(std::memory_order_acquire);
    if (state) [[unlikely]]
        return {block.head, state, rounds};
    ++rounds;
    op = block.ops;
    goto * op->code;
}
    goto * op->code;

#undef NBX_LOOP_NEXT
#undef NBX_LOOP_TWO_REGISTER
#undef NBX_LOOP_FLAG
#undef NBX_LOOP_FRAME
}

bool RunDecodedLoop(std::uintptr_t end, i64 head, i64 close, u64* r, LoopWindow window,
                    const Context* c, const std::atomic<u32>* stop, LoopExit& exit) {
    LoopBlock block;
    if (!DecodeLoopBlock(block, end, head, close))
        return false;
    exit = RunLoopBlock(block, r, window, c, stop);
    return true;
}

}  // namespace ULCZerova2Processor
