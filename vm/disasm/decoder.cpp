// The 256 decoders. Each resets the record (length 1, kind 10, no
// registers; with text: the opcode's mnemonic), then fills in its own
// fields; text pieces are appended with cutting at 31 and 63 characters.
#include <array>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "vm/disasm/decoded_instruction.h"
#include "vm/disasm/mnemonics.h"
#include "vm/processor/instruction_set.h"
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
    r->length = 1;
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

// ---- memory forms ----

// The general forms 0x80-0x87: base in M, an optional index byte X and an
// optional disp32; loads name the data register, stores the value.
//   load:  Dt ",[" A ["+" B "*" scale] [disp] "]"     fields A, [B], Dt
//   store: "[" A ["+" B "*" scale] [disp] "]," value  fields A, [B,] value
template <bool Store, bool Indexed, bool HasDisp>
void DecodeGeneral(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    const u8 m = p[1];
    const u8 value = p[Indexed ? 3 : 2];
    r->length = 3 + (Indexed ? 1 : 0) + (HasDisp ? 4 : 0);
    r->kind = Store ? Record::kKindStore : Record::kKindLoad;
    r->registerA = (m >> 3) & 15;
    if (Indexed)
        r->registerB = p[2] & 0x7F;
    if (!Store)
        r->dataRegister = value;
    else if (Indexed)
        r->registerC = value;
    else
        r->registerB = value;
    if (!text)
        return;
    TypeSuffix(r, m);
    if (!Store) {
        Reg(r, value);
        Text(r, ",");
    }
    Text(r, "[");
    Reg(r, (m >> 3) & 15);
    if (Indexed) {
        Text(r, "+");
        Reg(r, p[2] & 0x7F);
        Number(r, "*%lld", 1 << (((m >> 7) << 1) | (p[2] >> 7)));
    }
    if (HasDisp)
        Displacement(r, Disp(p + (Indexed ? 4 : 3)));
    Text(r, "]");
    if (Store) {
        Text(r, ",");
        Reg(r, value);
    }
}

// The frame forms 0x88-0x8B: base bp, an optional whole index register
// scaled by 1 << (M >> 5), and a disp32.
template <bool Store, bool Indexed>
void DecodeFrame(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    const u8 m = p[1];
    const u8 value = p[Indexed ? 3 : 2];
    r->length = Indexed ? 8 : 7;
    r->kind = Store ? Record::kKindStore : Record::kKindLoad;
    r->registerA = 9;
    if (Indexed)
        r->registerB = p[2];
    if (!Store)
        r->dataRegister = value;
    else if (Indexed)
        r->registerC = value;
    else
        r->registerB = value;
    if (!text)
        return;
    TypeSuffix(r, m);
    if (!Store) {
        Reg(r, value);
        Text(r, ",");
    }
    Text(r, "[bp");
    if (Indexed) {
        Text(r, "+");
        Reg(r, p[2]);
        Number(r, "*%lld", 1 << (m >> 5));
    }
    Displacement(r, Disp(p + (Indexed ? 4 : 3)));
    Text(r, "]");
    if (Store) {
        Text(r, ",");
        Reg(r, value);
    }
}

// ---- register forms ----

// Dt = byte 1, A = byte 2: "Dt,A" (moves 3, conversions 4).
template <u32 Kind>
void DecodeDataSource(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 3;
    r->kind = Kind;
    r->dataRegister = p[1];
    r->registerA = p[2];
    if (!text)
        return;
    Reg(r, p[1]);
    Text(r, ",");
    Reg(r, p[2]);
}

void DecodeShiftImmediate(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 4;
    r->kind = Record::kKindImmediateOperation;
    r->dataRegister = p[1];
    r->registerA = p[2];
    if (!text)
        return;
    Reg(r, p[1]);
    Text(r, ",");
    Reg(r, p[2]);
    Number(r, ",%lld", static_cast<i8>(p[3]));
}

void DecodeMaskMove(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 4;
    r->kind = Record::kKindSelect;
    r->dataRegister = p[1];
    r->registerA = p[2];
    r->registerB = p[3];
    if (!text)
        return;
    Reg(r, p[1]);
    Text(r, ",");
    Reg(r, p[2]);
    Text(r, ",");
    Reg(r, p[3]);
}

void DecodeWithImmediate(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 7;
    r->kind = Record::kKindImmediateOperation;
    r->dataRegister = p[1];
    r->registerA = p[2];
    if (!text)
        return;
    Reg(r, p[1]);
    Text(r, ",");
    Reg(r, p[2]);
    Number(r, ",%lld", Disp(p + 3));
}

void DecodeAddSp(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 5;
    r->kind = Record::kKindOther;
    if (text)
        Number(r, "%lld", Disp(p + 1));
}

void DecodeMoveImmediate(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 10;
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
    r->length = 2;
    r->kind = Record::kKindOneRegister;
    r->registerA = r->dataRegister = p[1];
    if (text)
        Reg(r, p[1]);
}

void DecodeTwoRegister(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 3;
    r->kind = Record::kKindTwoRegister;
    r->registerA = r->dataRegister = p[1];
    r->registerB = p[2];
    if (!text)
        return;
    Reg(r, p[1]);
    Text(r, ",");
    Reg(r, p[2]);
}

// ---- control ----

void DecodeControlImmediate(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 5;
    r->kind = Record::kKindControl;
    if (text)
        Number(r, "%lld", Disp(p + 1));
}

void DecodeControlRegister(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 2;
    r->kind = Record::kKindControl;
    r->registerA = p[1];
    if (text)
        Reg(r, p[1]);
}

void DecodeConditional(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 6;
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
    r->length = 1;
    r->kind = Record::kKindControl;
}

void DecodePush(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 2;
    r->flags |= Record::kDecodePush;
    r->registerA = p[1];
    if (text)
        Reg(r, p[1]);
}

void DecodePop(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 2;
    r->flags |= Record::kDecodePop;
    r->registerA = r->dataRegister = p[1];
    if (text)
        Reg(r, p[1]);
}

void DecodePushBlock(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 3;
    r->flags |= Record::kDecodePush;
    r->registerA = p[1];
    if (!text)
        return;
    Reg(r, p[1]);
    Number(r, ",%lld", p[2]);
}

void DecodePopBlock(Record* r, const unsigned char* p) {
    const bool text = Begin(r, p[0]);
    r->length = 3;
    r->flags |= Record::kDecodePop;
    r->dataRegister = p[1];
    if (!text)
        return;
    Reg(r, p[1]);
    Number(r, ",%lld", p[2]);
}

// ---- groups ----

bool BeginGroup(Record* r, const unsigned char* p, u32 length) {
    const bool text = Begin(r, p[0]);
    r->length = length;
    if (text) {
        const char* name = SubcodeMnemonic(p[0], p[1]);
        Append(r->mnemonic, name ? name : "???");
    }
    return text;
}

void DecodeHint(Record* r, const unsigned char* p) {
    if (BeginGroup(r, p, 3))
        Reg(r, p[2]);
}

void DecodeGroupRegisters(Record* r, const unsigned char* p) {
    if (!BeginGroup(r, p, 4))
        return;
    Reg(r, p[2]);
    Text(r, ",");
    Reg(r, p[3]);
}

void DecodeGroupImmediate(Record* r, const unsigned char* p) {
    if (!BeginGroup(r, p, 5))
        return;
    Reg(r, p[2]);
    Text(r, ",");
    Reg(r, p[3]);
    Number(r, ",%lld", static_cast<i8>(p[4]));
}

void DecodeGroupFloat(Record* r, const unsigned char* p) {
    const bool text = BeginGroup(r, p, 4);
    r->dataRegister = p[2];
    r->registerA = p[3];
    if (!text)
        return;
    Reg(r, p[2]);
    Text(r, ",");
    Reg(r, p[3]);
}

void DecodeGroupPair(Record* r, const unsigned char* p) {
    const bool text = BeginGroup(r, p, 5);
    r->dataRegister = p[2];
    r->registerA = p[3];
    r->registerB = p[4];
    if (!text)
        return;
    Reg(r, p[2]);
    Text(r, ",");
    Reg(r, p[3]);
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
    r->length = 1;
    r->kind = Record::kKindNone;
    if (text)
        Append(r->mnemonic, "???");
}

std::array<Decoder, 256> MakeTable() {
    std::array<Decoder, 256> t;
    t.fill(DecodeNone);
    t[0x80] = DecodeGeneral<false, false, false>;
    t[0x81] = DecodeGeneral<false, false, true>;
    t[0x82] = DecodeGeneral<false, true, false>;
    t[0x83] = DecodeGeneral<false, true, true>;
    t[0x84] = DecodeGeneral<true, false, false>;
    t[0x85] = DecodeGeneral<true, false, true>;
    t[0x86] = DecodeGeneral<true, true, false>;
    t[0x87] = DecodeGeneral<true, true, true>;
    t[0x88] = DecodeFrame<false, false>;
    t[0x89] = DecodeFrame<false, true>;
    t[0x8A] = DecodeFrame<true, false>;
    t[0x8B] = DecodeFrame<true, true>;
    t[0x90] = DecodeDataSource<Record::kKindMove>;
    t[0x92] = t[0x93] = DecodeDataSource<Record::kKindConversion>;
    t[0xAB] = t[0xAC] = t[0xAD] = DecodeDataSource<Record::kKindConversion>;
    t[0x94] = t[0x95] = t[0x96] = DecodeShiftImmediate;
    t[0x97] = DecodeMaskMove;
    t[0x98] = t[0x99] = DecodeWithImmediate;
    t[0x9A] = DecodeAddSp;
    t[0x9B] = DecodeMoveImmediate;
    t[0x9C] = t[0x9D] = t[0x9E] = DecodeOneRegister;
    for (int op = 0xA0; op <= 0xAA; ++op)
        t[static_cast<std::size_t>(op)] = DecodeTwoRegister;
    for (int op : {0xB0, 0xB1, 0xB2, 0xB3, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD})
        t[static_cast<std::size_t>(op)] = DecodeTwoRegister;
    for (int op = 0xC0; op <= 0xCD; ++op)
        t[static_cast<std::size_t>(op)] = DecodeTwoRegister;
    t[0xD0] = t[0xD4] = t[0xD6] = DecodeControlImmediate;
    t[0xD1] = t[0xD5] = t[0xD7] = DecodeControlRegister;
    t[0xD2] = t[0xD3] = DecodeConditional;
    t[0xD8] = DecodeReturn;
    t[0xDC] = DecodePush;
    t[0xDD] = DecodePop;
    t[0xDE] = DecodePushBlock;
    t[0xDF] = DecodePopBlock;
    t[0xE0] = DecodeHint;
    t[0xE1] = t[0xE2] = DecodeGroupRegisters;
    t[0xE3] = DecodeGroupImmediate;
    t[0xE4] = DecodeGroupFloat;
    t[0xE5] = DecodeGroupPair;
    t[0xFE] = DecodeNop;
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
