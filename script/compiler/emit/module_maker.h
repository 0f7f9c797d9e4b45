// ULCZerova2::ExecutableModuleMaker: an executable module filled in memory
// by the script compiler instead of being read from a file. It encodes the
// instruction forms the compiler uses into the code image, writes string
// constants into the constant image, and keeps the side tables a module
// needs: native imports with the syscall places that name them, the places
// holding constant-image addresses (relocation list B) and the table from
// code offsets to source positions.
//
// The writers do not check their arguments: registers, types and
// displacements are written as given. Checking is the compiler's.
#pragma once

#include <memory>
#include <vector>

#include "base/types.h"
#include "vm/module/executable_module.h"
#include "vm/processor/instruction_table.h"

namespace ULCZerova2 {

// Registers the compiler names.
namespace Reg {
inline constexpr u32 kAcc = 0;
inline constexpr u32 kSp = 8;
inline constexpr u32 kBp = 9;
inline constexpr u32 kTp = 10;
inline constexpr u32 kYp = 14;
inline constexpr u32 kCallDepth = 11;  // the thread's call depth in direct calls
inline constexpr u32 kCallLimit = 12;  // the depth past which a call takes the slow road
inline constexpr u32 kZp = 15;         // 0 after a reset; compiled code leaves it so
inline constexpr u32 kFirstTemporary = 16;
// The form of a number handed back by pair-result code (its value in acc):
// a cache register, which no caller holds anything in across a call.
inline constexpr u32 kResultForm = 1;
// 1 while the script context holds a pending exception: every runtime
// native leaves it so, and the runner sets it when compiled code starts.
inline constexpr u32 kPendingException = 128;
// The current `this` of compiled code that runs with a null `this` word (a
// borrowed object or 0): the `this` it inherits from its caller, as the
// interpreter's frames let a call without one see its caller's, until a
// call with a `this` returns into it. Code whose `this` word is set keeps
// no value here.
inline constexpr u32 kCurrentThis = 129;
inline constexpr u32 kZero = 240;     // #zero
inline constexpr u32 kOne = 241;      // #one
inline constexpr u32 kFill = 242;     // #fill: all bits set
inline constexpr u32 kRealOne = 249;  // #1.0
inline constexpr u32 kPi = 250;       // #pi
}  // namespace Reg

// A growable byte image written at a position that can be moved back (to
// patch) and forward again.
class ImageStream {
public:
    explicit ImageStream(Buffer* image) : image_(image) {}

    u32 GetPosition() const { return position_; }
    void SetPosition(u32 position) { position_ = position; }
    // Writes at the position, growing the image; a failed growth writes
    // nothing (the emitter does not report it).
    void Write(const void* bytes, u32 count);
    // Ends the image at the position (at or below its size), which the
    // stream moves to.
    void Truncate(u32 position);

private:
    Buffer* image_;
    u32 position_ = 0;
};

class ExecutableModuleMaker : public ExecutableModule {
    NBX_DECLARE_CLASS()

public:
    // One position record: the code offset, the code-tree node of the
    // source (a host pointer) and the character index in its text.
    struct SourcePosition {
        u32 codeOffset;
        const void* node;
        u32 index;
    };

    // Segment word of a constant-image address of module 0 (the module's
    // number is patched in when it is registered).
    static constexpr u32 kConstantSegment = 0x05000000u;

    ExecutableModuleMaker();
    ~ExecutableModuleMaker() override;

    u32 GetCodePosition() const { return code_.GetPosition(); }

    // Index -1: none. Bases 16 and up go through the index byte with base
    // field 15 (zp), which holds 0.
    void EmitLoad(u32 d, u32 type, u32 base, i32 displacement, i32 index = -1);
    void EmitStore(u32 s, u32 type, u32 base, i32 displacement);
    void EmitMove(u32 d, u32 s);
    void EmitMoveImmediate64(u32 d, u32 low, u32 high);
    void EmitMoveImmediate64(u32 d, u64 value) {
        EmitMoveImmediate64(d, static_cast<u32>(value), static_cast<u32>(value >> 32));
    }
    void EmitMoveInteger(u32 d, i64 value);
    void EmitMoveReal(u32 d, double value);
    // Loads acc with the constant-image address of a fresh copy of the text
    // (null: acc = 0).
    void EmitMoveStringAddress(const char16_t* text);
    void EmitMoveStringAddress(const char16_t* text, u32 length);
    void EmitAddImmediate(u32 d, u32 s, i32 value);
    void EmitMulImmediate(u32 d, u32 s, i32 value);
    // Answers the offset of the immediate, for a later patch.
    u32 EmitAddSp(i32 value);
    void EmitPush(u32 r);
    void EmitPushRange(u32 r, u32 n);
    void EmitPop(u32 r);
    // Each answers the end position of the jump (for PatchJump).
    u32 EmitJump(u32 target);
    u32 EmitConditionalJump(u32 r, u32 target);
    u32 EmitForwardConditionalNotJump(u32 r);
    // Aims the jump that ends at `end` at `target`; the stream stays where
    // it was.
    void PatchJump(u32 end, u32 target);
    // Overwrites the u32 at `offset` of the code image.
    void PatchWord(u32 offset, u32 value);
    // Drops the code from `position` to the end, when the stream is at the
    // end and nothing recorded (a native reference, a source position, an
    // access or call site) lies past the position; false, nothing dropped,
    // otherwise. For code that turned out to do nothing.
    [[nodiscard]] bool DiscardCodeFrom(u32 position);
    // Where the code and the tables the code records stand now.
    struct Mark {
        u32 code = 0;
        size_t natives = 0;
        size_t positions = 0;
        size_t accessSites = 0;
        size_t accessOwned = 0;
        size_t callSites = 0;
    };
    Mark GetMark() const;
    // Drops the code written since the mark and everything recorded for
    // it (native references, positions, access and call sites), when the
    // stream is at the end and the tables have not shrunk below the mark;
    // false, nothing dropped, otherwise. For code that is to be written
    // again another way.
    [[nodiscard]] bool RewindTo(const Mark& mark);
    void EmitSyscall(const char16_t* name);
    // call <offset in this code segment>; call r (r: segment << 32 | offset).
    void EmitCall(u32 target);
    void EmitCallRegister(u32 r);
    void Emit1(u32 a);
    void Emit2(u32 a, u32 b);
    void Emit3(u32 a, u32 b, u32 c);
    void Emit4(u32 a, u32 b, u32 c, u32 d);
    // The double-precision function group: sub-code a, D = b, S = c.
    void EmitExtended(u32 a, u32 b, u32 c);

    // The name's native-import number, adding the name on first use.
    u32 GetNativeImportIndex(const char16_t* name);

    void AddSourcePosition(u32 codeOffset, const void* node, u32 index);
    // The record covering the offset (the first record for an offset below
    // it), or null for an empty table.
    const SourcePosition* FindSourcePosition(u32 codeOffset) const;
    const std::vector<SourcePosition>& GetSourcePositions() const { return positions_; }

    // A memory instruction that reads or writes through a script pointer:
    // its code range, what the script was reaching (a fault there is told
    // in the script's own words, not the machine's) and the address it
    // used: the base register, which the instruction leaves as it was, plus
    // the displacement.
    // The references compiled code owns in temporaries there are listed
    // too (GetAccessOwned from ownedFirst, ownedCount entries), so a fault
    // releases them.
    struct AccessSite {
        u32 start;
        u32 end;
        u32 kind;
        u32 base;
        i32 displacement;
        u32 ownedFirst = 0;
        u32 ownedCount = 0;
    };
    // An owned reference: its register, and kOwnedObject for an object
    // (else a script pointer).
    static constexpr u32 kOwnedObject = 0x100;
    // Sites are added in code order.
    void AddAccessSite(const AccessSite& site);
    // Appends an owned reference; answers its index.
    u32 AddAccessOwned(u32 entry);
    // The site whose code holds the offset, or null.
    const AccessSite* FindAccessSite(u32 codeOffset) const;
    const std::vector<u32>& GetAccessOwned() const { return accessOwned_; }

    // A direct call of compiled code by compiled code: the offset the call
    // returns to, where the caller's saved temporaries lie (bytes above the
    // callee's bp) and the references the caller owns among them (entries
    // of the owned list, registers as they were when saved), so a fault
    // that unwinds the call releases them.
    struct CallSite {
        u32 returnOffset;
        i32 savedAt;
        u32 ownedFirst = 0;
        u32 ownedCount = 0;
    };
    // Sites are added in code order.
    void AddCallSite(const CallSite& site);
    // The site that returns to the offset, or null.
    const CallSite* FindCallSite(u32 returnOffset) const;
    u32 GetCallSiteCount() const { return static_cast<u32>(callSites_.size()); }

    // Host memory of `bytes` (zeroed, aligned for any word) that lives as
    // long as the maker, for what a native reads at one place of the code.
    void* NewHostBlock(size_t bytes) {
        hostBlocks_.push_back(std::make_unique<u64[]>((bytes + 7) / 8));
        return hostBlocks_.back().get();
    }

private:
    void Write(const void* bytes, u32 count) { code_.Write(bytes, count); }
    void Write8(u32 value);
    void Write32(u32 value);

    ImageStream code_;
    ImageStream constants_;
    std::vector<SourcePosition> positions_;  // sorted by code offset
    std::vector<AccessSite> accessSites_;    // sorted by start
    std::vector<u32> accessOwned_;
    std::vector<CallSite> callSites_;  // sorted by return offset
    std::vector<std::unique_ptr<u64[]>> hostBlocks_;
};

}  // namespace ULCZerova2
