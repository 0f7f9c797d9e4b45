/*
 * Turns the bytecode of one function into machine code in a single forward pass, sending the code
 * itself to the main assembler and the exits and entry stubs to the side one. The calls build on
 * each other: Attach and SetFunction supply the buffers, Analyse finds instruction starts, jump
 * targets and the bp range, and Compile emits code from those results. The main assembler carries
 * cached registers and translations from one instruction to the next, so emitting code goes
 * together with flushing, resetting or forgetting what has become stale. Jumps are recorded as
 * fixups and resolved once the last instruction is out. The bytecode and the entry table are
 * changed last, after both outputs are known to have succeeded, so a failure leaves the function
 * as it was.
 */
#include "jit/native_compiler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/byte_order.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/instruction_table.h"

namespace ULCZerova2JIT {

using ULCZerova2::DecodedInstruction;
using ULCZerova2::DecodeInstruction;
namespace P = ULCZerova2Processor;

namespace {

// Bytes touched by a memory access, indexed by the low three bits of the M byte. Code 0 gives 8
// bytes and code 5 gives 4.
constexpr u32 kAccessSize[8] = {8, 4, 2, 1, 4, 4, 2, 1};
// push / pop of up to this many registers are compiled inline.
constexpr int kInlineStackRegisters = 16;

// Reads a signed little-endian operand. The bytes FB FF FF FF give -5, which a jump casts back to
// u32 and adds to the next IP modulo 2^32.
i32 Imm32(const unsigned char* p) {
    return static_cast<i32>(nbxLoadLE32(p));
}

// The register an instruction writes (its cached translations become
// stale): -1 for none, -2 when it may write several (everything cached
// is forgotten).
int WrittenRegister(const unsigned char* b) {
    using G = ULCZerova2::InstructionGroup;
    using S = ULCZerova2::OperandShape;
    const ULCZerova2::InstructionInfo& i = ULCZerova2::InstructionOf(b[0]);
    // The answer errs towards forgetting: naming too many registers costs a reload, while naming
    // too few would leave a stale translation in use.
    switch (i.group) {
        case G::kLoad:
            // The data register follows M, and X in the indexed forms.
            return b[ULCZerova2::HasIndexByte(i.shape) ? 3 : 2];
        case G::kStore:
            return -1;
        case G::kMoveImmediate:
        case G::kMove:
        case G::kConversion:
        case G::kImmediateOperation:
        case G::kSelect:
        case G::kTwoRegister:
        case G::kOneRegister:
            return b[1];
        // The registers pushed are only read; the stack pointer is what changes.
        case G::kPush:
            return P::kRegSp;
        case G::kOther:
            return i.opcode == Op::kAddSp ? static_cast<int>(P::kRegSp) : -1;
        case G::kControl:
            // Jumps inside the function write nothing; the rest leave it.
            return i.shape == S::kRel32 || i.shape == S::kRegisterRel32 ? -1 : -2;
        // ForgetWritten deals with the opcodes from kDoubleGroup to kPairGroup before it asks
        // here, so this line serves the rest of the group.
        case G::kExtended:
            return i.opcode == Op::kHintGroup ? -1 : -2;
        default:
            return -2;
    }
}

// The registers an instruction that keeps to the machine registers names
// (none for the others).
std::vector<int> RegisterOperands(const unsigned char* b) {
    // ChooseMapped counts these to rank registers. A register named twice counts twice: an add of
    // r4 to itself adds 2 to r4's score.
    switch (b[0]) {
        case Op::kMoveImmediate:
        case Op::kNeg:
        case Op::kNot:
        case Op::kJumpIfClear:
        case Op::kJumpIfSet:
            return {b[1]};
        // b[1] is the M byte in these forms, so the data register stands at b[2]. The bp they
        // address through is implied and not counted.
        case Op::kLoadFrame:
        case Op::kStoreFrame:
            return {b[2]};
        case Op::kMove:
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
        case Op::kMovSxDq:
        case Op::kMovSxWq:
        case Op::kMovSxBq:
            return {b[1], b[2]};
        default:
            if (b[0] >= Op::kCmpNe && b[0] <= Op::kCmpCz)
                return {b[1], b[2]};
            // An empty list only means that nothing is counted. Whether a loop may be mapped is
            // settled by KeepsInRegisters.
            return {};
    }
}

}  // namespace

NativeCompiler::~NativeCompiler() = default;

// Both assemblers are borrowed: the pointers are kept, nothing here deletes them, and they must
// stay alive through Compile. While either is null, Compile emits nothing and returns true.
void NativeCompiler::Attach(Zerova2Assembler* main, Zerova2Assembler* side) {
    main_ = main;
    side_ = side;
}

// Positions inside this class are relative to the function, while IPs are module offsets: with an
// offset of 0x1000, position 0x20 is IP 0x1020. The bytecode must be writable because Compile
// patches it, and the entry table is indexed by the same relative positions. Analyse has to run
// again after this call, since its results describe the function set before.
void NativeCompiler::SetFunction(unsigned char* bytecode, unsigned char* entryTable, u32 offset,
                                 u32 length) {
    bytecode_ = bytecode;
    entryTable_ = entryTable;
    offset_ = offset;
    length_ = length;
}

// Binary search, which depends on AddTarget keeping the list sorted. The pointer returned points
// into the vector, so a later AddTarget may invalidate it; Compile adds no targets and may hold on
// to it. Null means that no recorded jump or block boundary falls on the position.
NativeCompiler::JumpTarget* NativeCompiler::FindTarget(u32 position) {
    auto it = std::lower_bound(targets_.begin(), targets_.end(), position,
                               [](const JumpTarget& t, u32 p) { return t.position < p; });
    return it != targets_.end() && it->position == position ? &*it : nullptr;
}

// Keeps the list sorted and free of duplicates. Positions outside the function, or inside an
// instruction, are stored too, but Compile never stops at them: a jump from 15 by -40 wraps to
// 4294967271, which matches no start.
void NativeCompiler::AddTarget(u32 position) {
    auto it = std::lower_bound(targets_.begin(), targets_.end(), position,
                               [](const JumpTarget& t, u32 p) { return t.position < p; });
    if (it == targets_.end() || it->position != position)
        targets_.insert(it, JumpTarget{position, {}});
}

// Clears what the previous function left and walks the bytecode once. On failure the lists are
// only partly filled, and rejected_ keeps Compile from using them.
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
            // Where the next instruction starts depends on this one's length, so one undecodable
            // instruction rejects the whole function, not just its tail.
            rejected_ = true;
            return false;
        }
        starts_[p] = true;
        const unsigned char* b = bytecode_ + p;
        const u32 next = p + d.length;
        // Collects two things: the bp range touched by unindexed frame accesses, and the positions
        // where code may be entered other than by falling in from above.
        switch (b[0]) {
            case Op::kLoadFrame:
            case Op::kStoreFrame: {
                const i32 disp = Imm32(b + 3);
                // The range is half-open. An 8-byte access at 16 gives 16 to 24; a 4-byte one at
                // -8 then widens it to -8 to 24.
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
            // Displacements count from the end of the instruction: a 5-byte jump at 20 with -25
            // goes to position 0. The code behind the jump is recorded as well, because nothing
            // falls into it and it must start with an empty cache.
            case Op::kJump:
                AddTarget(next + static_cast<u32>(Imm32(b + 1)));
                AddTarget(next);
                break;
            // Only the taken side becomes a target. The not-taken side runs straight on and keeps
            // what is cached.
            case Op::kJumpIfClear:
            case Op::kJumpIfSet:
                AddTarget(next + static_cast<u32>(Imm32(b + 2)));
                break;
            // Control does not fall through these. After a call the return comes back to the next
            // instruction, which therefore needs a label of its own.
            case Op::kJumpRegister:
            case Op::kCall:
            case Op::kCallRegister:
            case Op::kSyscall:
            case Op::kSyscallRegister:
            case Op::kRet:
                AddTarget(next);
                break;
            default:
                break;
        }
    }
    return true;
}

// Emits a jump to the IP `target`; a negative reg makes it unconditional, otherwise it is taken
// when the register is set or clear as whenSet says. A forward conditional jump inside the
// function is one branch. The other conditional cases branch on the opposite condition around the
// work that only the taken path needs.
void NativeCompiler::EmitJumpTo(u32 ip, u32 target, bool backward, int reg, bool whenSet) {
    const u32 position = target - offset_;
    // For a target before the function the subtraction wraps to a large number, so one comparison
    // rejects both sides. It must come before the starts_ lookup, which it keeps in range. A
    // target in the middle of an instruction is refused by starts_ and handled by leaving.
    JumpTarget* t = position < length_ && starts_[position] ? FindTarget(position) : nullptr;
    // A mapped loop's labels expect its registers; the others nothing.
    if (t && t->mapped)
        main_->PrepareJump();
    else
        main_->Flush();
    // A taken jump that must test for a stop request, or that leaves, goes
    // around the not-taken path.
    unsigned char* skip = nullptr;
    // For a backward jump-if-set on r5 the code is: branch past if r5 is clear, check for a stop
    // request, jump to the loop, and the not-taken path after it.
    if (reg >= 0 && (!t || backward))
        skip = main_->EmitBranch(reg, !whenSet, nullptr);
    if (!t) {
        // Not an instruction of this function: the interpreter goes on there.
        main_->Leave(target);
    } else {
        // Without this check a native loop could run on without seeing a stop request. The exit
        // carries the target as its IP, so the jump counts as taken when the interpreter resumes.
        if (backward)
            main_->CheckInterrupts(main_->WriteBackThen(side_->EmitExit(0, target)));
        // Code that holds the frame host for this bp hands it over.
        std::vector<unsigned char*>& fixups =
            main_->FrameHostReady() ? t->label.warmFixups : t->label.fixups;
        // Once a skip branch exists the condition is already decided, and the jump itself is
        // plain. The destination is null for now, even for backward jumps; Compile fills it in at
        // the end.
        if (reg >= 0 && !skip)
            fixups.push_back(main_->EmitBranch(reg, whenSet, nullptr));
        else
            fixups.push_back(main_->EmitJump(nullptr));
    }
    // The not-taken path begins here, so the skip branch can be resolved at once.
    if (skip)
        main_->PatchJump(skip, main_->output()->CurrentAddress());
    (void)ip;
}

// Emits one instruction at position p with length l. It returns true when the straight-line code
// ends there, which makes Compile treat the next instruction as a block start. Exits are built in
// the side assembler and their addresses handed to the main one, keeping rare paths out of the
// main code.
bool NativeCompiler::EmitInstruction(u32 p, const unsigned char* b, u32 l) {
    const u32 ip = offset_ + p;
    // Exits that must run the instruction again carry ip; those that count it as finished carry
    // next. Swapping them would repeat or skip an instruction.
    const u32 next = ip + l;
    Zerova2Assembler& a = *main_;
    Zerova2Assembler& s = *side_;
    const u8 op = b[0];
    switch (op) {
        case Op::kLoad:
        case Op::kLoadDisp:
        case Op::kLoadIndex:
        case Op::kLoadIndexDisp:
        case Op::kStore:
        case Op::kStoreDisp:
        case Op::kStoreIndex:
        case Op::kStoreIndexDisp: {
            const ULCZerova2::InstructionInfo& form = ULCZerova2::InstructionOf(op);
            const bool indexed = ULCZerova2::HasIndexByte(form.shape);
            const bool hasDisp = ULCZerova2::HasDisplacement(form.shape);
            const bool store = form.group == ULCZerova2::InstructionGroup::kStore;
            const u8 m = b[1];
            // The scale is split over two bytes. With M = 0x95 and an index byte of 0x83, the
            // access code is 5, the base is r2, the index is r3 and the scale is (1 << 1) | 1 = 3.
            const int index = indexed ? (b[2] & 0x7F) : -1;
            const int scale = indexed ? (((m >> 7) << 1) | (b[2] >> 7)) : 0;
            const int data = b[indexed ? 3 : 2];
            const i32 disp = hasDisp ? Imm32(b + (indexed ? 4 : 3)) : 0;
            // Bit 0 stands for a displacement and bit 1 for an index, so the indexed form with a
            // displacement is mode 3.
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
        case Op::kLoadFrame:
        case Op::kLoadFrameIndex:
        case Op::kStoreFrame:
        case Op::kStoreFrameIndex: {
            const ULCZerova2::InstructionInfo& form = ULCZerova2::InstructionOf(op);
            const bool indexed = ULCZerova2::HasIndexByte(form.shape);
            const bool store = form.group == ULCZerova2::InstructionGroup::kStore;
            const u8 m = b[1];
            // Unlike the plain indexed forms, the index here is a whole byte and the scale sits in
            // the top three bits of M, leaving no room for a base register.
            const int index = indexed ? b[2] : -1;
            const int data = b[indexed ? 3 : 2];
            // The displacement is the last four bytes in both forms, so counting back from the end
            // covers the shift caused by the index byte.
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
        case Op::kMove:
            a.Move(b[1], b[2]);
            return false;
        case Op::kCvtF2I:
            a.ConvertFloatToInt(b[1], b[2]);
            return false;
        case Op::kCvtI2F:
            a.ConvertIntToFloat(b[1], b[2]);
            return false;
        case Op::kSrlImmediate:
            a.ShiftRightImmediate(b[1], b[2], b[3]);
            return false;
        case Op::kSraImmediate:
            a.ShiftArithmeticImmediate(b[1], b[2], b[3]);
            return false;
        case Op::kSllImmediate:
            a.ShiftLeftImmediate(b[1], b[2], b[3]);
            return false;
        case Op::kMaskMove:
            a.MaskedMove(b[1], b[2], b[3]);
            return false;
        case Op::kAddImmediate:
            a.AddImmediate(b[1], b[2], Imm32(b + 3));
            return false;
        case Op::kMulImmediate:
            a.MultiplyImmediate(b[1], b[2], Imm32(b + 3));
            return false;
        case Op::kAddSp:
            a.AddToStack(next, Imm32(b + 1));
            return false;
        case Op::kMoveImmediate:
            a.LoadImmediate(b[1], nbxLoadLE64(b + 2));
            return false;
        case Op::kNeg:
            a.Negate(b[1]);
            return false;
        case Op::kNot:
            a.Not(b[1]);
            return false;
        case Op::kFNeg:
            a.NegateFloat(b[1]);
            return false;
        case Op::kAdd:
            a.Add(b[1], b[2]);
            return false;
        case Op::kSub:
            a.Subtract(b[1], b[2]);
            return false;
        case Op::kMul:
            a.Multiply(b[1], b[2]);
            return false;
        case Op::kDiv:
            // A zero divisor leaves with IP still on the division. The other dividing instructions
            // below do the same.
            a.Divide(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case Op::kMod:
            a.Remainder(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case Op::kAnd:
            a.And(b[1], b[2]);
            return false;
        case Op::kOr:
            a.Or(b[1], b[2]);
            return false;
        case Op::kXor:
            a.Xor(b[1], b[2]);
            return false;
        case Op::kSrl:
            a.ShiftRight(b[1], b[2]);
            return false;
        case Op::kSra:
            a.ShiftArithmetic(b[1], b[2]);
            return false;
        case Op::kSll:
            a.ShiftLeft(b[1], b[2]);
            return false;
        case Op::kMovSxDq:
            a.SignExtend32(b[1], b[2]);
            return false;
        case Op::kMovSxWq:
            a.SignExtend16(b[1], b[2]);
            return false;
        case Op::kMovSxBq:
            a.SignExtend8(b[1], b[2]);
            return false;
        case Op::kFAdd:
            a.AddFloat(b[1], b[2]);
            return false;
        case Op::kFSub:
            a.SubtractFloat(b[1], b[2]);
            return false;
        case Op::kFMul:
            a.MultiplyFloat(b[1], b[2]);
            return false;
        case Op::kFDiv:
            a.DivideFloat(b[1], b[2]);
            return false;
        case Op::kMulDq:
            a.MultiplyWide(b[1], b[2]);
            return false;
        case Op::kIMulDq:
            a.MultiplyWideSigned(b[1], b[2]);
            return false;
        case Op::kDivQd:
            a.DivideNarrow(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case Op::kIDivQd:
            a.DivideNarrowSigned(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case Op::kModQd:
            a.RemainderNarrow(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case Op::kIModQd:
            a.RemainderNarrowSigned(s.EmitExit(P::kStateDivideByZero, ip), b[1], b[2]);
            return false;
        case Op::kJump: {
            const i32 disp = Imm32(b + 1);
            // The sign of the displacement, not a comparison of addresses, decides whether the
            // jump is backward and so tests for a stop request. From a next IP of 0x120, -0x20
            // goes to 0x100.
            EmitJumpTo(ip, next + static_cast<u32>(disp), disp < 0, -1, false);
            return true;
        }
        case Op::kJumpIfClear:
        case Op::kJumpIfSet: {
            const i32 disp = Imm32(b + 2);
            EmitJumpTo(ip, next + static_cast<u32>(disp), disp < 0, b[1], op == Op::kJumpIfSet);
            // The not-taken path continues directly below, so the block does not end.
            return false;
        }
        // The destination is known only at run time, so no label can agree on cached state with
        // it. Calls, system calls and returns keep the same order: flush, transfer, reset.
        case Op::kJumpRegister:
            a.Flush();
            a.JumpToRegister(b[1]);
            a.ResetCache();
            return true;
        case Op::kCall:
        case Op::kCallRegister: {
            // No room for the return address: the interpreter's bit with IP
            // on the call, which runs again once the stack has grown.
            const unsigned char* outside = s.EmitExit(P::kStateStackExtension, ip);
            a.Flush();
            // The call operand is passed on as it stands and unsigned; unlike a jump displacement
            // it is not added to the next IP.
            if (op == Op::kCall)
                a.Call(next, nbxLoadLE32(b + 1), outside);
            else
                a.CallRegister(next, b[1], outside);
            a.ResetCache();
            return true;
        }
        case Op::kSyscall:
        case Op::kSyscallRegister:
            // A register of -1 tells SystemCall to take the number from the immediate; otherwise
            // the number is in the register.
            a.Flush();
            a.SystemCall(next, op == Op::kSyscall ? nbxLoadLE32(b + 1) : 0,
                         op == Op::kSyscall ? -1 : b[1]);
            a.ResetCache();
            return true;
        case Op::kRet:
            // sp's slot outside the window: a read fault, IP on the return.
            a.Flush();
            a.Return(s.EmitExit(P::kStateReadFault, ip));
            a.ResetCache();
            return true;
        case Op::kPush:
        case Op::kPop:
        case Op::kPushRange:
        case Op::kPopRange: {
            const int first = b[1];
            // Relies on the opcode order, with the two single-register forms numbered no higher
            // than kPop. They have no count byte.
            const int count = op <= Op::kPop ? 1 : b[2];
            // Registers end at 255: first 250 with count 6 reaches exactly 256 and stays inline,
            // while count 7 goes to the interpreter.
            if (first + count > 256 || count > kInlineStackRegisters) {
                // An illegal range, or a long one: the interpreter's handler.
                a.Flush();
                // The final false goes with code that continues after the handler; the calls that
                // end the block pass true.
                a.CallInterpreter(op, ip, false);
                a.ResetCache();
                return false;
            }
            // Slots outside the window: the interpreter's bit, IP on the
            // instruction, nothing changed.
            if (op == Op::kPush || op == Op::kPushRange)
                a.Push(first, count, s.EmitExit(P::kStateStackExtension, ip));
            else
                a.Pop(first, count, op == Op::kPopRange, s.EmitExit(P::kStateReadFault, ip));
            return false;
        }
        case Op::kHintGroup:
            // Hints change nothing the program sees; pins only choose cache
            // entries.
            if (b[1] == 4 || b[1] == 5)
                a.PinBase(b[1] - 4, b[2]);
            else if (b[1] == 8 || b[1] == 9)
                a.UnpinBase(b[1] - 8, b[2]);
            return false;
        case Op::kDoubleGroup:
        case Op::kPackedGroup:
        case Op::kPackedImmediateGroup:
        case Op::kFloatGroup:
        case Op::kPairGroup: {
            // Only these two groups have their fifth byte read as an immediate; the others pass 0.
            const u8 immediate =
                (op == Op::kPackedImmediateGroup || op == Op::kPairGroup) ? b[4] : 0;
            if (!a.Extended(op, b[1], b[2], b[3], immediate)) {
                // No routine: the interpreter's handler raises the illegal
                // instruction (leaving at IP would re-enter this entry).
                a.CallInterpreter(op, ip, true);
                return true;
            }
            // The routine may have raised a state. The check comes after it and leaves with IP
            // past the instruction, so the instruction is not run a second time.
            if (op == Op::kPairGroup)
                a.LeaveIfRaised(s.EmitExit(0, next));
            return false;
        }
        case Op::kNop:
            return false;
        default:
            // The comparisons have consecutive opcodes, and the assembler receives the distance
            // from the first: kCmpNe is 0.
            if (op >= Op::kCmpNe && op <= Op::kCmpCz) {
                a.Compare(op - Op::kCmpNe, b[1], b[2]);
                return false;
            }
            if (op >= Op::kFCmpNe && op <= Op::kFCmpGe) {
                a.CompareFloat(op - Op::kFCmpNe, b[1], b[2]);
                return false;
            }
            // Opcodes without a case of their own go to the interpreter's handler and end the
            // block, as nothing is known here about where they continue.
            a.CallInterpreter(op, ip, true);
            return true;
    }
}

// Returns false only when an assembler ran out of room; a function skipped as rejected gives true
// with empty result lists. It needs an Analyse of the same, still unpatched bytecode.
bool NativeCompiler::Compile() {
    entries_.clear();
    fused_.clear();
    codes_.clear();
    if (rejected_ || !main_ || !side_)
        return true;
    main_->SetFrameRange(hasBpAccesses_, bpLow_, bpHigh_);
    // The mapping is chosen before the first instruction because labels, jumps and entries all
    // depend on which targets are mapped.
    const std::vector<int> mapped = ChooseMapped();
    main_->SetMappedRegisters(mapped.data(), static_cast<int>(mapped.size()));
    main_->ResetCache();
    side_->ResetCache();
    struct Patch {
        u32 position;
        const unsigned char* entry;
    };
    // Entries are collected here and written to the bytecode only after success.
    std::vector<Patch> patches;
    i64 lastPatched = -1;
    bool blockStart = true;
    DecodedInstruction d;
    for (u32 p = 0; p < length_;) {
        // Analyse has decoded each of these starts, so the result of decoding is not tested again.
        const unsigned char* b = bytecode_ + p;
        (void)DecodeInstruction(&d, b, length_ - p, false);
        JumpTarget* target = FindTarget(p);
        if (target && target->mapped) {
            // Every way into a mapped loop's label brings its registers.
            main_->EnterLabel();
            target->label.address = main_->output()->CurrentAddress();
        } else if (target || blockStart) {
            // Code entered from the interpreter knows nothing cached.
            main_->Flush();
            main_->ResetCache();
            // The label stands behind the flush: code falling in has just run it, and jumps
            // flushed on their own before coming here.
            if (target)
                target->label.address = main_->output()->CurrentAddress();
        }
        const unsigned char* code = main_->output()->CurrentAddress();
        bool carry = false;
        if (blockStart || target) {
            // Entry table slots are 4 bytes: entries stand 4 bytes apart
            // and inside the function.
            if ((lastPatched < 0 || p >= lastPatched + 4) && u64{p} + 4 <= length_) {
                // The interpreter arrives without the mapped registers loaded, so a mapped label
                // needs a way in of its own instead of the bare code address.
                const unsigned char* entry = target && target->mapped ? main_->EntryTo(code) : code;
                // The stub's address is taken before the stub is emitted, so it marks its first
                // byte.
                patches.push_back(Patch{p, side_->output()->CurrentAddress()});
                side_->EmitEntry(entry);
                // After an entry at 8, block starts at 9, 10 and 11 get none and 12 is the next
                // that can. In a function of 100 bytes the last possible position is 96.
                lastPatched = p;
            } else {
                if (!target || !target->mapped) {
                    main_->Flush();
                    main_->ResetCache();
                }
                // No entry fits here, so the next instruction is treated as a block start and
                // tries again. Without this the interpreter might stay out of native code for the
                // rest of the block.
                carry = true;
            }
        }
        if (target) {
            // A target loads the frame host once for those entering cold;
            // jumps that hold it come in past the loading.
            main_->PrepareFrameHost();
            // Cold jumps land on `address` and run the loading; warm ones land here, behind it.
            target->label.warmAddress = main_->output()->CurrentAddress();
        }
        u32 advance = d.length;
        bool endsBlock = false;
        // A pair is tried first. On success `advance` covers both instructions and the single path
        // is skipped.
        if (!EmitPairAt(p, d, advance)) {
            main_->BeginInstruction(b[0], offset_ + p,
                                    p + d.length < length_ ? b + d.length : nullptr);
            endsBlock = EmitInstruction(p, b, d.length);
            main_->EndInstruction();
            // Forgetting comes after emission: a load into r4 through r4 still uses the old
            // translation, which is stale only once r4 has been written.
            ForgetWritten(b);
        }
        blockStart = carry || endsBlock;
        if (recordCode_) {
            const unsigned char* end = main_->output()->CurrentAddress();
            // Instructions that emitted nothing get no record. A fused pair has one, under the
            // position of its first instruction.
            if (end > code)
                codes_.push_back(InstructionCode{p, code, static_cast<u32>(end - code)});
        }
        p += advance;
    }
    // Falling off the end continues in the interpreter after the function.
    main_->Leave(offset_ + length_);
    // Only now do all labels inside the function have addresses. Those outside it collected no
    // fixups, since EmitJumpTo leaves for them instead.
    for (JumpTarget& t : targets_) {
        for (unsigned char* field : t.label.fixups)
            main_->PatchJump(field, t.label.address);
        for (unsigned char* field : t.label.warmFixups)
            main_->PatchJump(field, t.label.warmAddress ? t.label.warmAddress : t.label.address);
        t.label.fixups.clear();
        t.label.warmFixups.clear();
    }
    // This test must stay ahead of the patching: past it the bytecode sends the interpreter into
    // the new code.
    if (main_->output()->Failed() || side_->output()->Failed())
        return false;
    for (const Patch& patch : patches) {
        // The table holds distances from the arena base: a stub at base + 0x240 is stored as
        // 0x240. Four bytes are written at the position itself, hence the spacing kept between
        // entries.
        const u32 entry = static_cast<u32>(patch.entry - arenaBase_);
        nbxStoreLE32(entryTable_ + patch.position, entry);
        // The table slot is filled before the opcode that leads to it. Only the opcode byte is
        // replaced; the operands stay in place.
        bytecode_[patch.position] = Op::kNativeEntry;
        entries_.push_back(patch.position);
    }
    return true;
}

// Returns the registers to map, most used first and at most MappedCapacity of them, and marks the
// targets inside suitable loops. Compile relies on both results together.
std::vector<int> NativeCompiler::ChooseMapped() {
    // The loop of each backward jump: the instructions from which the jump
    // is reached without passing its target and which the target reaches.
    // (A loop entered in its middle, as a `for` that jumps to its body
    // first, keeps out the code before it that leads in.) A loop made only
    // of instructions kept in machine registers maps its most used
    // registers; every way into its labels brings them.
    for (JumpTarget& t : targets_)
        t.mapped = false;
    const int capacity = main_->MappedCapacity();
    if (capacity <= 0)
        return {};
    // Every way between instructions as (to, from), sorted by `to`.
    std::vector<std::pair<u32, u32>> edges;
    std::vector<u32> backEdges;
    DecodedInstruction d;
    for (u32 p = 0; p < length_; p += d.length) {
        (void)DecodeInstruction(&d, bytecode_ + p, length_ - p, false);
        const unsigned char* b = bytecode_ + p;
        const u32 next = p + d.length;
        const bool jump = b[0] == Op::kJump || b[0] == Op::kJumpIfClear || b[0] == Op::kJumpIfSet;
        if (jump) {
            // The displacement follows the opcode in a plain jump and the register byte in a
            // conditional one.
            const i32 disp = Imm32(b + (b[0] == Op::kJump ? 1 : 2));
            // Computed in 64 bits so that a jump before the function stays negative and is
            // dropped, rather than wrapping to a position that looks valid.
            const i64 to = static_cast<i64>(next) + disp;
            if (to >= 0 && to < i64{length_} && starts_[static_cast<u32>(to)]) {
                edges.emplace_back(static_cast<u32>(to), p);
                if (disp < 0)
                    backEdges.push_back(p);
            }
        }
        // Everything but an unconditional transfer may go on at the next
        // instruction (a call's return comes back there).
        if (next < length_ && b[0] != Op::kJump && b[0] != Op::kJumpRegister && b[0] != Op::kRet)
            edges.emplace_back(next, p);
    }
    // Without a loop there is nothing to map.
    if (backEdges.empty())
        return {};
    std::sort(edges.begin(), edges.end());
    // The same ways as (from, to), sorted by `from`.
    std::vector<std::pair<u32, u32>> successors;
    successors.reserve(edges.size());
    for (const auto& [to, from] : edges)
        successors.emplace_back(from, to);
    std::sort(successors.begin(), successors.end());
    // Counts add up over the loops: an instruction in an inner loop is counted again for the outer
    // one, which favours registers used deeper inside.
    std::vector<u32> uses(256, 0);
    std::vector<bool> inLoop(length_);
    std::vector<bool> reached(length_);
    std::vector<u32> members;
    for (u32 edge : backEdges) {
        const unsigned char* b = bytecode_ + edge;
        // The 5 and 6 are the lengths of the plain and conditional jumps: a plain jump at 40 with
        // -25 has its header at 20. Only jumps with a checked target were put in backEdges, so the
        // result is a valid start.
        const i64 to = static_cast<i64>(edge) + (b[0] == Op::kJump ? 5 : 6) +
                       Imm32(b + (b[0] == Op::kJump ? 1 : 2));
        const u32 header = static_cast<u32>(to);
        std::fill(inLoop.begin(), inLoop.end(), false);
        members.assign({header});
        // Marking the header first stops the backward walk there. Otherwise it would go on into
        // the code before the loop.
        inLoop[header] = true;
        std::vector<u32> work;
        // False for a jump to itself, where header and jump are one instruction and there is
        // nothing to walk.
        if (!inLoop[edge]) {
            inLoop[edge] = true;
            members.push_back(edge);
            work.push_back(edge);
        }
        while (!work.empty()) {
            const u32 q = work.back();
            work.pop_back();
            // The pair (q, 0) sorts no later than the other ways into q, so the search lands on
            // the first of them.
            const auto first =
                std::lower_bound(edges.begin(), edges.end(), std::make_pair(q, u32{0}));
            for (auto e = first; e != edges.end() && e->first == q; ++e) {
                const u32 from = e->second;
                if (!inLoop[from]) {
                    inLoop[from] = true;
                    members.push_back(from);
                    work.push_back(from);
                }
            }
        }
        // What the header reaches.
        std::fill(reached.begin(), reached.end(), false);
        reached[header] = true;
        work.assign({header});
        while (!work.empty()) {
            const u32 q = work.back();
            work.pop_back();
            const auto first =
                std::lower_bound(successors.begin(), successors.end(), std::make_pair(q, u32{0}));
            for (auto e = first; e != successors.end() && e->first == q; ++e) {
                if (!reached[e->second]) {
                    reached[e->second] = true;
                    work.push_back(e->second);
                }
            }
        }
        // If code at 0 jumps to 30 inside a loop from 10 to 40, the backward walk picks up 0 as
        // well. The header at 10 does not reach 0, so it is removed here.
        members.erase(
            std::remove_if(members.begin(), members.end(), [&](u32 q) { return !reached[q]; }),
            members.end());
        // One instruction that cannot stay in machine registers rules out this loop, but not a
        // smaller loop inside it.
        bool kept = true;
        for (u32 q : members)
            kept = kept && main_->KeepsInRegisters(bytecode_[q]);
        if (!kept)
            continue;
        for (u32 q : members) {
            for (int r : RegisterOperands(bytecode_ + q))
                ++uses[static_cast<std::size_t>(r)];
            // Each target inside the loop is marked, not only the header, since jumps within the
            // loop must agree on the registers too.
            if (JumpTarget* t = FindTarget(q))
                t->mapped = true;
        }
    }
    std::vector<int> order;
    // Registers are gathered in ascending order, with sp and bp left out however often they are
    // used.
    for (int r = 0; r < 256; ++r) {
        if (uses[static_cast<std::size_t>(r)] && r != P::kRegSp && r != P::kRegBp)
            order.push_back(r);
    }
    // Being stable, the sort breaks ties by the lower number. With r3 used 4 times, r7 9 times and
    // r9 4 times, a capacity of 2 keeps r7 and r3.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
    });
    if (order.size() > static_cast<std::size_t>(capacity))
        order.resize(static_cast<std::size_t>(capacity));
    return order;
}

// Drops cached knowledge about registers the instruction has just written. It runs once for each
// emitted instruction, and twice for a pair.
void NativeCompiler::ForgetWritten(const unsigned char* b) {
    // The extended groups write their destination, or the pair there; an
    // illegal sub-code ends the block.
    if (b[0] >= Op::kDoubleGroup && b[0] <= Op::kPairGroup) {
        main_->ForgetRegister(b[2]);
        // Both halves are forgotten even if only one was written. Register 255 has no partner, so
        // the second call is left out.
        if (b[2] < 255)
            main_->ForgetRegister(b[2] + 1);
        return;
    }
    const int written = WrittenRegister(b);
    // A reset forgets everything; -1 falls through both tests and leaves the cache alone.
    if (written == -2)
        main_->ResetCache();
    else if (written >= 0)
        main_->ForgetRegister(written);
}

// Tries to emit the instruction at p and its successor as one. It returns false when they do not
// fit together, leaving `advance` alone so that Compile emits the first by itself.
bool NativeCompiler::EmitPairAt(u32 p, const DecodedInstruction& first, u32& advance) {
    // The second instruction must lie inside the function and be no jump
    // target: code jumping there needs its own code address.
    const u32 second = p + first.length;
    if (second >= length_ || FindTarget(second))
        return false;
    DecodedInstruction next;
    // The second is decoded in full here, so IsFusiblePair may read its operands without checking
    // bounds.
    if (!DecodeInstruction(&next, bytecode_ + second, length_ - second, false) ||
        next.kind == DecodedInstruction::kKindNone)
        return false;
    const unsigned char* b = bytecode_ + p;
    if (!IsFusiblePair(first, b))
        return false;
    // The lookahead must point behind the second instruction, since that is what runs next.
    const u32 after = second + next.length;
    main_->BeginInstruction(b[0], offset_ + p, after < length_ ? bytecode_ + after : nullptr, true);
    // A refusal comes after BeginInstruction has run and without an EndInstruction. Compile then
    // begins the same instruction again on its own.
    if (!main_->EmitPair(b, bytecode_ + second))
        return false;
    main_->EndInstruction();
    ForgetWritten(b);
    ForgetWritten(bytecode_ + second);
    fused_.push_back(p);
    advance = first.length + next.length;
    return true;
}

// Accepts two neighbouring instructions that do the same to registers n and n + 1 with n even, so
// that they can be handled as one 128-bit operation. Whether code exists for the pair is left to
// EmitPair.
bool NativeCompiler::IsFusiblePair(const DecodedInstruction& first, const unsigned char* b) {
    const unsigned char* n = b + first.length;
    const u8 a = b[0];
    const u8 c = n[0];
    const auto even = [](int r) { return (r & 1) == 0; };
    // Works on int, so register 255 is followed by 256 and never wraps to 0.
    const auto nextOf = [](int x, int y) { return y == x + 1; };
    switch (a) {
        // Both accesses are 8 bytes wide, share their M byte and lie 8 apart: [r2 + 16] into r4
        // and [r2 + 24] into r5 match. The sum is formed in 64 bits because a signed 32-bit one
        // could overflow.
        case Op::kLoadDisp:
        case Op::kStoreDisp:
        case Op::kLoadFrame:
        case Op::kStoreFrame:
            // [base + disp] or [bp + disp]: M, R, disp32.
            if (c == a && (b[1] & 7) == 0 && n[1] == b[1] && even(b[2]) && nextOf(b[2], n[2]) &&
                Imm32(n + 3) == static_cast<i32>(static_cast<i64>(Imm32(b + 3)) + 8))
                return true;
            break;
        // As above, but the index byte moves the data register to b[3] and the displacement to b +
        // 4. Index and scale must be the same in both.
        case Op::kLoadIndexDisp:
        case Op::kStoreIndexDisp:
        case Op::kLoadFrameIndex:
        case Op::kStoreFrameIndex:
            if (c == a && (b[1] & 7) == 0 && n[1] == b[1] && n[2] == b[2] && even(b[3]) &&
                nextOf(b[3], n[3]) &&
                Imm32(n + 4) == static_cast<i32>(static_cast<i64>(Imm32(b + 4)) + 8))
                return true;
            break;
        // The first half has no displacement and the second has exactly 8, so the opcodes differ
        // by one. This relies on each form with a displacement being numbered right after the one
        // without.
        case Op::kLoad:
        case Op::kStore:
            if (c == a + 1 && (b[1] & 7) == 0 && n[1] == b[1] && even(b[2]) && nextOf(b[2], n[2]) &&
                Imm32(n + 3) == 8)
                return true;
            break;
        case Op::kLoadIndex:
        case Op::kStoreIndex:
            if (c == a + 1 && (b[1] & 7) == 0 && n[1] == b[1] && n[2] == b[2] && even(b[3]) &&
                nextOf(b[3], n[3]) && Imm32(n + 4) == 8)
                return true;
            break;
        default:
            break;
    }
    // A uint32 load into n and a move of the zero register into n + 1.
    if ((a <= Op::kLoadIndexDisp || a == Op::kLoadFrame || a == Op::kLoadFrameIndex) &&
        a >= Op::kLoad && (b[1] & 7) == 5) {
        // A load into r4 followed by clearing r5 matches. The answer is final, as the rules below
        // do not cover loads.
        const int data =
            b[(a == Op::kLoadIndex || a == Op::kLoadIndexDisp || a == Op::kLoadFrameIndex) ? 3 : 2];
        return c == Op::kMove && even(data) && n[1] == data + 1 && n[2] == P::kRegZero;
    }
    // From here on only two equal opcodes can pair.
    if (c != a)
        return false;
    const bool twoRegister =
        a == Op::kMove || (a >= Op::kAdd && a <= Op::kMul) || (a >= Op::kAnd && a <= Op::kXor) ||
        (a >= Op::kFAdd && a <= Op::kFDiv) || (a >= Op::kCmpNe && a <= Op::kFCmpGe);
    // Adding r6 to r4 and then r7 to r5 pairs. Using r6 in both does not, because the sources must
    // be neighbours as well.
    if (twoRegister)
        return even(b[1]) && even(b[2]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]);
    // One shift count serves both halves, so the counts must be equal.
    if (a >= Op::kSrlImmediate && a <= Op::kSllImmediate)
        return even(b[1]) && even(b[2]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]) && n[3] == b[3];
    if (a == Op::kMaskMove)
        return even(b[1]) && even(b[2]) && even(b[3]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]) &&
               nextOf(b[3], n[3]);
    if (a == Op::kAddImmediate || a == Op::kMulImmediate)
        return even(b[1]) && even(b[2]) && nextOf(b[1], n[1]) && nextOf(b[2], n[2]) &&
               Imm32(n + 3) == Imm32(b + 3);
    // The count comes from a register here, and both halves must name the same one.
    if (a >= Op::kSrl && a <= Op::kSll)
        return even(b[1]) && nextOf(b[1], n[1]) && n[2] == b[2];
    if (a == Op::kPackedGroup && n[1] == b[1] && b[1] < 136) {
        const u8 sub = b[1];
        // Sub-codes in these two ranges are never paired.
        if ((sub >= 56 && sub <= 63) || (sub >= 112 && sub <= 127))
            return false;
        // In this range the second operand is shared: with sub-code 40 both instructions must name
        // the same b[3], while the destinations are neighbours.
        if (sub >= 32 && sub <= 55)
            return even(b[2]) && nextOf(b[2], n[2]) && n[3] == b[3];
        return even(b[2]) && even(b[3]) && nextOf(b[2], n[2]) && nextOf(b[3], n[3]);
    }
    // The immediate applies to both halves and so has to match, along with the sub-code.
    if (a == Op::kPackedImmediateGroup && n[1] == b[1])
        return even(b[2]) && even(b[3]) && nextOf(b[2], n[2]) && nextOf(b[3], n[3]) && n[4] == b[4];
    return false;
}

}  // namespace ULCZerova2JIT
