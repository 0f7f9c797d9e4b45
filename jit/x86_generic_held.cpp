// The held registers of the x86 assemblers: VM registers kept in machine
// registers across a run of integer instructions, and the held forms of
// those instructions.
#include <cstring>

#include "jit/x86_generic_assembler.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/operand_types.h"

namespace ULCZerova2JIT {

using namespace X86;
namespace P = ULCZerova2Processor;

// The entry stub saves RSI and RDI for Win64, where they are callee-saved.
// R12 serves general memory accesses and R13-R15 the base cache only
// inside instructions that work on the context, which forget every held
// register first; a held register taking R13-R15 ends the slot there.
const Reg X86GenericAssembler::kHeldHosts[kHeldCount] = {RSI, RDI, R9,  R10, R11,
                                                         R12, R13, R14, R15};

bool X86GenericAssembler::Holdable(u8 opcode) {
    switch (opcode) {
        case Op::kMove:
        case Op::kMoveImmediate:
        case Op::kAddImmediate:
        case Op::kMulImmediate:
        case Op::kSrlImmediate:
        case Op::kSraImmediate:
        case Op::kSllImmediate:
        case Op::kAdd:
        case Op::kSub:
        case Op::kMul:
        case Op::kAnd:
        case Op::kOr:
        case Op::kXor:
        case Op::kNeg:
        case Op::kNot:
        case Op::kMovSxDq:
        case Op::kMovSxWq:
        case Op::kMovSxBq:
        case Op::kLoadFrame:
        case Op::kStoreFrame:
        case Op::kJump:
        case Op::kJumpIfClear:
        case Op::kJumpIfSet:
        case Op::kNop:
        case Op::kHintGroup:
            return true;
        default:
            return opcode >= Op::kCmpNe && opcode <= Op::kCmpCz;
    }
}

void X86GenericAssembler::BeginInstruction(u8 opcode, u32 ip, const unsigned char* next,
                                           bool fused) {
    Zerova2Assembler::BeginInstruction(opcode, ip, next, fused);
    // A fused pair is emitted as two instructions here: nothing to decide.
    if (!fused)
        BeginHeld(Holdable(opcode));
}

void X86GenericAssembler::BeginHeld(bool on) {
    for (HeldRegister& h : held_)
        h.pinned = false;
    // Only the branch right after a compare may still test the flags.
    if (opcode_ != Op::kJumpIfClear && opcode_ != Op::kJumpIfSet)
        flagsHold_ = -1;
    heldOn_ = on;
    if (!on) {
        X86GenericAssembler::Flush();
        DropHeld();
    }
}

void X86GenericAssembler::LeaveHeld() {
    X86GenericAssembler::Flush();
    DropHeld();
    heldOn_ = false;
}

void X86GenericAssembler::Flush() {
    for (int i = 0; i < kHeldCount; ++i) {
        if (held_[i].reg >= 0 && held_[i].dirty)
            StoreHeld(i);
    }
}

void X86GenericAssembler::DropHeld() {
    for (HeldRegister& h : held_)
        h = HeldRegister{};
    flagsHold_ = -1;
}

void X86GenericAssembler::StoreHeld(int i) {
    e_.MovStore(true, Reg(held_[i].reg), kHeldHosts[i]);
    held_[i].dirty = false;
}

int X86GenericAssembler::HeldIndex(int n) const {
    for (int i = 0; i < kHeldCount; ++i) {
        if (held_[i].reg == n)
            return i;
    }
    return -1;
}

int X86GenericAssembler::TakeHeld() {
    // A free entry past the mapped ones; else, among those the instruction
    // does not use, the clean one unused longest, else the dirty one
    // (written back).
    int victim = -1;
    for (int i = mappedCount_; i < kHeldCount; ++i) {
        const HeldRegister& h = held_[i];
        if (h.pinned)
            continue;
        if (h.reg < 0) {
            ForgetSlotIn(kHeldHosts[i]);
            return i;
        }
        if (victim < 0 || (held_[victim].dirty && !h.dirty) ||
            (held_[victim].dirty == h.dirty && h.used < held_[victim].used))
            victim = i;
    }
    if (held_[victim].dirty)
        StoreHeld(victim);
    held_[victim] = HeldRegister{};
    return victim;
}

void X86GenericAssembler::ForgetSlotIn(int host) {
    for (BaseSlot& slot : slots_) {
        if (slot.reg == host)
            slot.valid = false;
    }
}

int X86GenericAssembler::MappedEntry(int n) const {
    for (int i = 0; i < mappedCount_; ++i) {
        if (mapped_[i] == n)
            return i;
    }
    return -1;
}

int X86GenericAssembler::Use(int n) {
    int i = HeldIndex(n);
    if (i < 0) {
        i = MappedEntry(n);
        if (i < 0)
            i = TakeHeld();
        const int host = kHeldHosts[i];
        if (n == P::kRegSp) {
            // Pushes and pops store sp's low half alone: two 32-bit loads
            // do not wait for that store to reach the cache.
            e_.MovLoad(false, host, Reg(n));
            e_.MovLoad(false, RAX, Mem{RBX, 8 * n + 4});
            e_.ShiftImm(kShl, true, RAX, 32);
            e_.AluRR(kOr, true, host, RAX);
        } else {
            e_.MovLoad(true, host, Reg(n));
        }
        held_[i].reg = n;
        held_[i].dirty = false;
    }
    held_[i].pinned = true;
    held_[i].used = ++heldClock_;
    return kHeldHosts[i];
}

int X86GenericAssembler::Define(int n) {
    int i = HeldIndex(n);
    if (i < 0)
        i = MappedEntry(n);
    if (i < 0)
        i = TakeHeld();
    held_[i].reg = n;
    held_[i].dirty = true;
    held_[i].pinned = true;
    held_[i].used = ++heldClock_;
    return kHeldHosts[i];
}

void X86GenericAssembler::Written(int n) {
    if (n != P::kRegSp && n != P::kRegBp)
        return;
    const int i = HeldIndex(n);
    StoreHeld(i);
}

void X86GenericAssembler::SetMappedRegisters(const int* regs, int count) {
    mappedCount_ = 0;
    for (int i = 0; i < count && i < kMappedMax; ++i) {
        // sp and bp stay in the context: the stack and frame forms read them there.
        if (regs[i] >= 0 && regs[i] < 256 && regs[i] != P::kRegSp && regs[i] != P::kRegBp &&
            MappedEntry(regs[i]) < 0)
            mapped_[mappedCount_++] = regs[i];
    }
    DropHeld();
}

void X86GenericAssembler::LoadMapped() {
    for (int i = 0; i < mappedCount_; ++i) {
        if (held_[i].reg >= 0)
            continue;
        e_.MovLoad(true, kHeldHosts[i], Reg(mapped_[i]));
        held_[i] = HeldRegister{mapped_[i], false, false, ++heldClock_};
    }
}

void X86GenericAssembler::EnterLabel() {
    if (!mappedCount_) {
        Flush();
        ResetCache();
        return;
    }
    // Every way in holds the mapped registers, changed or not, and nothing
    // else: code falling through writes the others back and loads these.
    for (int i = mappedCount_; i < kHeldCount; ++i) {
        if (held_[i].reg >= 0 && held_[i].dirty)
            StoreHeld(i);
        held_[i] = HeldRegister{};
    }
    LoadMapped();
    for (int i = 0; i < mappedCount_; ++i)
        held_[i].dirty = true;
    for (BaseSlot& slot : slots_)
        slot.valid = false;
    frameHostLoaded_ = false;
    flagsHold_ = -1;
}

void X86GenericAssembler::PrepareJump() {
    if (!mappedCount_)
        return Flush();
    // The target expects the mapped registers held and nothing else changed.
    for (int i = mappedCount_; i < kHeldCount; ++i) {
        if (held_[i].reg >= 0 && held_[i].dirty)
            StoreHeld(i);
    }
    LoadMapped();
}

const unsigned char* X86GenericAssembler::EntryTo(const unsigned char* code) {
    if (!mappedCount_)
        return code;
    // The interpreter enters with everything in the context.
    e_.SetOutput(side_);
    const unsigned char* loader = e_.Here();
    for (int i = 0; i < mappedCount_; ++i)
        e_.MovLoad(true, kHeldHosts[i], Reg(mapped_[i]));
    e_.Jmp(code);
    e_.SetOutput(output_);
    return loader;
}

const unsigned char* X86GenericAssembler::WriteBackThen(const unsigned char* exit) {
    bool any = false;
    for (const HeldRegister& h : held_)
        any |= h.reg >= 0 && h.dirty;
    if (!any)
        return exit;
    e_.SetOutput(side_);
    const unsigned char* stub = e_.Here();
    for (int i = 0; i < kHeldCount; ++i) {
        if (held_[i].reg >= 0 && held_[i].dirty)
            e_.MovStore(true, Reg(held_[i].reg), kHeldHosts[i]);
    }
    e_.Jmp(exit);
    e_.SetOutput(output_);
    return stub;
}

void X86GenericAssembler::SettleHeld(int n) {
    const int i = HeldIndex(n);
    if (i < 0)
        return;
    if (held_[i].dirty)
        StoreHeld(i);
    held_[i] = HeldRegister{};
}

void X86GenericAssembler::DiscardHeld(int n) {
    const int i = HeldIndex(n);
    if (i >= 0)
        held_[i] = HeldRegister{};
    if (flagsHold_ == n)
        flagsHold_ = -1;
}

void X86GenericAssembler::HeldAlu(Alu op, int d, int s) {
    const int hs = Use(s);
    const int hd = Use(d);
    Define(d);
    e_.AluRR(op, true, hd, hs);
    Written(d);
}

void X86GenericAssembler::HeldUnary(Unary op, int d) {
    const int hd = Use(d);
    Define(d);
    e_.Group3(op, true, hd);
    Written(d);
}

bool X86GenericAssembler::HeldFrameForm(int sizeCode, int index, i32 disp) const {
    // Floats go through XMM0; indexed and out-of-range accesses check
    // themselves: those work on the context.
    const i64 size = P::kTypeSize[sizeCode & 7];
    return heldOn_ && index < 0 && (sizeCode & 7) != 4 && frameRange_ && disp >= frameLow_ &&
           disp + size <= frameHigh_;
}

void X86GenericAssembler::HeldFrameAccess(bool store, int sizeCode, int data, i32 disp,
                                          const unsigned char* fault) {
    if (!frameHostLoaded_) {
        LoadFrameHost();
        frameHostLoaded_ = true;
    }
    const int prior = HeldIndex(data);
    const bool priorDirty = prior >= 0 && held_[prior].dirty;
    const int host = store ? Use(data) : Define(data);
    // What the context lacks before this instruction: the slow path writes
    // it back before its check can fault. (A victim Use or Define evicted
    // was written back already; a load's destination is new only once the
    // load has run.)
    HeldRegister before[kHeldCount];
    std::memcpy(before, held_, sizeof before);
    if (!store)
        before[HeldIndex(data)].dirty = priorDirty;
    const auto access = [&](const Mem& at) {
        switch (sizeCode & 7) {
            case 0:
                return store ? e_.MovStore(true, at, host) : e_.MovLoad(true, host, at);
            case 1:
                return store ? e_.MovStore(false, at, host) : e_.Movsxd(host, at);
            case 5:
                return store ? e_.MovStore(false, at, host) : e_.MovLoad(false, host, at);
            case 2:
                return store ? e_.MovStore16(at, host) : e_.Movsx16(host, at);
            case 6:
                return store ? e_.MovStore16(at, host) : e_.Movzx16(host, at);
            case 3:
            case 7:
                if (!store)
                    return (sizeCode & 7) == 3 ? e_.Movsx8(host, at) : e_.Movzx8(host, at);
                // Byte stores go through AL: SIL and DIL need a REX prefix.
                e_.MovRR(false, RAX, host);
                return e_.MovStore8(at, RAX);
            default:
                return;
        }
    };
    e_.TestRR(true, RBP, RBP);
    unsigned char* check = e_.Jcc(kE, nullptr);
    access(Mem{RBP, disp});
    unsigned char* join = e_.Here();
    e_.SetOutput(side_);
    e_.PatchJump(check, e_.Here());
    for (int i = 0; i < kHeldCount; ++i) {
        if (before[i].reg >= 0 && before[i].dirty)
            e_.MovStore(true, Reg(before[i].reg), kHeldHosts[i]);
    }
    FrameAddress(sizeCode, -1, 0, disp, fault);
    access(Mem{RCX, 0});
    e_.Jmp(join);
    e_.SetOutput(output_);
    if (!store)
        Written(data);
}

}  // namespace ULCZerova2JIT
