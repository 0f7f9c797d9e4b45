/*
 * Emits x86-64 code for the VM's operations. In the plain forms a method loads VM registers from
 * the context, whose address stays in RBX, computes in scratch registers and stores the result
 * back; while heldOn_ is set, many operations work on host registers instead. Control enters
 * through the stub of EmitEntry and leaves through `epilogue`, or goes on at another compiled
 * entry through `enterAtIp`; EmitEpilogueRoutine sets both addresses and so has to run before code
 * that jumps to them. Memory accesses reuse checked host addresses in R13 to R15 and RBP, and rare
 * paths go to the side buffer.
 */
#include "jit/x86_generic_assembler.h"

#include <algorithm>
#include <iterator>

#include "base/byte_order.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/dispatch.h"
#include "vm/processor/operand_types.h"

namespace ULCZerova2JIT {

using namespace X86;
namespace Off = ULCZerova2Processor::ContextOffset;
using ULCZerova2Processor::Context;
using ULCZerova2Processor::kTypeSize;

namespace {

// Registers the entry stub saves, in push order, and the bytes it keeps
// below them: the 32-byte shadow area, then XMM6-XMM11 (callee-saved on
// Win64, the SSE2 assembler's register cache uses them). RSI and RDI hold
// VM registers and are callee-saved on Win64. The eight pushes, the return
// address and the padding leave the stack 16-byte aligned.
constexpr u8 kSaved[] = {RBX, RBP, R12, R13, R14, R15, RSI, RDI};
constexpr u8 kSavedXmm[] = {6, 7, 8, 9, 10, 11};
// The shadow area takes the first 32 bytes. The whole frame is 32 + 96 + 8 = 136 bytes; with 64
// bytes of pushes and the return address that makes 208, a multiple of 16, so the XMM slots are
// aligned as MOVDQA demands.
constexpr i32 kXmmOffset = 32;
// 8 bytes of padding keep the eight pushes' frame 16-byte aligned.
constexpr i32 kFrameBytes = kXmmOffset + 16 * static_cast<i32>(std::size(kSavedXmm)) + 8;

// Slot keys: base | index << 8 | scale << 16 (index 0xFF for none).
u32 SlotKey(int base, int index, int scale) {
    // Base 10 with index 3 and scale 2 gives 0x2030A, and base 10 alone gives 0xFF0A.
    // ForgetRegister takes the base and index back out of the key, so both places must agree on
    // the layout.
    return static_cast<u32>(base) | static_cast<u32>(index < 0 ? 0xFF : index) << 8 |
           static_cast<u32>(scale) << 16;
}

// The translation miss of a compiled access: the context's own lookup.
int LookupSegment(Context* context, ULCZerova2::MemoryBlockInfo* out, u32 offset, u32 handle) {
    // The pointer is read from the context at the time of the call, so compiled code needs to hold
    // no more than the fixed address of this function. A result of 0 sends the access to its fault
    // path.
    return context->segmentLookup(context, out, offset, handle);
}

}  // namespace

// The slots use R13 to R15 because both calling conventions preserve them across calls, so a
// cached host address outlives a call to a routine.
X86GenericAssembler::X86GenericAssembler(CodeBuffer* main, CodeBuffer* side, const HostAbi& abi)
    : Zerova2Assembler(main, side), e_(main), abi_(abi) {
    slots_[0].reg = R13;
    slots_[1].reg = R14;
    slots_[2].reg = R15;
}

// Describes the same pushes, frame size and XMM slots that EmitEntry writes and EmitRestore
// undoes; the three have to change together.
CodeFrame X86GenericAssembler::Frame() {
    return CodeFrame{kSaved,    static_cast<int>(std::size(kSaved)),    kFrameBytes,
                     kSavedXmm, static_cast<int>(std::size(kSavedXmm)), kXmmOffset};
}

// The routine gets the addresses of the two VM registers in the context, not their values, so it
// reads its operands and writes its result there itself.
void X86GenericAssembler::CallHelper(HelperRoutine routine, int a, int b, u64 extra) {
    e_.Lea(abi_.argument[0], Reg(a));
    e_.Lea(abi_.argument[1], Reg(b));
    e_.MovImm(abi_.argument[2], extra);
    e_.CallAbsolute(reinterpret_cast<const void*>(routine));
}

void X86GenericAssembler::CallHelper3(HelperRoutine routine, int a, int b, int c) {
    e_.Lea(abi_.argument[0], Reg(a));
    e_.Lea(abi_.argument[1], Reg(b));
    e_.Lea(abi_.argument[2], Reg(c));
    e_.CallAbsolute(reinterpret_cast<const void*>(routine));
}

// The group decides the signature: pair routines take the context first and the immediate fourth,
// while the others take the two register addresses, followed by the immediate for the packed
// immediate group alone.
void X86GenericAssembler::CallGroup(int group, const void* routine, int a, int b, u8 immediate) {
    if (group == Op::kPairGroup) {
        e_.MovRR(true, abi_.argument[0], RBX);
        e_.Lea(abi_.argument[1], Reg(a));
        e_.Lea(abi_.argument[2], Reg(b));
        e_.MovImm(abi_.argument[3], immediate);
    } else {
        e_.Lea(abi_.argument[0], Reg(a));
        e_.Lea(abi_.argument[1], Reg(b));
        if (group == Op::kPackedImmediateGroup)
            e_.MovImm(abi_.argument[2], immediate);
    }
    e_.CallAbsolute(routine);
}

// Runs one instruction through the handler that the context's dispatch table holds at run time, so
// a handler replaced in the context is honoured. Afterwards the code either leaves at once or goes
// on if the handler raised no state bit.
void X86GenericAssembler::CallInterpreter(u8 opcode, u32 ip, bool thenLeave) {
    // IP is stored before the call, so the handler, and whoever catches an exception thrown from
    // it, finds the address of this very instruction.
    e_.MovStoreImm(false, Field(Off::kIp), static_cast<i32>(ip));
    e_.MovRR(true, abi_.argument[0], RBX);
    e_.MovLoad(true, RAX, Field(Off::kDispatch + 8u * opcode));
    e_.CallReg(RAX);
    if (thenLeave) {
        e_.Jmp(epilogue);
        return;
    }
    e_.MovLoad(false, RAX, Field(Off::kState));
    e_.TestRR(false, RAX, RAX);
    e_.Jcc(kNE, epilogue);
}

// The reverse of the entry stub: the XMM registers are read while RSP still points at the frame,
// then the pushes are undone last to first. RSP ends at the return address, so the caller can
// follow with either RET or a tail jump.
void X86GenericAssembler::EmitRestore() {
    for (std::size_t i = 0; i < std::size(kSavedXmm); ++i)  // MOVDQA xmm, [rsp + o]
        e_.RM(0x66, false, {0x0F, 0x6F}, kSavedXmm[i],
              Mem{RSP, kXmmOffset + 16 * static_cast<i32>(i)});
    e_.AluImm(kAdd, true, RSP, kFrameBytes);
    for (int i = static_cast<int>(std::size(kSaved)) - 1; i >= 0; --i)
        e_.Pop(kSaved[i]);
}

void X86GenericAssembler::EmitEpilogueRoutine() {
    epilogue = e_.Here();
    EmitRestore();
    e_.Ret();

    // Going on at IP does what the interpreter's loop would do there: stop
    // on a state or stop bit, else run the instruction, which for a patched
    // one is its native entry. Anything else is left to the interpreter.
    enterAtIp = e_.Here();
    CheckInterrupts(epilogue);
    e_.MovLoad(false, RAX, Field(Off::kIp));
    // The comparison is unsigned and comes before the byte at IP is read: an IP equal to the code
    // length is already outside.
    e_.AluLoad(kCmp, false, RAX, Field(Off::kCodeLength));
    e_.Jcc(kAE, epilogue);
    e_.MovLoad(true, RCX, Field(Off::kCodeBase));
    // CMP BYTE [rcx + rax], the native entry's opcode
    e_.RM(0, false, {0x80}, 7, Mem{RCX, 0, RAX, 0}, 1, Op::kNativeEntry);
    e_.Jcc(kNE, epilogue);
    // The context's handler of that opcode must still be the native entry.
    e_.MovImm(RCX,
              reinterpret_cast<u64>(ULCZerova2Processor::ProgramDispatchTable()[Op::kNativeEntry]));
    e_.RM(0, true, {0x39}, RCX, Field(Off::kDispatch + 8u * Op::kNativeEntry));  // CMP [m], rcx
    e_.Jcc(kNE, epilogue);
    // The native entry's own checks: a table slot inside the table, not 0.
    e_.MovLoad(true, RCX, Field(Off::kNativeTable));
    // RCX is the table's host address; a null one means there is no table to look in.
    e_.TestRR(true, RCX, RCX);
    e_.Jcc(kE, epilogue);
    // The entry takes four bytes at the IP's own byte offset. The end is computed in 64 bits and
    // so cannot wrap: with a table of 64 bytes, IP 60 gives 64 and passes, 61 gives 65 and leaves.
    e_.Lea(RDX, Mem{RAX, 4});
    e_.MovLoad(false, R8, Field(Off::kNativeTableLength));
    e_.AluRR(kCmp, true, RDX, R8);
    e_.Jcc(kA, epilogue);
    // The entry is a 32-bit offset from the start of the code arena, and the load clears the upper
    // half of RAX, so the arena's address can simply be added below.
    e_.MovLoad(false, RAX, Mem{RCX, 0, RAX, 0});
    e_.TestRR(false, RAX, RAX);
    e_.Jcc(kE, epilogue);
    e_.MovLoad(true, RCX, Field(Off::kCodeArena));
    e_.TestRR(true, RCX, RCX);
    e_.Jcc(kE, epilogue);
    e_.AluRR(kAdd, true, RAX, RCX);
    // A tail jump: the entry stub builds the same frame again.
    e_.MovRR(true, abi_.argument[0], RBX);
    // RAX is not among the restored registers, so the jump target survives. Where the first
    // argument travels in RDI, the pop brings back the value that the entry stub pushed, which was
    // the context as well.
    EmitRestore();
    e_.RR(0, false, {0xFF}, 4, RAX);  // JMP RAX
}

// Saves the registers before RBX is overwritten with the context from the first argument. From
// here on RBX must keep that value, since the fields and VM registers are addressed through it.
void X86GenericAssembler::EmitEntry(const unsigned char* code) {
    for (u8 r : kSaved)
        e_.Push(r);
    e_.AluImm(kSub, true, RSP, kFrameBytes);
    for (std::size_t i = 0; i < std::size(kSavedXmm); ++i)  // MOVDQA [rsp + o], xmm
        e_.RM(0x66, false, {0x0F, 0x7F}, kSavedXmm[i],
              Mem{RSP, kXmmOffset + 16 * static_cast<i32>(i)});
    e_.MovRR(true, RBX, abi_.argument[0]);
    e_.Jmp(code);
}

// Emits a way out and answers its address for checks to jump to. A negative zeroRegister clears no
// register and a flag of 0 leaves the state alone. The OR is locked so that a bit set by another
// thread at the same moment is not lost.
unsigned char* X86GenericAssembler::EmitExit(u32 flag, u32 ip, int zeroRegister) {
    unsigned char* at = e_.Here();
    if (zeroRegister >= 0)
        e_.MovStoreImm(true, Reg(zeroRegister), 0);
    if (flag)
        e_.LockOr(Field(Off::kState), static_cast<i32>(flag));
    e_.MovStoreImm(false, Field(Off::kIp), static_cast<i32>(ip));
    e_.Jmp(epilogue);
    return at;
}

// Flush comes first, before control goes to the epilogue. A negative ip leaves the IP in the
// context as it stands.
void X86GenericAssembler::Leave(i64 ip) {
    Flush();
    if (ip >= 0)
        e_.MovStoreImm(false, Field(Off::kIp), static_cast<i32>(ip));
    e_.Jmp(epilogue);
}

unsigned char* X86GenericAssembler::EmitJump(const void* target) {
    return e_.Jmp(target);
}

// Uses the cheapest source for the condition: flags still standing from a compare, else a held
// host register, else the context's copy. Code emitted after such a compare must not change the
// flags while flagsHold_ names its register. In the other two cases bit 0 alone decides, so a
// value of 2 counts as not set.
unsigned char* X86GenericAssembler::EmitBranch(int n, bool whenSet, const void* target) {
    // A compare's 0 or -1 sets bit 0 exactly when the zero flag is clear.
    if (flagsHold_ == n)
        return e_.Jcc(whenSet ? kNE : kE, target);
    const int i = heldOn_ ? HeldIndex(n) : -1;
    if (i >= 0)
        e_.TestImm(false, kHeldHosts[i], 1);
    else
        e_.RM(0, false, {0xF6}, 0, Reg(n), 1, 1);  // TEST BYTE [r], 1
    return e_.Jcc(whenSet ? kNE : kE, target);
}

// Joins the context's state with the word that the stop pointer leads to. OR sets the zero flag
// itself, so one jump covers both and no test is needed. RAX and RCX are overwritten.
void X86GenericAssembler::CheckInterrupts(const unsigned char* exit) {
    e_.MovLoad(false, RAX, Field(Off::kState));
    e_.MovLoad(true, RCX, Field(Off::kStopWord));
    e_.AluLoad(kOr, false, RAX, Mem{RCX, 0});
    e_.Jcc(kNE, exit);
}

void X86GenericAssembler::LeaveIfRaised(const unsigned char* exit) {
    e_.MovLoad(false, RAX, Field(Off::kState));
    e_.TestRR(false, RAX, RAX);
    e_.Jcc(kNE, exit);
}

void X86GenericAssembler::PatchJump(unsigned char* field, const void* target) {
    Emitter::PatchJump(field, target);
}

// ---- memory ----

void X86GenericAssembler::LoadAddress(int base, int index, int scale) {
    if (base == ULCZerova2Processor::kRegSp) {
        // Pushes, pops, returns and add.sp store sp's low half alone: a
        // 64-bit load right after one waits for the store to reach the
        // cache, two 32-bit loads do not (a slot written after a call or a
        // native).
        e_.MovLoad(false, R12, Reg(base));
        e_.MovLoad(false, RAX, Mem{RBX, 8 * base + 4});
        e_.ShiftImm(kShl, true, RAX, 32);
        e_.AluRR(kOr, true, R12, RAX);
    } else {
        e_.MovLoad(true, R12, Reg(base));
    }
    // The scaled index is added to the full 64-bit address, so a carry out of the low half changes
    // the handle in the upper half. The address is left in R12, which survives calls.
    if (index >= 0) {
        e_.MovLoad(true, RAX, Reg(index));
        if (scale)
            e_.ShiftImm(kShl, true, RAX, static_cast<u8>(scale));
        e_.AluRR(kAdd, true, R12, RAX);
    }
}

void X86GenericAssembler::DescriptorOfR12() {
    // The write-cache entry of the handle serves as the translation entry:
    // R11 its address, EDX the handle.
    e_.MovRR(true, RDX, R12);
    e_.ShiftImm(kShr, true, RDX, 32);
    // The low two bits of the handle choose one of four entries of 32 bytes. Handle 6 gives 6 & 3
    // = 2, so R11 points 64 bytes into the cache. Different handles can share an entry, which is
    // why the full handle is compared afterwards.
    e_.MovRR(false, RCX, RDX);
    e_.AluImm(kAnd, false, RCX, 3);
    e_.ShiftImm(kShl, false, RCX, 5);
    e_.Lea(R11, Mem{RBX, static_cast<i32>(Off::kWriteCache), RCX, 0});
}

// On a hit the code falls straight through, with R11 at the entry of the handle in R12. The miss
// path lies in the side buffer and joins again behind the comparison.
void X86GenericAssembler::FindDescriptor(const unsigned char* fault) {
    DescriptorOfR12();
    e_.AluLoad(kCmp, false, RDX, Mem{R11, 0});
    unsigned char* miss = e_.Jcc(kNE, nullptr);
    unsigned char* back = e_.Here();
    // The miss: the lookup fills the entry, then the checks run.
    e_.SetOutput(side_);
    e_.PatchJump(miss, e_.Here());
    // The sources RAX, R12, R11 and RBX are argument registers in neither calling convention, so
    // no move destroys a value that a later one needs.
    e_.MovRR(true, RAX, R12);
    e_.ShiftImm(kShr, true, RAX, 32);
    e_.MovRR(false, abi_.argument[3], RAX);
    e_.MovRR(false, abi_.argument[2], R12);
    e_.MovRR(true, abi_.argument[1], R11);
    e_.MovRR(true, abi_.argument[0], RBX);
    e_.CallAbsolute(reinterpret_cast<const void*>(&LookupSegment));
    e_.TestRR(false, RAX, RAX);
    e_.Jcc(kE, fault);
    // The call may change R11 and RDX, so both are worked out again from R12 before the main path
    // goes on.
    DescriptorOfR12();
    e_.Jmp(back);
    e_.SetOutput(output_);
}

void X86GenericAssembler::GeneralAddress(int mode, int sizeCode, int base, int index, int scale,
                                         i32 disp, const unsigned char* fault) {
    // Bit 1 of the mode says that the index counts, bit 0 that the displacement does.
    LoadAddress(base, (mode & 2) ? index : -1, scale);
    if ((mode & 1) && disp)
        e_.AluImm(kAdd, true, R12, disp);
    FindDescriptor(fault);
    // The offset inside the segment is taken as a signed 32-bit number, so one before the
    // segment's base is negative and faults.
    e_.MovRR(false, RCX, R12);
    e_.AluLoad(kSub, false, RCX, Mem{R11, 4});
    e_.Jcc(kS, fault);
    // The end of the access is formed in 64 bits, where it cannot wrap, and compared with the
    // length. In a segment of 64 bytes an 8-byte access at 56 ends at 64 and passes; at 57 it ends
    // at 65 and faults.
    e_.Lea(RAX, Mem{RCX, static_cast<i32>(kTypeSize[sizeCode & 7])});
    e_.MovLoad(false, RDX, Mem{R11, 8});
    e_.AluRR(kCmp, true, RAX, RDX);
    e_.Jcc(kA, fault);
    e_.AluLoad(kAdd, true, RCX, Mem{R11, 16});
}

// ---- the base cache ----

void X86GenericAssembler::ResetCache() {
    // Forgets the host addresses set up so far. This is needed wherever the following code can be
    // reached on a path that did not run their checks, because the valid marks exist at compile
    // time and not in the emitted code.
    for (BaseSlot& slot : slots_)
        slot.valid = false;
    frameHostLoaded_ = false;
    DropHeld();
}

// The range runs from low up to, but not including, high, counted in bytes from bp. A new range
// makes a loaded host address void, since that address was checked against the old one.
void X86GenericAssembler::SetFrameRange(bool has, i64 low, i64 high) {
    // Ranges that would not fit the check's immediates take no host address.
    frameRange_ = has && low < high && low >= -kCacheLimit && high <= kCacheLimit;
    frameLow_ = low;
    frameHigh_ = high;
    frameHostLoaded_ = false;
}

// Has to be called when VM register n changes: a slot's host address was computed from its base
// and index, and the frame's from bp, so they would go on pointing at the old place.
void X86GenericAssembler::ForgetRegister(int n) {
    if (n == ULCZerova2Processor::kRegBp)
        frameHostLoaded_ = false;
    for (BaseSlot& slot : slots_) {
        const int base = static_cast<int>(slot.key & 0xFF);
        const int index = static_cast<int>((slot.key >> 8) & 0xFF);
        if (base == n || index == n)
            slot.valid = false;
    }
}

int X86GenericAssembler::AcquireBase(int base, int index, int scale, i64 low, i64 high) {
    // Bounds beyond +-2^30 would not fit the check's immediates once
    // widened; such accesses check themselves.
    if (low < -kCacheLimit || high > kCacheLimit)
        return -1;
    const u32 key = SlotKey(base, index, scale);
    // Ages count the requests since a slot's last use. A hit goes back to 0, so when no slot is
    // free the one with the highest age is replaced.
    for (BaseSlot& s : slots_)
        ++s.age;
    for (BaseSlot& slot : slots_) {
        if (!slot.valid || slot.key != key)
            continue;
        slot.age = 0;
        // A hit with wider bounds changes the check already emitted instead of adding one. If the
        // first access covers bytes 8 to 16 and a later one 24 to 28, the high immediate becomes
        // 28. When the widened check fails, the interpreter runs the first access and the code
        // leaves, so the later one is not reached unchecked.
        if (low < slot.lowest || high > slot.highest) {
            slot.lowest = std::min(slot.lowest, low);
            slot.highest = std::max(slot.highest, high);
            nbxStoreLE32(slot.lowField, static_cast<u32>(static_cast<i32>(slot.lowest)));
            nbxStoreLE32(slot.highField, static_cast<u32>(static_cast<i32>(slot.highest)));
        }
        return slot.reg;
    }
    BaseSlot* slot = &slots_[0];
    for (BaseSlot& s : slots_) {
        if (!s.valid) {
            slot = &s;
            break;
        }
        if (s.age > slot->age)
            slot = &s;
    }
    // A failed check: the interpreter runs this access (and faults exactly
    // where it would), then compiled code leaves.
    e_.SetOutput(side_);
    unsigned char* fail = e_.Here();
    CallInterpreter(opcode_, ip_, true);
    e_.SetOutput(output_);

    LoadAddress(base, index, scale);
    FindDescriptor(fail);
    // RCX = offset - segment base as a 64-bit number; the slot's register
    // the host address of the offset (valid once the check passed).
    e_.MovRR(false, RCX, R12);
    // The 32-bit loads clear the upper halves, so the 64-bit difference is exact and turns
    // negative when the offset lies before the segment's base.
    e_.MovLoad(false, RDX, Mem{R11, 4});
    e_.AluRR(kSub, true, RCX, RDX);
    e_.MovLoad(true, slot->reg, Mem{R11, 16});
    e_.AluRR(kAdd, true, slot->reg, RCX);
    // Every access offset + d (low <= d, d + size <= high) must satisfy the
    // interpreter's test: 0 <= offset + d - base as a signed 32-bit number,
    // offset + d - base + size <= length, and offset + d must not leave the
    // 32-bit offset range (that would change the handle).
    e_.MovRR(true, RAX, RCX);
    // The four-byte immediate is written out by hand, since AluImm would pick a one-byte form for
    // small values and leave no room for a wider bound later.
    unsigned char* lowField = e_.RR(0, true, {0x81}, kAdd, RAX, 4, 0);
    e_.Jcc(kS, fail);
    e_.MovRR(true, RAX, RCX);
    unsigned char* highField = e_.RR(0, true, {0x81}, kAdd, RAX, 4, 0);
    e_.MovLoad(false, R8, Mem{R11, 8});
    e_.AluRR(kCmp, true, RAX, R8);
    e_.Jcc(kA, fail);
    // The interpreter reads the offset as a signed 32-bit number, so an end above 2^31 - 1 goes to
    // the failure path even in a longer segment.
    e_.AluImm(kCmp, true, RAX, 0x7FFFFFFF);
    e_.Jcc(kA, fail);
    e_.AluRR(kAdd, true, RAX, RDX);  // offset + high
    e_.MovImm(R8, u64{1} << 32);
    e_.AluRR(kCmp, true, RAX, R8);
    e_.Jcc(kA, fail);

    // The slot is recorded after its code is written, with the addresses of both immediates, so
    // that a later request can widen the bounds.
    slot->valid = true;
    slot->key = key;
    slot->age = 0;
    slot->lowest = low;
    slot->highest = high;
    slot->lowField = lowField;
    slot->highField = highField;
    nbxStoreLE32(lowField, static_cast<u32>(static_cast<i32>(low)));
    nbxStoreLE32(highField, static_cast<u32>(static_cast<i32>(high)));
    return slot->reg;
}

// Checks one bp-relative access against the stack window and leaves its host address in RCX. Only
// the low halves of bp and the index take part, and their sum wraps at 32 bits. The window's
// fields are its base at +4, its length at +8 and its host address at +16.
void X86GenericAssembler::FrameAddress(int sizeCode, int index, int scale, i32 disp,
                                       const unsigned char* fault) {
    namespace W = ULCZerova2Processor::ContextOffset;
    e_.MovLoad(false, RAX, Reg(9));
    if (disp)
        e_.AluImm(kAdd, false, RAX, disp);
    if (index >= 0) {
        e_.MovLoad(false, RCX, Reg(index));
        if (scale)
            e_.ShiftImm(kShl, false, RCX, static_cast<u8>(scale));
        e_.AluRR(kAdd, false, RAX, RCX);
    }
    e_.MovLoad(true, RCX, Field(W::kStackWindow + 16));
    e_.TestRR(true, RCX, RCX);
    e_.Jcc(kE, fault);
    e_.AluLoad(kSub, false, RAX, Field(W::kStackWindow + 4));
    e_.Jcc(kS, fault);
    // As the sum is formed in 64 bits, the end of the access cannot wrap below the window's
    // length.
    e_.Lea(RDX, Mem{RAX, static_cast<i32>(kTypeSize[sizeCode & 7])});
    e_.MovLoad(false, R8, Field(W::kStackWindow + 8));
    e_.AluRR(kCmp, true, RDX, R8);
    e_.Jcc(kA, fault);
    e_.AluRR(kAdd, true, RCX, RAX);
}

void X86GenericAssembler::LoadFrameHost() {
    namespace W = ULCZerova2Processor::ContextOffset;
    // o = bp - window base (unsigned). Every access in the range passes its
    // own check when o + low >= 0 and o + high <= the window's length and
    // 2^31 (the check reads the offset as signed); none of them then wraps.
    e_.AluRR(kXor, false, RBP, RBP);
    // RBP is 0 from the start, and the four failing checks skip the LEA that fills it. Zero
    // therefore tells the later accesses that they must check themselves; no fault is raised here.
    e_.MovLoad(true, RCX, Field(W::kStackWindow + 16));
    e_.TestRR(true, RCX, RCX);
    unsigned char* noWindow = e_.Jcc(kE, nullptr);
    e_.MovLoad(false, RAX, Reg(9));
    e_.AluLoad(kSub, false, RAX, Field(W::kStackWindow + 4));
    // EAX is taken as unsigned. A bp 8 bytes below the window's base gives 0xFFFFFFF8, and adding
    // a range bound within 2^30 of zero still leaves it above 2^31, so such a frame is turned away
    // by the later checks.
    e_.Lea(RDX, Mem{RAX, static_cast<i32>(frameLow_)});
    e_.TestRR(true, RDX, RDX);
    unsigned char* below = e_.Jcc(kS, nullptr);
    e_.Lea(RDX, Mem{RAX, static_cast<i32>(frameHigh_)});
    e_.MovLoad(false, R8, Field(W::kStackWindow + 8));
    e_.AluRR(kCmp, true, RDX, R8);
    unsigned char* above = e_.Jcc(kA, nullptr);
    e_.MovImm(R8, u64{1} << 31);
    e_.AluRR(kCmp, true, RDX, R8);
    unsigned char* beyond = e_.Jcc(kA, nullptr);
    e_.Lea(RBP, Mem{RCX, 0, RAX, 0});
    for (unsigned char* field : {noWindow, below, above, beyond})
        e_.PatchJump(field, e_.Here());
}

// Emits the load ahead of the accesses, at most once until the mark is cleared. The mark is
// compile-time state, so the load must lie on every path that leads to code relying on it.
void X86GenericAssembler::PrepareFrameHost() {
    if (!frameRange_ || frameHostLoaded_)
        return;
    LoadFrameHost();
    frameHostLoaded_ = true;
}

// `access` can be emitted twice, first on RBP in the main path and then on RCX in the side buffer,
// so it must leave the same result for both operands and rely on no other register of either path.
template <typename Access>
void X86GenericAssembler::FrameAccess(int sizeCode, int index, int scale, i32 disp,
                                      const unsigned char* fault, Access access) {
    const i64 size = kTypeSize[sizeCode & 7];
    // Indexed accesses and those outside the announced range take the full check. With a range of
    // -32 to 16, an 8-byte access at 12 would end at 20 and so goes this way.
    if (index >= 0 || !frameRange_ || disp < frameLow_ || disp + size > frameHigh_) {
        FrameAddress(sizeCode, index, scale, disp, fault);
        access(Mem{RCX, 0});
        return;
    }
    if (!frameHostLoaded_) {
        LoadFrameHost();
        frameHostLoaded_ = true;
    }
    // The test is repeated at each access because it is known only at run time whether the range
    // fitted the window.
    e_.TestRR(true, RBP, RBP);
    unsigned char* check = e_.Jcc(kE, nullptr);
    access(Mem{RBP, disp});
    unsigned char* join = e_.Here();
    // The range is not inside the window: this access checks itself, and
    // faults where the interpreter does.
    e_.SetOutput(side_);
    e_.PatchJump(check, e_.Here());
    FrameAddress(sizeCode, index, scale, disp, fault);
    access(Mem{RCX, 0});
    e_.Jmp(join);
    e_.SetOutput(output_);
}

// Codes 1 to 3 sign-extend and 5 to 7 zero-extend to 64 bits, so a byte 0xFF becomes -1 under code
// 3 and 255 under code 7. Code 4 widens a float to a double in XMM0 and stores it directly,
// without passing through RAX.
void X86GenericAssembler::LoadFrom(const Mem& at, int sizeCode, int data) {
    switch (sizeCode & 7) {
        case 0:
            e_.MovLoad(true, RAX, at);
            break;
        case 1:
            e_.Movsxd(RAX, at);
            break;
        case 2:
            e_.Movsx16(RAX, at);
            break;
        case 3:
            e_.Movsx8(RAX, at);
            break;
        case 4:
            e_.Sse(0xF3, 0x5A, 0, at);  // CVTSS2SD XMM0, [m]
            e_.Sse(0xF2, 0x11, 0, Reg(data));
            return;
        case 5:
            // A 32-bit load clears the upper half of RAX, which is the zero extension wanted here.
            e_.MovLoad(false, RAX, at);
            break;
        case 6:
            e_.Movzx16(RAX, at);
            break;
        default:
            e_.Movzx8(RAX, at);
            break;
    }
    e_.MovStore(true, Reg(data), RAX);
}

// The signed and unsigned codes of one width share a case, as a store just drops the upper bits.
// The value passes through RAX because the address may stand in RCX.
void X86GenericAssembler::StoreTo(const Mem& at, int sizeCode, int data) {
    switch (sizeCode & 7) {
        case 0:
            e_.MovLoad(true, RAX, Reg(data));
            e_.MovStore(true, at, RAX);
            return;
        case 1:
        case 5:
            e_.MovLoad(false, RAX, Reg(data));
            e_.MovStore(false, at, RAX);
            return;
        case 2:
        case 6:
            e_.MovLoad(false, RAX, Reg(data));
            e_.MovStore16(at, RAX);
            return;
        case 4:
            e_.Sse(0xF2, 0x5A, 0, Reg(data));  // CVTSD2SS XMM0, [r]
            e_.Sse(0xF3, 0x11, 0, at);         // MOVSS [m], XMM0
            return;
        default:
            e_.MovLoad(false, RAX, Reg(data));
            e_.MovStore8(at, RAX);
            return;
    }
}

// Answers an operand for the access that follows directly: a cached slot with the displacement
// still to be added, or RCX with everything already in it. Later code may reuse either register,
// so the operand must not be kept.
Mem X86GenericAssembler::AccessOperand(int mode, int sizeCode, int base, int index, int scale,
                                       i32 disp, const unsigned char* fault) {
    if (!(mode & 1))
        disp = 0;
    // The bounds cover exactly this access, from its first byte to the one after its last: a
    // displacement of 8 with 4 bytes gives 8 and 12.
    const int host = AcquireBase(base, (mode & 2) ? index : -1, scale, disp,
                                 i64{disp} + kTypeSize[sizeCode & 7]);
    if (host >= 0)
        return Mem{host, disp};
    GeneralAddress(mode, sizeCode, base, index, scale, disp, fault);
    return Mem{RCX, 0};
}

void X86GenericAssembler::Load(int mode, int sizeCode, int data, int base, int index, int scale,
                               i32 disp, const unsigned char* fault) {
    LoadFrom(AccessOperand(mode, sizeCode, base, index, scale, disp, fault), sizeCode, data);
}

void X86GenericAssembler::Store(int mode, int sizeCode, int data, int base, int index, int scale,
                                i32 disp, const unsigned char* fault) {
    StoreTo(AccessOperand(mode, sizeCode, base, index, scale, disp, fault), sizeCode, data);
}

void X86GenericAssembler::LoadFrame(int sizeCode, int data, int index, int scale, i32 disp,
                                    const unsigned char* fault) {
    // A form that the held registers can serve is tried first. Otherwise the held state is left
    // before the plain form is emitted, because that one reads and writes the context's copies.
    if (HeldFrameForm(sizeCode, index, disp))
        return HeldFrameAccess(false, sizeCode, data, disp, fault);
    if (heldOn_)
        LeaveHeld();
    FrameAccess(sizeCode, index, scale, disp, fault,
                [&](const Mem& at) { LoadFrom(at, sizeCode, data); });
}

void X86GenericAssembler::StoreFrame(int sizeCode, int data, int index, int scale, i32 disp,
                                     const unsigned char* fault) {
    if (HeldFrameForm(sizeCode, index, disp))
        return HeldFrameAccess(true, sizeCode, data, disp, fault);
    if (heldOn_)
        LeaveHeld();
    FrameAccess(sizeCode, index, scale, disp, fault,
                [&](const Mem& at) { StoreTo(at, sizeCode, data); });
}

void X86GenericAssembler::AddToStack(u32 nextIp, i32 delta) {
    namespace W = ULCZerova2Processor::ContextOffset;
    // Only the low half of sp moves; then the window and the 8-byte grid
    // are tested as the interpreter tests them.
    e_.MovLoad(false, RAX, Reg(8));
    if (delta)
        e_.AluImm(kAdd, false, RAX, delta);
    // sp is stored before the tests, so it stays moved even when a state bit is raised.
    e_.MovStore(false, Reg(8), RAX);
    e_.AluLoad(kSub, false, RAX, Field(W::kStackWindow + 4));
    // ECX gathers the bits, so one add can raise both. It is cleared before the comparison, since
    // XOR would destroy the flags that the jump needs.
    e_.AluRR(kXor, false, RCX, RCX);
    e_.AluLoad(kCmp, false, RAX, Field(W::kStackWindow + 8));
    // An offset equal to the length passes: sp may stand at the very end of the window. With a
    // length of 4096, 4096 passes and 4104 raises the bit, as does an sp below the base, whose
    // offset wraps to a huge number.
    unsigned char* inside = e_.Jcc(kBE, nullptr);
    e_.AluImm(kOr, false, RCX, static_cast<i32>(ULCZerova2Processor::kStateStackExtension));
    e_.PatchJump(inside, e_.Here());
    e_.TestImm(false, RAX, 7);
    unsigned char* aligned = e_.Jcc(kE, nullptr);
    e_.AluImm(kOr, false, RCX, static_cast<i32>(ULCZerova2Processor::kStateMisalignedStack));
    e_.PatchJump(aligned, e_.Here());
    e_.TestRR(false, RCX, RCX);
    unsigned char* raise = e_.Jcc(kNE, nullptr);
    e_.SetOutput(side_);
    e_.PatchJump(raise, e_.Here());
    // Both bits go into the state in one locked step, and IP is set to the next instruction
    // because the add itself is complete.
    e_.RM(0xF0, false, {0x09}, RCX, Field(W::kState));  // LOCK OR [state], ECX
    e_.MovStoreImm(false, Field(W::kIp), static_cast<i32>(nextIp));
    e_.Jmp(epilogue);
    e_.SetOutput(output_);
}

// Checks a slot of `bytes` at sp + delta. It leaves the moved sp in EAX and the slot's host
// address in RDX, on which the callers build. Nothing is stored here, so the way to `outside`
// finds sp and the VM registers unchanged.
void X86GenericAssembler::StackSlot(i32 delta, u32 bytes, const unsigned char* outside) {
    namespace W = ULCZerova2Processor::ContextOffset;
    e_.MovLoad(false, RAX, Reg(8));
    if (delta)
        e_.AluImm(kAdd, false, RAX, delta);
    // The slot's offset in the window as an unsigned 32-bit number.
    e_.MovRR(false, RCX, RAX);
    e_.AluLoad(kSub, false, RCX, Field(W::kStackWindow + 4));
    e_.MovLoad(true, RDX, Field(W::kStackWindow + 16));
    e_.TestRR(true, RDX, RDX);
    e_.Jcc(kE, outside);
    // The sum is formed in 64 bits: an sp below the window has wrapped to a large offset, which
    // then exceeds the length.
    e_.Lea(R8, Mem{RCX, static_cast<i32>(bytes)});
    e_.MovLoad(false, R9, Field(W::kStackWindow + 8));
    e_.AluRR(kCmp, true, R8, R9);
    e_.Jcc(kA, outside);
    e_.AluRR(kAdd, true, RDX, RCX);
}

void X86GenericAssembler::Push(int first, int count, const unsigned char* outside) {
    // The registers go to the slots before sp moves: a pushed sp is the old.
    StackSlot(-8 * count, 8u * static_cast<u32>(count), outside);
    // The first register takes the lowest address. Pushing two with sp at 0x100 fills 0xF0 and
    // 0xF8 and leaves sp at 0xF0. R8 carries the values because RAX and RDX still hold the new sp
    // and the slot.
    for (int i = 0; i < count; ++i) {
        e_.MovLoad(true, R8, Reg(first + i));
        e_.MovStore(true, Mem{RDX, 8 * i}, R8);
    }
    e_.MovStore(false, Reg(8), RAX);
}

void X86GenericAssembler::Pop(int first, int count, bool block, const unsigned char* outside) {
    // The whole block is checked before the first register changes, so a failing pop leaves the VM
    // registers as they were.
    StackSlot(0, 8u * static_cast<u32>(count), outside);
    if (!block) {
        // sp moves first: a popped sp is the slot's value.
        e_.MovLoad(true, R8, Mem{RDX, 0});
        e_.AluImm(kAdd, false, RAX, 8);
        e_.MovStore(false, Reg(8), RAX);
        e_.MovStore(true, Reg(first), R8);
        return;
    }
    // A block: the registers first, then sp's low half moves from what r8
    // holds now (a popped sp moves from its popped value), as the handler
    // does.
    for (int i = 0; i < count; ++i) {
        e_.MovLoad(true, R8, Mem{RDX, 8 * i});
        e_.MovStore(true, Reg(first + i), R8);
    }
    e_.AluStoreImm(kAdd, false, Reg(8), 8 * count);
}

void X86GenericAssembler::PushReturnAddress(u32 returnIp, const unsigned char* outside) {
    StackSlot(-8, 8, outside);
    e_.MovStoreImm(false, Mem{RDX, 0}, static_cast<i32>(returnIp));
    // The slot's upper half gets the upper half of the current IP, which JumpToRcx compares when
    // the address comes back through Return.
    e_.MovLoad(false, RCX, Field(Off::kIp + 4));
    e_.MovStore(false, Mem{RDX, 4}, RCX);
    e_.MovStore(false, Reg(8), RAX);
}

void X86GenericAssembler::JumpToRcx() {
    // The current upper half is read before the store below overwrites it.
    e_.MovLoad(false, RDX, Field(Off::kIp + 4));
    e_.MovStore(true, Field(Off::kIp), RCX);
    e_.ShiftImm(kShr, true, RCX, 32);
    // Equal upper halves mean that the target lies in the same code, and control goes on there.
    // Otherwise the far-jump bit is raised and the code leaves with the full target in IP.
    e_.AluRR(kCmp, false, RCX, RDX);
    e_.Jcc(kE, enterAtIp);
    e_.LockOr(Field(Off::kState), static_cast<i32>(ULCZerova2Processor::kStateFarJump));
    e_.Jmp(epilogue);
}

void X86GenericAssembler::Call(u32 returnIp, u32 target, const unsigned char* outside) {
    PushReturnAddress(returnIp, outside);
    // The target shares the caller's upper half, so storing the low half is enough. `enterAtIp`
    // then finds the compiled entry or leaves the call to the interpreter.
    e_.MovStoreImm(false, Field(Off::kIp), static_cast<i32>(target));
    e_.Jmp(enterAtIp);
}

void X86GenericAssembler::CallRegister(u32 returnIp, int n, const unsigned char* outside) {
    // The target is read before the push moves sp.
    e_.MovLoad(true, R10, Reg(n));
    PushReturnAddress(returnIp, outside);
    e_.MovRR(true, RCX, R10);
    JumpToRcx();
}

void X86GenericAssembler::JumpToRegister(int n) {
    e_.MovLoad(true, RCX, Reg(n));
    JumpToRcx();
}

void X86GenericAssembler::Return(const unsigned char* outside) {
    StackSlot(0, 8, outside);
    e_.MovLoad(true, RCX, Mem{RDX, 0});
    // EAX still holds sp from StackSlot. It is stored back before the jump, because JumpToRcx does
    // not come back here.
    e_.AluImm(kAdd, false, RAX, 8);
    e_.MovStore(false, Reg(8), RAX);
    JumpToRcx();
}

void X86GenericAssembler::SystemCall(u32 nextIp, u32 number, int n) {
    // A register number of 0 or more takes the native's number from that register's low half at
    // run time; a negative one uses the constant.
    if (n >= 0) {
        e_.MovLoad(false, RAX, Reg(n));
        e_.MovStore(false, Field(Off::kNativeNumber), RAX);
    } else {
        e_.MovStoreImm(false, Field(Off::kNativeNumber), static_cast<i32>(number));
    }
    // IP already names the next instruction when the native runs, so both ways of leaving resume
    // after the call.
    e_.MovStoreImm(false, Field(Off::kIp), static_cast<i32>(nextIp));
    // A context that runs natives inside the loop calls the native here and
    // goes on with the next instruction unless the call asks to leave.
    e_.MovLoad(false, RAX, Field(Off::kNativesInLoop));
    e_.TestRR(false, RAX, RAX);
    unsigned char* viaShell = e_.Jcc(kE, nullptr);
    e_.MovRR(true, abi_.argument[0], RBX);
    e_.CallAbsolute(reinterpret_cast<const void*>(&ULCZerova2Processor::CallNativeInLoop));
    // A result other than 0 asks to leave; 0 jumps over the path that raises the system-call bit.
    e_.TestRR(false, RAX, RAX);
    e_.Jcc(kNE, epilogue);
    unsigned char* done = e_.Jmp(nullptr);
    Emitter::PatchJump(viaShell, e_.Here());
    e_.LockOr(Field(Off::kState), static_cast<i32>(ULCZerova2Processor::kStateSystemCall));
    e_.Jmp(epilogue);
    Emitter::PatchJump(done, e_.Here());
}

// ---- register operations ----

void X86GenericAssembler::AluForm(Alu op, int d, int s) {
    if (heldOn_)
        return HeldAlu(op, d, s);
    e_.MovLoad(true, RAX, Reg(d));
    e_.AluLoad(op, true, RAX, Reg(s));
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::Move(int d, int s) {
    if (d == s)
        return;
    if (heldOn_) {
        // The source gets its host register before one is set aside for the result, and Written
        // closes the operation. The held forms of the other operations keep this order too.
        const int hs = Use(s);
        e_.MovRR(true, Define(d), hs);
        return Written(d);
    }
    if (s == 8) {
        // Pushes and pops store sp's low half alone: a 64-bit load right
        // after one waits for the store to reach the cache, two 32-bit
        // loads do not (`move bp,sp` of every call's prologue).
        e_.MovLoad(false, RAX, Reg(8));
        e_.MovLoad(false, RCX, X86::Mem{X86::RBX, 8 * 8 + 4});
        e_.ShiftImm(kShl, true, RCX, 32);
        e_.AluRR(kOr, true, RAX, RCX);
    } else {
        e_.MovLoad(true, RAX, Reg(s));
    }
    e_.MovStore(true, Reg(d), RAX);
}

// Takes the bits of s where the mask is 1 and keeps those of d elsewhere: s 0xAB, d 0x12 and mask
// 0xF0 give 0xA2. The three values are loaded before the store, so the registers may coincide.
void X86GenericAssembler::MaskedMove(int d, int s, int mask) {
    e_.MovLoad(true, RAX, Reg(s));
    e_.MovLoad(true, RCX, Reg(d));
    e_.MovLoad(true, RDX, Reg(mask));
    e_.AluRR(kAnd, true, RAX, RDX);
    e_.Group3(kNot, true, RDX);
    e_.AluRR(kAnd, true, RCX, RDX);
    e_.AluRR(kOr, true, RAX, RCX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::ShiftRightImmediate(int d, int s, u32 count) {
    if (heldOn_) {
        const int hs = Use(s);
        const int hd = Define(d);
        // A count of 64 or more has to be answered with 0 by hand, as the processor uses the count
        // modulo 64 and a shift by 64 would leave the value unchanged.
        if (count >= 64) {
            e_.AluRR(kXor, false, hd, hd);
        } else {
            e_.MovRR(true, hd, hs);
            if (count)
                e_.ShiftImm(kShr, true, hd, static_cast<u8>(count));
        }
        return Written(d);
    }
    if (count >= 64)
        return e_.MovStoreImm(true, Reg(d), 0);
    e_.MovLoad(true, RAX, Reg(s));
    if (count)
        e_.ShiftImm(kShr, true, RAX, static_cast<u8>(count));
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::ShiftArithmeticImmediate(int d, int s, u32 count) {
    if (heldOn_) {
        const int hs = Use(s);
        const int hd = Define(d);
        e_.MovRR(true, hd, hs);
        // Larger counts are held at 63, which fills the result with the sign bit: -5 shifted by 70
        // gives -1, and 5 gives 0.
        if (count)
            e_.ShiftImm(kSar, true, hd, static_cast<u8>(count >= 64 ? 63 : count));
        return Written(d);
    }
    e_.MovLoad(true, RAX, Reg(s));
    if (count)
        e_.ShiftImm(kSar, true, RAX, static_cast<u8>(count >= 64 ? 63 : count));
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::ShiftLeftImmediate(int d, int s, u32 count) {
    if (heldOn_) {
        const int hs = Use(s);
        const int hd = Define(d);
        // As for the right shift, counts from 64 on give 0 and must not reach the processor, which
        // would take them modulo 64.
        if (count >= 64) {
            e_.AluRR(kXor, false, hd, hd);
        } else {
            e_.MovRR(true, hd, hs);
            if (count)
                e_.ShiftImm(kShl, true, hd, static_cast<u8>(count));
        }
        return Written(d);
    }
    if (count >= 64)
        return e_.MovStoreImm(true, Reg(d), 0);
    e_.MovLoad(true, RAX, Reg(s));
    if (count)
        e_.ShiftImm(kShl, true, RAX, static_cast<u8>(count));
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::AddImmediate(int d, int s, i32 value) {
    if (heldOn_) {
        const int hs = Use(s);
        // LEA adds into a different register in one step and leaves the source as it was.
        e_.Lea(Define(d), Mem{hs, value});
        return Written(d);
    }
    e_.MovLoad(true, RAX, Reg(s));
    if (value)
        e_.AluImm(kAdd, true, RAX, value);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::MultiplyImmediate(int d, int s, i32 value) {
    if (heldOn_) {
        const int hs = Use(s);
        e_.ImulImm(Define(d), hs, value);
        return Written(d);
    }
    e_.MovLoad(true, RAX, Reg(s));
    e_.ImulImm(RAX, RAX, value);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::LoadImmediate(int d, u64 value) {
    if (heldOn_) {
        e_.MovImm(Define(d), value);
        return Written(d);
    }
    e_.MovImm(RAX, value);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::Negate(int d) {
    if (heldOn_)
        return HeldUnary(kNeg, d);
    e_.MovLoad(true, RAX, Reg(d));
    e_.Group3(kNeg, true, RAX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::Not(int d) {
    if (heldOn_)
        return HeldUnary(kNot, d);
    e_.MovLoad(true, RAX, Reg(d));
    e_.Group3(kNot, true, RAX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::NegateFloat(int d) {
    // Flipping the top bit changes the sign and nothing else, so 0.0 becomes -0.0 and no
    // floating-point arithmetic takes place.
    e_.MovLoad(true, RAX, Reg(d));
    e_.RR(0, true, {0x0F, 0xBA}, 7, RAX, 1, 63);  // BTC RAX, 63
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::Add(int d, int s) {
    AluForm(kAdd, d, s);
}
void X86GenericAssembler::Subtract(int d, int s) {
    AluForm(kSub, d, s);
}
void X86GenericAssembler::And(int d, int s) {
    AluForm(kAnd, d, s);
}
void X86GenericAssembler::Or(int d, int s) {
    AluForm(kOr, d, s);
}
void X86GenericAssembler::Xor(int d, int s) {
    AluForm(kXor, d, s);
}

void X86GenericAssembler::Multiply(int d, int s) {
    if (heldOn_) {
        const int hs = Use(s);
        // d is both operand and result, so it is fetched with Use before Define. What Define
        // answers is not taken: the product goes into the register that Use gave, and the two must
        // therefore be the same.
        const int hd = Use(d);
        Define(d);
        e_.Imul(hd, hs);
        return Written(d);
    }
    e_.MovLoad(true, RAX, Reg(d));
    e_.RM(0, true, {0x0F, 0xAF}, RAX, Reg(s));  // IMUL RAX, [s]
    e_.MovStore(true, Reg(d), RAX);
}

// Expects the dividend in RAX and a divisor other than 0 in RCX. With -1 the quotient is the
// negated dividend, where INT64_MIN stays itself, and the remainder is 0.
void X86GenericAssembler::SignedDivision(int d, bool remainder) {
    // INT64_MIN / -1 would fault the processor: -1 is done by hand.
    e_.AluImm(kCmp, true, RCX, -1);
    unsigned char* general = e_.Jcc(kNE, nullptr);
    if (remainder)
        e_.AluRR(kXor, false, RAX, RAX);
    else
        e_.Group3(kNeg, true, RAX);
    unsigned char* done = e_.Jmp(nullptr);
    e_.PatchJump(general, e_.Here());
    // IDIV divides the 128 bits of RDX:RAX, so the sign of RAX has to be spread into RDX first.
    // The remainder takes the dividend's sign: -7 by 3 gives -2 and leaves -1.
    e_.Cqo();
    e_.Group3(kIdiv, true, RCX);
    if (remainder)
        e_.MovRR(true, RAX, RDX);
    e_.PatchJump(done, e_.Here());
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::Divide(const unsigned char* exit, int d, int s) {
    e_.MovLoad(true, RCX, Reg(s));
    // The zero test comes before anything is stored, so the exit finds d unchanged.
    e_.TestRR(true, RCX, RCX);
    e_.Jcc(kE, exit);
    e_.MovLoad(true, RAX, Reg(d));
    SignedDivision(d, false);
}

void X86GenericAssembler::Remainder(const unsigned char* exit, int d, int s) {
    e_.MovLoad(true, RCX, Reg(s));
    e_.TestRR(true, RCX, RCX);
    e_.Jcc(kE, exit);
    e_.MovLoad(true, RAX, Reg(d));
    SignedDivision(d, true);
}

void X86GenericAssembler::DivideNarrowSigned(const unsigned char* exit, int d, int s) {
    // The divisor is the sign-extended low half of s, while the dividend keeps its 64 bits. The
    // test follows the extension, so a divisor of 2^32 counts as 0.
    e_.Movsxd(RCX, Reg(s));
    e_.TestRR(true, RCX, RCX);
    e_.Jcc(kE, exit);
    e_.MovLoad(true, RAX, Reg(d));
    SignedDivision(d, false);
}

void X86GenericAssembler::RemainderNarrowSigned(const unsigned char* exit, int d, int s) {
    e_.Movsxd(RCX, Reg(s));
    e_.TestRR(true, RCX, RCX);
    e_.Jcc(kE, exit);
    e_.MovLoad(true, RAX, Reg(d));
    SignedDivision(d, true);
}

void X86GenericAssembler::DivideNarrow(const unsigned char* exit, int d, int s) {
    // A 64-bit DIV by the zero-extended divisor: every quotient fits.
    e_.MovLoad(false, RCX, Reg(s));
    e_.TestRR(false, RCX, RCX);
    e_.Jcc(kE, exit);
    e_.MovLoad(true, RAX, Reg(d));
    // DIV takes RDX as the upper half of the dividend, so it must be 0 here.
    e_.AluRR(kXor, false, RDX, RDX);
    e_.Group3(kDiv, true, RCX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::RemainderNarrow(const unsigned char* exit, int d, int s) {
    e_.MovLoad(false, RCX, Reg(s));
    e_.TestRR(false, RCX, RCX);
    e_.Jcc(kE, exit);
    e_.MovLoad(true, RAX, Reg(d));
    e_.AluRR(kXor, false, RDX, RDX);
    e_.Group3(kDiv, true, RCX);
    // DIV leaves the remainder in RDX. It is smaller than the 32-bit divisor, so the upper half of
    // d becomes 0.
    e_.MovStore(true, Reg(d), RDX);
}

void X86GenericAssembler::ShiftRight(int d, int s) {
    // Both values are loaded before the store, so d and s may be the same register. Here a count
    // of 64 shifts by 0, unlike the immediate form, which answers 0.
    e_.MovLoad(true, RCX, Reg(s));
    e_.MovLoad(true, RAX, Reg(d));
    e_.ShiftCl(kShr, true, RAX);  // the processor masks the count to 63
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::ShiftArithmetic(int d, int s) {
    e_.MovLoad(true, RCX, Reg(s));
    e_.MovLoad(true, RAX, Reg(d));
    e_.ShiftCl(kSar, true, RAX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::ShiftLeft(int d, int s) {
    e_.MovLoad(true, RCX, Reg(s));
    e_.MovLoad(true, RAX, Reg(d));
    e_.ShiftCl(kShl, true, RAX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::SignExtend32(int d, int s) {
    if (heldOn_) {
        const int hs = Use(s);
        // The upper half of the source is ignored: a low half of 0xFFFFFFFE gives -2 whatever
        // stands above it.
        e_.MovsxdRR(Define(d), hs);
        return Written(d);
    }
    e_.Movsxd(RAX, Reg(s));
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::SignExtend16(int d, int s) {
    if (heldOn_) {
        const int hs = Use(s);
        e_.RR(0, true, {0x0F, 0xBF}, Define(d), hs);  // MOVSX r64, r16
        return Written(d);
    }
    e_.Movsx16(RAX, Reg(s));
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::SignExtend8(int d, int s) {
    if (heldOn_) {
        const int hs = Use(s);
        e_.RR(0, true, {0x0F, 0xBE}, Define(d), hs);  // MOVSX r64, r8 (REX.W: SIL, DIL)
        return Written(d);
    }
    e_.Movsx8(RAX, Reg(s));
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::MultiplyWide(int d, int s) {
    // The 32-bit loads zero-extend, so the full unsigned product fits 64 bits: 0xFFFFFFFF squared
    // is 0xFFFFFFFE00000001.
    e_.MovLoad(false, RAX, Reg(d));
    e_.MovLoad(false, RCX, Reg(s));
    e_.Imul(RAX, RCX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::MultiplyWideSigned(int d, int s) {
    // Both low halves are sign-extended first, so 0xFFFFFFFE times 3 gives -6.
    e_.Movsxd(RAX, Reg(d));
    e_.Movsxd(RCX, Reg(s));
    e_.Imul(RAX, RCX);
    e_.MovStore(true, Reg(d), RAX);
}

void X86GenericAssembler::Compare(int which, int d, int s) {
    // The position is the compare's number: not equal and equal, then four signed orders, then two
    // unsigned ones. -1 is below 1 under number 2 but not under number 6, where it counts as the
    // largest value.
    static constexpr Cond kConditions[8] = {kNE, kE, kL, kLE, kG, kGE, kB, kBE};
    if (heldOn_) {
        const int hd = Use(d);
        const int hs = Use(s);
        // SETcc writes CL alone, so RCX is cleared beforehand, and before the comparison because
        // XOR changes the flags. For 3 < 5 CL becomes 1 and the negation makes it -1.
        e_.AluRR(kXor, false, RCX, RCX);
        e_.AluRR(kCmp, true, hd, hs);
        e_.Setcc(kConditions[which & 7], RCX);
        e_.Group3(kNeg, true, RCX);  // ZF set exactly when the result is 0
        e_.MovRR(true, Define(d), RCX);
        Written(d);
        // The moves after the negation leave the flags alone, so a branch on d that follows can
        // use them without a test.
        flagsHold_ = d;
        return;
    }
    e_.MovLoad(true, RAX, Reg(d));
    e_.AluRR(kXor, false, RCX, RCX);
    e_.AluLoad(kCmp, true, RAX, Reg(s));
    e_.Setcc(kConditions[which & 7], RCX);
    e_.Group3(kNeg, true, RCX);
    e_.MovStore(true, Reg(d), RCX);
}

void X86GenericAssembler::CheckDivisor(int n, const unsigned char* exit) {
    // A test alone: it overwrites RAX and the flags but no VM register.
    e_.MovLoad(true, RAX, Reg(n));
    e_.TestRR(true, RAX, RAX);
    e_.Jcc(kE, exit);
}

void X86GenericAssembler::CheckDivisor32(int n, const unsigned char* exit) {
    // The low half decides, so a value of 2^32 is treated as 0 here although CheckDivisor would
    // let it pass.
    e_.MovLoad(false, RAX, Reg(n));
    e_.TestRR(false, RAX, RAX);
    e_.Jcc(kE, exit);
}

}  // namespace ULCZerova2JIT
