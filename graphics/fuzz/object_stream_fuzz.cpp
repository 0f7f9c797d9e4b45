// Loads object records from arbitrary bytes until the stream gives no more
// objects: over the registered classes, plus a class that nests a list of
// records and one that reads a length-prefixed payload, so that sizes,
// skipping and nesting all meet hostile values. Each loaded object is saved
// again and the saved record must load back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/object/object_registration.h"
#include "graphics/object/zgl_object.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::ZGLObject;

// A u32 count of child records, then the records (at most 64).
class FuzzList : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    ~FuzzList() override {
        for (u32 i = 0; i < count; ++i)
            delete children[i];
    }
    int WriteObject(SSystem::SFileInterface* stream) override {
        u8 bytes[4] = {static_cast<u8>(count), 0, 0, 0};
        if (stream->Write(bytes, 4) != 4)
            return 1;
        for (u32 i = 0; i < count; ++i) {
            if (SaveObject(children[i], stream) != 0)
                return 1;
        }
        return 0;
    }
    int ReadObject(SSystem::SFileInterface* stream) override {
        u8 bytes[4];
        if (stream->Read(bytes, 4) != 4)
            return 1;
        const u32 wanted = bytes[0] % 65;
        for (count = 0; count < wanted; ++count)
            children[count] = LoadObject(stream);
        return 0;
    }

private:
    ZGLObject* children[64] = {};
    u32 count = 0;
};
NBX_IMPLEMENT_CLASS(FuzzList, ZerovaGL::ZGLObject);

// A u8 length and that many bytes.
class FuzzBlob : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    int WriteObject(SSystem::SFileInterface* stream) override {
        return stream->Write(&length, 1) == 1 && stream->Write(bytes, length) == length ? 0 : 1;
    }
    int ReadObject(SSystem::SFileInterface* stream) override {
        return stream->Read(&length, 1) == 1 && stream->Read(bytes, length) == length ? 0 : 1;
    }

private:
    u8 length = 0;
    u8 bytes[255] = {};
};
NBX_IMPLEMENT_CLASS(FuzzBlob, ZerovaGL::ZGLObject);

bool RegisterOnce() {
    static const bool registered = [] {
        const ZerovaGL::ZGLObjectClassRecord classes[] = {
            {"FuzzList", ZerovaGL::zglNewObject<FuzzList>},
            {"FuzzBlob", ZerovaGL::zglNewObject<FuzzBlob>},
        };
        return ZerovaGL::zglRegisterGraphicsClasses() == 0 &&
               ZerovaGL::zglRegisterObjectClasses(classes, 2) == 0;
    }();
    return registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nbx_test::Check(RegisterOnce());
    SSystem::SByteBuffer* buffer = nbx_test::NewFuzzInputFile(data, size);
    if (!buffer)
        return 0;
    for (int records = 0; records < 1024; ++records) {
        const u64 before = buffer->GetPosition();
        ZGLObject* object = ZGLObject::LoadObject(buffer);
        if (!object)
            break;
        nbx_test::Check(buffer->GetPosition() <= size);
        // What loaded saves as a record that loads again.
        SSystem::SSmartBuffer saved;
        nbx_test::Check(ZGLObject::SaveObject(object, &saved) == 0);
        NBX_IGNORE_STATUS(saved.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
        ZGLObject* again = ZGLObject::LoadObject(&saved);
        nbx_test::Check(again && std::strcmp(again->GetClassName(), object->GetClassName()) == 0 &&
                        saved.GetPosition() == saved.GetLength());
        delete again;
        delete object;
        if (buffer->GetPosition() == before)
            break;
    }
    delete buffer;
    return 0;
}
