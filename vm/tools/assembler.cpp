// The assembler's statements: lines, labels, sections, expressions and
// directives. Instructions are encoded in assembler_operands.cpp.
#include <cctype>
#include <cstring>

#include "base/byte_order.h"
#include "vm/processor/context_layout.h"
#include "vm/tools/assembler_internal.h"

namespace ULCZerova2::Tools {

namespace {

// The cast matters because isalnum is undefined for negative values, which bytes above 0x7F have
// where char is signed.
bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':';
}

std::u16string Widen(std::string_view text) {
    // Names in sources are ASCII or UTF-8; UTF-8 is decoded to UTF-16.
    std::u16string out;
    // The lead byte decides how many bytes are joined: 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        u32 code = c;
        std::size_t n = 1;
        if (c >= 0xF0 && i + 3 < text.size() + 0) {
            code = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 |
                   (text[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            code = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
            n = 2;
        }
        // Code points above 0xFFFF need a surrogate pair: 0x1F600 becomes 0xF600 after the
        // subtraction, which splits into 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += n;
    }
    return out;
}

// A quoted text with \\ \" \n \t \0 and \xNN escapes.
std::optional<std::string> Unquote(std::string_view text) {
    // Text without surrounding quotes gives nullopt, which NameOperand uses to accept bare names.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        // The bound keeps the closing quote from being taken as the escaped character.
        if (c == '\\' && i + 2 < text.size()) {
            const char e = text[++i];
            if (e == 'n')
                c = '\n';
            else if (e == 't')
                c = '\t';
            else if (e == '0')
                c = '\0';
            else if (e == 'x' && i + 2 < text.size()) {
                // Exactly two hex digits are read: in \x41 the index stands on the x, "41" becomes
                // 'A', and the index moves on by two.
                const auto v = ParseNumber(std::string("0x") + std::string(text.substr(i + 1, 2)));
                if (!v)
                    return std::nullopt;
                c = static_cast<char>(*v);
                i += 2;
            } else
                c = e;
        }
        out.push_back(c);
    }
    return out;
}

// Gives the section number, or -1 for an unknown name, which callers turn into an error.
int SectionOf(std::string_view name) {
    if (name == "code")
        return Assembler::kCode;
    if (name == "global")
        return Assembler::kGlobal;
    if (name == "const")
        return Assembler::kConst;
    if (name == "shared")
        return Assembler::kShared;
    return -1;
}

// Indexed by section number, so the order has to match kCode, kGlobal, kConst and kShared.
constexpr u32 kSectionSpace[] = {ULCZerova2Processor::kSpaceCode, ULCZerova2Processor::kSpaceGlobal,
                                 ULCZerova2Processor::kSpaceConstant,
                                 ULCZerova2Processor::kSpaceShared};

}  // namespace

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Splits at commas outside quotes and brackets, so that `r1, [r2, 4], "a,b"` gives three operands.
// The quotes stay on, since Data and NameOperand remove them later.
std::vector<std::string> SplitOperands(std::string_view text) {
    std::vector<std::string> out;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Skips the character after a backslash, so an escaped quote does not end the text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.emplace_back(Trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    const std::string_view last = Trim(text.substr(start));
    // Empty text gives no operands, but a trailing comma does count: "a," gives "a" and an empty
    // operand, which fails later when it is evaluated.
    if (!last.empty() || !out.empty())
        out.emplace_back(last);
    return out;
}

// Reads decimal or 0x numbers with an optional sign and answers nullopt for everything else.
// EvalTerm depends on that to tell numbers from labels.
std::optional<u64> ParseNumber(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    u64 value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        // Sixteen hex digits fill 64 bits; a longer number is refused even if it starts with
        // zeros.
        if (text.empty() || text.size() > 16)
            return std::nullopt;
        for (char c : text) {
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
            if (d < 0)
                return std::nullopt;
            value = value << 4 | static_cast<u64>(d);
        }
    } else {
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            const u64 next = value * 10 + static_cast<u64>(c - '0');
            // Detects overflow by dividing back: for 18446744073709551616 the last step wraps to
            // 0, and 0 / 10 is not the previous value.
            if (next / 10 != value)
                return std::nullopt;
            value = next;
        }
    }
    // Negation wraps modulo 2^64, so -1 becomes 0xFFFFFFFFFFFFFFFF and keeps its low bytes when it
    // is cut to a smaller width.
    return negative ? 0 - value : value;
}

std::string Assembly::ErrorText() const {
    std::string text;
    for (const auto& e : errors)
        text += "line " + std::to_string(e.line) + ": " + e.message + "\n";
    return text;
}

void Assembler::Error(const std::string& message) {
    // Messages are kept in the second pass only, so a statement that fails in both passes is
    // listed once.
    if (pass_ == 2)
        out_.errors.push_back({line_, message});
}

void Assembler::Emit32(u32 v) {
    u8 b[4];
    nbxStoreLE32(b, v);
    Current().insert(Current().end(), b, b + 4);
}

void Assembler::Emit64(u64 v) {
    u8 b[8];
    nbxStoreLE64(b, v);
    Current().insert(Current().end(), b, b + 8);
}

std::vector<u8>& Assembler::Section(int s) {
    ModuleImage& m = out_.image;
    switch (s) {
        case kGlobal:
            return m.global;
        case kConst:
            return m.constant;
        case kShared:
            return m.shared;
        default:
            return m.code;
    }
}

// Evaluates one term: `$`, a number, a label, or `@section:label`. False means it has no value,
// and Eval reports that.
bool Assembler::EvalTerm(std::string_view term, u64& value) {
    term = Trim(term);
    if (term.empty())
        return false;
    if (term == "$") {
        // `$` is the start of the whole statement, so its value is the same for all operands of
        // one directive.
        value = statementStart_;
        return true;
    }
    if (auto n = ParseNumber(term)) {
        value = *n;
        return true;
    }
    int space = -1;
    std::string_view label = term;
    // With a section prefix the result carries the section's space in the top byte; a bare label
    // gives just its offset.
    if (term.front() == '@') {
        const std::size_t colon = term.find(':');
        if (colon == std::string_view::npos)
            return false;
        space = SectionOf(term.substr(1, colon - 1));
        if (space < 0)
            return false;
        label = term.substr(colon + 1);
    }
    auto it = labels_.find(std::string(label));
    u64 offset = 0;
    if (it == labels_.end()) {
        // In the first pass an unknown label may simply be defined further down, so it counts as 0
        // and the pass goes on. In the second pass it is an error.
        if (pass_ == 2)
            return false;
    } else {
        offset = it->second.second;
        // A prefix must name the section the label really is in; `@global:x` fails for a label in
        // code.
        if (space >= 0 && it->second.first != space)
            return false;
    }
    value = space >= 0 ? (u64{kSectionSpace[space]} << 56) | offset : offset;
    return true;
}

// Adds and subtracts terms from left to right, without precedence or brackets. With end = 20 and
// start = 8, "end-start+4" gives 20, then 12, then 16.
std::optional<u64> Assembler::Eval(std::string_view text) {
    text = Trim(text);
    u64 total = 0;
    std::size_t start = 0;
    bool negate = false;
    // Terms are split at + and - that follow a term (not a leading sign).
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The loop runs one step past the end to pick up the last term. A sign directly at the
        // start of a term belongs to it: "5--2" splits into 5 and -2 and gives 7.
        if (i < text.size() && !((text[i] == '+' || text[i] == '-') && i > start))
            continue;
        u64 term = 0;
        if (!EvalTerm(text.substr(start, i - start), term)) {
            Error("cannot evaluate '" + std::string(text) + "'");
            return std::nullopt;
        }
        total = negate ? total - term : total + term;
        if (i < text.size())
            negate = text[i] == '-';
        start = i + 1;
    }
    return total;
}

// A native's number is its position in the image's list. A known name gets its old number back,
// while the place is recorded for each use.
u32 Assembler::NativeNumber(const std::u16string& name, u32 place) {
    ModuleImage& m = out_.image;
    u32 number = 0;
    while (number < m.natives.size() && m.natives[number] != name)
        ++number;
    if (number == m.natives.size())
        m.natives.push_back(name);
    m.nativeReferences.push_back(place);
    return number;
}

// Quotes are optional around names; they are needed when a name contains a comma, a semicolon or
// an escape.
std::u16string Assembler::NameOperand(const std::string& operand) {
    if (auto text = Unquote(operand))
        return Widen(*text);
    return Widen(operand);
}

std::vector<u32>* Assembler::RelocationList(const std::string& which) {
    ModuleImage& m = out_.image;
    if (which == "A")
        return &m.relocA;
    if (which == "B")
        return &m.relocB;
    if (which == "C")
        return &m.relocC;
    if (which == "D")
        return &m.relocD;
    return nullptr;
}

std::vector<ModuleImage::Import>* Assembler::ImportList(const std::string& which) {
    ModuleImage& m = out_.image;
    if (which == "E")
        return &m.importE;
    if (which == "F")
        return &m.importF;
    if (which == "G")
        return &m.importG;
    if (which == "H")
        return &m.importH;
    return nullptr;
}

// Sets the size of the open function to the code emitted since its start. Without an open function
// it does nothing, so it can be called at any point.
void Assembler::CloseFunction() {
    if (openFunction_ < 0)
        return;
    // The function is kept as an index because later entries can make the vector move its
    // elements.
    auto& f = out_.image.functions[static_cast<std::size_t>(openFunction_)];
    f.size = static_cast<u32>(out_.image.code.size()) - f.offset;
    openFunction_ = -1;
}

void Assembler::Data(const std::string& name, std::vector<std::string>& operands) {
    if (name == ".utf16" || name == ".utf16z") {
        for (const auto& operand : operands) {
            auto text = Unquote(operand);
            if (!text) {
                Error("expected a quoted text");
                return;
            }
            std::u16string wide = Widen(*text);
            if (name == ".utf16z")
                wide.push_back(u'\0');
            // UTF-16 units are written low byte first, whatever the host's byte order.
            for (char16_t unit : wide) {
                Emit8(static_cast<u8>(unit));
                Emit8(static_cast<u8>(unit >> 8));
            }
        }
        return;
    }
    if (name == ".zero" || name == ".align") {
        // The count must not use a label defined further down: it would be 0 in the first pass and
        // its real value in the second, and later labels would be reported as moved.
        auto n = operands.size() == 1 ? Eval(operands[0]) : std::nullopt;
        // The limit of 2^24 keeps a mistyped count from filling memory.
        if (!n || *n > (1u << 24)) {
            Error(name + " needs a count");
            return;
        }
        u64 count = *n;
        // Pads to the next multiple: at offset 10, `.align 8` adds (8 - 2) % 8 = 6 bytes, and at
        // 16 the outer % turns 8 into 0. A count of 0 adds nothing and avoids a division by zero.
        if (name == ".align")
            count = *n ? (*n - Here() % *n) % *n : 0;
        Current().insert(Current().end(), static_cast<std::size_t>(count), 0);
        return;
    }
    const int width = name == ".byte" ? 1 : name == ".u16" ? 2 : name == ".u32" ? 4 : 8;
    for (const auto& operand : operands) {
        const auto v = Eval(operand);
        // A failed operand still emits its full width as zeros, so the offsets after it stay the
        // same and no follow-up errors about labels arise.
        const u64 value = v.value_or(0);
        // Low byte first, and higher bits are cut off without a message: `.u16 0x12345` writes 45
        // 23.
        for (int i = 0; i < width; ++i)
            Emit8(static_cast<u8>(value >> (8 * i)));
    }
}

void Assembler::Directive(const std::string& name, std::vector<std::string>& ops) {
    ModuleImage& m = out_.image;
    // Reports missing operands and answers false. `value` below does not check the count itself,
    // so an index has to be covered by `need` or a size test first.
    auto need = [&](std::size_t n) {
        if (ops.size() < n) {
            Error(name + " needs " + std::to_string(n) + " operands");
            return false;
        }
        return true;
    };
    auto value = [&](std::size_t i) { return Eval(ops[i]).value_or(0); };
    if (name == ".section") {
        const int s = need(1) ? SectionOf(ops[0]) : -1;
        if (s < 0)
            Error("unknown section");
        else
            section_ = s;
    } else if (name == ".byte" || name == ".u16" || name == ".u32" || name == ".u64" ||
               name == ".utf16" || name == ".utf16z" || name == ".zero" || name == ".align") {
        Data(name, ops);
    } else if (name == ".function") {
        if (!need(1))
            return;
        // A new function ends the one before it, which makes .endfunction optional between
        // functions.
        CloseFunction();
        ModuleImage::Function f;
        f.name = NameOperand(ops[0]);
        f.flags = ops.size() > 1 ? static_cast<u32>(value(1)) : 0;
        // With an explicit offset and size the entry is complete and is not left open, so
        // CloseFunction will not overwrite its size.
        if (ops.size() >= 4) {
            f.offset = static_cast<u32>(value(2));
            f.size = static_cast<u32>(value(3));
            m.functions.push_back(std::move(f));
        } else {
            f.offset = static_cast<u32>(m.code.size());
            m.functions.push_back(std::move(f));
            openFunction_ = static_cast<int>(m.functions.size()) - 1;
        }
    } else if (name == ".endfunction") {
        CloseFunction();
    } else if (name == ".extern") {
        if (!need(1))
            return;
        ModuleImage::Function f;
        f.name = NameOperand(ops[0]);
        f.flags = ops.size() > 1 ? static_cast<u32>(value(1)) : 0;
        f.size = 0xFFFFFFFFu;  // no bytecode body
        m.functions.push_back(std::move(f));
    } else if (name == ".subrecord") {
        if (!need(1) || m.functions.empty()) {
            Error(".subrecord needs a function");
            return;
        }
        std::vector<u8> bytes;
        for (std::size_t i = 1; i < ops.size(); ++i)
            bytes.push_back(static_cast<u8>(value(i)));
        // Belongs to the function added last, whether it came from .function or .extern. The first
        // operand is passed on as a number and the remaining ones as single bytes.
        ModuleImage::AddSubRecord(m.functions.back(), static_cast<u32>(value(0)), bytes);
    } else if (name == ".main" || name == ".init") {
        if (need(1))
            m.header[name == ".main" ? 6 : 7] = static_cast<u32>(value(0));
    } else if (name == ".header") {
        if (need(2) && value(0) < 9)
            m.header[value(0)] = static_cast<u32>(value(1));
        else
            Error(".header index must be 0 to 8");
    } else if (name == ".headerbytes") {
        // Larger values are lowered to 36 without an error.
        if (need(1))
            m.headerBytes = static_cast<u32>(value(0) > 36 ? 36 : value(0));
    } else if (name == ".initfunc" || name == ".termfunc") {
        if (need(1))
            (name == ".initfunc" ? m.initFunctions : m.termFunctions)
                .push_back(static_cast<u32>(value(0)));
    } else if (name == ".symbol") {
        if (need(3))
            m.symbols.push_back({NameOperand(ops[0]), value(1), value(2)});
    } else if (name == ".class") {
        // Appends without searching, so the order of these directives fixes the numbers that
        // .classref uses. A repeated name gets a second entry, and .classref finds the first.
        if (need(1))
            m.classes.push_back(NameOperand(ops[0]));
    } else if (name == ".native") {
        if (need(1))
            m.natives.push_back(NameOperand(ops[0]));
    } else if (name == ".classref") {
        if (!need(1))
            return;
        const std::u16string className = NameOperand(ops[0]);
        u32 number = 0;
        // Looks the class up and adds it if it is new, so the first class gets 0, the next 1, and
        // a repeated one its old number.
        while (number < m.classes.size() && m.classes[number] != className)
            ++number;
        if (number == m.classes.size())
            m.classes.push_back(className);
        if (section_ != kCode)
            Error(".classref belongs in the code section");
        // The place is noted before the number is emitted, so it points to the first of the four
        // bytes.
        m.classReferences.push_back(Here());
        Emit32(number);
    } else if (name == ".refclass" || name == ".refnative") {
        // Records a place without emitting anything; the bytes there have to come from other
        // statements.
        if (need(1))
            (name == ".refclass" ? m.classReferences : m.nativeReferences)
                .push_back(static_cast<u32>(value(0)));
    } else if (name == ".reloc") {
        std::vector<u32>* list = need(2) ? RelocationList(ops[0]) : nullptr;
        if (!list)
            Error(".reloc needs a list A to D and an offset");
        else
            list->push_back(static_cast<u32>(value(1)));
    } else if (name == ".import") {
        std::vector<ModuleImage::Import>* list = need(2) ? ImportList(ops[0]) : nullptr;
        if (!list) {
            Error(".import needs a list E to H and a name");
            return;
        }
        const std::u16string importName = NameOperand(ops[1]);
        // Several .import lines with the same list and name extend one entry instead of adding new
        // ones.
        auto it = list->begin();
        while (it != list->end() && it->name != importName)
            ++it;
        if (it == list->end()) {
            list->push_back({importName, {}});
            // push_back may move the elements, so the iterator is taken again before it is used.
            it = list->end() - 1;
        }
        for (std::size_t i = 2; i < ops.size(); ++i)
            it->offsets.push_back(static_cast<u32>(value(i)));
    } else if (name == ".linkflags") {
        if (need(1))
            m.linkFlags = static_cast<u32>(value(0));
    } else {
        Error("unknown directive " + name);
    }
}

// Handles one source line in a fixed order: the comment is cut off, labels are taken from the
// front, and the rest is a directive or an instruction.
void Assembler::Line(std::string_view text) {
    // Comments run from ';' outside quotes to the end of the line.
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' && (i == 0 || text[i - 1] != '\\'))
            quoted = !quoted;
        else if (text[i] == ';' && !quoted) {
            text = text.substr(0, i);
            break;
        }
    }
    text = Trim(text);
    // Labels: an identifier and ':' at the start, not followed by ':'.
    for (;;) {
        std::size_t i = 0;
        while (i < text.size() && IsIdentifierChar(text[i]) && text[i] != ':')
            ++i;
        // A double colon does not end a label. Several labels may stand in a row: "a: b: ret"
        // gives both the same offset.
        if (i == 0 || i >= text.size() || text[i] != ':' ||
            (i + 1 < text.size() && text[i + 1] == ':'))
            break;
        const std::string label(text.substr(0, i));
        if (pass_ == 1 && labels_.count(label))
            Error("label " + label + " defined twice");
        if (pass_ == 1 && !labels_.count(label))
            labels_[label] = {section_, Here()};
        else if (pass_ == 2 && labels_[label].second != Here())
            Error("label " + label + " moved between passes");
        text = Trim(text.substr(i + 1));
    }
    if (text.empty())
        return;
    std::size_t split = 0;
    while (split < text.size() && !std::isspace(static_cast<unsigned char>(text[split])))
        ++split;
    const std::string mnemonic(text.substr(0, split));
    std::vector<std::string> operands = SplitOperands(text.substr(split));
    // Saved before anything is emitted, so `$` does not move while the statement grows.
    statementStart_ = Here();
    if (mnemonic[0] == '.') {
        Directive(mnemonic, operands);
        return;
    }
    // Directives work in all sections, but instructions are encoded into code only.
    if (section_ != kCode) {
        Error("instructions belong in the code section");
        return;
    }
    if (!EncodeInstruction(*this, mnemonic, operands))
        Error("unknown instruction '" + std::string(text) + "'");
}

void Assembler::Pass(std::string_view source) {
    out_.image = ModuleImage{};
    section_ = kCode;
    openFunction_ = -1;
    line_ = 0;
    std::size_t start = 0;
    // With <= the last line is read even without a newline. For "ret\n" this gives "ret" and one
    // empty line, which Line ignores.
    while (start <= source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        ++line_;
        Line(source.substr(start, end - start));
        start = end + 1;
    }
    // Gives a size to a function that the source leaves open at its end.
    CloseFunction();
}

// The first pass finds the label offsets and the second emits the final bytes with all labels
// known. Statements have to take the same size in both passes, which Line checks at the labels.
void Assembler::Run(std::string_view source) {
    pass_ = 1;
    Pass(source);
    pass_ = 2;
    Pass(source);
    out_.labels = labels_;
}

// Returns an Assembly in all cases; the image of a failed run may be incomplete, so check Ok()
// before using it.
Assembly Assemble(std::string_view source) {
    Assembly out;
    Assembler(out).Run(source);
    return out;
}

// Returns the code section alone. An empty result can mean failure or a source without code;
// `error`, which may be null, is written only on failure.
std::vector<u8> AssembleCode(std::string_view source, std::string* error) {
    Assembly out = Assemble(source);
    if (!out.Ok()) {
        if (error)
            *error = out.ErrorText();
        return {};
    }
    return out.image.code;
}

}  // namespace ULCZerova2::Tools
