// Arbitrary bytes read as a filter description into a virtual input's
// tables: the table stays sorted with unique inputs, maps no event to
// itself, and every entry's mapping ends; the filter and the input map
// then take each entry's input as a window event without harm.
#include <cstddef>
#include <cstdint>

#include "runtime/parse/parser_error.h"
#include "runtime/tests/support/fuzz_input.h"
#include "runtime/xml/xml_document.h"
#include "sprite/virtual_input/virtual_input.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;
using ZerovaGL::ZGLVirtualInput;

// Sorting the attributes of huge elements only slows the fuzzer down.
constexpr std::size_t kMaxInput = 1 << 16;

class SilentSink : public SSystem::SParserErrorInterface {
public:
    void OutputError(SSystem::SStringParser*, const char16_t*) override {}
    void OutputWarning(SSystem::SStringParser*, const char16_t*) override {}
};

void CheckTable(const ZGLVirtualInput::KeyAssignTable& table) {
    for (u32 i = 0; i < table.GetCount(); ++i) {
        const auto& entry = table.GetAt(i);
        Check(!(entry.input == entry.output));
        Check(i == 0 || table.GetAt(i - 1).input < entry.input);
        Check(table.IndexOf(entry.input) == static_cast<int>(i));
        Check(table.Map(entry.input) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput)
        return 0;
    SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
    if (!input)
        return 0;
    SSystem::SXMLDocument document;
    SilentSink sink;
    // A damaged document still yields the tree read so far.
    static_cast<void>(document.Read(input, &sink));
    delete input;

    ZGLVirtualInput virtualInput;
    const int pre = virtualInput.ReadPrefilter(&document);
    const int post = virtualInput.ReadPostfilter(&document);
    Check(pre == post);
    ZGLVirtualInput::KeyAssignTable& table = virtualInput.GetInputMap();
    Check(pre == 0 || table.GetCount() == 0);
    CheckTable(table);
    CheckTable(virtualInput.GetInputFilter().GetPrefilter());

    // Every input as a window event; the queues stay within their limit.
    ZGLVirtualInput::InputFilter& filter = virtualInput.GetInputFilter();
    for (u32 i = 0; i < table.GetCount() && i < 64; ++i) {
        const ZGLVirtualInput::InputEvent event = table.GetAt(i).input;
        if (event.typeDevice == ZGLVirtualInput::deviceKeyboard) {
            const u64 code = static_cast<u64>(event.codeKey);
            static_cast<void>(filter.OnKeyDown(nullptr, code & 0xFFFF, code));
            static_cast<void>(filter.OnKeyUp(nullptr, code & 0xFFFF, code));
        } else if (event.typeDevice == ZGLVirtualInput::deviceCommand) {
            static_cast<void>(filter.OnCommand(nullptr, event.strCommand, 0, 0, 0, true));
        } else {
            virtualInput.PressInputEvent(event);
            virtualInput.ReleaseInputEvent(event);
        }
    }
    Check(virtualInput.GetInputQueueLength() <= ZGLVirtualInput::kDefaultQueueLimit);
    return 0;
}
