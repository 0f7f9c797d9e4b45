// The assembler's working state, shared by its statement and instruction
// halves. Two passes: the first only measures (labels forward are 0), the
// second emits with every label known.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/tools/assembler.h"

namespace ULCZerova2::Tools {

class Assembler {
public:
    enum Section { kCode, kGlobal, kConst, kShared, kSectionCount };

    explicit Assembler(Assembly& out) : out_(out) {}
    void Run(std::string_view source);

    // ---- used by the instruction encoder ----
    void Error(const std::string& message);
    bool FinalPass() const { return pass_ == 2; }
    u32 Here() const { return static_cast<u32>(Current().size()); }
    u32 StatementStart() const { return statementStart_; }
    void Emit8(u8 v) { Current().push_back(v); }
    void Emit32(u32 v);
    void Emit64(u64 v);
    // Evaluates an expression; in the first pass an unknown label counts 0.
    std::optional<u64> Eval(std::string_view text);
    // The native-import number of a name (appended when missing), and the
    // record of a reference to it at `place`.
    u32 NativeNumber(const std::u16string& name, u32 place);
    ModuleImage& Image() { return out_.image; }

private:
    std::vector<u8>& Current() { return Section(section_); }
    const std::vector<u8>& Current() const {
        return const_cast<Assembler*>(this)->Section(section_);
    }
    std::vector<u8>& Section(int s);
    void Pass(std::string_view source);
    void Line(std::string_view text);
    void Directive(const std::string& name, std::vector<std::string>& operands);
    void Data(const std::string& name, std::vector<std::string>& operands);
    bool EvalTerm(std::string_view term, u64& value);
    std::u16string NameOperand(const std::string& operand);
    std::vector<u32>* RelocationList(const std::string& which);
    std::vector<ModuleImage::Import>* ImportList(const std::string& which);
    void CloseFunction();

    Assembly& out_;
    int pass_ = 1;
    u32 line_ = 0;
    int section_ = kCode;
    u32 statementStart_ = 0;
    std::map<std::string, std::pair<int, u32>> labels_;
    int openFunction_ = -1;
};

// Encodes one instruction statement; false when the mnemonic is unknown.
bool EncodeInstruction(Assembler& as, const std::string& mnemonic,
                       const std::vector<std::string>& operands);

// Splits "a, [b+c], d" at the commas outside brackets and quotes, trimming
// blanks.
std::vector<std::string> SplitOperands(std::string_view text);
std::string_view Trim(std::string_view text);
std::optional<u64> ParseNumber(std::string_view text);

}  // namespace ULCZerova2::Tools
