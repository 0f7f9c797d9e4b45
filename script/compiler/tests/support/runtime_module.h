// Test support: modules assembled from text and marked as made in this
// process, as the module maker marks the modules it builds.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vm/machine/standard_vm.h"
#include "vm/module/executable_module.h"

namespace runtime_test {

class InProcessModule : public ULCZerova2::ExecutableModule {
public:
    InProcessModule() { MarkMadeInProcess(); }
};

struct AssembledModule {
    std::unique_ptr<InProcessModule> module;
    std::map<std::string, u32> labels;  // code offsets
    std::string error;                  // empty when assembled and loaded

    // The code address of a label once the module is registered.
    u64 Address(const std::string& label) const;
};

AssembledModule AssembleInProcess(std::string_view source);

}  // namespace runtime_test
