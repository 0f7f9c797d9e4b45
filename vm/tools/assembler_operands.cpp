// Instruction encoding: operand parsing (registers, memory operands,
// immediates and targets) and the choice of opcode by mnemonic and operand
// shape. Memory operands on bp with a displacement take the frame forms.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "vm/disasm/mnemonics.h"
#include "vm/processor/instruction_table.h"
#include "vm/processor/operand_types.h"
#include "vm/tools/assembler_internal.h"

namespace ULCZerova2::Tools {

namespace {

// Register names known to RegisterAlias are tried first for all 256 numbers, then the plain form
// "r" plus decimal digits. A mismatch is reported only as an empty result, so callers can use the
// function as a test as well as a conversion.
std::optional<u8> ParseRegister(std::string_view text) {
    text = Trim(text);
    for (int r = 0; r < 256; ++r)
        if (const char* alias = RegisterAlias(static_cast<u8>(r)); alias && text == alias)
            return static_cast<u8>(r);
    // At most three digits get past this, so n stays at or below 999 and the sum below cannot
    // overflow.
    if (text.size() < 2 || text[0] != 'r' || text.size() > 4)
        return std::nullopt;
    u32 n = 0;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<u32>(c - '0');
    }
    // Leading zeros are refused, so each number has one spelling: "r0" and "r255" pass, "r07" and
    // "r256" do not.
    if (n > 255 || (text.size() > 2 && text[1] == '0'))
        return std::nullopt;
    return static_cast<u8>(n);
}

// A parsed memory operand. The scale is the multiplier as written, not its logarithm, and hasDisp
// is kept apart from disp because "[r1]" and "[r1+0]" take different instruction forms.
struct Memory {
    u8 base = 0;
    bool indexed = false;
    u8 index = 0;
    u32 scale = 1;
    bool hasDisp = false;
    i64 disp = 0;
};

// "[base]", "[base±disp]", "[base+index*scale]", "[base+index*scale±disp]".
std::optional<Memory> ParseMemory(std::string_view text) {
    text = Trim(text);
    if (text.size() < 3 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    text = text.substr(1, text.size() - 2);
    Memory m;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '+' && text[i] != '-')
        ++i;
    auto base = ParseRegister(text.substr(0, i));
    if (!base)
        return std::nullopt;
    m.base = *base;
    text.remove_prefix(i);
    if (text.empty())
        return m;
    // An index term: "+reg*scale".
    const std::size_t star = text.find('*');
    // The index must come before the displacement: in "[r1+8+r5*8]" the text up to the star is
    // "8+r5", which is no register, so the operand is refused.
    if (star != std::string_view::npos && text[0] == '+') {
        auto index = ParseRegister(text.substr(1, star - 1));
        if (!index)
            return std::nullopt;
        std::size_t end = star + 1;
        while (end < text.size() && text[end] != '+' && text[end] != '-')
            ++end;
        // For "+r5*8+8" the star is at 3 and end at 5, so the scale is "8" and "+8" remains as the
        // displacement.
        auto scale = ParseNumber(text.substr(star + 1, end - star - 1));
        // Only powers of two from 1 to 128 pass, so the logarithm is 0 to 7 and fits the three
        // bits the indexed frame form has for it.
        if (!scale || *scale == 0 || *scale > 128 || (*scale & (*scale - 1)))
            return std::nullopt;
        m.indexed = true;
        m.index = *index;
        m.scale = static_cast<u32>(*scale);
        text.remove_prefix(end);
        if (text.empty())
            return m;
    }
    // The remaining text still carries its sign, which is how "-16" becomes a negative
    // displacement.
    auto disp = ParseNumber(text);
    if (!disp)
        return std::nullopt;
    const i64 d = static_cast<i64>(*disp);
    // The encoded field has 32 bits and is signed here, so a large unsigned spelling such as
    // 4294967280 is refused rather than taken as -16.
    if (d < INT32_MIN || d > INT32_MAX)
        return std::nullopt;
    m.hasDisp = true;
    m.disp = d;
    return m;
}

// Exact only for powers of two, which ParseMemory guarantees: 1 gives 0, 8 gives 3, 128 gives 7.
u32 Log2(u32 scale) {
    u32 s = 0;
    while ((1u << s) < scale)
        ++s;
    return s;
}

// A type suffix: "load.int16" -> type 2.
std::optional<u8> TypeOf(const std::string& suffix) {
    // With eight types the number fits the low three bits of the mode byte, where EncodeMemory
    // puts it.
    for (u8 t = 0; t < 8; ++t)
        if (suffix == ULCZerova2Processor::kTypeName[t])
            return t;
    return std::nullopt;
}

// The listed form of a mnemonic with an operand shape, or null.
const InstructionInfo* FormOf(std::string_view mnemonic, OperandShape shape) {
    for (const InstructionInfo& i : kInstructionList)
        if (i.shape == shape && i.mnemonic && mnemonic == i.mnemonic)
            return &i;
    return nullptr;
}

// Writes opcode, mode byte, index byte if any, register, then the displacement if any. The result
// is true even after an error, because it only says that the mnemonic was recognised.
bool EncodeMemory(Assembler& as, const std::string& head, u8 type, const Memory& m, u8 reg) {
    using S = OperandShape;
    // Register 9 is bp. Without a displacement it goes through the general forms below like other
    // bases.
    const bool frame = m.base == 9 && m.hasDisp;
    if (frame) {
        const u32 disp = static_cast<u32>(m.disp);
        as.Emit8(FormOf(head, m.indexed ? S::kFrameIndex : S::kFrame)->opcode);
        if (m.indexed) {
            // The base is implied by the opcode here, which frees bits 3 to 7 of the mode: type 2
            // with scale 8 gives 2 | 3 << 5 = 0x62. The index keeps a whole byte, so it may be any
            // register.
            as.Emit8(static_cast<u8>(type | Log2(m.scale) << 5));
            as.Emit8(m.index);
        } else {
            as.Emit8(static_cast<u8>(type | 9 << 3));
        }
        as.Emit8(reg);
        as.Emit32(disp);
        return true;
    }
    // The general forms are tighter than the indexed frame form: four bits for the base, seven for
    // the index and two for the scale's logarithm. On error nothing is emitted for the statement.
    if (m.base > 15 || (m.indexed && (m.index > 127 || m.scale > 8))) {
        as.Error("base must be r0..r15, index r0..r127 and scale 1 to 8");
        return true;
    }
    const u32 s = m.indexed ? Log2(m.scale) : 0;
    // The scale's logarithm is split, its high bit going to bit 7 of the mode and its low bit to
    // bit 7 of the index byte. Type 2, base r1, index r5 and scale 4 give 0x8A, 0x05; scale 8
    // gives 0x8A, 0x85; scale 2 gives 0x0A, 0x85.
    const u8 mode = static_cast<u8>(type | m.base << 3 | (s >> 1) << 7);
    const S shape = m.indexed ? (m.hasDisp ? S::kMemoryIndexDisp : S::kMemoryIndex)
                              : (m.hasDisp ? S::kMemoryDisp : S::kMemory);
    as.Emit8(FormOf(head, shape)->opcode);
    as.Emit8(mode);
    if (m.indexed)
        as.Emit8(static_cast<u8>(m.index | (s & 1) << 7));
    as.Emit8(reg);
    if (m.hasDisp)
        as.Emit32(static_cast<u32>(m.disp));
    return true;
}

// Groups by mnemonic: opcode and sub-code, one entry per group it occurs in.
struct GroupEntry {
    u8 opcode;
    u8 sub;
};
const std::multimap<std::string, GroupEntry>& GroupMnemonics() {
    // Built once, on first use. Equal names keep their insertion order in a multimap, so a lookup
    // meets the lowest opcode and sub-code first.
    static const std::multimap<std::string, GroupEntry> table = [] {
        std::multimap<std::string, GroupEntry> t;
        for (int op = 0xE0; op <= 0xE5; ++op)
            for (int sub = 0; sub < 256; ++sub)
                if (const char* name = SubcodeMnemonic(static_cast<u8>(op), static_cast<u8>(sub)))
                    t.insert({name, {static_cast<u8>(op), static_cast<u8>(sub)}});
        return t;
    }();
    return table;
}

// Typed access to the operand texts of one statement. It holds references, so the assembler and
// the list must outlive it. Reg, Value, Sized and Text do not check the index; the operand count
// has to be settled before they are called.
class Operands {
public:
    Operands(Assembler& as, const std::vector<std::string>& ops) : as_(as), ops_(ops) {}
    std::size_t Count() const { return ops_.size(); }
    bool IsRegister(std::size_t i) const { return i < ops_.size() && ParseRegister(ops_[i]); }
    u8 Reg(std::size_t i) {
        auto r = ParseRegister(ops_[i]);
        if (!r)
            as_.Error("expected a register, not '" + ops_[i] + "'");
        // After the error 0 stands in, so the statement still emits its full number of bytes and
        // later labels keep their offsets.
        return r.value_or(0);
    }
    u64 Value(std::size_t i) { return as_.Eval(ops_[i]).value_or(0); }
    // A signed or unsigned number that fits in `bits` bits.
    u64 Sized(std::size_t i, int bits) {
        const u64 v = Value(i);
        const i64 s = static_cast<i64>(v);
        // For 8 bits the range is -128 to 255, so both -1 and 255 are accepted and become 0xFF
        // once the caller narrows the value.
        const i64 low = -(i64{1} << (bits - 1));
        const i64 high = (i64{1} << bits) - 1;
        if (s < low || s > high)
            as_.Error("'" + ops_[i] + "' does not fit in " + std::to_string(bits) + " bits");
        return v;
    }
    bool IsLabelOrNumber(std::size_t i) const { return i < ops_.size() && !IsRegister(i); }
    const std::string& Text(std::size_t i) const { return ops_[i]; }

private:
    Assembler& as_;
    const std::vector<std::string>& ops_;
};

void CountError(Assembler& as, std::size_t n, const std::string& mnemonic) {
    as.Error(mnemonic + " takes " + std::to_string(n) + " operands");
}

bool Shape(Assembler& as, const Operands& o, std::size_t n, const std::string& mnemonic) {
    if (o.Count() != n) {
        CountError(as, n, mnemonic);
        return false;
    }
    return true;
}

// A jump target: a number is the encoded value itself; a label (or any
// other expression) is made relative to the instruction's end.
u32 Relative(Operands& o, std::size_t i, u32 end) {
    if (auto n = ParseNumber(o.Text(i)))
        return static_cast<u32>(*n);
    // The subtraction wraps to a two's complement distance: a label at 16 and an instruction
    // ending at 21 give -5, or 0xFFFFFFFB.
    return static_cast<u32>(o.Value(i) - end);
}

// The text operands of a shape, in order: true for a register. The memory
// forms are parsed apart; a group's sub-code comes from its mnemonic.
std::vector<bool> RegisterOperands(OperandShape shape) {
    using S = OperandShape;
    // The length of the result also serves as the operand count of the shape, which is what form
    // selection compares first. A shape added here needs a matching case in EncodeOperands.
    switch (shape) {
        case S::kRegister:
        case S::kSubRegister:
            return {true};
        case S::kRegisters:
        case S::kSubRegisters:
        case S::kSubPairs:
            return {true, true};
        case S::kRegistersImm8:
        case S::kRegistersImm32:
        case S::kSubRegistersImm8:
            return {true, true, false};
        case S::kThreeRegisters:
            return {true, true, true};
        case S::kSubPairsByte:
            // K is a register for sub-code 0, a number otherwise.
            return {true, true, false};
        case S::kRegisterImm64:
        case S::kRegisterRel32:
        case S::kRegisterCount:
            return {true, false};
        case S::kImm32:
        case S::kRel32:
        case S::kAbs32:
        case S::kNativeNumber:
            return {false};
        default:
            return {};
    }
}

// The operand bytes of every shape but the memory forms, after the opcode
// (and a group's sub-code).
void EncodeOperands(Assembler& as, const InstructionInfo& form, u8 sub, Operands& o) {
    using S = OperandShape;
    // Taken from the statement's start and the form's fixed length, because Here() has already
    // moved past the opcode and moves again with each operand byte.
    const u32 end = as.StatementStart() + form.length;
    switch (form.shape) {
        case S::kRegister:
        case S::kSubRegister:
            as.Emit8(o.Reg(0));
            break;
        case S::kRegisters:
        case S::kSubRegisters:
        case S::kSubPairs:
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            break;
        case S::kRegistersImm8:
        case S::kSubRegistersImm8:
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            as.Emit8(static_cast<u8>(o.Sized(2, 8)));
            break;
        case S::kSubPairsByte:
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            as.Emit8(sub == 0 ? o.Reg(2) : static_cast<u8>(o.Sized(2, 8)));
            break;
        case S::kRegistersImm32:
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            as.Emit32(static_cast<u32>(o.Sized(2, 32)));
            break;
        case S::kThreeRegisters:
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            as.Emit8(o.Reg(2));
            break;
        case S::kRegisterImm64:
            as.Emit8(o.Reg(0));
            // The field is as wide as the value, so no range check is needed.
            as.Emit64(o.Value(1));
            break;
        case S::kImm32:
            as.Emit32(static_cast<u32>(o.Sized(0, 32)));
            break;
        case S::kRel32:
            as.Emit32(Relative(o, 0, end));
            break;
        case S::kAbs32:
            // Unlike kRel32, a label's value is stored as it is, not as a distance.
            as.Emit32(static_cast<u32>(o.Value(0)));
            break;
        case S::kNativeNumber:
            if (auto n = ParseNumber(o.Text(0))) {
                as.Emit32(static_cast<u32>(*n));
            } else {
                // A native by name: listed as an import with a reference here.
                std::u16string name(o.Text(0).begin(), o.Text(0).end());
                // Here() is evaluated before Emit32 appends, so the recorded place is the start of
                // the four-byte number, not the opcode.
                as.Emit32(as.NativeNumber(name, as.Here()));
            }
            break;
        case S::kRegisterRel32:
            as.Emit8(o.Reg(0));
            as.Emit32(Relative(o, 1, end));
            break;
        case S::kRegisterCount:
            as.Emit8(o.Reg(0));
            as.Emit8(static_cast<u8>(o.Sized(1, 8)));
            break;
        default:
            break;
    }
}

// How many of the operands are registers where the form wants one.
std::size_t Fit(const Operands& o, const std::vector<bool>& wanted) {
    std::size_t fit = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        fit += o.IsRegister(i) == wanted[i] ? 1 : 0;
    return fit;
}

// Returns false only for a mnemonic found in no group. Candidates are told apart by operand count
// alone, and the first match is used; a wrong operand kind is reported later by Reg.
bool EncodeGroup(Assembler& as, const std::string& mnemonic, Operands& o) {
    auto range = GroupMnemonics().equal_range(mnemonic);
    if (range.first == range.second)
        return false;
    for (auto it = range.first; it != range.second; ++it) {
        const GroupEntry g = it->second;
        const InstructionInfo& form = InstructionOf(g.opcode);
        if (RegisterOperands(form.shape).size() != o.Count())
            continue;
        as.Emit8(g.opcode);
        as.Emit8(g.sub);
        EncodeOperands(as, form, g.sub, o);
        return true;
    }
    as.Error(mnemonic + ": wrong number of operands");
    return true;
}

}  // namespace

bool EncodeInstruction(Assembler& as, const std::string& mnemonic,
                       const std::vector<std::string>& list) {
    Operands o(as, list);
    const std::size_t dot = mnemonic.find('.');
    const std::string head = mnemonic.substr(0, dot);
    if ((head == "load" || head == "store") && dot != std::string::npos) {
        auto type = TypeOf(mnemonic.substr(dot + 1));
        // An unknown type suffix counts as an unknown mnemonic. The later failures return true,
        // since they have already reported their own error.
        if (!type)
            return false;
        if (!Shape(as, o, 2, mnemonic))
            return true;
        const bool store = head == "store";
        // The text puts the destination first, so a store has its memory operand at 0 and a load
        // at 1. The encoded order is the same for both.
        auto m = ParseMemory(o.Text(store ? 0 : 1));
        if (!m) {
            as.Error("bad memory operand '" + o.Text(store ? 0 : 1) + "'");
            return true;
        }
        return EncodeMemory(as, head, *type, *m, o.Reg(store ? 1 : 0));
    }
    // The forms of the mnemonic: the one with as many operands as given,
    // and of two such the one whose registers stand where the operands
    // name registers.
    const InstructionInfo* best = nullptr;
    std::size_t bestFit = 0;
    // Stays at SIZE_MAX when no listed form has this mnemonic, which is what sends the statement
    // on to the groups.
    std::size_t fewest = SIZE_MAX;
    for (const InstructionInfo& form : kInstructionList) {
        if (!form.mnemonic || mnemonic != form.mnemonic || form.group == InstructionGroup::kLoad ||
            form.group == InstructionGroup::kStore)
            continue;
        const std::vector<bool> wanted = RegisterOperands(form.shape);
        fewest = std::min(fewest, wanted.size());
        if (wanted.size() != o.Count())
            continue;
        const std::size_t fit = Fit(o, wanted);
        // A form with no fitting operand can still be chosen, so the encoder can name the bad
        // operand. For "r1,5", a two-register form scores 1 and a register-and-number form 2, so
        // the latter wins; on a tie the form listed first stays.
        if (!best || fit > bestFit) {
            best = &form;
            bestFit = fit;
        }
    }
    if (best) {
        as.Emit8(best->opcode);
        EncodeOperands(as, *best, 0, o);
        return true;
    }
    // The mnemonic exists but no form takes this many operands; the message names the smallest
    // count among its forms.
    if (fewest != SIZE_MAX) {
        CountError(as, fewest, mnemonic);
        return true;
    }
    return EncodeGroup(as, mnemonic, o);
}

}  // namespace ULCZerova2::Tools
