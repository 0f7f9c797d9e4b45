// ULCZerova2JIT::Zerova2Assembler: the code generator the native compiler
// drives, one operation per kind of VM instruction plus the primitives a
// target supplies (helper calls, exits, jumps). The base class implements
// every VM operation it can as a call of a runtime helper on the registers'
// addresses in the context, so a target only has to supply the primitives;
// the x86 assemblers compile most operations inline.
#pragma once

#include "base/types.h"
#include "jit/code_buffer.h"
#include "jit/runtime_helpers.h"
#include "vm/processor/groups.h"
#include "vm/processor/instruction_table.h"

namespace ULCZerova2JIT {

// The bytecode's opcodes by name.
namespace Op = ULCZerova2::Op;

class Zerova2Assembler {
public:
    // `side` is where slow paths go; null for the side assembler itself.
    Zerova2Assembler(CodeBuffer* main, CodeBuffer* side);
    virtual ~Zerova2Assembler();
    Zerova2Assembler(const Zerova2Assembler&) = delete;
    Zerova2Assembler& operator=(const Zerova2Assembler&) = delete;

    // The "jit_boundary" setting's wish to drop range checks. Accepted and
    // ignored: compiled accesses are always checked (a pin only chooses the
    // cache entry), because an unchecked access would reach host memory.
    bool rangeChecksOmitted = false;

    // ---- primitives ----
    // routine(&r[a], &r[b], extra).
    virtual void CallHelper(HelperRoutine routine, int a, int b, u64 extra) = 0;
    // routine(&r[a], &r[b], &r[c]).
    virtual void CallHelper3(HelperRoutine routine, int a, int b, int c) = 0;
    // An extended-group routine on &r[a], &r[b] (and the immediate, or the
    // context first, by the group's form).
    virtual void CallGroup(int group, const void* routine, int a, int b, u8 immediate) = 0;
    // The interpreter's own handler of `opcode` run on the instruction at
    // `ip`; leaves when it raised a bit, or always when `thenLeave`.
    virtual void CallInterpreter(u8 opcode, u32 ip, bool thenLeave) = 0;
    virtual void Flush() {}
    virtual void ResetCache() {}
    // The bp-relative displacements [low, high) the function's frame
    // accesses touch (`has` false: none), set before each function.
    virtual void SetFrameRange(bool has, i64 low, i64 high) {
        (void)has;
        (void)low;
        (void)high;
    }
    virtual void ForgetRegister(int) {}
    // Whether the code being emitted holds the frame's host address (or
    // its 0) for the current bp, as code jumped to may take it over; and
    // loading it now, at the start of a jump target.
    virtual bool FrameHostReady() const { return false; }
    virtual void PrepareFrameHost() {}
    // Machine registers that hold VM registers across a function's jumps
    // and labels: how many VM registers a target maps, whether an
    // instruction works on them, and the function's map (set before it is
    // emitted; an empty map keeps every label cold).
    virtual int MappedCapacity() const { return 0; }
    virtual bool KeepsInRegisters(u8 opcode) const {
        (void)opcode;
        return false;
    }
    virtual void SetMappedRegisters(const int* regs, int count) {
        (void)regs;
        (void)count;
    }
    // Code falling through to a label, or jumping to one inside the
    // function, first establishes what the label expects.
    virtual void EnterLabel() {
        Flush();
        ResetCache();
    }
    virtual void PrepareJump() { Flush(); }
    // What the interpreter's entry at a label's code enters (a loader of
    // the mapped registers, or the code itself).
    virtual const unsigned char* EntryTo(const unsigned char* code) { return code; }
    // An exit taken while mapped registers may be changed: a stub that
    // writes them back first, or `exit` itself.
    virtual const unsigned char* WriteBackThen(const unsigned char* exit) { return exit; }
    // The instruction being emitted: a cached access whose widened check
    // fails runs this instruction in the interpreter. Targets that keep
    // VM registers in machine registers write them back here unless they
    // compile the instruction on their cache, and forget them at its end.
    // `next` is the next instruction of the same function (null at its end);
    // `fused`: the instruction and the next one are emitted as one pair.
    virtual void BeginInstruction(u8 opcode, u32 ip, const unsigned char* next,
                                  bool fused = false) {
        (void)fused;
        opcode_ = opcode;
        ip_ = ip;
        next_ = next;
    }
    virtual void EndInstruction() {}
    // The shared return to the interpreter; emitted once per module, first.
    virtual void EmitEpilogueRoutine() = 0;
    // An entry stub here: the prologue and a jump to `code`.
    virtual void EmitEntry(const unsigned char* code) = 0;
    // An exit stub here: optionally r[zeroRegister] = 0, OR `flag` into the
    // state word, IP (low half) = ip, return. Answers its address.
    virtual unsigned char* EmitExit(u32 flag, u32 ip, int zeroRegister = -1) = 0;
    // IP = ip (when not negative), return to the interpreter.
    virtual void Leave(i64 ip) = 0;
    // JMP to `target` (null: patched later); the displacement's address.
    virtual unsigned char* EmitJump(const void* target) = 0;
    // Jumps when bit 0 of r[n] is `whenSet`.
    virtual unsigned char* EmitBranch(int n, bool whenSet, const void* target) = 0;
    // Leaves through `exit` when the state or stop word is set.
    virtual void CheckInterrupts(const unsigned char* exit) = 0;
    // Leaves through `exit` when a routine raised a state bit.
    virtual void LeaveIfRaised(const unsigned char* exit) = 0;
    virtual void PatchJump(unsigned char* field, const void* target) = 0;

    // ---- memory (exits are stubs the compiler placed in the side buffer) ----
    // mode bit 0: displacement, bit 1: index (r[index] << scale).
    virtual void Load(int mode, int sizeCode, int data, int base, int index, int scale, i32 disp,
                      const unsigned char* fault) = 0;
    virtual void Store(int mode, int sizeCode, int data, int base, int index, int scale, i32 disp,
                       const unsigned char* fault) = 0;
    // bp-relative forms on the stack window; index -1 for none.
    virtual void LoadFrame(int sizeCode, int data, int index, int scale, i32 disp,
                           const unsigned char* fault) = 0;
    virtual void StoreFrame(int sizeCode, int data, int index, int scale, i32 disp,
                            const unsigned char* fault) = 0;
    // add.sp: exits with the window and alignment bits it raises.
    virtual void AddToStack(u32 nextIp, i32 delta) = 0;
    // push / pop of r[first] .. r[first + count - 1]: `outside` is the exit
    // taken, with nothing changed, when the slots do not lie inside the
    // stack window. `block`: the form with a count, which moves sp after
    // the registers (a popped sp then moves from its popped value).
    virtual void Push(int first, int count, const unsigned char* outside) = 0;
    virtual void Pop(int first, int count, bool block, const unsigned char* outside) = 0;
    // Control transfers that end a block; each leaves compiled code or goes
    // on in the entry of the instruction it reaches. Calls push {return
    // IP, segment} (`outside`: no room in the stack window, nothing
    // changed); a register target is read before the push.
    virtual void Call(u32 returnIp, u32 target, const unsigned char* outside) = 0;
    virtual void CallRegister(u32 returnIp, int n, const unsigned char* outside) = 0;
    virtual void JumpToRegister(int n) = 0;
    // `outside`: sp's slot is not in the stack window.
    virtual void Return(const unsigned char* outside) = 0;
    // The number is `number`, or r[n]'s low half when n >= 0.
    virtual void SystemCall(u32 nextIp, u32 number, int n) = 0;

    // ---- register operations: helper forms unless a target inlines them ----
    virtual void Move(int d, int s);
    virtual void MaskedMove(int d, int s, int mask);
    virtual void ConvertFloatToInt(int d, int s);
    virtual void ConvertIntToFloat(int d, int s);
    virtual void ShiftRightImmediate(int d, int s, u32 count);
    virtual void ShiftArithmeticImmediate(int d, int s, u32 count);
    virtual void ShiftLeftImmediate(int d, int s, u32 count);
    virtual void AddImmediate(int d, int s, i32 value);
    virtual void MultiplyImmediate(int d, int s, i32 value);
    virtual void LoadImmediate(int d, u64 value) = 0;
    virtual void Negate(int d);
    virtual void Not(int d);
    virtual void NegateFloat(int d);
    virtual void Add(int d, int s);
    virtual void Subtract(int d, int s);
    virtual void Multiply(int d, int s);
    // Division exits (flag 0x1000 at the instruction's IP) come first.
    virtual void Divide(const unsigned char* exit, int d, int s);
    virtual void Remainder(const unsigned char* exit, int d, int s);
    virtual void And(int d, int s);
    virtual void Or(int d, int s);
    virtual void Xor(int d, int s);
    virtual void ShiftRight(int d, int s);
    virtual void ShiftArithmetic(int d, int s);
    virtual void ShiftLeft(int d, int s);
    virtual void SignExtend32(int d, int s);
    virtual void SignExtend16(int d, int s);
    virtual void SignExtend8(int d, int s);
    virtual void AddFloat(int d, int s);
    virtual void SubtractFloat(int d, int s);
    virtual void MultiplyFloat(int d, int s);
    virtual void DivideFloat(int d, int s);
    virtual void MultiplyWide(int d, int s);
    virtual void MultiplyWideSigned(int d, int s);
    virtual void DivideNarrow(const unsigned char* exit, int d, int s);
    virtual void DivideNarrowSigned(const unsigned char* exit, int d, int s);
    virtual void RemainderNarrow(const unsigned char* exit, int d, int s);
    virtual void RemainderNarrowSigned(const unsigned char* exit, int d, int s);
    // 0xC0-0xC7 in opcode order: ne, eq, lt, le, gt, ge, below, below-or-equal.
    virtual void Compare(int which, int d, int s);
    // 0xC8-0xCD: ne, eq, lt, le, gt, ge on doubles.
    virtual void CompareFloat(int which, int d, int s);
    // The divisor tests: jump to `exit` when r[n] (or its low half) is 0.
    virtual void CheckDivisor(int n, const unsigned char* exit) = 0;
    virtual void CheckDivisor32(int n, const unsigned char* exit) = 0;

    // Extended groups 0xE1-0xE5 through the interpreter's routines; false
    // when the sub-code has no routine (the compiler then leaves the
    // instruction to the interpreter).
    virtual bool Extended(int group, int sub, int d, int s, u8 immediate);

    // Base-register hints: the pin map records which write-cache entry a
    // pinned register uses.
    void PinBase(int slot, int n);
    void UnpinBase(int slot, int n);
    u8 pinMap[256];
    CodeBuffer* output() const { return output_; }
    int pinnedRegister[2] = {-1, -1};

    // Emits the fused pair that starts at `first` (this instruction and the
    // next do one operation on an even/odd register pair) as one
    // operation; false, with nothing emitted, for a pair this target
    // emits as two instructions.
    virtual bool EmitPair(const unsigned char* first, const unsigned char* second) {
        (void)first;
        (void)second;
        return false;
    }

protected:
    // The routine of an extended-group sub-code, null when the instruction
    // is illegal (no routine, or a pair operand past r255).
    const void* GroupRoutineOf(int group, int sub, int d, int s) const;
    void HelperForm(int index, int d, int s, u64 extra = 0) {
        Flush();
        CallHelper(helpers_[index], d, s, extra);
    }

    CodeBuffer* output_;
    u8 opcode_ = 0;
    u32 ip_ = 0;
    const unsigned char* next_ = nullptr;
    CodeBuffer* main_;
    CodeBuffer* side_;
    const HelperRoutine* helpers_;
    const ULCZerova2Processor::GroupRoutine* e1_;
    const ULCZerova2Processor::GroupRoutine* e2_;
    const ULCZerova2Processor::GroupImmediateRoutine* e3_;
    const ULCZerova2Processor::GroupRoutine* e4_;
    const ULCZerova2Processor::PairRoutine* e5_;
};

}  // namespace ULCZerova2JIT
