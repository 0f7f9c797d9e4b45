// Object records from outside: whatever is restored writes bytes that
// restore to a value writing the same bytes again; no crash, no hang, no
// huge allocation, no exception left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/object/runtime_startup.h"
#include "script/core/byte_stream.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/support/fuzz_machine.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

std::vector<u8> Write(Pellion::PLContext* ctx, Pellion::PLObject* value) {
    Pellion::PLByteWriter writer;
    Check(Pellion::PLObject::WriteToStream(value, ctx, &writer) == 0);
    return writer.GetBytes();
}

Pellion::PLObject* Read(Pellion::PLContext* ctx, const std::vector<u8>& bytes) {
    Pellion::PLByteReader reader(bytes.data(), static_cast<u32>(bytes.size()));
    return Pellion::PLObject::ReadFromStream(ctx, &reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Pellion::PLContext* ctx = script_test::SharedFuzzMachine()->GetMainContext();
    const std::vector<u8> input(data, data + size);
    Pellion::PLObject* value = Read(ctx, input);
    ctx->ClearException();  // constructing a restored class may raise
    if (!value)
        return 0;
    const std::vector<u8> first = Write(ctx, value);
    ctx->ReleaseObject(value);
    Pellion::PLObject* again = Read(ctx, first);
    Check(again != nullptr);
    Check(Write(ctx, again) == first);
    ctx->ReleaseObject(again);
    Check(!ctx->HasPendingException());
    return 0;
}
