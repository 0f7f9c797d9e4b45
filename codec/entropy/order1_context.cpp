/*
 * Decodes bytes or 16-bit values from an adaptive range code. DecodeBytes and DecodeWords pick a
 * model by the value before, DecodeSymbol looks the symbol up and raises its count, and
 * DecodeIndex narrows code and range and pulls in new bits. Prepare must succeed first; until then
 * both decode loops return 0. The chosen model and a pending zero run live in the object, so
 * output may be asked for in pieces.
 */
#include "codec/entropy/order1_context.h"

#include "base/heap/heap.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLTAVIKDecodeContext, TAVIK::ZGLAbstractDecodeContext);

namespace TAVIK {

ZGLTAVIKDecodeContext::ZGLTAVIKDecodeContext(ZGLDecodeBitStream* stream) {
    bitStream = stream;
    lowByteModel.Initialize();
    highByteModel.Initialize();
    zeroRunModel.Initialize();
}

ZGLTAVIKDecodeContext::~ZGLTAVIKDecodeContext() {
    if (modelBlock)
        nbxHeapFree(nullptr, modelBlock, 0);
}

void ZGLTAVIKDecodeContext::ResetCoder() {
    // Reads from wherever the stream stands, so the stream must be at the start of the code when
    // Prepare runs.
    code = bitStream ? bitStream->GetBits(32) : 0;
    range = kInitialRange;
    pastEnd = 0;
}

bool ZGLTAVIKDecodeContext::Prepare() {
    if (!modelBlock) {
        modelBlock = static_cast<ModelBlock*>(nbxHeapAllocate(nullptr, sizeof(ModelBlock), 0));
        if (!modelBlock)
            return false;
    }
    // The block comes raw from the heap with no constructors run; this loop makes the models
    // usable and drops what an earlier use taught them.
    for (u32 i = 0; i < kModels; ++i) {
        modelBlock->models[i].Initialize();
        modelBlock->table[i] = &modelBlock->models[i];
    }
    lowByteModel.Initialize();
    highByteModel.Initialize();
    zeroRunModel.Initialize();
    zeroBytes = 0;
    currentModel = modelBlock->table[0];
    ResetCoder();
    return true;
}

i32 ZGLTAVIKDecodeContext::DecodeIndex(const ZGLFrequencyModel& model) {
    const u32 total = model.total;
    if (total == 0 || range == 0 || !bitStream)
        return -1;
    // 32-bit product and 16-bit quotient: exact for every stream an encoder
    // writes, and merely wrong (never unsafe) for damaged ones.
    u32 cumulative;
    const i32 found = model.FindCount(((code * total) / range) & 0xFFFF, &cumulative);
    if (found < 0)
        return -1;
    const u32 i = static_cast<u32>(found);
    // Rounding up here matches the rounding down of the lookup. With range 65535, total 4 and
    // cumulative 1, code 16383 still gives count 0 and 16384 gives 1; (65535 + 3) / 4 = 16384 is
    // taken off.
    code -= (cumulative * range + total - 1) / total;
    range = model.entries[i].occurrence * range / total;
    if (range == 0)
        return -1;
    // Doubles range until bit 15 is set again: an occurrence of 1 in 4 cuts 65535 to 16383, so two
    // bits are read and range becomes 65532.
    while (!(range & 0x8000)) {
        int bit = bitStream->GetBit();
        // A result of 1 is taken as the end of the data, other nonzero results as a set bit.
        if (bit == 1) {
            // Past the end the code goes on with zero bits, for a while.
            if (++pastEnd >= kPastEndLimit)
                return -1;
            bit = 0;
        }
        code = code << 1 | (bit ? 1u : 0u);
        range <<= 1;
    }
    code &= 0xFFFF;
    return static_cast<i32>(i);
}

i32 ZGLTAVIKDecodeContext::DecodeSymbol(ZGLFrequencyModel& model) {
    const i32 i = DecodeIndex(model);
    if (i < 0)
        return -2;
    const i32 symbol = model.entries[i].symbol;
    model.IncreaseSymbol(static_cast<u32>(i));
    return symbol;
}

u32 ZGLTAVIKDecodeContext::DecodeBytes(u8* buffer, u32 n) {
    if (!modelBlock || !currentModel)
        return 0;
    u32 produced = 0;
    while (produced < n) {
        if (zeroBytes > 0) {
            buffer[produced++] = 0;
            --zeroBytes;
            continue;
        }
        const i32 c = DecodeSymbol(*currentModel);
        if (c == -2)
            return produced;
        buffer[produced++] = static_cast<u8>(c);
        if (c == 0) {
            const i32 run = DecodeSymbol(zeroRunModel);
            // The escape is no run length: only a damaged stream holds it.
            if (run < 0)
                return produced;
            // Counts the zeros after the one just stored: a run of 3 makes four zeros in all, and
            // those that do not fit wait for the next call.
            zeroBytes = static_cast<u32>(run);
        }
        currentModel = modelBlock->table[static_cast<u32>(c) & 0xFF];
    }
    return produced;
}

u32 ZGLTAVIKDecodeContext::DecodeWords(i16* buffer, u32 n) {
    if (!modelBlock || !currentModel)
        return 0;
    u32 produced = 0;
    while (produced < n) {
        if (zeroBytes > 0) {
            buffer[produced++] = 0;
            --zeroBytes;
            continue;
        }
        const i32 c = DecodeSymbol(*currentModel);
        if (c == -2)
            return produced;
        if (c == ZGLFrequencyModel::kEscape) {
            const i32 h = DecodeSymbol(highByteModel);
            if (h == -2)
                return produced;
            const i32 l = DecodeSymbol(lowByteModel);
            if (l == -2)
                return produced;
            buffer[produced++] = static_cast<i16>(
                static_cast<u16>(static_cast<u32>(h) << 8 | (static_cast<u32>(l) & 0xFF)));
            currentModel = modelBlock->table[kWordModel];
            continue;
        }
        // One-byte values are signed: 0xFE is stored as -2, yet picks model 254 for the next
        // value.
        buffer[produced++] = static_cast<i16>(static_cast<i8>(static_cast<u8>(c)));
        if (c == 0) {
            const i32 run = DecodeSymbol(zeroRunModel);
            if (run < 0)
                return produced;
            zeroBytes = static_cast<u32>(run);
        }
        currentModel = modelBlock->table[static_cast<u32>(c) & 0xFF];
    }
    return produced;
}

}  // namespace TAVIK
