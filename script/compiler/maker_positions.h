// Where compiled code came from: the source position of a code address,
// answered by the position tables of the module makers registered with a
// bytecode machine.
#pragma once

#include <vector>

#include "base/types.h"
#include "script/compiler/emit/module_maker.h"

namespace ULCZerova2 {
class StandardVM;
}  // namespace ULCZerova2

namespace Pellion {

class PLCode;

// Walks the machine's modules under its lock; the module maker whose code
// image has the segment handle answers the record covering the offset.
// False when no maker has the segment or its table is empty.
[[nodiscard]] bool FindMakerPosition(ULCZerova2::StandardVM* machine, PLCode*& node, u32& index,
                                     u32 codeOffset, u32 codeSegment);

// The pointer access site of the memory instruction at the code offset,
// as the module maker that wrote the segment recorded it, with the owned
// references listed for it; false when there is none.
[[nodiscard]] bool FindMakerAccessSite(ULCZerova2::StandardVM* machine, u32 codeOffset,
                                       u32 codeSegment,
                                       ULCZerova2::ExecutableModuleMaker::AccessSite& out,
                                       std::vector<u32>& owned);

// The direct call site that returns to the code offset, with the owned
// references listed for it; false when there is none.
[[nodiscard]] bool FindMakerCallSite(ULCZerova2::StandardVM* machine, u32 returnOffset,
                                     u32 codeSegment,
                                     ULCZerova2::ExecutableModuleMaker::CallSite& out,
                                     std::vector<u32>& owned);

}  // namespace Pellion
