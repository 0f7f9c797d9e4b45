// ZGLArchiveFile: the open entry, its coder chains, and the file operations
// that work on it.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/byte_order.h"
#include "base/encoding/encoding.h"
#include "codec/archive/zgl_archive_file.h"
#include "codec/archive/zgl_archive_file_internal.h"
#include "runtime/file/smart_file.h"

namespace TAVIK {

namespace {

constexpr u32 kEncodeBitBuffer = 0x4000;
constexpr u32 kDecodeBitBuffer = 0x10000;

bool HasCipher(u32 type) {
    return type == ZGLArchiveFile::kEncodeCrypt || type == ZGLArchiveFile::kEncodeCryptTAVIKN;
}

bool HasTAVIKN(u32 type) {
    return type == ZGLArchiveFile::kEncodeTAVIKN || type == ZGLArchiveFile::kEncodeCryptTAVIKN;
}

// The block holds the CRC in its first four bytes and the cipher key in the next four. The pointer
// is tested first because the callers read or write through it.
bool HasCheckBlock(const ZGLArchiveFile::EntryInfo& entry) {
    return entry.extra && entry.GetExtraLength() >= ZGLArchiveFile::kCheckExtraSize;
}

}  // namespace

// ---- chains ----

std::unique_ptr<ZGLArchiveFile::ReadChain> ZGLArchiveFile::ReadChain::Build(
    const EntryInfo& entry, SSystem::SInputStream* source, const char16_t* password) {
    // Layers are stacked from the source upwards: decipher, bit reader, decoder, CRC. This undoes
    // WriteChain's order, where data is coded first and enciphered last. Stored entries need no
    // chain and get null here.
    const u32 type = entry.GetEncodeType();
    if (type == kEncodeStored || !IsSupportedEncodeType(type))
        return nullptr;
    // Enciphered entries need their stored key.
    if (HasCipher(type) && !HasCheckBlock(entry))
        return nullptr;
    std::unique_ptr<ReadChain> chain(new (std::nothrow) ReadChain);
    if (!chain)
        return nullptr;
    SSystem::SInputStream* below = source;
    if (HasCipher(type)) {
        chain->cipher.reset(new ZGLDecrypt32InputStream(below));
        if (!chain->cipher)
            return nullptr;
        chain->cipher->Initialize(password);
        // Uses the key that WriteChain::Build put in the check block when the entry was written.
        chain->cipher->SetStoredKey(nbxLoadLE32(entry.extra + 4));
        below = chain->cipher.get();
    }
    if (HasTAVIKN(type)) {
        chain->bits.reset(new ZGLDecodeBitStream(kDecodeBitBuffer));
        if (!chain->bits || !chain->bits->buffer)
            return nullptr;
        chain->bits->source = below;
        chain->context.reset(new ZGLTAVIKNDecodeContext(chain->bits.get()));
        if (!chain->context || !chain->context->Prepare())
            return nullptr;
        below = chain->context.get();
    }
    // The CRC sits on top, so it covers the decoded bytes the reader gets, not the coded ones in
    // the chunk.
    chain->crc.reset(new ZerovaCL::CRC32InputStream(below));
    if (!chain->crc)
        return nullptr;
    return chain;
}

std::unique_ptr<ZGLArchiveFile::WriteChain> ZGLArchiveFile::WriteChain::Build(
    EntryInfo& entry, SSystem::SOutputStream* sink, const char16_t* password) {
    // Callers write into the returned chain's crc, which passes the bytes down through the coder
    // and then the cipher to the sink. Layers the type does not use are left null.
    const u32 type = entry.GetEncodeType();
    if (type == kEncodeStored || !IsSupportedEncodeType(type))
        return nullptr;
    if (HasCipher(type) && !HasCheckBlock(entry))
        return nullptr;
    std::unique_ptr<WriteChain> chain(new (std::nothrow) WriteChain);
    if (!chain)
        return nullptr;
    SSystem::SOutputStream* above = sink;
    if (HasCipher(type)) {
        chain->cipher.reset(new ZGLEncrypt32OutputStream(above));
        if (!chain->cipher)
            return nullptr;
        chain->cipher->Initialize(password);
        // The new key goes into the entry's own extra block, so the directory must be written
        // after this for a reader to find it.
        nbxStoreLE32(entry.extra + 4, chain->cipher->GenerateKey());
        above = chain->cipher.get();
    }
    if (HasTAVIKN(type)) {
        chain->bits.reset(new ZGLEncodeBitStream(kEncodeBitBuffer));
        if (!chain->bits || !chain->bits->buffer)
            return nullptr;
        chain->bits->sink = above;
        chain->context.reset(new ZGLTAVIKNEncodeContext(chain->bits.get()));
        if (!chain->context || !chain->context->Prepare())
            return nullptr;
        above = chain->context.get();
    }
    chain->crc.reset(new ZerovaCL::CRC32OutputStream(above));
    if (!chain->crc)
        return nullptr;
    return chain;
}

// Empties the layers from the top down, since finishing the code still puts bits into the bit
// buffer, and flushing that still feeds the cipher. Another order would leave bytes behind. The
// cipher is flushed even when the bit buffer failed, and one failure is enough to fail the whole.
NBXError ZGLArchiveFile::WriteChain::Finish() {
    NBXError result = NBX_SUCCESS;
    if (context)
        context->FinishCode();
    if (bits && bits->Flush() != NBX_SUCCESS)
        result = NBX_FAILURE;
    if (cipher && cipher->Flush() != NBX_SUCCESS)
        result = NBX_FAILURE;
    return result;
}

std::unique_ptr<SSystem::SSmartBuffer> ZGLArchiveFile::DecodeWholeEntry(const EntryInfo& entry,
                                                                        ReadChain& chain,
                                                                        const u8* storedSum) {
    // The limit comes first because the size is taken from the directory and is narrowed to int
    // below.
    const u64 size = entry.GetSize();
    if (size > kWholeDecodeLimit)
        return nullptr;
    std::unique_ptr<SSystem::SSmartBuffer> buffer(new SSystem::SSmartBuffer);
    if (!buffer)
        return nullptr;
    // The buffer grows with what the decoder yields, never beyond the size.
    XorSummingInput summed(chain.crc.get());
    // One pass feeds both checks: the bytes are pulled through the chain's CRC and added to the
    // XOR sum on their way into the buffer.
    const u32 got = buffer->ReadFromStream(&summed, static_cast<int>(size));
    if (got != size)
        return nullptr;  // the code ended early: damaged
    if (entry.HasCRC() && entry.GetStoredCRC() != chain.crc->GetValue())
        return nullptr;
    // An entry that should have a trailing sum fails when none was supplied; it is not let through
    // unchecked.
    if (entry.HasTrailingSum() && (!storedSum || !summed.sum.Matches(storedSum)))
        return nullptr;
    return buffer;
}

// Fetches the sum from the last bytes of the chunk and puts the window back at its start, where
// the decoder expects the code to begin.
bool ZGLArchiveFile::ReadTrailingSum(SSystem::SFileDomainInterface& window, u8* out) {
    // The window's own operations: the archive's would act on its entry.
    constexpr u32 n = ArchiveXorSum::kSize;
    const u64 chunkLength = window.SFileDomainInterface::GetLength();
    // The length test comes first, as chunkLength - n would wrap for a shorter chunk.
    const bool read = chunkLength >= n &&
                      window.SFileDomainInterface::Seek(static_cast<i64>(chunkLength - n),
                                                        SSystem::kSeekBegin) == chunkLength - n &&
                      window.SFileDomainInterface::Read(out, n) == n;
    // The rewind is tried even when the read failed, and its own failure also makes the result
    // false.
    return window.SFileDomainInterface::Seek(0, SSystem::kSeekBegin) == 0 && read;
}

// ---- opening and closing entries ----

NBXError ZGLArchiveFile::DescendFile(const char16_t* name, const char16_t* entryPassword,
                                     bool streaming) {
    Lock lock(*this);
    return DescendFileLocked(name, entryPassword, streaming);
}

// True means something went wrong: a check did not match or, when writing, the entry could not be
// completed. False means success or that no entry was open.
bool ZGLArchiveFile::AscendFile() {
    Lock lock(*this);
    return AscendFileLocked();
}

// Clears only the state in memory and does not leave the chunk, so callers follow it with
// AscendChunk. The entry itself belongs to the directory level and is not deleted.
void ZGLArchiveFile::DropEntryState() {
    readChain.reset();
    writeChain.reset();
    decodedCopy.reset();
    openEntry = nullptr;
    entryBytes = 0;
    entrySum.Reset();
}

NBXError ZGLArchiveFile::DescendFileLocked(const char16_t* name, const char16_t* entryPassword,
                                           bool streaming) {
    // Only one entry is open at a time, so an earlier one is closed first. When writing, that also
    // completes its size and checks.
    if (CloseEntryBeforeStepLocked() != NBX_SUCCESS)
        return NBX_FAILURE;
    if (!currentLevel || !inner || !name)
        return NBX_FAILURE;
    EntryInfo* entry = currentLevel->Find(name);
    if (!entry) {
        char text[256];
        // One byte is held back for the NUL, and a failed conversion traces an empty name.
        const int n = nbxUTF16ToUTF8(name, -1, text, static_cast<int>(sizeof text) - 1);
        text[n < 0 ? 0 : n] = 0;
        nbxDebugTrace("not found '%s' file entry.\n", text);
        return NBX_FAILURE;
    }
    const u32 type = entry->GetEncodeType();
    if (!IsSupportedEncodeType(type))
        return NBX_FAILURE;
    // Checked before the entry or the file is touched, so a refused entry keeps its offset and
    // size.
    if (HasCipher(type) && !HasCheckBlock(*entry))
        return NBX_FAILURE;

    if (writing) {
        // The check block is written anew.
        if (HasCheckBlock(*entry))
            std::memset(entry->extra, 0, kCheckExtraSize);
        // Taken before DescendChunk, so it is the position where the chunk begins, not where its
        // data does. The check block is cleared before the chain is built, because building it
        // stores the new key there.
        entry->SetOffset(SFileDomainInterface::GetPosition());
        // Coded entries grow from zero with each Write, while a stored entry gets its size from
        // the chunk on closing.
        entry->SetSize(0);
        if (DescendChunk("filedata") != NBX_SUCCESS)
            return NBX_FAILURE;
        if (type != kEncodeStored) {
            writeChain = WriteChain::Build(*entry, &windowOutput, entryPassword);
            if (!writeChain) {
                NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
                return NBX_FAILURE;
            }
        }
        openEntry = entry;
        entryBytes = 0;
        entrySum.Reset();
        return NBX_SUCCESS;
    }

    // From here the window is the entry's chunk, which the length comparison and the trailing sum
    // below rely on.
    if (DescendEntryChunk(*entry) != NBX_SUCCESS)
        return NBX_FAILURE;
    // A stored entry is its chunk: a list that says otherwise is damaged,
    // and reading would end short or run on unnoticed.
    const bool damaged = (type == kEncodeStored && length != entry->GetSize()) ||
                         (entry->HasTrailingSum() && !ReadTrailingSum(*this, openEntrySum));
    if (damaged) {
        NBX_IGNORE_STATUS(AscendChunk(), "the entry fails as damaged whatever the way out gives");
        return NBX_FAILURE;
    }
    openEntry = entry;
    entryBytes = 0;
    entrySum.Reset();
    if (type == kEncodeStored)
        return NBX_SUCCESS;
    readChain = ReadChain::Build(*entry, &windowInput, entryPassword);
    // Small entries are decoded and checked at once, so damage shows on opening and the reader
    // gets a seekable copy. Streaming or larger entries keep the chain and are checked on closing.
    if (readChain && !streaming && entry->GetSize() <= kWholeDecodeLimit) {
        decodedCopy = DecodeWholeEntry(*entry, *readChain, openEntrySum);
        readChain.reset();
        if (!decodedCopy) {
            DropEntryState();
            NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
            return NBX_FAILURE;
        }
        return NBX_SUCCESS;
    }
    if (!readChain) {
        DropEntryState();
        NBX_IGNORE_STATUS(AscendChunk(), "already failing: the first error is reported");
        return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError ZGLArchiveFile::CloseEntryBeforeStepLocked() {
    if (!openEntry && !decodedCopy)
        return NBX_SUCCESS;
    const bool failed = AscendFileLocked();
    // When reading, a mismatch in the entry being left does not stop the next step. A caller who
    // wants to know of it calls AscendFile itself.
    return writing && failed ? NBX_FAILURE : NBX_SUCCESS;
}

bool ZGLArchiveFile::AscendFileLocked() {
    if (!openEntry) {
        decodedCopy.reset();
        return false;
    }
    bool mismatch = false;
    if (writing) {
        if (writeChain) {
            // The chain is finished before the trailing sum is written, so the sum lies behind the
            // last byte of code. It goes straight to the window, neither coded nor counted in the
            // entry's size.
            if (writeChain->Finish() != NBX_SUCCESS)
                mismatch = true;
            if (HasCheckBlock(*openEntry))
                nbxStoreLE32(openEntry->extra, writeChain->crc->GetValue());
            // Without room for a CRC-32 a TAVIK-N entry takes the older
            // class's form, so that either class can check it.
            if (openEntry->HasTrailingSum() &&
                WindowWrite(entrySum.bytes, ArchiveXorSum::kSize) != ArchiveXorSum::kSize)
                mismatch = true;
        } else {
            // Read while the chunk is still open, before AscendChunk below.
            openEntry->SetSize(length);  // a stored entry is its chunk
        }
    } else if (readChain) {
        // These values cover the bytes Read has delivered, so they can be expected to match only
        // after the entry was read to its end. A whole-decoded entry has no chain left and skips
        // this, having been checked on opening.
        mismatch =
            (openEntry->HasCRC() && openEntry->GetStoredCRC() != readChain->crc->GetValue()) ||
            (openEntry->HasTrailingSum() && !entrySum.Matches(openEntrySum));
    }
    // Must follow the checks above, which still use openEntry and the chains.
    DropEntryState();
    // Failing to leave the chunk counts only when writing, where it means the chunk was not
    // completed.
    if (AscendChunk() != NBX_SUCCESS && writing)
        mismatch = true;
    return mismatch;
}

bool ZGLArchiveFile::IsOpenEntryChecked() {
    Lock lock(*this);
    return openEntry && openEntry->HasCheckValue();
}

// ---- the file ----

u32 ZGLArchiveFile::Read(void* buffer, u32 bytes) {
    Lock lock(*this);
    // The decoded copy keeps its own position, so neither entryBytes nor the running sum is
    // involved.
    if (decodedCopy)
        return decodedCopy->Read(buffer, bytes);
    if (readChain) {
        // Cut at the entry's size: the cipher's padding and whatever follows
        // the code never reach the reader.
        const u64 size = openEntry->GetSize();
        // With a size of 100 and 90 bytes already read, a request for 64 is cut to 10 and the next
        // one returns 0.
        const u64 left = size > entryBytes ? size - entryBytes : 0;
        const u32 n = static_cast<u32>(std::min<u64>(bytes, left));
        if (n == 0)
            return 0;
        const u32 got = readChain->crc->Read(buffer, n);
        entryBytes += std::min(got, n);
        // The sum follows the delivered bytes, ready for AscendFileLocked to compare with the
        // trailing one.
        entrySum.Add(buffer, std::min(got, n));
        return got;
    }
    if (openEntry && !writing) {
        // A stored entry ends at its size even when its chunk is longer.
        const u64 size = openEntry->GetSize();
        // Asks the base class directly, as elsewhere in these methods, since the archive's own
        // version answers for the open entry.
        const u64 position = SFileDomainInterface::GetPosition();
        const u64 left = size > position ? size - position : 0;
        return WindowRead(buffer, static_cast<u32>(std::min<u64>(bytes, left)));
    }
    return WindowRead(buffer, bytes);
}

u32 ZGLArchiveFile::Write(const void* buffer, u32 bytes) {
    Lock lock(*this);
    // Coded entries go in at the top of the chain. Stored entries, and writes with no entry open,
    // go straight to the window.
    if (writeChain) {
        const u32 written = writeChain->crc->Write(buffer, bytes);
        entryBytes += written;
        entrySum.Add(buffer, std::min(written, bytes));
        // The size counts plain bytes as handed in, not the coded bytes that reach the chunk. Read
        // later uses it as its limit.
        openEntry->SetSize(openEntry->GetSize() + written);
        return written;
    }
    return WindowWrite(buffer, bytes);
}

SSystem::SFileInterface* ZGLArchiveFile::Duplicate() {
    Lock lock(*this);
    if (writing)
        return nullptr;
    SSystem::SFileInterface* copy = nullptr;
    // A streaming entry cannot be duplicated, because its decoder's state belongs to this one
    // reader, so copy stays null.
    if (decodedCopy)
        copy = decodedCopy->Duplicate();
    else if (!readChain && !writeChain)
        copy = SFileDomainInterface::Duplicate();
    if (!copy)
        return nullptr;
    auto* result = new SSystem::SSmartFile(AsObject(), copy, true);
    // The copy is deleted here only when no wrapper could be made to hold it.
    if (!result)
        delete copy;
    return result;
}

bool ZGLArchiveFile::IsSeekable() {
    Lock lock(*this);
    // A whole-decoded entry is seekable, as its chain was dropped once the copy existed.
    return !readChain && !writeChain;
}

u64 ZGLArchiveFile::GetLength() {
    Lock lock(*this);
    // For an open entry this is the plain size, which for a coded one can differ from the chunk's
    // length.
    return openEntry ? openEntry->GetSize() : length;
}

u64 ZGLArchiveFile::Seek(i64 offset, u32 origin) {
    Lock lock(*this);
    if (decodedCopy)
        return decodedCopy->Seek(offset, origin);
    // Coder chains run forward only, so all bits set is returned as the failure value.
    if (readChain || writeChain)
        return ~u64{0};
    return SFileDomainInterface::Seek(offset, origin);
}

u64 ZGLArchiveFile::GetPosition() {
    Lock lock(*this);
    if (decodedCopy)
        return decodedCopy->GetPosition();
    // Gives the same value as a failed Seek while a chain is in use, although entryBytes is
    // counting.
    if (readChain || writeChain)
        return ~u64{0};
    return SFileDomainInterface::GetPosition();
}

}  // namespace TAVIK
