// Entries of the older archive class: the coder chains per encode type,
// streamed and whole-entry reading, writing, and the check values.
#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/heap/heap.h"
#include "codec/archive/tavik_archive.h"
#include "codec/checksum/crc32.h"
#include "codec/cipher/simple_crypt_stream.h"
#include "codec/entropy/bit_stream.h"
#include "codec/entropy/tavik_n_bit_context.h"
#include "runtime/file/nbx_file_adapter.h"

namespace {

constexpr char kEntryFileDataId[8] = {'f', 'i', 'l', 'e', 'd', 'a', 't', 'a'};
constexpr u32 kEncodeBitStreamBuffer = 0x4000;
constexpr u32 kDecodeBitStreamBuffer = 0x10000;
constexpr u32 kOlderContextBuffer = 0x4000;
// The decoded copy starts this large and grows with what is decoded, so
// that a size claimed by a damaged list costs nothing before the data
// proves it.
constexpr u32 kInitialCopyCapacity = 0x100000;

enum Holder : u32 { kAdapter, kCipher, kBitStream, kContext, kCrc };

// Reads until n bytes came or the stream gives nothing more.
[[nodiscard]] u32 ReadFully(SSystem::SInputStream& stream, void* buffer, u32 n) {
    u8* out = static_cast<u8*>(buffer);
    u32 done = 0;
    while (done < n) {
        const u32 got = stream.Read(out + done, n - done);
        if (got == 0 || got > n - done)
            break;
        done += got;
    }
    return done;
}

}  // namespace

bool TAVIKArchive::HasCheckValue(const FILE_INFO& info) {
    switch (info.encodeType) {
        case kEncodeCipher:
        case kEncodeTAVIKNCipher:
            return info.extraLength >= 8 && info.extra;
        case kEncodeShuffle:
        case kEncodeTAVIKN:
        case kEncodeTAVIKNShuffle:
            return true;
        default:
            return false;
    }
}

int TAVIKArchive::OnEntryProgress(u32, u32) {
    return 0;
}

void TAVIKArchive::DeleteReadChain() {
    readCrc_ = nullptr;
    for (u32 i = 5; i-- > 0;)
        readHolders_[i].Set(nullptr);
}

void TAVIKArchive::DeleteWriteChain() {
    writeCrc_ = nullptr;
    for (u32 i = 5; i-- > 0;)
        writeHolders_[i].Set(nullptr);
}

void TAVIKArchive::DeleteOlderContexts() {
    // The TAVIK-N context feeds or drains the bit-shuffle one: it goes first.
    delete modelEncoder_;
    modelEncoder_ = nullptr;
    delete shuffleEncoder_;
    shuffleEncoder_ = nullptr;
    delete modelDecoder_;
    modelDecoder_ = nullptr;
    delete shuffleDecoder_;
    shuffleDecoder_ = nullptr;
}

bool TAVIKArchive::RecordEndsWith(const TAVIK::ArchiveXorSum& sum) {
    // The XOR sum is the record's last 4 bytes.
    const u64 length = OZBFile::GetLargeLength();
    u8 stored[TAVIK::ArchiveXorSum::kSize];
    return length >= sizeof(stored) &&
           OZBFile::SeekLarge(static_cast<i64>(length - sizeof(stored)), NBX_SEEK_BEGIN) ==
               length - sizeof(stored) &&
           OZBFile::Read(stored, sizeof(stored)) == sizeof(stored) && sum.Matches(stored);
}

NBXError TAVIKArchive::PrepareEntryWriter(FILE_INFO& info, const char* password) {
    const u32 type = info.encodeType;
    switch (type) {
        case kEncodeStored:
            return NBX_SUCCESS;
        case kEncodeCipher:
        case kEncodeTAVIKNCipher: {
            if (info.extraLength < 8) {
                static constexpr u8 kZeros[8] = {};
                if (!info.SetExtraInfo(kZeros, 8))
                    return NBX_FAILURE;
            }
            auto* adapter = new SNBXFileInterface(&view_, false);
            if (!adapter)
                return NBX_FAILURE;
            writeHolders_[kAdapter].Set(adapter->AsObject());
            auto* cipher = new TAVIK::ZGLEncrypt32OutputStream(adapter->AsOutputStream());
            if (!cipher)
                return NBX_FAILURE;
            writeHolders_[kCipher].Set(cipher);
            const EWideString widePassword(password ? password : "");
            cipher->Initialize(widePassword.GetText());
            nbxStoreLE32(info.extra + 4, cipher->GenerateKey());
            SSystem::SOutputStream* sink = cipher;
            if (type == kEncodeTAVIKNCipher) {
                auto* bits = new TAVIK::ZGLEncodeBitStream(kEncodeBitStreamBuffer);
                if (!bits)
                    return NBX_FAILURE;
                writeHolders_[kBitStream].Set(bits);
                bits->sink = cipher;
                auto* context = new TAVIK::ZGLTAVIKNEncodeContext(bits);
                if (!context)
                    return NBX_FAILURE;
                writeHolders_[kContext].Set(context);
                if (!context->Prepare())
                    return NBX_FAILURE;
                sink = context;
            }
            auto* crc = new ZerovaCL::CRC32OutputStream(sink);
            if (!crc)
                return NBX_FAILURE;
            writeHolders_[kCrc].Set(crc);
            writeCrc_ = crc;
            return NBX_SUCCESS;
        }
        case kEncodeShuffle:
        case kEncodeTAVIKNShuffle: {
            shuffleEncoder_ = new TAVIKEncodeContext(kOlderContextBuffer);
            if (!shuffleEncoder_)
                return NBX_FAILURE;
            shuffleEncoder_->SetFile(&view_);
            if (shuffleEncoder_->PrepareBitShuffle(password) != NBX_SUCCESS)
                return NBX_FAILURE;
            if (type == kEncodeShuffle)
                return NBX_SUCCESS;
            modelEncoder_ = new TAVIKEncodeContext(kOlderContextBuffer);
            if (!modelEncoder_)
                return NBX_FAILURE;
            modelEncoder_->SetNextContext(shuffleEncoder_);
            return modelEncoder_->PrepareModelEncoding();
        }
        case kEncodeTAVIKN:
            modelEncoder_ = new TAVIKEncodeContext(kOlderContextBuffer);
            if (!modelEncoder_)
                return NBX_FAILURE;
            modelEncoder_->SetFile(&view_);
            return modelEncoder_->PrepareModelEncoding();
        default:
            return NBX_FAILURE;
    }
}

NBXError TAVIKArchive::PrepareEntryReader(FILE_INFO& info, const char* password) {
    const u32 type = info.encodeType;
    switch (type) {
        case kEncodeCipher:
        case kEncodeTAVIKNCipher: {
            auto* adapter = new SNBXFileInterface(&view_, false);
            if (!adapter)
                return NBX_FAILURE;
            readHolders_[kAdapter].Set(adapter->AsObject());
            auto* cipher = new TAVIK::ZGLDecrypt32InputStream(adapter->AsInputStream());
            if (!cipher)
                return NBX_FAILURE;
            readHolders_[kCipher].Set(cipher);
            const EWideString widePassword(password ? password : "");
            cipher->Initialize(widePassword.GetText());
            if (info.extraLength >= 8 && info.extra)
                cipher->SetStoredKey(nbxLoadLE32(info.extra + 4));
            SSystem::SInputStream* source = cipher;
            if (type == kEncodeTAVIKNCipher) {
                auto* bits = new TAVIK::ZGLDecodeBitStream(kDecodeBitStreamBuffer);
                if (!bits)
                    return NBX_FAILURE;
                readHolders_[kBitStream].Set(bits);
                bits->source = cipher;
                auto* context = new ZGLTAVIKNDecodeContext(bits);
                if (!context)
                    return NBX_FAILURE;
                readHolders_[kContext].Set(context);
                if (!context->Prepare())
                    return NBX_FAILURE;
                source = context;
            }
            auto* crc = new ZerovaCL::CRC32InputStream(source);
            if (!crc)
                return NBX_FAILURE;
            readHolders_[kCrc].Set(crc);
            readCrc_ = crc;
            return NBX_SUCCESS;
        }
        case kEncodeShuffle:
        case kEncodeTAVIKNShuffle: {
            shuffleDecoder_ = new TAVIKDecodeContext;
            if (!shuffleDecoder_)
                return NBX_FAILURE;
            shuffleDecoder_->SetFile(&view_);
            if (shuffleDecoder_->PrepareBitShuffle(password) != NBX_SUCCESS)
                return NBX_FAILURE;
            if (type == kEncodeShuffle)
                return NBX_SUCCESS;
            modelDecoder_ = new TAVIKDecodeContext;
            if (!modelDecoder_)
                return NBX_FAILURE;
            modelDecoder_->SetSourceContext(shuffleDecoder_);
            return modelDecoder_->PrepareModelDecoding();
        }
        case kEncodeTAVIKN:
            modelDecoder_ = new TAVIKDecodeContext;
            if (!modelDecoder_)
                return NBX_FAILURE;
            modelDecoder_->SetFile(&view_);
            return modelDecoder_->PrepareModelDecoding();
        default:
            return NBX_FAILURE;
    }
}

NBXError TAVIKArchive::CloseEntryBeforeStep() {
    const bool writing = openEntry_ && IsWriting();
    const NBXError closed = CloseEntry();
    return writing ? closed : NBX_SUCCESS;
}

NBXError TAVIKArchive::OpenEntry(const char* name, const char* password, int streaming) {
    if (CloseEntryBeforeStep() != NBX_SUCCESS || !current_)
        return NBX_FAILURE;
    FILE_INFO* info = FindEntry(name, false);
    if (!info)
        return NBX_FAILURE;
    entryBytes_ = 0;
    xorSum_.Reset();

    if (current_->writing) {
        info->offset = OZBFile::GetLargePosition();
        if (DescendRecord(kEntryFileDataId) != NBX_SUCCESS)
            return NBX_FAILURE;
        if (PrepareEntryWriter(*info, password) != NBX_SUCCESS) {
            DeleteWriteChain();
            DeleteOlderContexts();
            NBX_IGNORE_STATUS(AscendRecord(), "already failing: the first error is reported");
            return NBX_FAILURE;
        }
        openEntry_ = info;
        return NBX_SUCCESS;
    }

    if (DescendToEntry(*this, *current_, *info) != NBX_SUCCESS)
        return NBX_FAILURE;

    if (info->encodeType != kEncodeStored) {
        if (PrepareEntryReader(*info, password) != NBX_SUCCESS) {
            DeleteReadChain();
            DeleteOlderContexts();
            NBX_IGNORE_STATUS(AscendRecord(), "already failing: the first error is reported");
            return NBX_FAILURE;
        }
        if (!streaming && info->size <= kWholeDecodeLimit) {
            const NBXError error = DecodeWholeEntry(*info);
            DeleteReadChain();
            DeleteOlderContexts();
            if (error != NBX_SUCCESS) {
                NBX_IGNORE_STATUS(AscendRecord(), "already failing: the first error is reported");
                return error;
            }
        }
    }
    openEntry_ = info;
    return NBX_SUCCESS;
}

NBXError TAVIKArchive::DecodeWholeEntry(FILE_INFO& info) {
    const u32 size = static_cast<u32>(info.size);  // at most kWholeDecodeLimit
    EMemoryFile* copy = new EMemoryFile;
    u8* step = static_cast<u8*>(nbxHeapAllocate(nullptr, kDecodeStep, 0));
    auto fail = [&](NBXError error) {
        delete copy;
        if (step)
            nbxHeapFree(nullptr, step, 0);
        return error;
    };
    if (!copy || !step || copy->Create(std::min(size, kInitialCopyCapacity)) != NBX_SUCCESS)
        return fail(NBX_FAILURE);

    TAVIK::ArchiveXorSum sum;
    u32 done = 0;
    while (done < size) {
        const u32 want = std::min(kDecodeStep, size - done);
        u32 got;
        if (readCrc_) {
            got = ReadFully(*readCrc_, step, want);
        } else if (modelDecoder_) {
            got = modelDecoder_->DecodeModelBytes(step, want);
        } else {
            got = shuffleDecoder_->DecodeShuffleBytes(step, want);
        }
        if (got > want)
            got = want;
        sum.Add(step, got);
        if (copy->Write(step, got) != got || got < want)
            return fail(NBX_FAILURE);
        done += got;
        const int stop = OnEntryProgress(done, size);
        if (stop != 0)
            return fail(static_cast<NBXError>(stop));
    }

    if (readCrc_) {
        const u32 crc = readCrc_->GetValue();
        if (info.extraLength >= 8 && info.extra && nbxLoadLE32(info.extra) != crc)
            return fail(NBX_FAILURE);
    } else {
        DeleteOlderContexts();
        if (!RecordEndsWith(sum))
            return fail(NBX_FAILURE);
    }
    nbxHeapFree(nullptr, step, 0);
    NBX_IGNORE_STATUS(copy->Seek(0, NBX_SEEK_BEGIN), "a memory file seeks to its start");
    decoded_ = copy;
    return NBX_SUCCESS;
}

NBXError TAVIKArchive::CloseEntry() {
    if (!openEntry_) {
        delete decoded_;
        decoded_ = nullptr;
        return NBX_SUCCESS;
    }
    FILE_INFO& info = *openEntry_;
    NBXError result = NBX_SUCCESS;

    if (IsWriting()) {
        if (info.encodeType == kEncodeStored) {
            info.size = GetLargeLength();
        } else if (writeCrc_) {
            auto* context = writeHolders_[kContext].Get<TAVIK::ZGLTAVIKNEncodeContext>();
            auto* cipher = writeHolders_[kCipher].Get<TAVIK::ZGLEncrypt32OutputStream>();
            // A short write anywhere in the chain leaves the entry damaged:
            // that is reported, not hidden.
            if (context && context->Flush() != NBX_SUCCESS)
                result = NBX_FAILURE;
            if (cipher && cipher->Flush() != NBX_SUCCESS)
                result = NBX_FAILURE;
            if (info.extraLength >= 8 && info.extra)
                nbxStoreLE32(info.extra, writeCrc_->GetValue());
            DeleteWriteChain();
            info.size = entryBytes_;
        } else {
            if (modelEncoder_ && modelEncoder_->FinishModelCode() != NBX_SUCCESS)
                result = NBX_FAILURE;
            delete modelEncoder_;
            modelEncoder_ = nullptr;
            if (shuffleEncoder_ && shuffleEncoder_->FinishShuffle() != NBX_SUCCESS)
                result = NBX_FAILURE;
            delete shuffleEncoder_;
            shuffleEncoder_ = nullptr;
            if (OZBFile::Write(xorSum_.bytes, 4) != 4)
                result = NBX_FAILURE;
            info.size = entryBytes_;
        }
    } else if (readCrc_) {
        const u32 crc = readCrc_->GetValue();
        DeleteReadChain();
        if (info.extraLength >= 8 && info.extra && nbxLoadLE32(info.extra) != crc)
            result = NBX_FAILURE;
    } else if (modelDecoder_ || shuffleDecoder_) {
        DeleteOlderContexts();
        if (!RecordEndsWith(xorSum_))
            result = NBX_FAILURE;
    }

    openEntry_ = nullptr;
    // The copy goes before the record is left: leaving seeks through the
    // archive's own operations, which would otherwise move the copy.
    delete decoded_;
    decoded_ = nullptr;
    if (AscendRecord() != NBX_SUCCESS)
        result = NBX_FAILURE;
    return result;
}

u32 TAVIKArchive::Read(void* buffer, u32 bytes) {
    if (decoded_)
        return decoded_->Read(buffer, bytes);
    if (!readCrc_ && !modelDecoder_ && !shuffleDecoder_)
        return OZBFile::Read(buffer, bytes);
    // A decoded entry ends at its size: neither cipher padding nor what a
    // damaged code would still produce reaches the caller.
    const u64 left =
        openEntry_ && openEntry_->size > entryBytes_ ? openEntry_->size - entryBytes_ : 0;
    if (bytes > left)
        bytes = static_cast<u32>(left);
    if (bytes == 0)
        return 0;
    u32 got;
    if (readCrc_) {
        got = ReadFully(*readCrc_, buffer, bytes);
    } else {
        got = modelDecoder_ ? modelDecoder_->DecodeModelBytes(buffer, bytes)
                            : shuffleDecoder_->DecodeShuffleBytes(buffer, bytes);
        if (got > bytes)
            got = bytes;
        xorSum_.Add(buffer, got);
    }
    entryBytes_ += got;
    return got;
}

u32 TAVIKArchive::Write(const void* buffer, u32 bytes) {
    if (writeCrc_) {
        const u32 written = writeCrc_->Write(buffer, bytes);
        entryBytes_ += written;
        return written;
    }
    if (!modelEncoder_ && !shuffleEncoder_)
        return OZBFile::Write(buffer, bytes);
    u32 taken = modelEncoder_ ? modelEncoder_->EncodeModelBytes(buffer, bytes)
                              : shuffleEncoder_->EncodeShuffleBytes(buffer, bytes);
    if (taken > bytes)
        taken = bytes;
    xorSum_.Add(buffer, taken);
    entryBytes_ += taken;
    return taken;
}
