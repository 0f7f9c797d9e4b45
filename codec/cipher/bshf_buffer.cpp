#include "codec/cipher/bshf_buffer.h"

#include <cstring>

NBX_IMPLEMENT_CLASS(TVQBshfBuffer, NBXObject);

namespace {
TVQBshfSettings librarySettings;
}

const TVQBshfSettings& TVQBshfBuffer::GetLibrarySettings() {
    return librarySettings;
}

void TVQBshfBuffer::SetLibrarySettings(const TVQBshfSettings& settings) {
    librarySettings = settings;
}

void TVQBshfBuffer::SetKey(const char* password) {
    SetKey(password, librarySettings);
}

void TVQBshfBuffer::SetKey(const char* password, const TVQBshfSettings& settings) {
    const char* text = password && password[0] ? password : &settings.defaultPassword;
    const std::size_t length = password && password[0] ? std::strlen(password) : 1;
    if (length >= kBlockSize) {
        key_.Assign(text, static_cast<u32>(length));
    } else {
        // Short keys: the password, the separator, then each byte the sum of
        // an earlier one and its predecessor, up to a whole block.
        u8 key[kBlockSize];
        std::memcpy(key, text, length);
        key[length] = settings.separator;
        const u32 b = static_cast<u32>(length) + 1;
        for (u32 i = b; i < kBlockSize; ++i)
            key[i] = static_cast<u8>(key[i % b] + key[i - 1]);
        key_.Assign(reinterpret_cast<const char*>(key), kBlockSize);
    }
    keyPosition_ = 0;
}

template <class Bind>
void TVQBshfBuffer::Permute(Bind bind) {
    const u32 n = key_.GetLength();
    std::memset(outputBlock, 0, sizeof(outputBlock));
    std::memset(usedMap_, 0, sizeof(usedMap_));
    if (n == 0)
        return;  // the key could not be stored: no binding is possible
    const u8* key = reinterpret_cast<const u8*>(key_.GetText());
    u32 j = keyPosition_ < n ? keyPosition_ : 0;
    keyPosition_ = j + 1 < n ? j + 1 : 0;

    u8 acc = 0;
    for (u32 k = 0; k < 256; ++k) {
        acc = static_cast<u8>(acc + key[j]);
        j = j + 1 < n ? j + 1 : 0;
        u32 y = acc >> 3;
        u8 m = static_cast<u8>(0x80 >> (acc & 7));
        while (usedMap_[y] == 0xFF) {
            acc = static_cast<u8>(acc + 8);
            y = acc >> 3;
        }
        // Walk to the next free bit; past the last bit of a byte the walk
        // goes on at the first bit of the byte two further on.
        while (usedMap_[y] & m) {
            acc = static_cast<u8>(acc + 1);
            m = static_cast<u8>(m >> 1);
            if (m == 0) {
                acc = static_cast<u8>(acc + 8);
                y = acc >> 3;
                m = 0x80;
            }
        }
        usedMap_[y] = static_cast<u8>(usedMap_[y] | m);
        bind(k, y, m);
    }
}

void TVQBshfBuffer::EncipherBlock() {
    Permute([this](u32 k, u32 y, u8 m) {
        if (inputBlock[y] & m)
            outputBlock[k >> 3] = static_cast<u8>(outputBlock[k >> 3] | (0x80 >> (k & 7)));
    });
}

void TVQBshfBuffer::DecipherBlock() {
    Permute([this](u32 k, u32 y, u8 m) {
        if (inputBlock[k >> 3] & (0x80 >> (k & 7)))
            outputBlock[y] = static_cast<u8>(outputBlock[y] | m);
    });
}
