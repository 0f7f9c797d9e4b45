// ULCZerova2::EnvironmentVM: the machine a hosted program starts in. It is
// a standard machine and, at the same time, the program's environment: it
// reads and applies the settings document (mounting archives, loading VM
// plug-ins, fonts, sound and renderer settings), runs the start-up checks,
// loads the program module named by the settings (compiling its marked
// functions when the JIT is on) and runs the static initialiser and main on
// the auxiliary context.
//
// Files: environment_vm.cpp (start-up and running), environment_vm_plugins.cpp
// (plug-ins and the overridden machine slots), environment_vm_elements.cpp
// (the "fonts", "sound" and "opengl" elements).
#pragma once

#include <memory>

#include "environment/core/environment.h"
#include "render3d/shader_binary_cache.h"
#include "runtime/parse/parser_error.h"
#include "runtime/string/string.h"
#include "vm/machine/standard_vm.h"

namespace ULCZerova2 {

class EnvironmentVM;

// The machine side's path operation under a name of its own: the standard
// machine's MakeBasePath and the environment's share a signature but not a
// return type, so one class cannot override both.
class EnvironmentMachineBase : public StandardVM {
public:
    SSystem::SString& MakeBasePath(SSystem::SString& out, const char16_t* path) final {
        MakeMachineBasePath(out, path);
        return out;
    }

protected:
    virtual void MakeMachineBasePath(SSystem::SString& out, const char16_t* path) = 0;
};

// The call-backs a plug-in hands back from its entry point, in this order;
// any may be null. Every pointer is in the platform's C convention.
struct PluginCallbacks {
    void (*Initialize)(EnvironmentVM* machine, const char16_t* argument);
    void (*Terminate)();
    void (*OnModuleAdded)(EnvironmentVM* machine, int index, ExecutableModule* module);
    void (*OnModuleRemoved)(EnvironmentVM* machine, int index, ExecutableModule* module);
    void (*OnThreadAttached)(EnvironmentVM* machine, ThreadObject* thread);
    void (*OnThreadDetached)(EnvironmentVM* machine, ThreadObject* thread);
    u32 (*OnTrap)(EnvironmentVM* machine, Context* context, u32 flags);
    // Low byte non-zero: the plug-in took the exception.
    u32 (*OnUnhandledException)(EnvironmentVM* machine, Context* context, const char16_t* message);
};
static_assert(sizeof(PluginCallbacks) == 8 * sizeof(void*));

// A plug-in's entry point: the interface version in, the record (or null)
// out.
using PluginEntryPoint = PluginCallbacks* (*)(u32 version);
inline constexpr u32 kPluginInterfaceVersion = 0x10000;

class EnvironmentVM : public EnvironmentMachineBase,
                      public SSystem::SEnvironment,
                      public SSystem::SParserErrorInterface {
public:
    static const NBXClassInfo classInfo;
    // Both bases are engine objects: the class record answers for both
    // lines, and a cast to either base's record yields that base.
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Holds the call-back record a plug-in returned; Terminate runs when it
    // goes.
    class PluginInterface : public NBXObject {
    public:
        explicit PluginInterface(PluginCallbacks* callbacks) : callbacks(callbacks) {}
        ~PluginInterface() override;
        PluginCallbacks* callbacks;
    };
    // A loaded plug-in library.
    class PluginObject : public PluginInterface {
    public:
        PluginObject(void* library, PluginCallbacks* callbacks)
            : PluginInterface(callbacks), library(library) {}
        ~PluginObject() override;
        // The library's export of that name, or null.
        void* GetProcedure(const char* name);
        void* library;
    };

    // Start states.
    enum : u32 {
        kNothingLoaded = 0,
        kEnvironmentLoaded = 1,
        kModuleLoaded = 2,
        kRunningInitializer = 3,
        kInitializerDone = 4,
        kRunningMain = 5,
        kMainDone = 6,
    };

    EnvironmentVM();
    ~EnvironmentVM() override;

    // ---- start-up and running ----
    // 0 ok, else the failing step's result (errorText says why, or is empty
    // for a refused update, storage preparation or requirement).
    [[nodiscard]] virtual int LoadEnvironment(SSystem::SFileInterface* settings,
                                              SSystem::SProgressiveUserInterface* progress);
    // The settings' program module, or the given file: 0 ok, 1 failed.
    [[nodiscard]] virtual int LoadProgramModule(SSystem::SFileInterface* file);
    virtual int UnloadProgramModule();
    // The static initialiser (its result ignored), then main.
    [[nodiscard]] virtual int RunProgram(const char16_t* argument);
    // 0 ok, 1 failed, or the initialiser's non-zero result.
    [[nodiscard]] virtual int RunStaticInitializer();
    // 0 ok, 1 failed.
    [[nodiscard]] virtual int RunMain(const char16_t* argument);
    using StandardVM::LoadState;
    using StandardVM::SaveState;
    [[nodiscard]] virtual NBXError SaveState(SSystem::SFileInterface* stream);
    [[nodiscard]] virtual NBXError LoadState(SSystem::SFileInterface* stream);

    // ---- settings elements ----
    void OnUnknownElement(SSystem::SXMLDocument& element) override;
    virtual void OnModuleElement(SSystem::SXMLDocument& element);
    virtual void OnFontsElement(SSystem::SXMLDocument& element);
    virtual void OnFontFilterElement(SSystem::SXMLDocument& element);
    virtual void OnFontFileElement(SSystem::SXMLDocument& element);
    virtual NBXError OnSoundElement(SSystem::SXMLDocument& element);
    virtual void OnOpenGLElement(SSystem::SXMLDocument& element);

    // ---- overridden machine slots ----
    void ReportUnhandledException(Context* context, const char16_t* message) override;
    u32 OnTrap(Context* context, u32 flags) override;
    void OnModuleAdded(int index, ExecutableModule* module) override;
    void OnModuleRemoved(int index, ExecutableModule* module) override;
    void OnThreadAttached(ThreadObject* thread) override;
    void OnThreadDetached(ThreadObject* thread) override;
    // The machine's files and the environment's are one: module openers
    // first (unless flag 0x10), then the mounted archives and folders.
    SSystem::SFileInterface* OpenFile(const char16_t* path, u32 flags) override;
    bool IsFileExisting(const char16_t* path) override;
    NBXError GetFileInfo(const char16_t* path, SSystem::SFileState& info) override;
    void StopAll() override;
    void* FindExport(const char* exportedName) override;
    u32 GetDefaultStackSize() override;
    u32 GetDefaultHeapSize() override;
    u32 GetMaxHeapBlock() override;
    // Both sides' names for the base path.
    using SEnvironment::MakeBasePath;

    // ---- state ----
    u32 GetStartState() const { return startState; }
    // The return register of the last completed main (the program's exit
    // code for a host).
    u64 GetMainResult() const { return mainResult; }
    const SSystem::SString& GetErrorText() const { return errorText; }
    ExecutableModule* GetProgramModule() const { return programModule.get(); }
    u32 GetPluginCount() const { return static_cast<u32>(plugins.size()); }
    PluginObject* GetPlugin(u32 index) const {
        return index < plugins.size() ? plugins[index].get() : nullptr;
    }
    // What "program_cache" and "program_ver" of "opengl" named.
    const SSystem::SString& GetProgramCachePath() const { return programCachePath; }
    u32 GetProgramCacheVersion() const { return programCacheVersion; }
    // The machine's shader program-binary cache (made for "program_cache"
    // when the renderer's factory is installed), or null.
    S3DRenderer::ShaderBinaryCache* GetShaderCache() const { return shaderCache.get(); }

    // The sound element sets the sound output's primary format through this
    // seam, the DirectSound player's unless a test puts its own:
    // (frequency, channels, bits per sample) -> 0 set.
    using SoundFormatSetter = NBXError (*)(u32 frequency, u32 channels, u32 bitsPerSample);
    static void SetSoundFormatSetter(SoundFormatSetter setter);

    // Start-up failure texts.
    static constexpr const char16_t* kEnvironmentFailed = u"仮想マシン環境の読み込みに失敗しました";
    static constexpr const char16_t* kModuleLoadFailed = u"モジュールの読み込みに失敗しました";
    static constexpr const char16_t* kModuleInitFailed = u"モジュールの初期化に失敗しました";

protected:
    void MakeMachineBasePath(SSystem::SString& out, const char16_t* path) override {
        SEnvironment::MakeBasePath(out, path);
    }

private:
    // The "online" setting's "no_confirm" is exactly "true".
    bool IsNoConfirmSet();
    // Makes (once) and fills the shader program-binary cache.
    void LoadShaderCache();
    // Calls an address of the program module on the auxiliary context: null
    // or the message; the return register in *result.
    const char16_t* CallProgram(u32 offset, const u64* args, int count, u64* result);

    u32 startState = kNothingLoaded;
    u64 mainResult = 0;
    SSystem::SString errorText;
    std::unique_ptr<ExecutableModule> programModule;
    std::vector<std::unique_ptr<PluginObject>> plugins;
    SSystem::SString programCachePath;
    u32 programCacheVersion = 0;
    std::unique_ptr<S3DRenderer::ShaderBinaryCache> shaderCache;
};

}  // namespace ULCZerova2
