// The record container of the archive format on a base-library file object:
// a 64-byte header, then nested records of an 8-byte identifier, a u64
// length and the content. The object is itself a file object whose reads,
// writes, lengths and positions apply to the record currently entered.
#pragma once

#include "base/file/file_object.h"

class OZBFile : public NBXFileObject {
    NBX_DECLARE_CLASS()

public:
    static constexpr u32 kHeaderSize = 64;
    static constexpr u32 kRecordHeaderSize = 16;
    static constexpr u32 kMaxTitleLength = 41;
    // Records entered at once, the root included; deeper descents fail.
    static constexpr u32 kMaxDepth = 256;
    // A stored length of all ones: the record runs to the end of its parent.
    static constexpr u64 kLengthToEnd = ~u64{0};

    static constexpr u32 kTypeArchive = 0x02000400;
    static constexpr u32 kTypeRasterImage = 0x03000100;
    static constexpr u32 kTypeSurfaceAttributes = 0x03001100;
    static constexpr u32 kTypeModelObject = 0x03001200;

    struct RecordFrame {
        RecordFrame* parent;
        u32 writing;
        u64 start;  // absolute position of the content in the file
        char id[8];
        u64 length;
    };

    OZBFile() = default;
    ~OZBFile() override;
    OZBFile(const OZBFile&) = delete;
    OZBFile& operator=(const OZBFile&) = delete;

    // Write mode when the file was opened with NBX_FILE_CREATE and a header
    // is given (it is written first); else read mode, which checks the
    // header's magic and reserved word. The file is not owned. 0 or 1.
    [[nodiscard]] NBXError Open(NBXFileObject* file, const u8* header);
    // Ascends every open record (a writer writes back their lengths, the
    // root's into the header) and forgets the file.
    void Close();
    // Magic, type code, reserved zero and at most 41 characters of the
    // title (null: the type code's default title), zero-filled to 64 bytes.
    static void MakeFileHeader(u8* header, u32 typeCode, const char* title);

    // Enters a record: a writer starts a new one with this identifier; a
    // reader takes the next record with this identifier (null: any),
    // skipping others within the current record. 0 or 1.
    [[nodiscard]] virtual NBXError DescendRecord(const char* id);
    // Leaves the current record, positioned after its content: 0, or 1 when
    // the header of a record being written could not be written back (the
    // record is left all the same).
    [[nodiscard]] virtual NBXError AscendRecord();

    [[nodiscard]] NBXFileObject* Duplicate() override;
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void* buffer, u32 bytes) override;
    u32 GetLength() override { return static_cast<u32>(GetLargeLength()); }
    [[nodiscard]] u32 Seek(i32 offset, u32 origin) override {
        return static_cast<u32>(SeekLarge(offset, origin));
    }
    u32 GetPosition() override { return static_cast<u32>(GetLargePosition()); }
    [[nodiscard]] NBXError SetEndOfFile() override;
    u64 GetLargeLength() override;
    [[nodiscard]] u64 SeekLarge(i64 offset, u32 origin) override;
    u64 GetLargePosition() override;

    const u8* GetHeader() const { return header_; }
    NBXFileObject* GetFile() const { return file_; }
    // The innermost open record, or null.
    const RecordFrame* GetCurrentRecord() const { return current_; }
    u32 GetDepth() const { return depth_; }

private:
    [[nodiscard]] bool PushFrame(u32 writing, u64 start, const char* id, u64 length);
    void PopFrame();
    // Absolute end of the current record's content.
    u64 CurrentEnd() const { return current_->start + current_->length; }

    NBXFileObject* file_ = nullptr;       // not owned
    NBXFileObject* ownedFile_ = nullptr;  // a duplicate made by Duplicate
    RecordFrame* current_ = nullptr;
    u32 depth_ = 0;
    u8 header_[kHeaderSize] = {};
};
