/*
 * Reads the information records at the front of a chunked media file and then positions the reader
 * on its stream. Open drives the work: it enters the header chunk, demands a file header first,
 * then goes through the remaining records in whatever order they come, handing texts and the
 * sequence to helpers. Everything shares one chunk window, so each record entered must be left
 * before the next is sought. The bits in recordFlags tell which records were found. ReadPalette
 * stands apart and is called later, with the window already on a palette record.
 */
#include "codec/media/media_file.h"

#include "base/encoding/encoding.h"
#include "runtime/memory/byte_buffer.h"

NBX_IMPLEMENT_CLASS(TAVIK::ZGLMediaFile, SSystem::SChunkFile);

namespace TAVIK {

namespace {

// Each id is exactly eight characters long, so the trailing spaces are part of it.
const char kHeaderId[] = "Header  ";
const char kFileHeaderId[] = "FileHdr ";
const char kPreviewInfoId[] = "PrevwInf";
const char kImageInfoId[] = "ImageInf";
const char kSoundInfoId[] = "SoundInf";
const char kSequenceId[] = "Sequence";
const char kCopyrightId[] = "cpyright";
const char kDescriptionId[] = "descript";
const char kStreamId[] = "Stream  ";

// The text of a "cpyright" or "descript" record: UTF-16LE after a 0xFF 0xFE
// mark, UTF-8 otherwise.
void DecodeText(const u8* bytes, u32 count, SSystem::SString& text) {
    if (count == 0) {
        NBX_IGNORE_STATUS(text.Assign(u"", 0), "empty or null alike: no text");
        return;
    }
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // The mark takes two bytes, one unit. A count of 7 gives 7 / 2 - 1 = 2 units, and a count
        // of 2 is a mark with no text.
        const u32 units = count / 2 - 1;  // a trailing odd byte is ignored
        if (units == 0) {
            NBX_IGNORE_STATUS(text.Assign(u"", 0), "empty or null alike: no text");
            return;
        }
        char16_t* out = text.GetBuffer(static_cast<int>(units));
        if (!out)
            return;
        for (u32 i = 0; i < units; ++i)
            out[i] = static_cast<char16_t>(nbxLoadLE16(bytes + 2 + 2 * i));
        text.ReleaseBuffer(static_cast<int>(units));
        return;
    }
    const char* source = reinterpret_cast<const char*>(bytes);
    const int length = static_cast<int>(count);
    // The first call has no output buffer and only measures; the second converts into a buffer of
    // that size.
    const int units = nbxUTF8ToUTF16(source, length, nullptr, 0);
    char16_t* out = units > 0 ? text.GetBuffer(units) : nullptr;
    if (!out)
        return;
    const int written = nbxUTF8ToUTF16(source, length, out, units);
    text.ReleaseBuffer(written);
}

}  // namespace

ZGLMediaFile::~ZGLMediaFile() {
    sequence.RemoveAll();
    description.RemoveAll();
    copyright.RemoveAll();
    palette.RemoveAll();
}

bool ZGLMediaFile::ReadRecord(u8* bytes, u32 size) {
    return Read(bytes, size) == size;
}

void ZGLMediaFile::ReadText(SSystem::SString& text) {
    // The chunk window bounds the record by the bytes the file really has.
    SSystem::SByteBuffer buffer;
    const u32 count = buffer.LoadFile(this);
    DecodeText(buffer.GetData(), count, text);
}

void ZGLMediaFile::ReadSequence() {
    const u32 length = static_cast<u32>(GetLength());
    // An incomplete last entry is dropped: 20 bytes give 2 entries, and 16 bytes are read.
    const u32 entries = length / sizeof(SequenceEntry);
    if (!sequence.SetLength(entries))
        return;
    const u32 bytes = entries * static_cast<u32>(sizeof(SequenceEntry));
    // An empty record still counts as present. After a short read the array keeps its new length
    // but the flag stays clear, so test the flag and not the length.
    if (bytes == 0 || Read(sequence.GetData(), bytes) == bytes)
        recordFlags |= kHasSequence;
}

NBXError ZGLMediaFile::ReadPalette() {
    const u64 length = GetLength();
    // The limit of 1024 bytes keeps the read inside `raw`. A record of 10 bytes gives 2 entries,
    // one of 1030 bytes gives 256.
    const u32 bytes =
        static_cast<u32>(length < kMaxPaletteEntries * 4 ? length : kMaxPaletteEntries * 4);
    const u32 entries = bytes / 4;
    if (!palette.SetLength(entries))
        return 1;
    u8 raw[kMaxPaletteEntries * 4];
    const u32 got = Read(raw, entries * 4);
    for (u32 i = 0; i < entries; ++i)
        palette[i] = nbxLoadLE32(raw + 4 * i);
    return got == entries * 4 ? 0 : 1;
}

NBXError ZGLMediaFile::Open(SSystem::SFileInterface* file, bool ownsFile) {
    // Flags of an earlier Open must not survive. The information structures and texts are not
    // cleared here, so their flags decide whether they belong to this file.
    recordFlags = 0;
    NBX_IGNORE_STATUS(palette.SetLength(0), "shortening never fails");
    NBX_IGNORE_STATUS(sequence.SetLength(0), "shortening never fails");

    NBXError result = SChunkFile::Open(file, ownsFile, 0, nullptr);
    if (result != 0)
        return result;
    if ((result = DescendChunk(kHeaderId)) != 0 || (result = DescendChunk(kFileHeaderId)) != 0)
        return result;
    // Sized for the largest fixed record, 68 bytes against 20 and 40, so one buffer serves them
    // all.
    u8 record[TVQImageInfo::kSize];
    if (!ReadRecord(record, TVQFileHeader::kSize))
        return 1;
    fileHeader.Load(record);
    NBX_IGNORE_STATUS(AscendChunk(), "a chunk that is read writes nothing back");
    recordFlags |= kHasFileHeader;
    // The flag is already set here, so a file refused for its version still leaves its header
    // readable.
    if (fileHeader.version > kMaxVersion)
        return 1;

    // A null id accepts any record, and the loop ends when no further one can be entered. Unknown
    // records are passed over, and a short one merely leaves its flag clear without failing Open.
    while (DescendChunk(nullptr) == 0) {
        const char* id = GetCurrentChunk()->id;
        if (CompareChunkId(id, kPreviewInfoId)) {
            if (ReadRecord(record, TVQImageInfo::kSize)) {
                previewInfo.Load(record);
                recordFlags |= kHasPreviewInfo;
            }
        } else if (CompareChunkId(id, kImageInfoId)) {
            if (ReadRecord(record, TVQImageInfo::kSize)) {
                imageInfo.Load(record);
                recordFlags |= kHasImageInfo;
            }
        } else if (CompareChunkId(id, kSoundInfoId)) {
            if (ReadRecord(record, TVQSoundInfo::kSize)) {
                soundInfo.Load(record);
                recordFlags |= kHasSoundInfo;
            }
        } else if (CompareChunkId(id, kSequenceId)) {
            ReadSequence();
        } else if (CompareChunkId(id, kCopyrightId)) {
            recordFlags |= kHasCopyright;
            ReadText(copyright);
        } else if (CompareChunkId(id, kDescriptionId)) {
            recordFlags |= kHasDescription;
            ReadText(description);
        }
        // Runs for unknown and short records too; otherwise the next descent would start inside
        // this record instead of after it.
        NBX_IGNORE_STATUS(AscendChunk(), "a chunk that is read writes nothing back");
    }
    // Leaves the header chunk itself, since the stream chunk is its sibling and not its child.
    NBX_IGNORE_STATUS(AscendChunk(), "a chunk that is read writes nothing back");

    // A preview alone is not enough: image or sound information must have been read whole.
    if (!(recordFlags & (kHasImageInfo | kHasSoundInfo)))
        return 1;
    return DescendChunk(kStreamId);
}

}  // namespace TAVIK
