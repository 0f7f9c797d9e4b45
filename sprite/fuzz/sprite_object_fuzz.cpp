// Loads object records of the sprite classes from arbitrary bytes until the
// stream gives no more objects. Each loaded object is saved again; the
// saved record must load back and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/object/object_registration.h"
#include "graphics/object/zgl_object.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "sprite/sprite_registration.h"
#include "testing/fuzz_check.h"

namespace {

// Returns the whole content of the memory file and leaves it rewound. The caller depends on that
// second rewind: it loads the next object from the same buffer straight after this call.
std::vector<u8> Contents(SSystem::SSmartBuffer& buffer) {
    std::vector<u8> bytes(static_cast<size_t>(buffer.GetLength()));
    NBX_IGNORE_STATUS(buffer.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    if (!bytes.empty())
        nbx_test::Check(buffer.Read(bytes.data(), static_cast<u32>(bytes.size())) == bytes.size());
    NBX_IGNORE_STATUS(buffer.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Registration runs once per process, while this function runs once per input.
    static const bool registered =
        ZerovaGL::zglRegisterGraphicsClasses() == 0 && ZerovaGL::zglRegisterSpriteClasses() == 0;
    nbx_test::Check(registered);
    SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
    if (!input)
        return 0;
    // The cap of 64 records bounds the work one input can cause.
    for (int records = 0; records < 64; ++records) {
        const u64 before = input->GetPosition();
        ZerovaGL::ZGLObject* object = ZerovaGL::ZGLObject::LoadObject(input);
        if (!object)
            break;
        nbx_test::Check(input->GetPosition() <= size);
        SSystem::SSmartBuffer saved;
        if (ZerovaGL::ZGLObject::SaveObject(object, &saved) != 0)
            nbx_test::Fail(std::string("a loaded ") + object->GetClassName() + " does not save");
        const std::vector<u8> first = Contents(saved);
        ZerovaGL::ZGLObject* again = ZerovaGL::ZGLObject::LoadObject(&saved);
        if (!again)
            nbx_test::Fail(std::string("a saved ") + object->GetClassName() + " does not load");
        SSystem::SSmartBuffer resaved;
        // Two saves are compared with each other, not with the input, because loading may correct
        // a record. A mesh highlight stored with columns -1 loads as 0, so its first save already
        // differs from the input, yet both saves hold 0 and agree.
        if (ZerovaGL::ZGLObject::SaveObject(again, &resaved) != 0 || Contents(resaved) != first)
            nbx_test::Fail(std::string("a reloaded ") + object->GetClassName() +
                           " saves other bytes");
        delete again;
        delete object;
        // A record that loads without consuming a byte would load again from the same position, so
        // the loop ends here.
        if (input->GetPosition() == before)
            break;
    }
    delete input;
    return 0;
}
