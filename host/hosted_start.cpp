/*
 * Starts a program from a path and turns the outcome into an exit code. The path is tried as a
 * folder first and as an archive second; whichever fits is mounted, and the settings are then
 * opened through the machine itself, so both cases share the rest. The steps depend on each other:
 * mount, settings, program module, run, unload, and a failure before the run returns at once.
 */
#include "host/hosted_start.h"

#include <memory>

#include "codec/archive/zgl_archive_file.h"
#include "host/environment_vm.h"
#include "runtime/file/file_opener.h"

namespace ULCZerova2 {

namespace {

constexpr const char16_t* kSettingsName = u"vantrel.xml";
constexpr const char16_t* kProgramMount = u"program";

// A folder that holds the settings file: mounted, CURRENT its path.
bool MountFolder(EnvironmentVM& vm, const SSystem::SString& folder) {
    SSystem::SFileOpener* opener = vm.CreateDirectoryOpener(folder.GetText(), false, -1);
    if (!opener)
        return false;
    // The check comes before mounting, so a folder without settings leaves nothing behind in the
    // machine and the archive attempt starts afresh. Until AddFileOpener is called the opener has
    // to be deleted here.
    if (!opener->IsExistingFile(kSettingsName)) {
        delete opener;
        return false;
    }
    vm.AddFileOpener(opener, kProgramMount);
    return true;
}

bool MountArchive(EnvironmentVM& vm, const SSystem::SString& path) {
    TAVIK::ZGLArchiveFile* archive = vm.OpenArchiveFile(path.GetText(), u"", false, -1);
    if (!archive)
        return false;
    vm.AddFileOpener(archive, kProgramMount);
    return true;
}

}  // namespace

int LoadHostedEnvironment(EnvironmentVM& vm, const char16_t* path, std::u16string* errorText) {
    std::u16string ignored;
    std::u16string& text = errorText ? *errorText : ignored;
    text.clear();
    const SSystem::SString location(path ? path : u"");
    const bool folder = MountFolder(vm, location);
    if (!folder && !MountArchive(vm, location)) {
        text = EnvironmentVM::kEnvironmentFailed;
        return 1;
    }
    std::unique_ptr<SSystem::SFileInterface> settings(
        vm.OpenFile(kSettingsName, SSystem::SEnvironment::kOpenRead));
    // An archive is mounted without looking inside, so one that lacks the settings file is caught
    // here.
    if (!settings) {
        text = EnvironmentVM::kEnvironmentFailed;
        return 1;
    }
    const int loaded = vm.LoadEnvironment(settings.get(), nullptr);
    if (loaded != 0) {
        // A null text pointer must not be assigned to a std::u16string, so it becomes an empty
        // string.
        text = vm.GetErrorText().GetText() ? vm.GetErrorText().GetText() : u"";
        return loaded;
    }
    vm.SetPathVariable(u"CURRENT", folder ? location.GetText() : u"");
    return 0;
}

HostedRun RunHostedProgram(const char16_t* path, const char16_t* argument) {
    HostedRun run;
    auto vm = std::make_unique<EnvironmentVM>();
    const int loaded = LoadHostedEnvironment(*vm, path, &run.errorText);
    if (loaded != 0) {
        run.exitCode = loaded;
        return run;
    }
    if (vm->LoadProgramModule(nullptr) != 0) {
        run.errorText = vm->GetErrorText().GetText() ? vm->GetErrorText().GetText() : u"";
        return run;
    }
    const int result = vm->RunProgram(argument ? argument : u"");
    run.ranMain = vm->GetStartState() == EnvironmentVM::kMainDone;
    // State and result are read before the module is unloaded. Only the low 32 bits count:
    // 0x100000005 gives 5, and 0xFFFFFFFF gives -1.
    run.exitCode = result == 0 ? static_cast<int>(static_cast<u32>(vm->GetMainResult())) : 1;
    NBX_IGNORE_STATUS(vm->UnloadProgramModule(),
                      "the run's results are taken; unloading only frees");
    return run;
}

}  // namespace ULCZerova2
