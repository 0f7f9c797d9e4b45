/*
 * Turns a ModuleImage into assembler text, one directive per line. ListModule writes the header
 * words, names, functions, tables and import lists first, then the code section and the data
 * sections that have bytes. Names pass through Quote and numbers through Hex. Code is
 * disassembled, and each instruction is assembled again on the spot, so that text which would not
 * give back the same bytes is replaced by data.
 */
#include "vm/tools/module_listing.h"

#include <cstdio>

#include "vm/disasm/listing.h"
#include "vm/tools/assembler.h"

namespace ULCZerova2::Tools {

namespace {

std::string Hex(u64 value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// A name as a quoted UTF-8 text the assembler reads back.
std::string Quote(const std::u16string& name) {
    // Control characters, quotes and backslashes are escaped, so a name can't end its own string
    // or break the line.
    std::string out = "\"";
    for (std::size_t i = 0; i < name.size(); ++i) {
        u32 c = name[i];
        // A high surrogate followed by a low one is joined into a single code point, and the extra
        // increment skips the second unit. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, written as F0 9F 98 80. The bound on i + 1 is tested before the next unit is
        // read. An unpaired surrogate stays as it is and takes the three-byte branch.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00u);
            ++i;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02X", c);
            out += e;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The shift binds tighter than the OR: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 =
            // A9.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out + "\"";
}

void ListBytes(std::string& out, const std::vector<u8>& bytes) {
    // Sixteen bytes go on a line, so 40 bytes make lines of 16, 16 and 8, and an empty vector adds
    // nothing.
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        out += "    .byte ";
        for (std::size_t j = i; j < bytes.size() && j < i + 16; ++j) {
            if (j > i)
                out += ", ";
            out += Hex(bytes[j]);
        }
        out += '\n';
    }
}

// The code image: instructions where their text assembles to the same
// bytes, data lines elsewhere.
void ListCodeImage(std::string& out, const std::vector<u8>& code) {
    u32 at = 0;
    const u32 size = static_cast<u32>(code.size());
    while (at < size) {
        // ListInstruction reports through length how many bytes its text covers. The loop relies
        // on that being at least 1 and within the bytes left, since it advances by it and reads
        // that many bytes below.
        u32 length = 1;
        std::string line = ListInstruction(code.data() + at, size - at, &length);
        // Text that is already a data line needs no check; only instructions are assembled again.
        if (line.rfind(".byte", 0) != 0) {
            const std::vector<u8> again = AssembleCode(line);
            // The sizes are compared first, so std::equal reads exactly length bytes of the code.
            if (again.size() != length ||
                !std::equal(again.begin(), again.end(), code.begin() + at)) {
                line = ".byte ";
                for (u32 i = 0; i < length; ++i)
                    line += (i ? ", " : "") + Hex(code[at + i]);
                // The instruction text was overwritten by the data line, so it is produced again
                // from the same position and kept after the semicolon for the reader.
                line += " ; " + ListInstruction(code.data() + at, size - at, &length);
            }
        }
        char offset[32];
        std::snprintf(offset, sizeof offset, "    ; %06X", at);
        out += "    " + line + offset + "\n";
        at += length;
    }
}

void ListImports(std::string& out, const char* list, const std::vector<ModuleImage::Import>& l) {
    for (const auto& import : l) {
        out += std::string(".import ") + list + ", " + Quote(import.name);
        for (u32 o : import.offsets)
            out += ", " + Hex(o);
        out += '\n';
    }
}

}  // namespace

std::string ListModule(const ModuleImage& image) {
    std::string out;
    for (int i = 0; i < 9; ++i)
        out += ".header " + std::to_string(i) + ", " + Hex(image.header[i]) + "\n";
    out += ".linkflags " + Hex(image.linkFlags) + "\n";
    for (const auto& name : image.classes)
        out += ".class " + Quote(name) + "\n";
    for (const auto& name : image.natives)
        out += ".native " + Quote(name) + "\n";
    for (const auto& f : image.functions) {
        out += ".function " + Quote(f.name) + ", " + Hex(f.flags) + ", " + Hex(f.offset) + ", " +
               Hex(f.size) + "\n";
        // Walks the packed sub-records, each an 8-byte header of id and length followed by its
        // bytes. A block of 11 bytes with length 3 moves at from 0 to 8 and then to 11, where no
        // further header fits and the loop ends. The .subrecord lines name no function, so they
        // have to follow their .function line directly.
        for (std::size_t at = 0; at + 8 <= f.extra.size();) {
            // The top byte is widened to u32 before its shift, because a u8 would be promoted to a
            // signed int.
            const u32 id = f.extra[at] | f.extra[at + 1] << 8 | f.extra[at + 2] << 16 |
                           static_cast<u32>(f.extra[at + 3]) << 24;
            const u32 length = f.extra[at + 4] | f.extra[at + 5] << 8 | f.extra[at + 6] << 16 |
                               static_cast<u32>(f.extra[at + 7]) << 24;
            at += 8;
            // At is never past the end here, so the subtraction can't wrap, whereas at + length
            // might in a narrower type. A record that claims more than is left ends the walk.
            if (length > f.extra.size() - at)
                break;
            out += ".subrecord " + Hex(id);
            for (u32 i = 0; i < length; ++i)
                out += ", " + Hex(f.extra[at + i]);
            out += '\n';
            at += length;
        }
    }
    for (u32 o : image.initFunctions)
        out += ".initfunc " + Hex(o) + "\n";
    for (u32 o : image.termFunctions)
        out += ".termfunc " + Hex(o) + "\n";
    for (const auto& s : image.symbols)
        out += ".symbol " + Quote(s.name) + ", " + Hex(s.descriptor) + ", " + Hex(s.address) + "\n";
    const std::pair<const char*, const std::vector<u32>*> relocations[] = {
        {"A", &image.relocA}, {"B", &image.relocB}, {"C", &image.relocC}, {"D", &image.relocD}};
    for (const auto& [list, offsets] : relocations)
        for (u32 o : *offsets)
            out += std::string(".reloc ") + list + ", " + Hex(o) + "\n";
    for (u32 o : image.classReferences)
        out += ".refclass " + Hex(o) + "\n";
    for (u32 o : image.nativeReferences)
        out += ".refnative " + Hex(o) + "\n";
    ListImports(out, "E", image.importE);
    ListImports(out, "F", image.importF);
    ListImports(out, "G", image.importG);
    ListImports(out, "H", image.importH);
    out += ".section code\n";
    ListCodeImage(out, image.code);
    const std::pair<const char*, const std::vector<u8>*> data[] = {
        {"global", &image.global}, {"const", &image.constant}, {"shared", &image.shared}};
    // Unlike the code section, which is always opened, a data section appears only when it has
    // bytes.
    for (const auto& [section, bytes] : data) {
        if (bytes->empty())
            continue;
        out += std::string(".section ") + section + "\n";
        ListBytes(out, *bytes);
    }
    return out;
}

}  // namespace ULCZerova2::Tools
