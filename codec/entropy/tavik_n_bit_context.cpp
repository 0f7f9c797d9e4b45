/*
 * Runs the TAVIK-N coders over bit streams. For decoding, the model asks for indexes and the
 * inherited range decoder answers them; for encoding, the range encoder writes through PutBits
 * into the stream. Prepare comes first on both sides, and encoding must end with Flush, since the
 * encoder's destructor here writes nothing.
 */
#include "codec/entropy/tavik_n_bit_context.h"

#include <new>

#include "base/heap/heap.h"

NBX_IMPLEMENT_CLASS(ZGLTAVIKNDecodeContext, TAVIK::ZGLTAVIKDecodeContext);
NBX_IMPLEMENT_CLASS(TAVIK::ZGLTAVIKEncodeContext, TAVIK::ZGLAbstractEncodeContext);
NBX_IMPLEMENT_CLASS(TAVIK::ZGLTAVIKNEncodeContext, TAVIK::ZGLTAVIKEncodeContext);

namespace {

template <class T>
[[nodiscard]] T* NewOnHeap() {
    // Gives null when the heap is exhausted. Objects made here must go back through DeleteOnHeap,
    // which runs the destructor before freeing the block.
    void* block = nbxHeapAllocate(nullptr, sizeof(T), 0);
    return block ? new (block) T : nullptr;
}

template <class T>
void DeleteOnHeap(T* object) {
    if (object) {
        object->~T();
        nbxHeapFree(nullptr, object, 0);
    }
}

}  // namespace

ZGLTAVIKNDecodeContext::ZGLTAVIKNDecodeContext(TAVIK::ZGLDecodeBitStream* stream)
    : TAVIK::ZGLTAVIKDecodeContext(stream) {}

ZGLTAVIKNDecodeContext::~ZGLTAVIKNDecodeContext() {
    DeleteOnHeap(decoder_);
}

bool ZGLTAVIKNDecodeContext::Prepare() {
    if (!decoder_) {
        decoder_ = NewOnHeap<TAVIK::TAVIKNDecoder>();
        if (!decoder_)
            return false;
    }
    if (!decoder_->Prepare())
        return false;
    // Done last, so a failed preparation takes no bits from the stream. The base class's Prepare
    // is not called, so its block of order-1 models is never allocated for this use.
    ResetCoder();
    return true;
}

u32 ZGLTAVIKNDecodeContext::DecodeBytes(u8* buffer, u32 n) {
    if (!decoder_)
        return 0;
    // The TAVIK-N decoder asks only for indexes; this context's coder
    // answers them.
    struct IndexDecoder {
        ZGLTAVIKNDecodeContext& context;
        i32 DecodeIndex(const TAVIK::ZGLFrequencyModel& model) {
            return context.DecodeIndex(model);
        }
    } coder{*this};
    return decoder_->DecodeBytes(coder, buffer, n);
}

namespace TAVIK {

void ZGLTAVIKEncodeContext::FinishCode() {
    if (TAVIKRangeEncoder* coder = Coder())
        coder->Finish(*this);
}

NBXError ZGLTAVIKEncodeContext::Flush() {
    // The closing bits must be in the stream before it is flushed. Before preparation there is no
    // coder and only the stream is flushed.
    FinishCode();
    return bitStream ? bitStream->Flush() : NBX_FAILURE;
}

ZGLTAVIKNEncodeContext::ZGLTAVIKNEncodeContext(ZGLEncodeBitStream* stream) {
    bitStream = stream;
}

ZGLTAVIKNEncodeContext::~ZGLTAVIKNEncodeContext() {
    DeleteOnHeap(encoder_);
}

bool ZGLTAVIKNEncodeContext::Prepare() {
    if (!encoder_) {
        encoder_ = NewOnHeap<TAVIKNEncoder>();
        if (!encoder_)
            return false;
    }
    if (!encoder_->Prepare())
        return false;
    // Applies a choice made before the encoder existed.
    encoder_->SetSearchOptions(searchOptions_);
    return true;
}

void ZGLTAVIKNEncodeContext::SetSearchOptions(u32 options) {
    searchOptions_ = options;
    if (encoder_)
        encoder_->SetSearchOptions(options);
}

u32 ZGLTAVIKNEncodeContext::EncodeBytes(const u8* data, u32 n) {
    // The encoder object can exist although its Prepare failed, so its areas are checked too.
    if (!encoder_ || !encoder_->Model().IsAllocated())
        return 0;
    encoder_->EncodeBytes(*this, data, n);
    return n;
}

}  // namespace TAVIK
