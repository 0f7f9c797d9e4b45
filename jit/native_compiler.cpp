#include "jit/native_compiler.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "vm/processor/context_layout.h"

namespace ULCZerova2JIT {

using ULCZerova2::DecodedInstruction;
using ULCZerova2::DecodeInstruction;
namespace P = ULCZerova2Processor;

namespace {

constexpr u32 kAccessSize[8] = {8, 4, 2, 1, 4, 4, 2, 1};
// push / pop of up to this many registers are compiled inline.
constexpr int kInlineStackRegisters = 16;

i32 Imm32(const unsigned char* p) {
    return static_cast<i32>(nbxLoadLE32(p));
}

// The register an instruction writes (its cached translations become
// stale): -1 for none, -2 when it may write several (everything cached
// is forgotten).
int WrittenRegister(const unsigned char* b) {
    const u8 op = b[0];
    if (op >= 0x80 && op <= 0x83)
        return b[(op & 2) ? 3 : 2];
    if ((op >= 0x84 && op <= 0x87) || op == 0x8A || op == 0x8B || op == 0xD0 || op == 0xD2 ||
        op == 0xD3 || op == 0xE0 || op == 0xFE)
        return -1;
    if (op == 0x88)
        return b[2];
    if (op == 0x89)
        return b[3];
    if (op == 0x9A || op == 0xDC || op == 0xDE)
        return P::kRegSp;
    if (op >= 0x90 && op <= 0xCD)
        return b[1];
    return -2;
}

}  // namespace

NativeCompiler::~NativeCompiler() = default;

void NativeCompiler::Attach(Zerova2Assembler* main, Zerova2Assembler* side) {
    main_ = main;
    side_ = side;
}

void NativeCompiler::SetFunction(unsigned char* bytecode, unsigned char* entryTable, u32 offset,
                                 u32 length) {
    bytecode_ = bytecode;
    entryTable_ = entryTable;
    offset_ = offset;
    length_ = length;
}

NativeCompiler::JumpTarget* NativeCompiler::FindTarget(u32 position) {
    auto it = std::lower_bound(targets_.begin(), targets_.end(), position,
                               [](const JumpTarget& t, u32 p) { return t.position < p; });
    return it != targets_.end() && it->position == position ? &*it : nullptr;
}

void NativeCompiler::AddTarget(u32 position) {
    auto it = std::lower_bound(targets_.begin(), targets_.end(), position,
                               [](const JumpTarget& t, u32 p) { return t.position < p; });
    if (it == targets_.end() || it->position != position)
        targets_.insert(it, JumpTarget{position, {}});
}

bool NativeCompiler::Analyse() {
    targets_.clear();
    starts_.assign(length_, false);
    hasBpAccesses_ = false;
    bpLow_ = bpHigh_ = 0;
    rejected_ = false;
    DecodedInstruction d;
    for (u32 p = 0; p < length_; p += d.length) {
        // An instruction cut by the function's end is no instruction.
        if (!DecodeInstruction(&d, bytecode_ + p, length_ - p, false) ||
            d.kind == DecodedInstruction::kKindNone) {
            rejected_ = true;
            return false;
        }
        starts_[p] = true;
        const unsigned char* b = bytecode_ + p;
        const u32 next = p + d.length;
        switch (b[0]) {
            case 0x88:
            case 0x8A: {
                const i32 disp = Imm32(b + 3);
                const i32 high = static_cast<i32>(static_cast<i64>(disp) + kAccessSize[b[1] & 7]);
                if (!hasBpAccesses_) {
                    bpLow_ = disp;
                    bpHigh_ = high;
                    hasBpAccesses_ = true;
                } else {
                    bpLow_ = std::min(bpLow_, disp);
                    bpHigh_ = std::max(bpHigh_, high);
                }
                break;
            }
            case 0xD0:
                AddTarget(next + static_cast<u32>(Imm32(b + 1)));
                AddTarget(next);
                break;
            case 0xD2:
            case 0xD3:
                AddTarget(next + static_cast<u32>(Imm32(b + 2)));
                break;
            case 0xD1:
            case 0xD4:
            case 0xD5:
            case 0xD6:
            case 0xD7:
            case 0xD8:
                AddTarget(next);
                break;
            default:
                break;
        }
    }
    return true;
}

void NativeCompiler::EmitJumpTo(u32 ip, u32 target, bool backward, int reg, bool whenSet) {
    const u32 position = target - offset_;
    JumpTarget* t = position < length_ && starts_[position] ? FindTarget(position) : nullptr;
    main_->Flush();
    // A taken jump that must test for a stop request, or that leaves, goes
    // around the not-taken path.
    unsigned char* skip = nullptr;
    if (reg >= 0 && (!t || backward))
        skip = main_->EmitBranch(reg, !whenSet, nullptr);
    if (!t) {
        // Not an instruction of this function: the interpreter goes on there.
        main_->Leave(target);
    } else {
        if (backward)
            main_->CheckInterrupts(side_->EmitExit(0, target));
        if (reg >= 0 && !skip)
            t->label.fixups.push_back(main_->EmitBranch(reg, whenSet, nullptr));
        else
            t->label.fixups.push_back(main_->EmitJump(nullptr));
    }
    if (skip)
        main_->PatchJump(skip, main_->output()->CurrentAddress());
    (void)ip;
}

bool NativeCompiler::EmitInstruction(u32 p, const unsigned char* b, u32 l) {
    const u32 ip = offset_ + p;
    const u32 next = ip + l;
    Zerova2Assembler& a = *main_;
    Zerova2Assembler& s = *side_;
    const u8 op = b[0];
    switch (op) {
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83:
        case 0x84:
        case 0x85:
        case 0x86:
        case 0x87: {
            const bool indexed = (op & 2) != 0;
            const bool hasDisp = (op & 1) != 0;
            const bool store = op >= 0x84;
            const u8 m = b[1];
            const int index = indexed ? (b[2] & 0x7F) : -1;
            const int scale = indexed ? (((m >> 7) << 1) | (b[2] >> 7)) : 0;
            const int data = b[indexed ? 3 : 2];
            const i32 disp = hasDisp ? Imm32(b + (indexed ? 4 : 3)) : 0;
            const int mode = (hasDisp ? 1 : 0) | (indexed ? 2 : 0);
            // A faulting load still writes 0; both go on at the next IP.
            if (store)
                a.Store(mode, m & 7, data, (m >> 3) & 15, index, scale, disp,
                        s.EmitExit(P::kStateWriteFault, next));
            else
                a.Load(mode, m & 7, data, (m >> 3) & 15, index, scale, disp,
                       s.EmitExit(P::kStateReadFault, next, data));
            return false;
        }
        case 0x88:
        case 0x89:
        case 0x8A:
        case 0x8B: {
            const bool indexed = (op & 1) != 0;
            const bool store = op >= 0x8A;
            const u8 m = b[1];
            const int index = indexed ? b[2] : -1;
            const int data = b[indexed ? 3 : 2];
            const i32 disp = Imm32(b + l - 4);
            // A frame fault leaves IP on the instruction and writes nothing.
            const unsigned char* fault =
                s.EmitExit(store ? P::kStateWriteFault : P::kStateReadFault, ip);
            if (store)
                a.StoreFrame(m & 7, data, index, m >> 5, disp, fault);
            else
                a.LoadFrame(m & 7, data, index, m >> 5, disp, fault);
            return false;
        }
        case 0x90:
            a.Move(b[1], b[2]);
            return false;
        case 0x92:
            a.ConvertFloatToInt(b[1], b[2]);
            return false;
        case 0x93:
            a.ConvertIntToFloat(b[1], b[2]);
            return false;
        case 0x94:
            a.ShiftRightImmediate(b[1], b[2], b[3]);
            return false;
        case 0x95:
            a.ShiftArithmeticImmediate(b[1], b[2], b[3]);
            return false;
        case 0x96:
            a.ShiftLeftImmediate(b[1], b[2], b[3]);
            return false;
        case 0x97:
            a.MaskedMove(b[1], b[2], b[3]);
            return false;
        case 0x98:
            a.AddImmediate(b[1], b[2], Imm32(b + 3));
            return false;
        case 0x99:
            a.MultiplyImmediate(b[1], b[2], Imm32(b + 3));
            return false;
        case 0x9A:
            a.AddToStack(next, Imm32(b + 1));
            return false;
        case 0x9B:
            a.LoadImmediate(b[1], nbxLoadLE64(b + 2));
            return false;
        case 0x9C:
            a.Negate(b[1]);
            return false;
        case 0x9D:
            a.Not(b[1]);
            return false;
        case 0x9E:
            a.NegateFloat(b[1]);
            return false;
        case 0xA0:
            a.Add(b[1], b[2]);
            return false;
        case 0xA1:
            a.Subtract(b[1], b[2]);
            return false;
        case 0xA2:
            a.Multiply(b[1], b[2]);
            return false;
        case 0xA3:
            a.Divide(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case 0xA4:
            a.Remainder(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case 0xA5:
            a.And(b[1], b[2]);
            return false;
        case 0xA6:
            a.Or(b[1], b[2]);
            return false;
        case 0xA7:
            a.Xor(b[1], b[2]);
            return false;
        case 0xA8:
            a.ShiftRight(b[1], b[2]);
            return false;
        case 0xA9:
            a.ShiftArithmetic(b[1], b[2]);
            return false;
        case 0xAA:
            a.ShiftLeft(b[1], b[2]);
            return false;
        case 0xAB:
            a.SignExtend32(b[1], b[2]);
            return false;
        case 0xAC:
            a.SignExtend16(b[1], b[2]);
            return false;
        case 0xAD:
            a.SignExtend8(b[1], b[2]);
            return false;
        case 0xB0:
            a.AddFloat(b[1], b[2]);
            return false;
        case 0xB1:
            a.SubtractFloat(b[1], b[2]);
            return false;
        case 0xB2:
            a.MultiplyFloat(b[1], b[2]);
            return false;
        case 0xB3:
            a.DivideFloat(b[1], b[2]);
            return false;
        case 0xB8:
            a.MultiplyWide(b[1], b[2]);
            return false;
        case 0xB9:
            a.MultiplyWideSigned(b[1], b[2]);
            return false;
        case 0xBA:
            a.DivideNarrow(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case 0xBB:
            a.DivideNarrowSigned(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case 0xBC:
            a.RemainderNarrow(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case 0xBD:
            a.RemainderNarrowSigned(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case 0xD0: {
            const i32 disp = Imm32(b + 1);
            EmitJumpTo(ip, next + static_cast<u32>(disp), disp < 0, -1, false);
            return true;
        }
        case 0xD2:
        case 0xD3: {
            const i32 disp = Imm32(b + 2);
            EmitJumpTo(ip, next + static_cast<u32>(disp), disp < 0, b[1], op == 0xD3);
            return false;
        }
        case 0xD1:
            a.Flush();
            a.JumpToRegister(b[1]);
            a.ResetCache();
            return true;
        case 0xD4:
        case 0xD5: {
            // No room for the return address: the interpreter's bit with IP
            // on the call, which runs again once the stack has grown.
            const unsigned char* outside = s.EmitExit(P::kStateStackExtension, ip);
            a.Flush();
            if (op == 0xD4)
                a.Call(next, nbxLoadLE32(b + 1), outside);
            else
                a.CallRegister(next, b[1], outside);
            a.ResetCache();
            return true;
        }
        case 0xD6:
        case 0xD7:
            a.Flush();
            a.SystemCall(next, op == 0xD6 ? nbxLoadLE32(b + 1) : 0, op == 0xD6 ? -1 : b[1]);
            a.ResetCache();
            return true;
        case 0xD8:
            // sp's slot outside the window: a read fault, IP on the return.
            a.Flush();
            a.Return(s.EmitExit(P::kStateReadFault, ip));
            a.ResetCache();
            return true;
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: {
            const int first = b[1];
            const int count = op <= 0xDD ? 1 : b[2];
            if (first + count > 256 || count > kInlineStackRegisters) {
                // An illegal range, or a long one: the interpreter's handler.
                a.Flush();
                a.CallInterpreter(op, ip, false);
                a.ResetCache();
                return false;
            }
            // Slots outside the window: the interpreter's bit, IP on the
            // instruction, nothing changed.
            if (op == 0xDC || op == 0xDE)
                a.Push(first, count, s.EmitExit(P::kStateStackExtension, ip));
            else
                a.Pop(first, count, op == 0xDF, s.EmitExit(P::kStateReadFault, ip));
            return false;
        }
        case 0xE0:
            // Hints change nothing the program sees; pins only choose cache
            // entries.
            if (b[1] == 4 || b[1] == 5)
                a.PinBase(b[1] - 4, b[2]);
            else if (b[1] == 8 || b[1] == 9)
                a.UnpinBase(b[1] - 8, b[2]);
            return false;
        case 0xE1:
        case 0xE2:
        case 0xE3:
        case 0xE4:
        case 0xE5: {
            const u8 immediate = (op == 0xE3 || op == 0xE5) ? b[4] : 0;
            if (!a.Extended(op, b[1], b[2], b[3], immediate)) {
                // No routine: the interpreter's handler raises the illegal
                // instruction (leaving at IP would re-enter this entry).
                a.CallInterpreter(op, ip, true);
                return true;
            }
            if (op == 0xE5)
                a.LeaveIfRaised(s.EmitExit(0, next));
            return false;
        }
        case 0xFE:
            return false;
        default:
            if (op >= 0xC0 && op <= 0xC7) {
                a.Compare(op - 0xC0, b[1], b[2]);
                return false;
            }
            if (op >= 0xC8 && op <= 0xCD) {
                a.CompareFloat(op - 0xC8, b[1], b[2]);
                return false;
            }
            a.CallInterpreter(op, ip, true);
            return true;
    }
}

bool NativeCompiler::Compile() {
    entries_.clear();
    fused_.clear();
    if (rejected_ || !main_ || !side_)
        return true;
    main_->SetFrameRange(hasBpAccesses_, bpLow_, bpHigh_);
    main_->ResetCache();
    side_->ResetCache();
    struct Patch {
        u32 position;
        const unsigned char* entry;
    };
    std::vector<Patch> patches;
    i64 lastPatched = -1;
    bool blockStart = true;
    DecodedInstruction d;
    for (u32 p = 0; p < length_;) {
        const unsigned char* b = bytecode_ + p;
        (void)DecodeInstruction(&d, b, length_ - p, false);
        if (JumpTarget* t = FindTarget(p)) {
            main_->Flush();
            main_->ResetCache();
            t->label.address = main_->output()->CurrentAddress();
            blockStart = true;
        }
        if (blockStart) {
            // Code entered from the interpreter knows nothing cached.
            main_->Flush();
            main_->ResetCache();
        }
        const unsigned char* code = main_->output()->CurrentAddress();
        bool carry = false;
        if (blockStart) {
            // Entry table slots are 4 bytes: entries stand 4 bytes apart
            // and inside the function.
            if ((lastPatched < 0 || p >= lastPatched + 4) && u64{p} + 4 <= length_) {
                patches.push_back(Patch{p, side_->output()->CurrentAddress()});
                side_->EmitEntry(code);
                lastPatched = p;
            } else {
                main_->Flush();
                main_->ResetCache();
                carry = true;
            }
        }
        u32 advance = d.length;
        bool endsBlock = false;
        if (!EmitPairAt(p, d, advance)) {
            main_->BeginInstruction(b[0], offset_ + p,
                                    p + d.length < length_ ? b + d.length : nullptr);
            endsBlock = EmitInstruction(p, b, d.length);
            main_->EndInstruction();
            ForgetWritten(b);
        }
        blockStart = carry || endsBlock;
        p += advance;
    }
    // Falling off the end continues in the interpreter after the function.
    main_->Leave(offset_ + length_);
    for (JumpTarget& t : targets_) {
        for (unsigned char* field : t.label.fixups)
            main_->PatchJump(field, t.label.address);
        t.label.fixups.clear();
    }
    if (main_->output()->Failed() || side_->output()->Failed())
        return false;
    for (const Patch& patch : patches) {
        const u32 entry = static_cast<u32>(patch.entry - arenaBase_);
        nbxStoreLE32(entryTable_ + patch.position, entry);
        bytecode_[patch.position] = 0xFF;
        entries_.push_back(patch.position);
    }
    return true;
}

void NativeCompiler::ForgetWritten(const unsigned char* b) {
    // The extended groups write their destination, or the pair there; an
    // illegal sub-code ends the block.
    if (b[0] >= 0xE1 && b[0] <= 0xE5) {
        main_->ForgetRegister(b[2]);
        if (b[2] < 255)
            main_->ForgetRegister(b[2] + 1);
        return;
    }
    const int written = WrittenRegister(b);
    if (written == -2)
        main_->ResetCache();
    else if (written >= 0)
        main_->ForgetRegister(written);
}

bool NativeCompiler::EmitPairAt(u32 p, const DecodedInstruction& first, u32& advance) {
    // The second instruction must lie inside the function and be no jump
    // target: code jumping there needs its own code address.
    const u32 second = p + first.length;
    if (second >= length_ || FindTarget(second))
        return false;
    DecodedInstruction next;
    if (!DecodeInstruction(&next, bytecode_ + second, length_ - second, false) ||
        next.kind == DecodedInstruction::kKindNone)
        return false;
    const unsigned char* b = bytecode_ + p;
    if (!IsFusiblePair(first, b))
        return false;
    const u32 after = second + next.length;
    main_->BeginInstruction(b[0], offset_ + p, after < length_ ? bytecode_ + after : nullptr, true);
    if (!main_->EmitPair(b, bytecode_ + second))
        return false;
    main_->EndInstruction();
    ForgetWritten(b);
    ForgetWritten(bytecode_ + second);
    fused_.push_back(p);
    advance = first.length + next.length;
    return true;
}

bool NativeCompiler::IsFusiblePair(const DecodedInstruction& first, const unsigned char* b) {
    const unsigned char* n = b + first.length;
    const u8 a = b[0];
    const u8 c = n[0];
    const auto even = [](int r) { return (r & 1) == 0; };
    const auto nextOf = [](int x, int y) { return y == x + 1; };
    switch (a) {
        case 0x81:
        case 0x85:
        case 0x88:
        case 0x8A:
            // [base + disp] or [bp + disp]: M, R, disp32.
            if (c == a && (b[1] & 7) == 0 && n[1] == b[1] && even(b[2]) && nextOf(b[2], n[2]) &&
                Imm32(n + 3) == static_cast<i32>(static_cast<i64>(Imm32(b + 3)) + 8))
                return true;
            break;
        case 0x83:
        case 0x87:
        case 0x89:
        case 0x8B:
            if (c == a && (b[1] & 7) == 0 && n[1] == b[1] && n[2] == b[2] && even(b[3]) &&
                nextOf(b[3], n[3]) &&
                Imm32(n + 4) == static_cast<i32>(static_cast<i64>(Imm32(b + 4)) + 8))
                return true;
            break;
        case 0x80:
        case 0x84:
            if (c == a + 1 && (b[1] & 7) == 0 && n[1] == b[1] && even(b[2]) && nextOf(b[2], n[2]) &&
                Imm32(n + 3) == 8)
                return true;
            break;
        case 0x82:
        case 0x86:
            if (c == a + 1 && (b[1] & 7) == 0 && n[1] == b[1] && n[2] == b[2] && even(b[3]) &&
                nextOf(b[3], n[3]) && Imm32(n + 4) == 8)
                return true;
            break;
        default:
            break;
    }
    // A uint32 load into n and a move of the zero register into n + 1.
    if ((a <= 0x83 || a == 0x88 || a == 0x89) && a >= 0x80 && (b[1] & 7) == 5) {
        const int data = b[(a == 0x82 || a == 0x83 || a == 0x89) ? 3 : 2];
        return c == 0x90 && even(data) && n[1] == data + 1 && n[2] == P::kRegZero;
    }
    if (c != a)
        return false;
    const bool twoRegister = a == 0x90 || (a >= 0xA0 && a <= 0xA2) || (a >= 0xA5 && a <= 0xA7) ||
                             (a >= 0xB0 && a <= 0xB3) || (a >= 0xC0 && a <= 0xCD);
    if (twoRegister)
        return even(b[1]) && even(b[2]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]);
    if (a >= 0x94 && a <= 0x96)
        return even(b[1]) && even(b[2]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]) && n[3] == b[3];
    if (a == 0x97)
        return even(b[1]) && even(b[2]) && even(b[3]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]) &&
               nextOf(b[3], n[3]);
    if (a == 0x98 || a == 0x99)
        return even(b[1]) && even(b[2]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]) &&
               Imm32(n + 3) == Imm32(b + 3);
    if (a >= 0xA8 && a <= 0xAA)
        return even(b[1]) && nextOf(b[1], n[1]) && n[2] == b[2];
    if (a == 0xE2 && n[1] == b[1] && b[1] < 136) {
        const u8 sub = b[1];
        if ((sub >= 56 && sub <= 63) || (sub >= 112 && sub <= 127))
            return false;
        if (sub >= 32 && sub <= 55)
            return even(b[2]) && nextOf(b[2], n[2]) && n[3] == b[3];
        return even(b[2]) && even(b[3]) && nextOf(b[2], n[2]) && nextOf(b[3], n[3]);
    }
    if (a == 0xE3 && n[1] == b[1])
        return even(b[2]) && even(b[3]) && nextOf(b[2], n[2]) && nextOf(b[3], n[3]) && n[4] == b[4];
    return false;
}

}  // namespace ULCZerova2JIT
