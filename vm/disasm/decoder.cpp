// The 256 decoders, chosen by each instruction's operand shape and group.
// Each resets the record (the instruction's length, 1 for an opcode that is
// no instruction, kind 10, no registers; with text: the opcode's mnemonic),
// then fills in its own fields; text pieces are appended with cutting at 31 and 63 characters.
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/byte_order.h"
#include "vm/disasm/decoded_instruction.h"
#include "vm/disasm/mnemonics.h"
#include "vm/processor/instruction_set.h"
#include "vm/processor/instruction_table.h"
#include "vm/processor/operand_types.h"

namespace ULCZerova2 {

namespace {

using Record = DecodedInstruction;

template <std::size_t N>
void Append(char (&buffer)[N], const char* piece) {
    std::size_t used = std::strlen(buffer);
    while (*piece && used + 1 < N)
        buffer[used++] = *piece++;
    buffer[used] = '\0';
}

// Resets the record; answers whether text is wanted.
bool Begin(Record* r, u8 opcode) {
    const bool text = (r->flags & Record::kDecodeText) != 0;
    r->flags &= ~u32{Record::kDecodeText};
    // Opcodes that are no instruction decode as one byte.
    const u32 length = InstructionOf(opcode).length;
    r->length = length ? length : 1;
    r->kind = Record::kKindOther;
    r->registerA = r->registerB = r->registerC = r->dataRegister = -1;
    if (text) {
        r->reserved = 0;
        std::memset(r->mnemonic, 0, sizeof r->mnemonic);
        std::memset(r->operands, 0, sizeof r->operands);
        if (const char* name = OpcodeMnemonic(opcode))
            Append(r->mnemonic, name);
    }
    return text;
}

void Reg(Record* r, u8 reg) {
    char name[12];
    FormatRegister(name, reg);
    Append(r->operands, name);
}

void Text(Record* r, const char* piece) {
    Append(r->operands, piece);
}

void Number(Record* r, const char* format, i64 value) {
    char piece[32];
    std::snprintf(piece, sizeof piece, format, static_cast<long long>(value));
    Append(r->operands, piece);
}

// "+%d" when not negative, "%d" otherwise.
void Displacement(Record* r, i32 disp) {
    Number(r, disp >= 0 ? "+%lld" : "%lld", disp);
}

void TypeSuffix(Record* r, u8 m) {
    Append(r->mnemonic, ".");
    Append(r->mnemonic, ULCZerova2Processor::kTypeName[m & 7]);
}

i32 Disp(const unsigned char* p) {
    return static_cast<i32>(nbxLoadLE32(p));
}

// Register operands, separated by commas.
void Regs(Record* r, std::initializer_list<u8> registers) {
    const char* separator = "";
    for (const u8 reg : registers) {
        Text(r, separator);
        Reg(r, reg);
        separator = ",";
    }
}

// ---- memory forms ----

// An address: a base register, an optional index register with its scale,
// and an optional disp32.
struct Address {
    u8 base;
    bool indexed;
    u8 index;
    i64 scale;
    bool hasDisp;
    i32 disp;
};

// The fields and text of a load or a store of `value`; loads name the data
// register, stores the value.
//   load:  Dt ",[" A ["+" B "*" scale] [disp] "]"     fields A, [B], Dt
//   store: "[" A ["+" B "*" scale] [disp] "]," value  fields A, [B,] value
template <bool Store>
void DecodeMemory(Record* r, bool text, u8 m, const Address& a, u8 value) {
    r->kind = Store ? Record::kKindStore : Record::kKindLoad;
    r->registerA = a.base;
    if (a.indexed)
        r->registerB = a.index;
    if (!Store)
        r->dataRegister = value;
    else if (a.indexed)
        r->registerC = value;
    else
        r->registerB = value;
    if (!text)
        return;
    TypeSuffix(r, m);
    if (!Store)
        Reg(r, value);
    Text(r, Store ? "[" : ",[");
    Reg(r, a.base);
    if (a.indexed) {
        Text(r, "+");
        Reg(r, a.index);
        Number(r, "*%lld", a.scale);
    }
    if (a.hasDisp)
        Displacement(r, a.disp);
    Text(r, Store ? "]," : "]");
    if (Store)
        Reg(r, value);
}

// The general forms 0x80-0x87: base in M, an optional index byte X (scale
// from the top bits of M and X) and an optional disp32.
template <bool Store, bool Indexed, bool HasDisp>
void DecodeGeneral(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    const u8 m = p[1];
    const Address a{static_cast<u8>((m >> 3) & 15),
                    Indexed,
                    static_cast<u8>(p[2] & 0x7F),
                    i64{1} << (((m >> 7) << 1) | (p[2] >> 7)),
                    HasDisp,
                    HasDisp ? Disp(p + (Indexed ? 4 : 3)) : 0};
    DecodeMemory<Store>(r, text, m, a, p[Indexed ? 3 : 2]);
}

// The frame forms 0x88-0x8B: base bp, an optional whole index register
// scaled by 1 << (M >> 5), and a disp32.
template <bool Store, bool Indexed>
void DecodeFrame(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    const u8 m = p[1];
    const Address a{9, Indexed, p[2], i64{1} << (m >> 5), true, Disp(p + (Indexed ? 4 : 3))};
    DecodeMemory<Store>(r, text, m, a, p[Indexed ? 3 : 2]);
}

// ---- register forms ----

enum class Tail { kNone, kImm8, kImm32 };

// Dt = byte 1, A = byte 2, then an optional immediate: "Dt,A[,imm]".
template <u32 Kind, Tail T = Tail::kNone>
void DecodeDataSource(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Kind;
    r->dataRegister = p[1];
    r->registerA = p[2];
    if (!text)
        return;
    Regs(r, {p[1], p[2]});
    if (T == Tail::kImm8)
        Number(r, ",%lld", static_cast<i8>(p[3]));
    else if (T == Tail::kImm32)
        Number(r, ",%lld", Disp(p + 3));
}

void DecodeMaskMove(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Record::kKindSelect;
    r->dataRegister = p[1];
    r->registerA = p[2];
    r->registerB = p[3];
    if (text)
        Regs(r, {p[1], p[2], p[3]});
}

void DecodeMoveImmediate(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Record::kKindMoveImmediate;
    r->dataRegister = p[1];
    if (!text)
        return;
    Reg(r, p[1]);
    char piece[32];
    std::snprintf(piece, sizeof piece, ",0x%08X%08X", nbxLoadLE32(p + 6), nbxLoadLE32(p + 2));
    Text(r, piece);
}

void DecodeOneRegister(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Record::kKindOneRegister;
    r->registerA = r->dataRegister = p[1];
    if (text)
        Reg(r, p[1]);
}

void DecodeTwoRegister(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Record::kKindTwoRegister;
    r->registerA = r->dataRegister = p[1];
    r->registerB = p[2];
    if (text)
        Regs(r, {p[1], p[2]});
}

// ---- control ----

// An imm32, rel32 or abs32 alone, printed as a number: the control
// transfers (kind 9) and add.sp (kind 10).
template <u32 Kind>
void DecodeImmediate(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Kind;
    if (text)
        Number(r, "%lld", Disp(p + 1));
}

void DecodeControlRegister(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Record::kKindControl;
    r->registerA = p[1];
    if (text)
        Reg(r, p[1]);
}

void DecodeConditional(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Record::kKindControl;
    r->registerA = p[1];
    if (!text)
        return;
    Reg(r, p[1]);
    Text(r, ",");
    Displacement(r, Disp(p + 2));
}

void DecodeReturn(Record* r, const unsigned char* p) {
    Begin(r, p[0]);
    r->kind = Record::kKindControl;
}

// push and pop of one register, or of a block of `count` registers from
// it: "R[,count]". A pop names its register as the data register; a single
// one also as A.
template <bool Push, bool Block>
void DecodeStack(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->flags |= Push ? Record::kDecodePush : Record::kDecodePop;
    if (Push || !Block)
        r->registerA = p[1];
    if (!Push)
        r->dataRegister = p[1];
    if (!text)
        return;
    Reg(r, p[1]);
    if (Block)
        Number(r, ",%lld", p[2]);
}

// ---- groups ----

bool BeginGroup(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    if (text) {
        const char* name = SubcodeMnemonic(p[0], p[1]);
        Append(r->mnemonic, name ? name : "???");
    }
    return text;
}

void DecodeHint(Record* r, const unsigned char* p) {
    if (BeginGroup(r, p))
        Reg(r, p[2]);
}

// B1 and B2 as registers, then an optional signed imm8 B3.
template <Tail T>
void DecodeGroupRegisters(Record* r, const unsigned char* p) {
    if (!BeginGroup(r, p))
        return;
    Regs(r, {p[2], p[3]});
    if (T == Tail::kImm8)
        Number(r, ",%lld", static_cast<i8>(p[4]));
}

// Dt = B1, A = B2, and with a third operand B = B3, printed as a register
// under sub-code 0 and as a signed number otherwise.
template <bool Third>
void DecodeGroupFloat(Record* r, const unsigned char* p) {
    const bool text = BeginGroup(r, p);
    r->dataRegister = p[2];
    r->registerA = p[3];
    if (Third)
        r->registerB = p[4];
    if (!text)
        return;
    Regs(r, {p[2], p[3]});
    if (!Third)
        return;
    Text(r, ",");
    if (p[1] == 0)
        Reg(r, p[4]);
    else
        Number(r, "%lld", static_cast<i8>(p[4]));
}

void DecodeNop(Record* r, const unsigned char* p) {
    Begin(r, p[0]);
}

void DecodeNone(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->kind = Record::kKindNone;
    if (text)
        Append(r->mnemonic, "???");
}

// The decoder of a listed instruction, by its operand shape and group.
Decoder DecoderOf(const InstructionInfo& i) {
    using S = OperandShape;
    using G = InstructionGroup;
    const bool store = i.group == G::kStore;
    switch (i.shape) {
        case S::kMemory:
            return store ? DecodeGeneral<true, false, false> : DecodeGeneral<false, false, false>;
        case S::kMemoryDisp:
            return store ? DecodeGeneral<true, false, true> : DecodeGeneral<false, false, true>;
        case S::kMemoryIndex:
            return store ? DecodeGeneral<true, true, false> : DecodeGeneral<false, true, false>;
        case S::kMemoryIndexDisp:
            return store ? DecodeGeneral<true, true, true> : DecodeGeneral<false, true, true>;
        case S::kFrame:
            return store ? DecodeFrame<true, false> : DecodeFrame<false, false>;
        case S::kFrameIndex:
            return store ? DecodeFrame<true, true> : DecodeFrame<false, true>;
        case S::kRegisters:
            if (i.group == G::kMove)
                return DecodeDataSource<Record::kKindMove>;
            if (i.group == G::kConversion)
                return DecodeDataSource<Record::kKindConversion>;
            return DecodeTwoRegister;
        case S::kRegistersImm8:
            return DecodeDataSource<Record::kKindImmediateOperation, Tail::kImm8>;
        case S::kThreeRegisters:
            return DecodeMaskMove;
        case S::kRegistersImm32:
            return DecodeDataSource<Record::kKindImmediateOperation, Tail::kImm32>;
        case S::kRegisterImm64:
            return DecodeMoveImmediate;
        case S::kImm32:
        case S::kRel32:
        case S::kAbs32:
        case S::kNativeNumber:
            return i.group == G::kControl ? DecodeImmediate<Record::kKindControl>
                                          : DecodeImmediate<Record::kKindOther>;
        case S::kRegister:
            switch (i.group) {
                case G::kControl:
                    return DecodeControlRegister;
                case G::kPush:
                    return DecodeStack<true, false>;
                case G::kPop:
                    return DecodeStack<false, false>;
                default:
                    return DecodeOneRegister;
            }
        case S::kRegisterRel32:
            return DecodeConditional;
        case S::kRegisterCount:
            return i.group == G::kPush ? DecodeStack<true, true> : DecodeStack<false, true>;
        case S::kSubRegister:
            return DecodeHint;
        case S::kSubRegisters:
            return DecodeGroupRegisters<Tail::kNone>;
        case S::kSubRegistersImm8:
            return DecodeGroupRegisters<Tail::kImm8>;
        case S::kSubPairs:
            return DecodeGroupFloat<false>;
        case S::kSubPairsByte:
            return DecodeGroupFloat<true>;
        case S::kNone:
            break;
    }
    if (i.group == G::kControl)
        return DecodeReturn;
    if (i.group == G::kOther)
        return DecodeNop;
    // The trap and the native entry are no instruction of the text form.
    return DecodeNone;
}

std::array<Decoder, 256> MakeTable() {
    std::array<Decoder, 256> t;
    t.fill(DecodeNone);
    for (const InstructionInfo& i : kInstructionList)
        t[i.opcode] = DecoderOf(i);
    return t;
}

}  // namespace

const Decoder* DecoderTable() {
    static const std::array<Decoder, 256> table = MakeTable();
    return table.data();
}

bool DecodeInstruction(DecodedInstruction* record, const unsigned char* bytes, u32 available,
                       bool withText) {
    record->flags = withText ? u32{DecodedInstruction::kDecodeText} : 0;
    if (available == 0) {
        const unsigned char none[1] = {0};
        DecoderTable()[0](record, none);
        return false;
    }
    u32 needed = ULCZerova2Processor::InstructionLength(bytes[0]);
    if (needed == 0)
        needed = 1;
    if (needed <= available) {
        DecoderTable()[bytes[0]](record, bytes);
        return true;
    }
    unsigned char padded[16] = {};
    std::memcpy(padded, bytes, available);
    DecoderTable()[bytes[0]](record, padded);
    return false;
}

}  // namespace ULCZerova2
