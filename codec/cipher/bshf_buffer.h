// The bit-shuffle cipher: each 32-byte block has its 256 bits permuted by a
// permutation drawn from the password, starting one key byte further on for
// every block, so that equal plain blocks encipher differently.
#pragma once

#include "base/object/object.h"
#include "base/string/string.h"

// The library-wide settings of the key expansion. Both sides of a cipher
// must use the same values: data enciphered with other settings reads back
// as other bytes.
struct TVQBshfSettings {
    // Stands for a null or empty password.
    char defaultPassword = '*';
    // Appended to a password shorter than a block before the key is
    // stretched to 32 bytes.
    u8 separator = 0x00;
};

class TVQBshfBuffer : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kBlockSize = 32;

    TVQBshfBuffer() = default;
    ~TVQBshfBuffer() override = default;
    TVQBshfBuffer(const TVQBshfBuffer&) = delete;
    TVQBshfBuffer& operator=(const TVQBshfBuffer&) = delete;

    // The settings that SetKey(password) uses. Set them at start-up, before
    // any cipher runs; they are read without a lock.
    static const TVQBshfSettings& GetLibrarySettings();
    static void SetLibrarySettings(const TVQBshfSettings& settings);

    // Expands the key from the password's bytes as they are (null or empty:
    // the default password) and restarts at key position 0.
    void SetKey(const char* password);
    void SetKey(const char* password, const TVQBshfSettings& settings);

    // inputBlock -> outputBlock; each advances the key position by one.
    void EncipherBlock();
    void DecipherBlock();

    const EString& GetKey() const { return key_; }
    u32 GetKeyPosition() const { return keyPosition_; }

    u8 outputBlock[kBlockSize] = {};
    u8 inputBlock[kBlockSize] = {};

private:
    // Binds the 256 bit positions of a block in turn to the bits of the
    // plain block and hands each binding (k, plain byte, plain mask) to bind.
    template <class Bind>
    void Permute(Bind bind);

    EString key_;
    u32 keyPosition_ = 0;
    u8 usedMap_[kBlockSize] = {};
};
