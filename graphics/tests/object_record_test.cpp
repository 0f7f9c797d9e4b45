// Object records: the exact bytes written, sizes patched or left open,
// records skipped to their end, unknown classes, and hostile names and
// nesting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/object/object_registration.h"
#include "graphics/object/zgl_object.h"
#include "testing/memory_file.h"

namespace {

using nbx_test::MemoryFile;
using Seeking = MemoryFile::Seeking;
using ObjectRecordBytes = std::vector<unsigned char>;
using ZerovaGL::ZGLObject;

void PutU32(ObjectRecordBytes& out, u32 value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The record header as the format lays it out: name length, UTF-16LE name.
void PutName(ObjectRecordBytes& out, const std::u16string& name) {
    PutU32(out, static_cast<u32>(name.size()));
    for (char16_t unit : name) {
        out.push_back(static_cast<unsigned char>(unit));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    }
}

// Writes `written` bytes 1, 2, 3, ... and reads `toRead` bytes back (both
// settable per test), recording what it read.
class RecordPayload : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    static inline u32 written = 0;
    static inline u32 toRead = 0;
    static inline int writeResult = 0;

    int WriteObject(SSystem::SFileInterface* stream) override {
        for (u32 i = 0; i < written; ++i) {
            const unsigned char byte = static_cast<unsigned char>(i + 1);
            if (stream->Write(&byte, 1) != 1)
                return 1;
        }
        return writeResult;
    }
    int ReadObject(SSystem::SFileInterface* stream) override {
        read.resize(toRead);
        return toRead && stream->Read(read.data(), toRead) != toRead ? 1 : 0;
    }

    ObjectRecordBytes read;
};
NBX_IMPLEMENT_CLASS(RecordPayload, ZerovaGL::ZGLObject);

// A node that stores one child record (or a null record); a child that
// does not load is taken as none.
class RecordNode : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    ~RecordNode() override { delete child; }
    int WriteObject(SSystem::SFileInterface* stream) override { return SaveObject(child, stream); }
    int ReadObject(SSystem::SFileInterface* stream) override {
        child = LoadObject(stream);
        return 0;
    }

    ZGLObject* child = nullptr;
};
NBX_IMPLEMENT_CLASS(RecordNode, ZerovaGL::ZGLObject);

// Two child records, kept.
class RecordPair : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    ~RecordPair() override {
        delete first;
        delete second;
    }
    int WriteObject(SSystem::SFileInterface* stream) override {
        return SaveObject(first, stream) != 0 || SaveObject(second, stream) != 0 ? 1 : 0;
    }
    int ReadObject(SSystem::SFileInterface* stream) override {
        first = LoadObject(stream);
        second = LoadObject(stream);
        return 0;
    }

    ZGLObject* first = nullptr;
    ZGLObject* second = nullptr;
};
NBX_IMPLEMENT_CLASS(RecordPair, ZerovaGL::ZGLObject);

class ObjectRecord : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(0, ZerovaGL::zglRegisterGraphicsClasses());
        const ZerovaGL::ZGLObjectClassRecord classes[] = {
            {"RecordPayload", ZerovaGL::zglNewObject<RecordPayload>},
            {"RecordNode", ZerovaGL::zglNewObject<RecordNode>},
            {"RecordPair", ZerovaGL::zglNewObject<RecordPair>},
        };
        ASSERT_EQ(0, ZerovaGL::zglRegisterObjectClasses(classes, 3));
    }
    void SetUp() override {
        RecordPayload::written = 0;
        RecordPayload::toRead = 0;
        RecordPayload::writeResult = 0;
    }
};

TEST_F(ObjectRecord, NullObjectIsFourZeroBytes) {
    MemoryFile file;
    EXPECT_EQ(0, ZGLObject::SaveObject(nullptr, &file));
    EXPECT_EQ((ObjectRecordBytes{0, 0, 0, 0}), file.Bytes());
    file.SetPosition(0);
    EXPECT_EQ(nullptr, ZGLObject::LoadObject(&file));
    EXPECT_EQ(4u, file.Position());

    ObjectRecordBytes nullString;
    PutU32(nullString, 0xFFFFFFFF);
    MemoryFile other(nullString);
    EXPECT_EQ(nullptr, ZGLObject::LoadObject(&other));
}

TEST_F(ObjectRecord, BaseObjectWritesItsNameAndSizeZero) {
    ZGLObject object;
    MemoryFile file;
    EXPECT_EQ(0, ZGLObject::SaveObject(&object, &file));
    ObjectRecordBytes expected;
    PutName(expected, u"ZerovaGL::ZGLObject");
    PutU32(expected, 0);
    ASSERT_EQ(4u + 2 * 19 + 4, expected.size());
    EXPECT_EQ(expected, file.Bytes());

    file.SetPosition(0);
    ZGLObject* loaded = ZGLObject::LoadObject(&file);
    ASSERT_NE(nullptr, loaded);
    EXPECT_STREQ("ZerovaGL::ZGLObject", loaded->GetClassName());
    EXPECT_EQ(file.Bytes().size(), file.Position());
    delete loaded;
}

TEST_F(ObjectRecord, SizeCountsTheObjectData) {
    RecordPayload::written = 5;
    RecordPayload object;
    MemoryFile file;
    EXPECT_EQ(0, ZGLObject::SaveObject(&object, &file));
    ObjectRecordBytes expected;
    PutName(expected, u"RecordPayload");
    PutU32(expected, 5);
    for (unsigned char b = 1; b <= 5; ++b)
        expected.push_back(b);
    EXPECT_EQ(expected, file.Bytes());
    EXPECT_EQ(file.Bytes().size(), file.Position());
}

TEST_F(ObjectRecord, WriteResultAndShortHeadersAreReported) {
    RecordPayload object;
    RecordPayload::writeResult = 7;
    MemoryFile file;
    EXPECT_EQ(7, ZGLObject::SaveObject(&object, &file));

    RecordPayload::writeResult = 0;
    // Budgets that end inside the name count, the name and the size word.
    for (std::size_t budget : {0u, 3u, 4u, 20u, 4u + 26u, 4u + 26u + 3u}) {
        MemoryFile full;
        full.SetWriteBudget(budget);
        EXPECT_EQ(1, ZGLObject::SaveObject(&object, &full)) << "budget " << budget;
    }
    MemoryFile full;
    full.SetWriteBudget(3);
    EXPECT_EQ(1, ZGLObject::SaveObject(nullptr, &full));
}

TEST_F(ObjectRecord, UnseekableStreamsKeepTheOpenSizeAndStillLoad) {
    for (Seeking seeking : {Seeking::NoPosition, Seeking::RefusesMoves}) {
        RecordPayload::written = 6;
        RecordPayload object;
        MemoryFile file;
        file.SetSeeking(seeking);
        EXPECT_EQ(0, ZGLObject::SaveObject(&object, &file));
        ObjectRecordBytes expected;
        PutName(expected, u"RecordPayload");
        PutU32(expected, 0x80000000);
        for (unsigned char b = 1; b <= 6; ++b)
            expected.push_back(b);
        EXPECT_EQ(expected, file.Bytes()) << "mode " << static_cast<int>(seeking);

        // Reading leaves the stream where ReadObject stopped.
        file.SetPosition(0);
        RecordPayload::toRead = 2;
        ZGLObject* loaded = ZGLObject::LoadObject(&file);
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ((ObjectRecordBytes{1, 2}), static_cast<RecordPayload*>(loaded)->read);
        EXPECT_EQ(expected.size() - 4, file.Position());
        delete loaded;
    }
}

TEST_F(ObjectRecord, RecordsReadShortOrLongAreSkippedToTheirEnd) {
    RecordPayload::written = 8;
    RecordPayload object;
    ZGLObject base;
    MemoryFile file;
    ASSERT_EQ(0, ZGLObject::SaveObject(&object, &file));
    const std::size_t firstEnd = file.Bytes().size();
    ASSERT_EQ(0, ZGLObject::SaveObject(&base, &file));

    for (u32 toRead : {0u, 3u, 8u, 12u}) {
        file.SetPosition(0);
        RecordPayload::toRead = toRead;
        ZGLObject* first = ZGLObject::LoadObject(&file);
        ASSERT_NE(nullptr, first) << toRead;
        EXPECT_EQ(firstEnd, file.Position()) << toRead;
        ZGLObject* second = ZGLObject::LoadObject(&file);
        ASSERT_NE(nullptr, second) << toRead;
        EXPECT_STREQ("ZerovaGL::ZGLObject", second->GetClassName());
        delete first;
        delete second;
    }
}

TEST_F(ObjectRecord, UnknownClassStopsAtTheSizeWord) {
    ObjectRecordBytes bytes;
    PutName(bytes, u"No::SuchClass");
    PutU32(bytes, 4);
    PutU32(bytes, 0xDEADBEEF);
    MemoryFile file(bytes);
    EXPECT_EQ(nullptr, ZGLObject::LoadObject(&file));
    EXPECT_EQ(4u + 2 * 13, file.Position());
}

TEST_F(ObjectRecord, FailingReadObjectYieldsNull) {
    RecordPayload::written = 2;
    RecordPayload object;
    MemoryFile file;
    ASSERT_EQ(0, ZGLObject::SaveObject(&object, &file));
    file.Bytes().resize(file.Bytes().size() - 1);  // the data cut short
    RecordPayload::toRead = 2;
    EXPECT_EQ(nullptr, ZGLObject::LoadObject(&file));
}

TEST_F(ObjectRecord, HostileNameLengthsYieldNullWithoutReadingOn) {
    struct Case {
        const char* what;
        u32 count;
        u32 unitsPresent;
    };
    const Case cases[] = {
        {"limit plus one", ZGLObject::kMaxClassNameLength + 1, ZGLObject::kMaxClassNameLength + 1},
        {"near 2^31", 0x7FFFFFFF, 4},
        {"beyond the data", 40, 10},
    };
    for (const Case& c : cases) {
        ObjectRecordBytes bytes;
        PutU32(bytes, c.count);
        for (u32 i = 0; i < c.unitsPresent; ++i) {
            bytes.push_back('A');
            bytes.push_back(0);
        }
        MemoryFile file(bytes);
        EXPECT_EQ(nullptr, ZGLObject::LoadObject(&file)) << c.what;
    }
    ObjectRecordBytes noSize;
    PutName(noSize, u"RecordPayload");
    noSize.push_back(0);
    MemoryFile file(noSize);
    EXPECT_EQ(nullptr, ZGLObject::LoadObject(&file)) << "size word cut short";
}

// A chain of `depth` nodes ending in a null record.
ObjectRecordBytes NestedNodes(u32 depth) {
    ObjectRecordBytes bytes;
    for (u32 i = 0; i < depth; ++i) {
        PutName(bytes, u"RecordNode");
        PutU32(bytes, 0x80000000);
    }
    PutU32(bytes, 0);
    return bytes;
}

TEST_F(ObjectRecord, NestingIsBounded) {
    MemoryFile deepest(NestedNodes(ZGLObject::kMaxRecordDepth));
    ZGLObject* root = ZGLObject::LoadObject(&deepest);
    ASSERT_NE(nullptr, root);
    u32 depth = 0;
    for (ZGLObject* node = root; node; node = static_cast<RecordNode*>(node)->child)
        ++depth;
    EXPECT_EQ(ZGLObject::kMaxRecordDepth, depth);
    delete root;

    for (u32 tooDeep : {ZGLObject::kMaxRecordDepth + 1, 100000u}) {
        MemoryFile file(NestedNodes(tooDeep));
        EXPECT_EQ(nullptr, ZGLObject::LoadObject(&file)) << tooDeep;
    }
    // The limit applies per load: a normal load afterwards works.
    MemoryFile again(NestedNodes(3));
    ZGLObject* loaded = ZGLObject::LoadObject(&again);
    EXPECT_NE(nullptr, loaded);
    delete loaded;
}

// Pair records nested k deep, each claiming 0 bytes of data: after a pair
// has read its two children the reader goes back to its data, where the
// enclosing pair's second child then starts, so pair k reads pair k - 1
// and pair k - 2: the work grows like the Fibonacci numbers.
ObjectRecordBytes RereadPairs(u32 depth, u32 size) {
    ObjectRecordBytes bytes;
    for (u32 i = 0; i < depth; ++i) {
        PutName(bytes, u"RecordPair");
        PutU32(bytes, size);
    }
    PutName(bytes, u"ZerovaGL::ZGLObject");
    PutU32(bytes, 0);
    return bytes;
}

u32 CountObjects(const ZGLObject* object) {
    const auto* pair = dynamic_cast<const RecordPair*>(object);
    return object ? 1 + (pair ? CountObjects(pair->first) + CountObjects(pair->second) : 0) : 0;
}

TEST_F(ObjectRecord, RecordsReadAgainCannotMultiplyWithoutEnd) {
    // A few levels load: the objects fit what the stream could hold.
    MemoryFile small(RereadPairs(4, 0));
    ZGLObject* loaded = ZGLObject::LoadObject(&small);
    ASSERT_NE(nullptr, loaded);
    // Objects in pair k: 1 + those of pairs k - 1 and k - 2, with 1 for the
    // plain object and 2 for the first pair (its second child is past the
    // end): 2, 4, 7, 12.
    EXPECT_EQ(12u, CountObjects(loaded));
    delete loaded;
    // 200 levels would read about 10^41 records; the load stops and fails.
    MemoryFile deep(RereadPairs(200, 0));
    EXPECT_EQ(nullptr, ZGLObject::LoadObject(&deep));
    // Honest sizes read each record once.
    MemoryFile honest(RereadPairs(200, 0x80000000));
    loaded = ZGLObject::LoadObject(&honest);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(201u, CountObjects(loaded));
    delete loaded;
}

TEST_F(ObjectRecord, NestedRecordsRoundTrip) {
    auto* inner = new RecordNode;
    inner->child = new ZGLObject;
    RecordNode outer;
    outer.child = inner;
    MemoryFile file;
    ASSERT_EQ(0, ZGLObject::SaveObject(&outer, &file));
    // The outer size covers the inner record whole.
    ObjectRecordBytes expected;
    PutName(expected, u"RecordNode");
    PutU32(expected, (4 + 20 + 4) + (4 + 38 + 4));
    PutName(expected, u"RecordNode");
    PutU32(expected, 4 + 38 + 4);
    PutName(expected, u"ZerovaGL::ZGLObject");
    PutU32(expected, 0);
    EXPECT_EQ(expected, file.Bytes());
    file.SetPosition(0);
    ZGLObject* loaded = ZGLObject::LoadObject(&file);
    ASSERT_NE(nullptr, loaded);
    auto* loadedInner = static_cast<RecordNode*>(static_cast<RecordNode*>(loaded)->child);
    ASSERT_NE(nullptr, loadedInner);
    ASSERT_NE(nullptr, loadedInner->child);
    EXPECT_STREQ("ZerovaGL::ZGLObject", loadedInner->child->GetClassName());
    delete loaded;
}

}  // namespace
