// Temporary registers r16 to r127: a map of the registers in use and a
// count that is the highest one in use minus 15. Registers freed below the
// highest are taken again only once everything above them is free.
#include <cstring>

#include "script/compiler/compiler.h"
#include "script/compiler/emit/module_maker.h"

namespace Pellion {

namespace {

constexpr const char16_t* kTooComplexMessage = u"数式が複雑すぎます";

bool TestBit(const u8* bitmap, i32 r) {
    return (bitmap[r >> 3] >> (r & 7)) & 1;
}

}  // namespace

bool PLCompiler::IsTemporary(i32 r) const {
    return r >= static_cast<i32>(ULCZerova2::Reg::kFirstTemporary) && r < kTemporaryLimit &&
           TestBit(temporaries.bitmap, r);
}

i32 PLCompiler::AllocTemporary() {
    const i32 r = temporaries.count + static_cast<i32>(ULCZerova2::Reg::kFirstTemporary);
    if (r >= kTemporaryLimit) {
        // The count stays the highest register in use: nothing was taken.
        RaiseError(kTooComplexMessage);
        return -1;
    }
    temporaries.count += 1;
    temporaries.bitmap[r >> 3] |= static_cast<u8>(1u << (r & 7));
    return r;
}

void PLCompiler::FreeTemporary(i32 r) {
    if (r < static_cast<i32>(ULCZerova2::Reg::kFirstTemporary) || r >= kTemporaryLimit)
        return;
    temporaries.bitmap[r >> 3] &= static_cast<u8>(~(1u << (r & 7)));
    if (r != temporaries.count + 15)
        return;
    i32 highest = r - 1;
    while (highest >= static_cast<i32>(ULCZerova2::Reg::kFirstTemporary) &&
           !TestBit(temporaries.bitmap, highest))
        --highest;
    temporaries.count =
        highest >= static_cast<i32>(ULCZerova2::Reg::kFirstTemporary) ? highest - 15 : 0;
}

i32 PLCompiler::ScratchPair() {
    // Both registers must lie among the temporaries (r16 to r127).
    if (temporaries.count + static_cast<i32>(ULCZerova2::Reg::kFirstTemporary) + 2 >
        kTemporaryLimit)
        RaiseError(kTooComplexMessage);
    return temporaries.count + static_cast<i32>(ULCZerova2::Reg::kFirstTemporary);
}

void PLCompiler::SaveTemporaries(TemporaryState& out) {
    SaveTemporariesBelow(out, temporaries.count);
}

void PLCompiler::RestoreTemporaries(const TemporaryState& state) {
    RestoreTemporariesBelow(state, state.count);
}

void PLCompiler::SaveTemporariesBelow(TemporaryState& out, i32 pushed) {
    if (pushed > 0)
        module->EmitPushRange(ULCZerova2::Reg::kFirstTemporary, static_cast<u32>(pushed));
    out = temporaries;
    ResetTemporaries();
}

void PLCompiler::RestoreTemporariesBelow(const TemporaryState& state, i32 pushed) {
    temporaries = state;
    if (pushed > 0)
        module->Emit3(ULCZerova2::Op::kPopRange, ULCZerova2::Reg::kFirstTemporary,
                      static_cast<u32>(pushed));
}

void PLCompiler::ResetTemporaries() {
    temporaries.count = 0;
    std::memset(temporaries.bitmap, 0, sizeof temporaries.bitmap);
}

}  // namespace Pellion
