// The parts of the unhandled-exception report: the frame walk, argument
// formatting and object dumps, and a hook that takes the message box's
// text instead of showing it (tests, the runner).
#pragma once

#include <string>
#include <vector>

#include "base/types.h"
#include "vm/processor/context_layout.h"

namespace ULCZerova2 {

class StandardVM;

struct FrameInfo {
    std::u16string name;
    u64 address = 0;          // where the level stands
    u64 argumentAddress = 0;  // script address of the first argument word
    u32 argumentCount = 0;
};

std::vector<FrameInfo> WalkFrames(StandardVM* vm, ULCZerova2Processor::Context* context,
                                  u32 maxLevels);
std::string FormatArgument(StandardVM* vm, u64 value);
std::string DumpObject(StandardVM* vm, const std::string& name, u64 value);

using ReportBoxHook = void (*)(const char16_t* text);
void SetReportBoxHook(ReportBoxHook hook);

}  // namespace ULCZerova2
