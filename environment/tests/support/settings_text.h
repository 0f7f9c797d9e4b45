// Settings documents from text, for the environment's tests and fuzz target.
#pragma once

#include <string>

#include "environment/core/environment.h"
#include "runtime/file/memory_reference_file.h"

namespace environment_test {

// Reads the UTF-8 text as the environment's settings document and applies
// it; the reader's result.
inline int LoadSettings(SSystem::SEnvironment& environment, std::string text) {
    SSystem::SMemoryReferenceFile file;
    file.Open(text.data(), static_cast<u32>(text.size()));
    return environment.LoadConfiguration(&file, nullptr);
}

}  // namespace environment_test
