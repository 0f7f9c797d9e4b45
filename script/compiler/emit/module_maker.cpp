/*
 * Encodes instructions into a module's code image and copies texts into its constant image. The
 * emitters pass their bytes through small writers down to ImageStream::Write, which grows the
 * buffer and moves the position on. Places to be found again, such as syscall numbers and constant
 * addresses, are noted in lists as they are written, and a jump to code not yet written is aimed
 * later with PatchJump. Source positions, access sites and call sites stay sorted by code offset,
 * because the Find methods search them by halves. DiscardCodeFrom and RewindTo take code back, and
 * refuse unless the stream stands at the end of the image.
 */
#include "script/compiler/emit/module_maker.h"

#include <algorithm>
#include <bit>
#include <cstring>

NBX_IMPLEMENT_CLASS(ULCZerova2::ExecutableModuleMaker, ULCZerova2::ExecutableModule);

namespace ULCZerova2 {

namespace {

// The bits of the double nearest pi, which #pi holds.
constexpr u64 kPiBits = 0x400921FB54442D18ull;

using namespace Op;

// Base field 15 (zp, always 0) with the base register in the index byte.
constexpr u32 kZeroBaseField = 0x78;

}  // namespace

void ImageStream::Write(const void* bytes, u32 count) {
    // Summed in 64 bits, so a position near the u32 limit cannot wrap round and pass the size
    // test.
    const u64 end = u64{position_} + count;
    if (end > Buffer::kMaxSize)
        return;
    // A write that ends inside the image skips the growth and overwrites in place, which PatchWord
    // relies on.
    if (end > image_->size) {
        // Grow geometrically: the image is written a few bytes at a time.
        if (end > image_->capacity) {
            const u64 doubled = std::max<u64>(u64{image_->capacity} * 2, 256);
            // The larger of twice the capacity and the needed end, held to the maximum: with
            // capacity 256 and end 257 it asks for 512.
            const u32 wanted =
                static_cast<u32>(std::min<u64>(std::max<u64>(doubled, end), Buffer::kMaxSize));
            // If the generous size is refused, the exact size is tried before the write is given
            // up.
            if (image_->SetCapacity(wanted) != 0 && image_->SetCapacity(static_cast<u32>(end)) != 0)
                return;
        }
        if (image_->Resize(static_cast<u32>(end), image_->base) != 0)
            return;
    }
    std::memcpy(image_->data + position_, bytes, count);
    position_ = static_cast<u32>(end);
}

void ImageStream::Truncate(u32 position) {
    if (position > image_->size)
        return;
    NBX_IGNORE_STATUS(image_->Resize(position, image_->base), "shrinking never fails");
    position_ = position;
}

ExecutableModuleMaker::ExecutableModuleMaker() : code_(&codeImage), constants_(&constImage) {
    // Its code may import the natives of compiled script code, which take
    // host addresses from their argument words.
    MarkMadeInProcess();
}

ExecutableModuleMaker::~ExecutableModuleMaker() = default;

void ExecutableModuleMaker::Write8(u32 value) {
    const u8 byte = static_cast<u8>(value);
    Write(&byte, 1);
}

void ExecutableModuleMaker::Write32(u32 value) {
    // Split by shifts, so the image holds the low byte first whatever the byte order of the host.
    const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8),
                         static_cast<u8>(value >> 16), static_cast<u8>(value >> 24)};
    Write(bytes, 4);
}

// Picks the form from the base, the index and whether the displacement is 0; a zero displacement
// saves its four bytes except with bp, whose frame forms carry it in every case.
void ExecutableModuleMaker::EmitLoad(u32 d, u32 type, u32 base, i32 displacement, i32 index) {
    const u32 disp = static_cast<u32>(displacement);
    if (base == Reg::kBp) {
        if (index < 0) {
            Emit3(kLoadFrame, type, d);
        } else {
            Emit4(kLoadFrameIndex, type, static_cast<u32>(index), d);
        }
        Write32(disp);
        return;
    }
    // The mode byte has four bits for the base, so a register from 16 up goes into the index byte
    // instead and is added to zp, which is 0. That leaves no room for a separate index.
    if (base >= 16) {
        if (displacement == 0) {
            Emit4(kLoadIndex, type | kZeroBaseField, base, d);
        } else {
            Emit4(kLoadIndexDisp, type | kZeroBaseField, base, d);
            Write32(disp);
        }
        return;
    }
    // The type sits in the low three bits and the base above it: type 3 with base 8 (sp) gives 3 |
    // 0x40 = 0x43.
    const u32 mode = type | (base << 3);
    if (index < 0) {
        if (displacement == 0) {
            Emit3(kLoad, mode, d);
        } else {
            Emit3(kLoadDisp, mode, d);
            Write32(disp);
        }
    } else if (displacement == 0) {
        Emit4(kLoadIndex, mode, static_cast<u32>(index), d);
    } else {
        Emit4(kLoadIndexDisp, mode, static_cast<u32>(index), d);
        Write32(disp);
    }
}

// Chooses its form as EmitLoad does, but without an index.
void ExecutableModuleMaker::EmitStore(u32 s, u32 type, u32 base, i32 displacement) {
    const u32 disp = static_cast<u32>(displacement);
    if (base == Reg::kBp) {
        Emit3(kStoreFrame, type, s);
        Write32(disp);
        return;
    }
    if (base >= 16) {
        if (displacement == 0) {
            Emit4(kStoreIndex, type | kZeroBaseField, base, s);
        } else {
            Emit4(kStoreIndexDisp, type | kZeroBaseField, base, s);
            Write32(disp);
        }
        return;
    }
    const u32 mode = type | (base << 3);
    if (displacement == 0) {
        Emit3(kStore, mode, s);
    } else {
        Emit3(kStoreDisp, mode, s);
        Write32(disp);
    }
}

void ExecutableModuleMaker::EmitMove(u32 d, u32 s) {
    // Only the low byte of a register is encoded, so only that is compared. A move onto itself
    // writes nothing, and the code position then stays where it was.
    if ((d & 0xFF) != (s & 0xFF))
        Emit3(kMove, d, s);
}

// Ten bytes: opcode, register, low word, high word. EmitMoveStringAddress counts on the two words
// being the last eight.
void ExecutableModuleMaker::EmitMoveImmediate64(u32 d, u32 low, u32 high) {
    Emit2(kMoveImmediate, d);
    Write32(low);
    Write32(high);
}

void ExecutableModuleMaker::EmitMoveInteger(u32 d, i64 value) {
    if (value == 0) {
        Emit3(kMove, d, Reg::kZero);
    } else if (value == 1) {
        Emit3(kMove, d, Reg::kOne);
    } else if (value == -1) {
        // All bits set is -1 in two's complement.
        Emit3(kMove, d, Reg::kFill);
    } else if (value >= -0x7FFFFFFF && value <= 0x7FFFFFFF) {
        // Seven bytes instead of ten, as #zero plus the value. The range is symmetric, so
        // -0x80000000 takes the 64-bit form below.
        EmitAddImmediate(d, Reg::kZero, static_cast<i32>(value));
    } else {
        EmitMoveImmediate64(d, static_cast<u64>(value));
    }
}

void ExecutableModuleMaker::EmitMoveReal(u32 d, double value) {
    const u64 bits = std::bit_cast<u64>(value);
    if (value == 0.0) {
        Emit3(kMove, d, Reg::kZero);  // -0.0 too
    } else if (value == 1.0) {
        Emit3(kMove, d, Reg::kRealOne);
    } else if (bits == kPiBits) {
        // Only pi itself: a nearby constant keeps its own bits.
        Emit3(kMove, d, Reg::kPi);
    } else {
        // A NaN equals neither 0.0 nor 1.0, so it arrives here and keeps its exact bits.
        EmitMoveImmediate64(d, bits);
    }
}

void ExecutableModuleMaker::EmitMoveStringAddress(const char16_t* text) {
    // Counts to the first zero character; a text with zeros inside needs the overload that takes a
    // length.
    u32 length = 0;
    if (text) {
        while (text[length])
            ++length;
    }
    EmitMoveStringAddress(text, length);
}

void ExecutableModuleMaker::EmitMoveStringAddress(const char16_t* text, u32 length) {
    // Null differs from an empty text, which still gets an address of its own with zero bytes
    // behind it.
    if (!text) {
        Emit3(kMove, Reg::kAcc, Reg::kZero);
        return;
    }
    // Texts are appended after whatever the image holds.
    constants_.SetPosition(constImage.size);
    // Characters are two bytes wide, so each text starts at an even offset: an image of 7 bytes is
    // padded to 8.
    if (constants_.GetPosition() & 1) {
        const u8 pad = 0;
        constants_.Write(&pad, 1);
    }
    const u32 start = constants_.GetPosition();
    // The four spare bytes stay zero and end the text with two zero characters: a text of 3
    // characters takes 10 bytes.
    std::vector<u8> bytes(std::size_t{length} * 2 + 4, 0);
    for (u32 i = 0; i < length; ++i) {
        bytes[i * 2] = static_cast<u8>(text[i]);
        bytes[i * 2 + 1] = static_cast<u8>(text[i] >> 8);
    }
    constants_.Write(bytes.data(), static_cast<u32>(bytes.size()));
    EmitMoveImmediate64(Reg::kAcc, start, kConstantSegment);
    // Records where the low word of the address lies, eight bytes before the end of the move: a
    // move written at 100 ends at 110 and gives 102.
    relocB.push_back(GetCodePosition() - 8);
}

void ExecutableModuleMaker::EmitAddImmediate(u32 d, u32 s, i32 value) {
    Emit3(kAddImmediate, d, s);
    Write32(static_cast<u32>(value));
}

void ExecutableModuleMaker::EmitMulImmediate(u32 d, u32 s, i32 value) {
    Emit3(kMulImmediate, d, s);
    Write32(static_cast<u32>(value));
}

u32 ExecutableModuleMaker::EmitAddSp(i32 value) {
    const u32 start = GetCodePosition();
    Write8(kAddSp);
    Write32(static_cast<u32>(value));
    // The opcode is one byte, so an instruction at 40 answers 41, which can go to PatchWord as it
    // is.
    return start + 1;
}

bool ExecutableModuleMaker::DiscardCodeFrom(u32 position) {
    const u32 end = GetCodePosition();
    // Truncating cuts everything behind the position, so the stream must not be standing back
    // inside the image.
    if (position > end || end != codeImage.size)
        return false;
    // The last entry of each table lies furthest along the code, so testing it alone is enough. A
    // source position exactly at the cut may stay, since it can describe the code written there
    // next; a native reference there would have its operand cut off.
    if ((!nativeReferences.empty() && nativeReferences.back() >= position) ||
        (!positions_.empty() && positions_.back().codeOffset > position) ||
        (!accessSites_.empty() && accessSites_.back().end > position) ||
        (!callSites_.empty() && callSites_.back().returnOffset > position))
        return false;
    code_.Truncate(position);
    return true;
}

ExecutableModuleMaker::Mark ExecutableModuleMaker::GetMark() const {
    return Mark{GetCodePosition(),   nativeReferences.size(), positions_.size(),
                accessSites_.size(), accessOwned_.size(),     callSites_.size()};
}

// Where DiscardCodeFrom refuses if records lie past the cut, this drops them along with the code.
// Every test comes before the first change, so a refusal leaves all as it was. Names added to the
// native imports since the mark stay, and their numbers stay valid.
bool ExecutableModuleMaker::RewindTo(const Mark& mark) {
    const u32 end = GetCodePosition();
    if (mark.code > end || end != codeImage.size || nativeReferences.size() < mark.natives ||
        positions_.size() < mark.positions || accessSites_.size() < mark.accessSites ||
        accessOwned_.size() < mark.accessOwned || callSites_.size() < mark.callSites)
        return false;
    nativeReferences.resize(mark.natives);
    positions_.resize(mark.positions);
    accessSites_.resize(mark.accessSites);
    // Access and call sites name their owned references by index, so this list goes back together
    // with both.
    accessOwned_.resize(mark.accessOwned);
    callSites_.resize(mark.callSites);
    code_.Truncate(mark.code);
    return true;
}

void ExecutableModuleMaker::EmitPush(u32 r) {
    Emit2(kPush, r);
}

void ExecutableModuleMaker::EmitPushRange(u32 r, u32 n) {
    Emit3(kPushRange, r, n);
}

void ExecutableModuleMaker::EmitPop(u32 r) {
    Emit2(kPop, r);
}

u32 ExecutableModuleMaker::EmitJump(u32 target) {
    // Displacements count from the end of the instruction, here five bytes on. A jump at 100 to 80
    // ends at 105 and stores -25; the unsigned subtraction wraps to the right bits.
    const u32 end = GetCodePosition() + 5;
    Write8(kJump);
    Write32(target - end);
    return end;
}

u32 ExecutableModuleMaker::EmitConditionalJump(u32 r, u32 target) {
    // One byte longer than the plain jump, for the register.
    const u32 end = GetCodePosition() + 6;
    Emit2(kJumpIfSet, r);
    Write32(target - end);
    return end;
}

u32 ExecutableModuleMaker::EmitForwardConditionalNotJump(u32 r) {
    const u32 end = GetCodePosition() + 6;
    Emit2(kJumpIfClear, r);
    // The displacement for target 0, a placeholder until PatchJump is called with the returned
    // end.
    Write32(0u - end);
    return end;
}

void ExecutableModuleMaker::PatchJump(u32 end, u32 target) {
    // Every jump form ends with its displacement, so the end alone locates it: end 106 and target
    // 130 store 24 at offset 102.
    PatchWord(end - 4, target - end);
}

void ExecutableModuleMaker::PatchWord(u32 offset, u32 value) {
    // The position is put back afterwards, so emitting goes on where it stood. The four bytes at
    // the offset must already be written.
    const u32 here = code_.GetPosition();
    code_.SetPosition(offset);
    Write32(value);
    code_.SetPosition(here);
}

void ExecutableModuleMaker::EmitSyscall(const char16_t* name) {
    const u32 number = GetNativeImportIndex(name);
    Write8(kSyscall);
    // Taken after the opcode, so the list holds the offset of the number itself.
    nativeReferences.push_back(GetCodePosition());
    Write32(number);
}

// Stores the target offset itself, not a distance from the end as the jumps do.
void ExecutableModuleMaker::EmitCall(u32 target) {
    Write8(Op::kCall);
    Write32(target);
}

void ExecutableModuleMaker::EmitCallRegister(u32 r) {
    Emit2(Op::kCallRegister, r);
}

void ExecutableModuleMaker::Emit1(u32 a) {
    Write8(a);
}

void ExecutableModuleMaker::Emit2(u32 a, u32 b) {
    // Each argument is cut to its low byte. The bytes go out in one write, so a failed growth
    // drops them together.
    const u8 bytes[2] = {static_cast<u8>(a), static_cast<u8>(b)};
    Write(bytes, 2);
}

void ExecutableModuleMaker::Emit3(u32 a, u32 b, u32 c) {
    const u8 bytes[3] = {static_cast<u8>(a), static_cast<u8>(b), static_cast<u8>(c)};
    Write(bytes, 3);
}

void ExecutableModuleMaker::Emit4(u32 a, u32 b, u32 c, u32 d) {
    const u8 bytes[4] = {static_cast<u8>(a), static_cast<u8>(b), static_cast<u8>(c),
                         static_cast<u8>(d)};
    Write(bytes, 4);
}

void ExecutableModuleMaker::EmitExtended(u32 a, u32 b, u32 c) {
    Emit4(kDoubleGroup, a, b, c);
}

u32 ExecutableModuleMaker::GetNativeImportIndex(const char16_t* name) {
    return static_cast<u32>(nativeImports.FindOrAdd(name, NameLength(name)));
}

void ExecutableModuleMaker::AddSourcePosition(u32 codeOffset, const void* node, u32 index) {
    const SourcePosition record{codeOffset, node, index};
    // Code is mostly emitted forwards, so appending is the short path; an earlier offset is
    // inserted in its sorted place. Either way a record goes behind those with an equal offset.
    if (positions_.empty() || codeOffset >= positions_.back().codeOffset) {
        positions_.push_back(record);
        return;
    }
    const auto place = std::upper_bound(
        positions_.begin(), positions_.end(), codeOffset,
        [](u32 offset, const SourcePosition& entry) { return offset < entry.codeOffset; });
    positions_.insert(place, record);
}

const ExecutableModuleMaker::SourcePosition* ExecutableModuleMaker::FindSourcePosition(
    u32 codeOffset) const {
    if (positions_.empty())
        return nullptr;
    // Finds the first record past the offset and steps back one. With records at 0, 10 and 10,
    // offset 14 gives the later of the two at 10.
    auto after = std::upper_bound(
        positions_.begin(), positions_.end(), codeOffset,
        [](u32 offset, const SourcePosition& entry) { return offset < entry.codeOffset; });
    if (after == positions_.begin())
        return &positions_.front();
    return &*(after - 1);
}

void ExecutableModuleMaker::AddAccessSite(const AccessSite& site) {
    // An empty range could never be found, and a site of kind 0 is not kept.
    if (site.end <= site.start || site.kind == 0)
        return;
    if (!accessSites_.empty() && site.start < accessSites_.back().start)
        return;  // out of code order: nothing relies on it
    accessSites_.push_back(site);
}

// A site names its references as a first index and a count, so those of one site must be added one
// after another.
u32 ExecutableModuleMaker::AddAccessOwned(u32 entry) {
    accessOwned_.push_back(entry);
    return static_cast<u32>(accessOwned_.size() - 1);
}

const ExecutableModuleMaker::AccessSite* ExecutableModuleMaker::FindAccessSite(
    u32 codeOffset) const {
    auto after =
        std::upper_bound(accessSites_.begin(), accessSites_.end(), codeOffset,
                         [](u32 offset, const AccessSite& entry) { return offset < entry.start; });
    if (after == accessSites_.begin())
        return nullptr;
    // Only the last site starting at or before the offset is tried, and its end is exclusive: with
    // sites 10 to 14 and 20 to 26, offset 12 finds the first, while 16 and 26 find none.
    const AccessSite& site = *(after - 1);
    return codeOffset < site.end ? &site : nullptr;
}

void ExecutableModuleMaker::AddCallSite(const CallSite& site) {
    // An equal offset is refused too, so each return offset has at most one site.
    if (!callSites_.empty() && site.returnOffset <= callSites_.back().returnOffset)
        return;  // out of code order: nothing relies on it
    callSites_.push_back(site);
}

const ExecutableModuleMaker::CallSite* ExecutableModuleMaker::FindCallSite(u32 returnOffset) const {
    auto at = std::lower_bound(
        callSites_.begin(), callSites_.end(), returnOffset,
        [](const CallSite& entry, u32 offset) { return entry.returnOffset < offset; });
    // The lower bound may be a later call, so only an exact match counts.
    return at != callSites_.end() && at->returnOffset == returnOffset ? &*at : nullptr;
}

}  // namespace ULCZerova2
