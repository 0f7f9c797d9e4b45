// The TAVIK-N code: literals coded in the context model of the last bytes,
// and phrases (copies of up to 255 earlier bytes found through the previous
// byte's recent positions) signalled by escapes, all through the adaptive
// range coder. Where the bits come from or go to is the caller's: the
// byte-stream contexts and the contexts over bit streams drive the same
// encoder and decoder and so produce the same bytes.
#pragma once

#include "codec/entropy/tavik_n_model.h"
#include "codec/entropy/tavik_range_coder.h"

namespace TAVIK {

class TAVIKNDecoder {
public:
    // Allocates the model areas once and resets everything but the bit
    // source; false when the heap cannot supply the areas.
    [[nodiscard]] bool Prepare();

    // Produces up to n bytes; fewer when the data ends or is damaged.
    // Coder: i32 DecodeIndex(const ZGLFrequencyModel&) -> entry index or -1,
    // the model unchanged. After the end of the code (the phrase index is
    // the escape or cannot be decoded) or damage, the result is 0 until the
    // decoder is prepared again.
    template <class Coder>
    [[nodiscard]] u32 DecodeBytes(Coder& coder, u8* buffer, u32 n);

    bool IsEnded() const { return ended_; }
    bool IsDamaged() const { return damaged_; }
    TAVIKNModel& Model() { return model_; }

private:
    // Decodes an index of model and counts it; the symbol, or -2 on failure.
    template <class Coder>
    i32 DecodeSymbol(Coder& coder, ZGLFrequencyModel& model) {
        const i32 i = coder.DecodeIndex(model);
        if (i < 0)
            return -2;
        const i32 symbol = model.entries[i].symbol;
        model.IncreaseSymbol(static_cast<u32>(i));
        return symbol;
    }

    TAVIKNModel model_;
    u32 copyLength_ = 0;
    i32 copyPosition_ = 0;  // -1: repeat the last byte
    bool ended_ = false;
    bool damaged_ = false;
};

class TAVIKNEncoder {
public:
    // Allocates the model areas once and resets the model and the coder.
    [[nodiscard]] bool Prepare();

    // Codes all n bytes. Sink: PutBits(u32 bits, u32 n), the top n bits.
    // Phrases never reach past the bytes of one call.
    template <class Sink>
    void EncodeBytes(Sink& sink, const u8* data, u32 n);
    // Writes the held bits and the window; the caller flushes its sink.
    template <class Sink>
    void Finish(Sink& sink) {
        coder_.Finish(sink);
    }

    // 1: phrase search (the default); 0 codes literals only.
    void SetSearchOptions(u32 options) { searchOptions_ = options; }
    TAVIKNModel& Model() { return model_; }
    TAVIKRangeEncoder& Coder() { return coder_; }

    // The longest phrase for the next bytes (at most `remaining`): its length
    // (0 when none of 2 bytes or more) and its index 1-255 in the previous
    // byte's position ring.
    u32 FindPhrase(const u8* data, u32 remaining, u32* index) const;
    // True when coding the L bytes at data as literals would cost fewer
    // whole bits, by the models as they are, than the phrase (x, L).
    bool LiteralsAreCheaper(ZGLFrequencyModel* context, const u8* data, u32 x, u32 length);

    // Codes symbol of model, which must hold it.
    template <class Sink>
    void EncodeSymbol(Sink& sink, ZGLFrequencyModel& model, i32 symbol) {
        u32 cumulative = 0;
        u32 i = 0;
        while (model.entries[i].symbol != symbol) {
            cumulative += model.entries[i].occurrence;
            ++i;
        }
        coder_.EncodeSymbol(sink, model, i, cumulative);
    }

private:
    TAVIKNModel model_;
    TAVIKRangeEncoder coder_;
    u32 searchOptions_ = 1;
};

template <class Coder>
u32 TAVIKNDecoder::DecodeBytes(Coder& coder, u8* buffer, u32 n) {
    if (ended_ || !model_.IsAllocated())
        return 0;
    const u8* history = model_.History();
    u32 produced = 0;
    while (produced < n) {
        if (copyLength_ > 0) {
            u32 k = n - produced;
            if (k > copyLength_)
                k = copyLength_;
            copyLength_ -= k;
            if (copyPosition_ < 0) {
                const u8 b = model_.LastByte();
                for (u32 j = 0; j < k; ++j) {
                    model_.Append(b);
                    buffer[produced++] = b;
                }
            } else {
                // Each byte is read after the one before it was appended, so
                // an overlapping copy repeats a pattern.
                u32 from = static_cast<u32>(copyPosition_);
                for (u32 j = 0; j < k; ++j) {
                    const u8 b = history[from];
                    from = (from + 1) & kTAVIKNHistoryMask;
                    model_.Append(b);
                    buffer[produced++] = b;
                }
                copyPosition_ = static_cast<i32>(from);
            }
            continue;
        }

        u32 depth;
        ZGLFrequencyModel* m = model_.SelectContext(&depth);
        i32 s = DecodeSymbol(coder, *m);
        if (s == -2)
            return produced;
        ZGLFrequencyModel& root = model_.Root();
        if (s == ZGLFrequencyModel::kEscape && m != &root) {
            s = DecodeSymbol(coder, root);
            if (s == -2)
                return produced;
            if (s >= 0 && !m->LearnSymbol(static_cast<i16>(s))) {
                // An escape to a symbol the context already holds: no encoder
                // writes that. Stop with what was decoded.
                damaged_ = true;
                ended_ = true;
                return produced;
            }
        }
        if (s >= 0) {
            const u8 b = static_cast<u8>(s);
            model_.Append(b);
            buffer[produced++] = b;
            model_.Grow(m, depth, b);
            continue;
        }

        // A phrase: its index in the last byte's position ring (0 repeats the
        // last byte), then its length.
        const i32 x = DecodeSymbol(coder, model_.PhraseIndexModel());
        if (x < 0) {
            ended_ = true;
            return produced;
        }
        const i32 length =
            DecodeSymbol(coder, x > 0 ? model_.PhraseLengthModel() : model_.RunLengthModel());
        if (length < 0)
            return produced;
        copyLength_ = static_cast<u32>(length);
        if (x == 0) {
            copyPosition_ = -1;
        } else {
            const u32 p = model_.RecentPosition(model_.LastByte(), static_cast<u32>(x));
            copyPosition_ = static_cast<i32>((p + 1) & kTAVIKNHistoryMask);
        }
    }
    return produced;
}

template <class Sink>
void TAVIKNEncoder::EncodeBytes(Sink& sink, const u8* data, u32 n) {
    if (!model_.IsAllocated())
        return;
    ZGLFrequencyModel& root = model_.Root();
    u32 taken = 0;
    while (taken < n) {
        u32 depth;
        ZGLFrequencyModel* context = model_.SelectContext(&depth);
        const u8* next = data + taken;
        u32 x = 0;
        const u32 length = (searchOptions_ & 1) ? FindPhrase(next, n - taken, &x) : 0;
        if (length >= 2 && !LiteralsAreCheaper(context, next, x, length)) {
            EncodeSymbol(sink, *context, ZGLFrequencyModel::kEscape);
            if (context != &root)
                EncodeSymbol(sink, root, ZGLFrequencyModel::kEscape);
            EncodeSymbol(sink, model_.PhraseIndexModel(), static_cast<i32>(x));
            EncodeSymbol(sink, model_.PhraseLengthModel(), static_cast<i32>(length));
            for (u32 j = 0; j < length; ++j)
                model_.Append(next[j]);
            taken += length;
            continue;
        }

        const u8 b = *next;
        model_.Append(b);
        if (context->FindSymbol(b) >= 0) {
            EncodeSymbol(sink, *context, b);
        } else {
            EncodeSymbol(sink, *context, ZGLFrequencyModel::kEscape);
            EncodeSymbol(sink, root, b);
            NBX_IGNORE_STATUS(context->LearnSymbol(b),
                              "the escape codes only a symbol the model lacks");
        }
        model_.Grow(context, depth, b);
        ++taken;
    }
}

}  // namespace TAVIK
