// The test assembler. Its instruction syntax is exactly the disassembler's
// text ("load.int16 acc,[r1-16]", "store.uint32 [bp+r5*8+8],r2",
// "vshuf.32 r4,r6,27", "#zero"), plus labels ("name:"), jump and call
// targets by label, comments after ';', and directives:
//
//   .section code|global|const|shared      where data and code go
//   .byte/.u16/.u32/.u64 expr, ...         data; .utf16 "text" (.utf16z adds
//   .zero n   .align n                     a NUL)
//   .function name[, flags[, offset, size]]  a function from here to
//   .endfunction                           .endfunction (or with explicit
//   .extern name[, flags]                  offset and size); no body
//   .subrecord id, byte, ...               a sub-record of the last function
//   .main expr   .init expr                header words 6 and 7
//   .header index, value   .headerbytes n  header words, bytes written
//   .initfunc expr   .termfunc expr        initialiser and finaliser lists
//   .symbol name, descriptor, address
//   .class name   .native name             import names, in order
//   .classref name                         a u32 class number here, listed
//   syscall name                           a native by name, listed
//   .refclass expr   .refnative expr       reference-list entries
//   .reloc A|B|C|D, expr                   relocation-list entries
//   .import E|F|G|H, name, expr, ...       import-list entries
//   .linkflags value
//
// Expressions: numbers (decimal, 0x hex, negative), labels, "$" (where the
// statement starts) and "@section:label" (the script address of a label:
// handle space 1, 4, 5 or 6 with index 0, and its offset), joined with +
// and -.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vm/tools/module_image.h"

namespace ULCZerova2::Tools {

struct AssemblyError {
    u32 line;
    std::string message;
};

struct Assembly {
    ModuleImage image;
    std::vector<AssemblyError> errors;
    // Every label: its section (0 code, 1 global, 2 const, 3 shared) and
    // offset.
    std::map<std::string, std::pair<int, u32>> labels;
    bool Ok() const { return errors.empty(); }
    // "line N: message" lines.
    std::string ErrorText() const;
};

Assembly Assemble(std::string_view source);

// The code section of a source with no directives but labels; empty (and
// the message in *error) on failure.
std::vector<u8> AssembleCode(std::string_view source, std::string* error = nullptr);

}  // namespace ULCZerova2::Tools
