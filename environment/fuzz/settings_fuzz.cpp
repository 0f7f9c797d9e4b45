// Settings documents of any bytes applied to an environment. Nothing may
// touch the disk: folder and archive openers are inert here, so the fuzzer
// exercises the document, the element handlers, path variables and keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "environment/core/environment.h"
#include "environment/tests/support/settings_text.h"

namespace {

class InertEnvironment : public SSystem::SEnvironment {
public:
    SSystem::SFileOpener* CreateDirectoryOpener(const char16_t*, bool, int) override {
        return nullptr;
    }
    TAVIK::ZGLArchiveFile* OpenArchiveFile(const char16_t*, const char16_t*, bool, int) override {
        return nullptr;
    }
    // The dynamic environment is read through the open dispatch, which asks
    // the current environment: this one opens nothing.
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InertEnvironment environment;
    SSystem::SetCurrentEnvironment(&environment);
    environment.SetPathVariable(u"CURRENT", u"F:\\$(CURRENT)");
    environment.SetPathVariable(u"APPDATA", u"$(");
    (void)environment_test::LoadSettings(environment,
                                         std::string(reinterpret_cast<const char*>(data), size));
    SSystem::SString out;
    (void)environment.GetSetting(out, u"vantrel\\update\\serv_cmd_line");
    (void)environment.GetSetting(out, u"script\\src");
    environment.GetText(out, u"greeting", u"default");
    SSystem::SetCurrentEnvironment(nullptr);
    return 0;
}
