/*
 * Wraps another decoder and decodes one block ahead on a stock thread. DecodeNext takes the block
 * the worker has finished, copies it into currentBlock and starts the worker on the next. The
 * inner decoder is used by one thread at a time, so methods that call it wait for the worker
 * first. currentBlock belongs to the calling thread alone, which is why ReadDecodedBuffer needs no
 * wait.
 */
#include "media/threading_audio_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/thread/thread.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLAudioDecoderInterface, ZerovaGL::ZGLSoundDecoderInterface);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLThreadingAudioDecoder, ZerovaGL::ZGLAudioDecoderInterface);

namespace ZerovaGL {

ZGLThreadingAudioDecoder::ZGLThreadingAudioDecoder(ZGLAudioDecoderInterface* inner, bool owns)
    : inner(inner), ownsInner(owns) {
    (void)blockReady.Create(true, false);
}

// The worker uses both this object and inner, so it must finish before either goes away. inner is
// closed even when it is not owned, but deleted only when it is.
ZGLThreadingAudioDecoder::~ZGLThreadingAudioDecoder() {
    WaitForWorker();
    if (inner != nullptr) {
        inner->Close();
        if (ownsInner)
            delete inner;
    }
}

void ZGLThreadingAudioDecoder::Work(void* decoder) {
    auto* self = static_cast<ZGLThreadingAudioDecoder*>(decoder);
    // The size is stored before the event is set and read only after the wait, so the caller sees
    // the finished value. inner is not null here, as StartWorker is reached only after that check.
    self->workerSize = self->inner->DecodeNext();
    (void)self->blockReady.Set();
}

void ZGLThreadingAudioDecoder::StartWorker() {
    (void)blockReady.Reset();
    // The event is reset before the worker starts; a signal left from the previous block would
    // otherwise end the next wait too early. The worker itself never touches this flag.
    workerPending = true;
    if (SSystem::SThread::RunOnStockThread(&ZGLThreadingAudioDecoder::Work, this) == nullptr) {
        // No thread: the next block is decoded when it is asked for.
        workerPending = false;
    }
}

void ZGLThreadingAudioDecoder::WaitForWorker() {
    if (!workerPending)
        return;
    (void)blockReady.Wait(SSystem::kInfiniteWait);
    workerPending = false;
}

u32 ZGLThreadingAudioDecoder::DecodeNext() {
    if (inner == nullptr)
        return 0;
    u32 size = 0;
    if (workerPending) {
        WaitForWorker();
        size = workerSize;
    } else {
        size = inner->DecodeNext();
    }
    try {
        currentBlock.resize(size);
    } catch (const std::bad_alloc&) {
        currentBlock.clear();
        return 0;
    }
    // The copy must be done before StartWorker, because the worker's next decode runs on the same
    // inner decoder. If 4096 bytes were announced but 4000 are copied, the block shrinks to 4000
    // and that is what the caller gets.
    size = inner->ReadDecodedBuffer(currentBlock.data(), size, 0);
    currentBlock.resize(size);
    // An empty block starts no worker, so reading ahead stops at the end of the data and a later
    // call decodes on the calling thread.
    if (size != 0)
        StartWorker();
    return size;
}

u32 ZGLThreadingAudioDecoder::ReadDecodedBuffer(void* destination, u32 bytes, u32 offset) {
    if (offset >= currentBlock.size() || bytes == 0 || destination == nullptr)
        return 0;
    // The offset check above keeps this subtraction from wrapping. With a block of 1000 bytes,
    // asking for 200 at offset 900 copies 100.
    const u32 count = std::min<u32>(bytes, static_cast<u32>(currentBlock.size()) - offset);
    std::memcpy(destination, currentBlock.data() + offset, count);
    return count;
}

// Both the current block and the one decoded ahead belong to the old position and are dropped.
// ReadDecodedBuffer then gives 0 until DecodeNext fetches the first block from the new position.
NBXError ZGLThreadingAudioDecoder::SeekPosition(u64 frame) {
    WaitForWorker();
    if (inner == nullptr)
        return NBX_FAILURE;
    currentBlock.clear();
    const NBXError result = inner->SeekPosition(frame);
    if (result != NBX_SUCCESS)
        return result;
    StartWorker();
    return NBX_SUCCESS;
}

// Opening starts no worker, so the first DecodeNext afterwards decodes on the calling thread.
NBXError ZGLThreadingAudioDecoder::OpenFile(const char16_t* path, u32 flags) {
    WaitForWorker();
    if (inner == nullptr)
        return NBX_FAILURE;
    inner->Close();
    currentBlock.clear();
    return inner->OpenFile(path, flags);
}

NBXError ZGLThreadingAudioDecoder::OpenStream(SSystem::SFileInterface* stream, u32 flags) {
    WaitForWorker();
    if (inner == nullptr)
        return NBX_FAILURE;
    inner->Close();
    currentBlock.clear();
    return inner->OpenStream(stream, flags);
}

NBXError ZGLThreadingAudioDecoder::Close() {
    WaitForWorker();
    currentBlock.clear();
    return inner != nullptr ? inner->Close() : NBX_SUCCESS;
}

bool ZGLThreadingAudioDecoder::IsSupportedExtension(const char16_t* extension) {
    WaitForWorker();
    return inner != nullptr && inner->IsSupportedExtension(extension);
}

// The new wrapper owns its inner decoder. It is returned even when that decoder is null; opening
// then fails and DecodeNext gives 0, so a non-null result alone does not mean it can decode.
ZGLAudioDecoderInterface* ZGLThreadingAudioDecoder::NewDecoder() {
    WaitForWorker();
    ZGLAudioDecoderInterface* fresh = inner != nullptr ? inner->NewDecoder() : nullptr;
    return new (std::nothrow) ZGLThreadingAudioDecoder(fresh, true);
}

NBXError ZGLThreadingAudioDecoder::GetFormat(ZGLSoundFormat* format) {
    WaitForWorker();
    return inner != nullptr ? inner->GetFormat(format) : NBX_FAILURE;
}

NBXError ZGLThreadingAudioDecoder::GetOptinalInfo(ZGLMediaOptionalRecord* info) {
    WaitForWorker();
    return inner != nullptr ? inner->GetOptinalInfo(info) : NBX_FAILURE;
}

u64 ZGLThreadingAudioDecoder::GetTotalLength() {
    WaitForWorker();
    // Without an inner decoder the length is reported as 1, not 0.
    return inner != nullptr ? inner->GetTotalLength() : 1;
}

}  // namespace ZerovaGL
