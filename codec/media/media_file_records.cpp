/*
 * Converts the fixed-size media records between their little-endian bytes and host structures,
 * through one pair of word-copying templates that every Load and Store calls.
 */
#include "codec/media/media_file_records.h"

#include <cstring>

namespace {

// Every record is a sequence of 32-bit words; signed fields keep their bits.
template <class Record>
void LoadWords(Record* record, const u8* bytes) {
    // The caller supplies at least kSize bytes. The copy relies on the structure being exactly
    // kSize long without padding, which the header asserts.
    u32 words[Record::kSize / 4];
    for (u32 i = 0; i < Record::kSize / 4; ++i)
        words[i] = nbxLoadLE32(bytes + 4 * i);
    // Copying bits keeps signs: the word 0xFFFFFFFF arrives in an i32 field as -1.
    std::memcpy(static_cast<void*>(record), words, Record::kSize);
}

// Mirrors LoadWords, so a stored record loads back unchanged, reserved words included.
template <class Record>
void StoreWords(const Record* record, u8* bytes) {
    u32 words[Record::kSize / 4];
    std::memcpy(words, static_cast<const void*>(record), Record::kSize);
    for (u32 i = 0; i < Record::kSize / 4; ++i)
        nbxStoreLE32(bytes + 4 * i, words[i]);
}

}  // namespace

void TVQFileHeader::Load(const u8* bytes) {
    LoadWords(this, bytes);
}
void TVQFileHeader::Store(u8* bytes) const {
    StoreWords(this, bytes);
}
void TVQImageInfo::Load(const u8* bytes) {
    LoadWords(this, bytes);
}
void TVQImageInfo::Store(u8* bytes) const {
    StoreWords(this, bytes);
}
void TVQSoundInfo::Load(const u8* bytes) {
    LoadWords(this, bytes);
}
void TVQSoundInfo::Store(u8* bytes) const {
    StoreWords(this, bytes);
}
