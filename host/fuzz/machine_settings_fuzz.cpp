// Settings documents of any bytes applied to an environment machine: the
// "module", "fonts", "sound" and "opengl" elements besides the
// environment's own. Nothing is loaded or opened: a plug-in path is only
// resolved and checked, no file opens and no local storage is copied, so
// the fuzzer never runs outside code or touches the disk.
#include <cstddef>
#include <cstdint>

#include "host/environment_vm.h"
#include "host/plugin_library.h"
#include "render3d/renderer_switches.h"
#include "runtime/file/environment.h"
#include "runtime/file/memory_reference_file.h"

namespace {

class InertMachine : public ULCZerova2::EnvironmentVM {
public:
    void OnModuleElement(SSystem::SXMLDocument& element) override {
        const SSystem::SString* file = element.GetAttribute(u"file");
        if (!file)
            return;
        SSystem::SString path;
        MakeBasePath(path, file->GetText());
        NBX_IGNORE_STATUS(ULCZerova2::IsLoadablePluginPath(path),
                          "fuzzed input may fail here; the target looks for crashes only");
    }
    SSystem::SFileOpener* CreateDirectoryOpener(const char16_t*, bool, int) override {
        return nullptr;
    }
    TAVIK::ZGLArchiveFile* OpenArchiveFile(const char16_t*, const char16_t*, bool, int) override {
        return nullptr;
    }
    SSystem::SFileInterface* OpenFile(const char16_t*, u32) override { return nullptr; }
    // Local storage copies files to targets the document names (any path):
    // never from fuzzed bytes.
    int PrepareLocalStorage(bool, SSystem::SProgressiveUserInterface*) override { return 0; }
    // No update server, no question.
    int CheckApplicationUpdate(SSystem::SProgressiveUserInterface*) override { return 0; }
    int CheckRequirements() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InertMachine machine;
    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<std::uint8_t*>(data), static_cast<u32>(size));
    NBX_IGNORE_STATUS(machine.LoadEnvironment(&file, nullptr),
                      "fuzzed input may fail here; the target looks for crashes only");
    SSystem::SetCurrentEnvironment(nullptr);
    S3DRenderer::GetRendererSwitches() = S3DRenderer::RendererSwitches{};
    return 0;
}
