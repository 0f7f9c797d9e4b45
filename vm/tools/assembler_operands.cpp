// Instruction encoding: operand parsing (registers, memory operands,
// immediates and targets) and the choice of opcode by mnemonic and operand
// shape. Memory operands on bp with a displacement take the frame forms.
#include <cstring>
#include <map>

#include "vm/disasm/mnemonics.h"
#include "vm/processor/operand_types.h"
#include "vm/tools/assembler_internal.h"

namespace ULCZerova2::Tools {

namespace {

std::optional<u8> ParseRegister(std::string_view text) {
    text = Trim(text);
    for (int r = 0; r < 256; ++r)
        if (const char* alias = RegisterAlias(static_cast<u8>(r)); alias && text == alias)
            return static_cast<u8>(r);
    if (text.size() < 2 || text[0] != 'r' || text.size() > 4)
        return std::nullopt;
    u32 n = 0;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<u32>(c - '0');
    }
    if (n > 255 || (text.size() > 2 && text[1] == '0'))
        return std::nullopt;
    return static_cast<u8>(n);
}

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
    if (star != std::string_view::npos && text[0] == '+') {
        auto index = ParseRegister(text.substr(1, star - 1));
        if (!index)
            return std::nullopt;
        std::size_t end = star + 1;
        while (end < text.size() && text[end] != '+' && text[end] != '-')
            ++end;
        auto scale = ParseNumber(text.substr(star + 1, end - star - 1));
        if (!scale || *scale == 0 || *scale > 128 || (*scale & (*scale - 1)))
            return std::nullopt;
        m.indexed = true;
        m.index = *index;
        m.scale = static_cast<u32>(*scale);
        text.remove_prefix(end);
        if (text.empty())
            return m;
    }
    auto disp = ParseNumber(text);
    if (!disp)
        return std::nullopt;
    const i64 d = static_cast<i64>(*disp);
    if (d < INT32_MIN || d > INT32_MAX)
        return std::nullopt;
    m.hasDisp = true;
    m.disp = d;
    return m;
}

u32 Log2(u32 scale) {
    u32 s = 0;
    while ((1u << s) < scale)
        ++s;
    return s;
}

// A type suffix: "load.int16" -> type 2.
std::optional<u8> TypeOf(const std::string& suffix) {
    for (u8 t = 0; t < 8; ++t)
        if (suffix == ULCZerova2Processor::kTypeName[t])
            return t;
    return std::nullopt;
}

bool EncodeMemory(Assembler& as, bool store, u8 type, const Memory& m, u8 reg) {
    const bool frame = m.base == 9 && m.hasDisp;
    if (frame) {
        const u32 disp = static_cast<u32>(m.disp);
        if (m.indexed) {
            as.Emit8(store ? 0x8B : 0x89);
            as.Emit8(static_cast<u8>(type | Log2(m.scale) << 5));
            as.Emit8(m.index);
            as.Emit8(reg);
        } else {
            as.Emit8(store ? 0x8A : 0x88);
            as.Emit8(static_cast<u8>(type | 9 << 3));
            as.Emit8(reg);
        }
        as.Emit32(disp);
        return true;
    }
    if (m.base > 15 || (m.indexed && (m.index > 127 || m.scale > 8))) {
        as.Error("base must be r0..r15, index r0..r127 and scale 1 to 8");
        return true;
    }
    const u32 s = m.indexed ? Log2(m.scale) : 0;
    const u8 mode = static_cast<u8>(type | m.base << 3 | (s >> 1) << 7);
    const u8 opcode =
        static_cast<u8>((store ? 0x84 : 0x80) + (m.indexed ? 2 : 0) + (m.hasDisp ? 1 : 0));
    as.Emit8(opcode);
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

// Opcodes whose only form is "D,S" (two registers).
const std::map<std::string, u8>& TwoRegisterOpcodes() {
    static const std::map<std::string, u8> table = [] {
        std::map<std::string, u8> t;
        for (int op : {0x92, 0x93, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xB0,
                       0xB1, 0xB2, 0xB3, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xC0, 0xC1, 0xC2,
                       0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD})
            t[OpcodeMnemonic(static_cast<u8>(op))] = static_cast<u8>(op);
        return t;
    }();
    return table;
}

class Operands {
public:
    Operands(Assembler& as, const std::vector<std::string>& ops) : as_(as), ops_(ops) {}
    std::size_t Count() const { return ops_.size(); }
    bool IsRegister(std::size_t i) const { return i < ops_.size() && ParseRegister(ops_[i]); }
    u8 Reg(std::size_t i) {
        auto r = ParseRegister(ops_[i]);
        if (!r)
            as_.Error("expected a register, not '" + ops_[i] + "'");
        return r.value_or(0);
    }
    u64 Value(std::size_t i) { return as_.Eval(ops_[i]).value_or(0); }
    // A signed or unsigned number that fits in `bits` bits.
    u64 Sized(std::size_t i, int bits) {
        const u64 v = Value(i);
        const i64 s = static_cast<i64>(v);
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

bool Shape(Assembler& as, const Operands& o, std::size_t n, const std::string& mnemonic) {
    if (o.Count() != n) {
        as.Error(mnemonic + " takes " + std::to_string(n) + " operands");
        return false;
    }
    return true;
}

// A jump target: a number is the encoded value itself; a label (or any
// other expression) is made relative to the instruction's end.
u32 Relative(Operands& o, std::size_t i, u32 end) {
    if (auto n = ParseNumber(o.Text(i)))
        return static_cast<u32>(*n);
    return static_cast<u32>(o.Value(i) - end);
}

bool EncodeGroup(Assembler& as, const std::string& mnemonic, Operands& o) {
    auto range = GroupMnemonics().equal_range(mnemonic);
    if (range.first == range.second)
        return false;
    for (auto it = range.first; it != range.second; ++it) {
        const GroupEntry g = it->second;
        switch (g.opcode) {
            case 0xE0:
                if (o.Count() != 1)
                    continue;
                as.Emit8(0xE0);
                as.Emit8(g.sub);
                as.Emit8(o.Reg(0));
                return true;
            case 0xE1:
            case 0xE2:
            case 0xE4:
                if (o.Count() != 2)
                    continue;
                as.Emit8(g.opcode);
                as.Emit8(g.sub);
                as.Emit8(o.Reg(0));
                as.Emit8(o.Reg(1));
                return true;
            case 0xE3:
                if (o.Count() != 3)
                    continue;
                as.Emit8(0xE3);
                as.Emit8(g.sub);
                as.Emit8(o.Reg(0));
                as.Emit8(o.Reg(1));
                as.Emit8(static_cast<u8>(o.Sized(2, 8)));
                return true;
            case 0xE5:
                if (o.Count() != 3)
                    continue;
                as.Emit8(0xE5);
                as.Emit8(g.sub);
                as.Emit8(o.Reg(0));
                as.Emit8(o.Reg(1));
                as.Emit8(g.sub == 0 ? o.Reg(2) : static_cast<u8>(o.Sized(2, 8)));
                return true;
        }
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
        if (!type)
            return false;
        if (!Shape(as, o, 2, mnemonic))
            return true;
        const bool store = head == "store";
        auto m = ParseMemory(o.Text(store ? 0 : 1));
        if (!m) {
            as.Error("bad memory operand '" + o.Text(store ? 0 : 1) + "'");
            return true;
        }
        return EncodeMemory(as, store, *type, *m, o.Reg(store ? 1 : 0));
    }
    if (mnemonic == "move") {
        if (!Shape(as, o, 2, mnemonic))
            return true;
        if (o.IsRegister(1)) {
            as.Emit8(0x90);
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
        } else {
            as.Emit8(0x9B);
            as.Emit8(o.Reg(0));
            as.Emit64(o.Value(1));
        }
        return true;
    }
    if (mnemonic == "srl" || mnemonic == "sra" || mnemonic == "sll") {
        const u8 index = mnemonic == "srl" ? 0 : mnemonic == "sra" ? 1 : 2;
        if (o.Count() == 3) {
            as.Emit8(static_cast<u8>(0x94 + index));
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            as.Emit8(static_cast<u8>(o.Sized(2, 8)));
        } else if (Shape(as, o, 2, mnemonic)) {
            as.Emit8(static_cast<u8>(0xA8 + index));
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
        }
        return true;
    }
    if (mnemonic == "add" || mnemonic == "mul") {
        if (o.Count() == 3) {
            as.Emit8(mnemonic == "add" ? 0x98 : 0x99);
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            as.Emit32(static_cast<u32>(o.Sized(2, 32)));
        } else if (Shape(as, o, 2, mnemonic)) {
            as.Emit8(mnemonic == "add" ? 0xA0 : 0xA2);
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
        }
        return true;
    }
    if (mnemonic == "maskmove") {
        if (Shape(as, o, 3, mnemonic)) {
            as.Emit8(0x97);
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
            as.Emit8(o.Reg(2));
        }
        return true;
    }
    if (mnemonic == "add.sp") {
        if (Shape(as, o, 1, mnemonic)) {
            as.Emit8(0x9A);
            as.Emit32(static_cast<u32>(o.Sized(0, 32)));
        }
        return true;
    }
    if (mnemonic == "neg" || mnemonic == "not" || mnemonic == "fneg") {
        if (Shape(as, o, 1, mnemonic)) {
            as.Emit8(mnemonic == "neg" ? 0x9C : mnemonic == "not" ? 0x9D : 0x9E);
            as.Emit8(o.Reg(0));
        }
        return true;
    }
    if (auto it = TwoRegisterOpcodes().find(mnemonic); it != TwoRegisterOpcodes().end()) {
        if (Shape(as, o, 2, mnemonic)) {
            as.Emit8(it->second);
            as.Emit8(o.Reg(0));
            as.Emit8(o.Reg(1));
        }
        return true;
    }
    const u32 start = as.StatementStart();
    if (mnemonic == "jump" || mnemonic == "call") {
        const bool call = mnemonic == "call";
        if (!Shape(as, o, 1, mnemonic))
            return true;
        if (o.IsRegister(0)) {
            as.Emit8(call ? 0xD5 : 0xD1);
            as.Emit8(o.Reg(0));
        } else {
            as.Emit8(call ? 0xD4 : 0xD0);
            as.Emit32(call ? static_cast<u32>(o.Value(0)) : Relative(o, 0, start + 5));
        }
        return true;
    }
    if (mnemonic == "cnjump" || mnemonic == "cjump") {
        if (Shape(as, o, 2, mnemonic)) {
            as.Emit8(mnemonic == "cnjump" ? 0xD2 : 0xD3);
            as.Emit8(o.Reg(0));
            as.Emit32(Relative(o, 1, start + 6));
        }
        return true;
    }
    if (mnemonic == "syscall") {
        if (!Shape(as, o, 1, mnemonic))
            return true;
        if (o.IsRegister(0)) {
            as.Emit8(0xD7);
            as.Emit8(o.Reg(0));
        } else if (auto n = ParseNumber(o.Text(0))) {
            as.Emit8(0xD6);
            as.Emit32(static_cast<u32>(*n));
        } else {
            // A native by name: listed as an import with a reference here.
            std::u16string name(o.Text(0).begin(), o.Text(0).end());
            as.Emit8(0xD6);
            as.Emit32(as.NativeNumber(name, as.Here()));
        }
        return true;
    }
    if (mnemonic == "ret" || mnemonic == "nop") {
        if (Shape(as, o, 0, mnemonic))
            as.Emit8(mnemonic == "ret" ? 0xD8 : 0xFE);
        return true;
    }
    if (mnemonic == "push" || mnemonic == "pop") {
        const bool push = mnemonic == "push";
        if (o.Count() == 2) {
            as.Emit8(push ? 0xDE : 0xDF);
            as.Emit8(o.Reg(0));
            as.Emit8(static_cast<u8>(o.Sized(1, 8)));
        } else if (Shape(as, o, 1, mnemonic)) {
            as.Emit8(push ? 0xDC : 0xDD);
            as.Emit8(o.Reg(0));
        }
        return true;
    }
    return EncodeGroup(as, mnemonic, o);
}

}  // namespace ULCZerova2::Tools
