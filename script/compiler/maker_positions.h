// Where compiled code came from: the source position of a code address,
// answered by the position tables of the module makers registered with a
// bytecode machine.
#pragma once

#include "base/types.h"

namespace ULCZerova2 {
class StandardVM;
}

namespace Pellion {

class PLCode;

// Walks the machine's modules under its lock; the module maker whose code
// image has the segment handle answers the record covering the offset.
// False when no maker has the segment or its table is empty.
[[nodiscard]] bool FindMakerPosition(ULCZerova2::StandardVM* machine, PLCode*& node, u32& index,
                                     u32 codeOffset, u32 codeSegment);

}  // namespace Pellion
