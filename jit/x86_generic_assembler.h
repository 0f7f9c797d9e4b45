// ULCZerova2JIT::X86GenericAssembler: the x86-64 primitives and inline code
// for every integer operation. RBX holds the context for the whole run of
// compiled code, R12 the address of the memory access in progress (it
// survives the segment-lookup call), R13-R15 the three slots of the base
// cache (translated base addresses, callee-saved so helper calls keep
// them), RBP the host address of bp for frame accesses (0 when the
// function's frame range is not inside the stack window); RAX, RCX, RDX
// and R8 are scratch, R9-R11 too inside instructions that work on the
// context. Doubles go through the runtime helpers; the SSE2 assembler
// compiles them inline.
//
// The held registers: runs of integer instructions (moves, immediates,
// the add-like operations, multiplies, shifts by an immediate, sign
// extensions, compares, frame loads and stores, jumps) keep the VM
// registers they use in RSI, RDI and R9-R15 instead of the context,
// loaded on first use and written back (the changed ones) before anything
// else can see the context: any other instruction, a label, an exit. A
// frame access's slow path writes them back before it checks, so its
// fault leaves exactly the interpreter's registers. A compare's result
// stays in the flags for the branch that tests it. Every other
// instruction works on the context.
//
// The mapped registers: in a function with loops made only of such
// instructions, the loops' most used VM registers (up to six) each have a
// machine register of their own, held across jumps and labels: every way
// into a label brings them (code falling through or jumping loads the
// ones it lacks, the interpreter's entry loads them all) and nothing else,
// and a loop's back edge writes them back only on its way out.
//
// The base cache: the first access through a base (and index) in a block
// translates it once and checks the whole range of displacements that the
// block's accesses through it use (the check's bounds are patched wider as
// later accesses join); those accesses then need no check of their own.
// When the widened check fails, the interpreter runs the first access and
// compiled code leaves, so faults happen exactly where the interpreter has
// them.
#pragma once

#include "jit/executable_memory.h"
#include "jit/host_abi.h"
#include "jit/x86_emitter.h"
#include "jit/zerova2_assembler.h"

namespace ULCZerova2JIT {

class X86GenericAssembler : public Zerova2Assembler {
public:
    X86GenericAssembler(CodeBuffer* main, CodeBuffer* side, const HostAbi& abi = NativeAbi());

    // The frame of the entry stub, which all compiled code runs in.
    static CodeFrame Frame();

    // Where the shared epilogue is; the side assembler emits it and hands
    // its address to the main one.
    const unsigned char* epilogue = nullptr;
    // Where the shared continuation at the context's IP is (same segment):
    // it enters the entry stub of a patched instruction there directly, as
    // the interpreter's loop would, and returns to the interpreter
    // otherwise. Emitted with the epilogue.
    const unsigned char* enterAtIp = nullptr;

    void CallHelper(HelperRoutine routine, int a, int b, u64 extra) override;
    void CallHelper3(HelperRoutine routine, int a, int b, int c) override;
    void CallGroup(int group, const void* routine, int a, int b, u8 immediate) override;
    void CallInterpreter(u8 opcode, u32 ip, bool thenLeave) override;
    void EmitEpilogueRoutine() override;
    void EmitEntry(const unsigned char* code) override;
    unsigned char* EmitExit(u32 flag, u32 ip, int zeroRegister = -1) override;
    void Leave(i64 ip) override;
    unsigned char* EmitJump(const void* target) override;
    unsigned char* EmitBranch(int n, bool whenSet, const void* target) override;
    void CheckInterrupts(const unsigned char* exit) override;
    void LeaveIfRaised(const unsigned char* exit) override;
    void PatchJump(unsigned char* field, const void* target) override;

    void Load(int mode, int sizeCode, int data, int base, int index, int scale, i32 disp,
              const unsigned char* fault) override;
    void Store(int mode, int sizeCode, int data, int base, int index, int scale, i32 disp,
               const unsigned char* fault) override;
    void ResetCache() override;
    void ForgetRegister(int n) override;
    void SetFrameRange(bool has, i64 low, i64 high) override;
    void LoadFrame(int sizeCode, int data, int index, int scale, i32 disp,
                   const unsigned char* fault) override;
    void StoreFrame(int sizeCode, int data, int index, int scale, i32 disp,
                    const unsigned char* fault) override;
    void AddToStack(u32 nextIp, i32 delta) override;
    void Push(int first, int count, const unsigned char* outside) override;
    void Pop(int first, int count, bool block, const unsigned char* outside) override;
    void Call(u32 returnIp, u32 target, const unsigned char* outside) override;
    void CallRegister(u32 returnIp, int n, const unsigned char* outside) override;
    void JumpToRegister(int n) override;
    void Return(const unsigned char* outside) override;
    void SystemCall(u32 nextIp, u32 number, int n) override;

    void Move(int d, int s) override;
    void MaskedMove(int d, int s, int mask) override;
    void ShiftRightImmediate(int d, int s, u32 count) override;
    void ShiftArithmeticImmediate(int d, int s, u32 count) override;
    void ShiftLeftImmediate(int d, int s, u32 count) override;
    void AddImmediate(int d, int s, i32 value) override;
    void MultiplyImmediate(int d, int s, i32 value) override;
    void LoadImmediate(int d, u64 value) override;
    void Negate(int d) override;
    void Not(int d) override;
    void NegateFloat(int d) override;
    void Add(int d, int s) override;
    void Subtract(int d, int s) override;
    void Multiply(int d, int s) override;
    void Divide(const unsigned char* exit, int d, int s) override;
    void Remainder(const unsigned char* exit, int d, int s) override;
    void And(int d, int s) override;
    void Or(int d, int s) override;
    void Xor(int d, int s) override;
    void ShiftRight(int d, int s) override;
    void ShiftArithmetic(int d, int s) override;
    void ShiftLeft(int d, int s) override;
    void SignExtend32(int d, int s) override;
    void SignExtend16(int d, int s) override;
    void SignExtend8(int d, int s) override;
    void MultiplyWide(int d, int s) override;
    void MultiplyWideSigned(int d, int s) override;
    void DivideNarrow(const unsigned char* exit, int d, int s) override;
    void DivideNarrowSigned(const unsigned char* exit, int d, int s) override;
    void RemainderNarrow(const unsigned char* exit, int d, int s) override;
    void RemainderNarrowSigned(const unsigned char* exit, int d, int s) override;
    void Compare(int which, int d, int s) override;
    void CheckDivisor(int n, const unsigned char* exit) override;
    void CheckDivisor32(int n, const unsigned char* exit) override;

    void BeginInstruction(u8 opcode, u32 ip, const unsigned char* next,
                          bool fused = false) override;
    void Flush() override;
    int MappedCapacity() const override { return kMappedMax; }
    bool KeepsInRegisters(u8 opcode) const override { return Holdable(opcode); }
    void SetMappedRegisters(const int* regs, int count) override;
    void EnterLabel() override;
    void PrepareJump() override;
    const unsigned char* EntryTo(const unsigned char* code) override;
    const unsigned char* WriteBackThen(const unsigned char* exit) override;

    X86::Emitter& Emit() { return e_; }

protected:
    static X86::Mem Reg(int n) { return X86::Mem{X86::RBX, 8 * n}; }
    static X86::Mem Field(std::size_t offset) {
        return X86::Mem{X86::RBX, static_cast<i32>(offset)};
    }
    // RAX = r[d] op r[s], stored back to r[d].
    void AluForm(X86::Alu op, int d, int s);
    // R12 = the access's script address; RCX its host address after the
    // checks (a failing check jumps to `fault`).
    void GeneralAddress(int mode, int sizeCode, int base, int index, int scale, i32 disp,
                        const unsigned char* fault);
    // R12 = r[base] (+ r[index] << scale).
    void LoadAddress(int base, int index, int scale);
    // R11 = the translation entry of R12's handle, filled by the lookup on
    // a miss (a failed lookup jumps to `fault`); EDX the handle.
    void FindDescriptor(const unsigned char* fault);
    void DescriptorOfR12();
    void FrameAddress(int sizeCode, int index, int scale, i32 disp, const unsigned char* fault);
    // The memory operand of a frame access: [RBP + disp] when RBP holds
    // bp's host address, else [RCX] after the access's own check (in the
    // side buffer when RBP is 0, which then jumps back to `join`).
    // `access` emits the access on an operand.
    template <typename Access>
    void FrameAccess(int sizeCode, int index, int scale, i32 disp, const unsigned char* fault,
                     Access access);
    // RBP = bp's host address when the function's whole frame range lies
    // inside the stack window (so each access in it would pass its own
    // check), else 0.
    void LoadFrameHost();

public:
    bool FrameHostReady() const override { return frameRange_ && frameHostLoaded_; }
    void PrepareFrameHost() override;

protected:
    // EAX = sp's low half + delta; RDX = the host address of `bytes` bytes
    // there, checked against the stack window as the interpreter checks a
    // stack slot (a failing check jumps to `outside`).
    void StackSlot(i32 delta, u32 bytes, const unsigned char* outside);
    // Pushes {returnIp, IP's handle} below sp (`outside` when the slot is
    // not in the stack window); keeps R10.
    void PushReturnAddress(u32 returnIp, const unsigned char* outside);
    // IP = RCX, then on through `enterAtIp` in the same segment, or leaves
    // with the far-jump bit when the segment changes.
    void JumpToRcx();
    // Restores the entry stub's caller's registers and stack.
    void EmitRestore();
    void LoadFrom(const X86::Mem& at, int sizeCode, int data);
    void StoreTo(const X86::Mem& at, int sizeCode, int data);
    // The memory operand of a general access: through the base cache, or
    // [RCX] after the access's own translation and check.
    X86::Mem AccessOperand(int mode, int sizeCode, int base, int index, int scale, i32 disp,
                           const unsigned char* fault);
    // The machine register holding the host address of r[base] (+ r[index]
    // << scale) with [low, high) of displacements checked; -1 when the
    // displacements are too large to cache (the access checks itself).
    int AcquireBase(int base, int index, int scale, i64 low, i64 high);
    // Displacements beyond +-kCacheLimit would not fit the check's
    // immediates once widened: AcquireBase refuses them.
    static constexpr i64 kCacheLimit = i64{1} << 30;
    // A slot of the base cache.
    struct BaseSlot {
        bool valid = false;
        u32 key = 0;
        X86::Reg reg = X86::R13;
        u32 age = 0;
        i64 lowest = 0;
        i64 highest = 0;
        unsigned char* lowField = nullptr;  // imm32 of the check's bounds
        unsigned char* highField = nullptr;
    };
    BaseSlot slots_[3];
    // The function's frame range, and whether RBP holds bp's host address
    // (or 0) for the current bp in the code being emitted.
    bool frameRange_ = false;
    i64 frameLow_ = 0;
    i64 frameHigh_ = 0;
    bool frameHostLoaded_ = false;
    // Signed 64-bit quotient or remainder of RAX by RCX (non-zero), into r[d].
    void SignedDivision(int d, bool remainder);

    // ---- the held registers (x86_generic_held.cpp) ----
    struct HeldRegister {
        int reg = -1;  // the VM register held, -1 for none
        bool dirty = false;
        bool pinned = false;  // read by the instruction being emitted: never evicted
        u32 used = 0;         // allocation clock when last used
    };
    static constexpr int kHeldCount = 9;
    static const X86::Reg kHeldHosts[kHeldCount];
    // The function's mapped registers take the first entries, each its
    // own; the rest are allocated per instruction (at least three: an
    // instruction pins two).
    static constexpr int kMappedMax = 6;
    // Whether the instruction can work on the held registers.
    static bool Holdable(u8 opcode);
    // Starts an instruction on the held registers (`on`) or on the context
    // (the changed ones written back, all forgotten).
    void BeginHeld(bool on);
    // The rest of the instruction works on the context.
    void LeaveHeld();
    // The machine register holding r[n], loaded when not held; pinned.
    int Use(int n);
    // The machine register that receives a new value of r[n]; its operands
    // must have been used first.
    int Define(int n);
    // After a write through Define: sp and bp go to the context at once
    // (the stack and frame forms read them there).
    void Written(int n);
    int HeldIndex(int n) const;
    int TakeHeld();
    void StoreHeld(int i);
    void DropHeld();
    // Takes r[n] out of the held registers, written back when changed.
    void SettleHeld(int n);
    // Forgets r[n] without writing it (it is overwritten elsewhere).
    void DiscardHeld(int n);
    // The held forms of the operations.
    void HeldAlu(X86::Alu op, int d, int s);
    void HeldUnary(X86::Unary op, int d);
    void HeldFrameAccess(bool store, int sizeCode, int data, i32 disp, const unsigned char* fault);
    bool HeldFrameForm(int sizeCode, int index, i32 disp) const;

    // The entry of a mapped VM register, or -1.
    int MappedEntry(int n) const;
    // Loads the mapped registers not held (their context values are current).
    void LoadMapped();
    // The base cache slot in machine register `host` is overwritten.
    void ForgetSlotIn(int host);

    HeldRegister held_[kHeldCount];
    int mapped_[kMappedMax] = {};
    int mappedCount_ = 0;
    u32 heldClock_ = 0;
    bool heldOn_ = false;  // the instruction being emitted works on the held registers
    // The VM register whose value (0 or -1) the zero flag tells right
    // after a compare: a branch on it tests the flags.
    int flagsHold_ = -1;

    X86::Emitter e_;
    HostAbi abi_;
};

}  // namespace ULCZerova2JIT
