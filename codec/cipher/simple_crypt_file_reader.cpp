/*
 * Gives random access to the plaintext of an enciphered file through two buffers: a cache of
 * cipher bytes and one deciphered 32-byte block. Open checks the header and sets up the cipher
 * context; Seek only moves the plaintext position. Read copies from the deciphered block and, when
 * the position lies outside it, has LoadBlock decipher another, which in turn calls FillCache if
 * the cipher bytes are not cached. Cipher and plaintext offsets are equal, both counted from the
 * end of the header.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "base/heap/heap.h"
#include "codec/cipher/simple_crypt_file.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLDecrypt32File, SSystem::SFileInterface);

namespace TAVIK {

namespace {

constexpr u64 kMaxSeekTarget = static_cast<u64>(std::numeric_limits<i64>::max());

// Reads until `n` bytes arrived or the file gives nothing more.
[[nodiscard]] u32 ReadFully(SSystem::SFileInterface* file, u8* buffer, u32 n) {
    u32 done = 0;
    while (done < n) {
        u32 got = file->Read(buffer + done, n - done);
        if (got == 0)
            break;
        // Limits a count larger than the request, so that done cannot pass n.
        done += std::min(got, n - done);
    }
    return done;
}

u64 RoundUpToWord(u64 n) {
    // The outer mask turns a gap of 4 into 0: 5 becomes 8, but 8 stays 8.
    return n + ((4 - (n & 3)) & 3);
}

}  // namespace

ZGLDecrypt32File::~ZGLDecrypt32File() {
    Close();
}

void ZGLDecrypt32File::Close() {
    if (inner_ && ownsInner_)
        delete inner_;
    if (cache_)
        nbxHeapFree(nullptr, cache_, 0);
    inner_ = nullptr;
    ownsInner_ = false;
    header_ = ZGLEncrypt32FileHeader();
    dataStart_ = 0;
    context_ = ZGLSimpleCrypt32Context();
    position_ = 0;
    cache_ = nullptr;
    cacheOffset_ = 0;
    cacheRead_ = 0;
    std::memset(plain_, 0, sizeof(plain_));
    plainOffset_ = 0;
    plainValid_ = 0;
}

NBXError ZGLDecrypt32File::Open(SSystem::SFileInterface* inner, bool ownsInner,
                                const char16_t* password) {
    Close();
    if (!inner)
        return NBX_FAILURE;
    inner_ = inner;
    ownsInner_ = ownsInner;

    u8 bytes[ZGLEncrypt32FileHeader::kSize];
    if (ReadFully(inner, bytes, sizeof(bytes)) < sizeof(bytes)) {
        Close();
        return NBX_FAILURE;
    }
    header_.Load(bytes);
    // Offsets count from here and not from the start of the inner file, so the enciphered data may
    // begin anywhere inside it.
    dataStart_ = inner->GetPosition();
    // The header is checked against what is there: the tag, and (where the
    // inner file knows its length) that the cipher data really follow.
    bool valid = header_.HasTag();
    if (valid && inner->IsSeekable()) {
        const u64 innerLength = inner->GetLength();
        const u64 room = innerLength >= dataStart_ ? innerLength - dataStart_ : 0;
        // The plain length is compared first because rounding can wrap: a claimed length of 2^64 -
        // 1 would round up to 0 and seem to fit.
        valid = header_.length <= room && RoundUpToWord(header_.length) <= room;
    }
    if (!valid) {
        Close();
        return NBX_FAILURE;
    }
    context_.Initialize(password);
    context_.SetStoredKey(header_.storedKey);
    return NBX_SUCCESS;
}

bool ZGLDecrypt32File::FillCache(u64 offset) {
    // Emptied before anything can fail, so that after a failed allocation or seek LoadBlock finds
    // no block in the old bytes.
    cacheRead_ = 0;
    cacheOffset_ = offset;
    if (!cache_) {
        cache_ = static_cast<u8*>(nbxHeapAllocate(nullptr, kCacheSize, NBX_HEAP_ZERO_FILL));
        if (!cache_)
            return false;
    }
    if (offset > kMaxSeekTarget - dataStart_)
        return false;
    const u64 target = dataStart_ + offset;
    // Seeks to an absolute target on each fill, so it does not matter where earlier reads left the
    // inner file.
    if (inner_->Seek(static_cast<i64>(target), SSystem::kSeekBegin) != target)
        return false;
    cacheRead_ = ReadFully(inner_, cache_, kCacheSize);
    return cacheRead_ != 0;
}

bool ZGLDecrypt32File::LoadBlock(u64 blockStart) {
    if (!cache_ || blockStart < cacheOffset_ || blockStart - cacheOffset_ >= cacheRead_) {
        // Plaintext offset 1000 lies in block 992, which loads the cache from 768 and finds the
        // block at index 224. Since cache offsets and the cache size are multiples of 32, a block
        // never straddles the cache end.
        if (!FillCache(blockStart & ~u64{255}))
            return false;
        if (blockStart - cacheOffset_ >= cacheRead_)
            return false;
    }
    const u32 inCache = static_cast<u32>(blockStart - cacheOffset_);
    // Only whole words that were really read are deciphered: a file cut
    // short ends the data there instead of yielding made-up bytes.
    const u32 wordsThere = ((cacheRead_ - inCache) & ~3u);
    // With a length of 70, block 64 wants 6 bytes: 8 cipher bytes are deciphered, and plainValid_
    // becomes 6 so that the padding stays hidden.
    const u64 wanted =
        std::min<u64>(ZGLSimpleCrypt32Context::kBlockSize, header_.length - blockStart);
    const u32 cipherBytes = static_cast<u32>(std::min<u64>(RoundUpToWord(wanted), wordsThere));
    if (cipherBytes == 0)
        return false;
    std::memset(plain_, 0, sizeof(plain_));
    std::memcpy(plain_, cache_ + inCache, cipherBytes);
    context_.DecryptWords(plain_, cipherBytes / 4);
    plainOffset_ = blockStart;
    plainValid_ = static_cast<u32>(std::min<u64>(wanted, cipherBytes));
    return true;
}

u32 ZGLDecrypt32File::Read(void* buffer, u32 n) {
    if (!inner_)
        return 0;
    u8* out = static_cast<u8*>(buffer);
    u32 done = 0;
    while (done < n && position_ < header_.length) {
        if (plainValid_ == 0 || position_ < plainOffset_ ||
            position_ >= plainOffset_ + plainValid_) {
            // Marks the old block as gone, so a failed load cannot leave it looking valid.
            plainValid_ = 0;
            if (!LoadBlock(position_ & ~u64{ZGLSimpleCrypt32Context::kBlockSize - 1}))
                break;
            if (position_ >= plainOffset_ + plainValid_)
                break;  // the block ends before the position: data missing
        }
        const u32 k =
            static_cast<u32>(std::min<u64>(n - done, plainOffset_ + plainValid_ - position_));
        std::memcpy(out + done, plain_ + (position_ - plainOffset_), k);
        position_ += k;
        done += k;
    }
    return done;
}

u64 ZGLDecrypt32File::Seek(i64 offset, u32 origin) {
    const u64 length = GetLength();
    u64 base = 0;
    if (origin == SSystem::kSeekCurrent)
        base = position_;
    else if (origin == SSystem::kSeekEnd)
        base = length;
    u64 target;
    if (offset < 0) {
        // Adding 1 before the negation keeps the smallest i64 from overflowing; -5 still gives 4 +
        // 1 = 5.
        const u64 back = static_cast<u64>(-(offset + 1)) + 1;
        target = back > base ? 0 : base - back;
    } else {
        const u64 forward = static_cast<u64>(offset);
        // Compares with the room left instead of adding first, so a huge offset ends at the length
        // and the sum cannot wrap.
        target = forward > length - std::min(base, length) ? length : base + forward;
    }
    position_ = std::min(target, length);
    return position_;
}

SSystem::SFileInterface* ZGLDecrypt32File::Duplicate() {
    if (!inner_)
        return nullptr;
    SSystem::SFileInterface* innerCopy = inner_->Duplicate();
    if (!innerCopy)
        return nullptr;
    ZGLDecrypt32File* copy = new ZGLDecrypt32File();
    if (!copy) {
        delete innerCopy;
        return nullptr;
    }
    // The copy starts with empty buffers at position 0 and needs no password, because the context
    // brings the key and multiplier along. It owns the inner duplicate, whatever the ownership
    // here.
    copy->inner_ = innerCopy;
    copy->ownsInner_ = true;
    copy->header_ = header_;
    copy->dataStart_ = dataStart_;
    copy->context_ = context_;
    copy->context_.fill = 0;
    return copy;
}

}  // namespace TAVIK
