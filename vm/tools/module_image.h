// A module file's whole content as plain data, for the test tools: the
// assembler fills it, the module writer turns it into the chunked file the
// machine loads, and ReadModuleImage takes a loaded module back into it.
// Nothing in the product writes modules; this exists so that tests, fuzz
// seeds and benchmarks can make them.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

namespace ULCZerova2 {
class ExecutableModule;
}

namespace ULCZerova2::Tools {

struct ModuleImage {
    struct Function {
        std::u16string name;
        u32 flags = 0;
        u32 offset = 0;
        u32 size = 0;
        // The extra block as written (sub-records {u32 id, u32 length,
        // bytes}); extraLength is the declared length, normally its size.
        std::vector<u8> extra;
        u32 extraLength = 0;
    };
    struct Symbol {
        std::u16string name;
        u64 descriptor = 0;
        u64 address = 0;
    };
    struct Import {
        std::u16string name;
        std::vector<u32> offsets;
    };

    // Header words; headerBytes of them are written (36 for all nine).
    u32 header[9] = {0, 0, 0, 0, 4096, 4096, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    u32 headerBytes = 36;
    std::vector<u8> code, global, constant, shared;
    std::vector<std::u16string> classes;
    std::vector<u32> initFunctions, termFunctions;
    std::vector<Function> functions;
    std::vector<Symbol> symbols;
    u32 linkFlags = 0x8;
    std::vector<u32> relocA, relocB, relocC, relocD;
    std::vector<Import> importE, importF, importG, importH;
    std::vector<u32> classReferences;
    std::vector<std::u16string> natives;
    std::vector<u32> nativeReferences;

    // Chunks the writer emits: each present one by default; a test may
    // leave any out or add chunks of its own after them.
    bool writeHeader = true;
    bool writeImages = true;
    bool writeTables = true;
    bool writeLinks = true;
    bool writeNativeImports = true;
    struct RawChunk {
        std::string id;
        std::vector<u8> payload;
    };
    std::vector<RawChunk> extraChunks;

    // Appends a sub-record to a function's extra block.
    static void AddSubRecord(Function& function, u32 id, const std::vector<u8>& bytes);
};

// The module's tables as a loaded module holds them (functions and symbols
// in name order; images, lists and names as loaded).
ModuleImage ReadModuleImage(const ExecutableModule& module);

}  // namespace ULCZerova2::Tools
