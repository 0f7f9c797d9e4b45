// Plug-ins: loaded from "module" elements of the settings document, their
// call-backs asked in load order, their exports before the executable's.
#include "host/environment_vm.h"
#include "host/plugin_library.h"
#include "vm/processor/context_layout.h"

namespace ULCZerova2 {

NBX_CALLS_PLUGIN_CODE EnvironmentVM::PluginInterface::~PluginInterface() {
    // Both the record and each entry in it may be null, so every use of a call-back tests the two
    // in turn.
    if (callbacks && callbacks->Terminate)
        callbacks->Terminate();
    callbacks = nullptr;
}

NBX_CALLS_PLUGIN_CODE EnvironmentVM::PluginObject::~PluginObject() {
    // Terminate is plug-in code and has to run while the library is still loaded. Clearing
    // callbacks then keeps the base destructor, which runs after this one, from calling Terminate
    // a second time through a record that may have gone with the library.
    if (callbacks && callbacks->Terminate)
        callbacks->Terminate();
    callbacks = nullptr;
    FreePluginLibrary(library);
    library = nullptr;
}

void* EnvironmentVM::PluginObject::GetProcedure(const char* name) {
    return FindPluginProcedure(library, name);
}

// Each tag leads to a virtual handler, so a derived machine can replace the treatment of one
// element and keep the rest. Other tags are ignored.
void EnvironmentVM::OnUnknownElement(SSystem::SXMLDocument& element) {
    const SSystem::SString& tag = element.GetTag();
    if (tag == SSystem::SString(u"module"))
        OnModuleElement(element);
    else if (tag == SSystem::SString(u"fonts"))
        OnFontsElement(element);
    else if (tag == SSystem::SString(u"sound"))
        NBX_IGNORE_STATUS(OnSoundElement(element),
                          "without a sound device the program runs on in silence");
    else if (tag == SSystem::SString(u"opengl"))
        OnOpenGLElement(element);
}

NBX_CALLS_PLUGIN_CODE void EnvironmentVM::OnModuleElement(SSystem::SXMLDocument& element) {
    const SSystem::SString* file = element.GetAttribute(u"file");
    if (!file)
        return;
    // Relative names are taken from the program's base folder; only a local
    // file is loaded (plugin_library.h).
    SSystem::SString path;
    SEnvironment::MakeBasePath(path, file->GetText());
    void* library = LoadPluginLibrary(path);
    if (!library)
        return;
    // The first name is the decorated form that 32-bit Windows gives a stdcall function with 4
    // bytes of arguments, here the u32 version. The plain name is the fallback.
    auto entry = reinterpret_cast<PluginEntryPoint>(
        FindPluginProcedure(library, "_ZVM_PLUGIN_ENTRYPOINT@4"));
    if (!entry)
        entry = reinterpret_cast<PluginEntryPoint>(
            FindPluginProcedure(library, "ZVM_PLUGIN_ENTRYPOINT"));
    PluginCallbacks* callbacks = entry ? entry(kPluginInterfaceVersion) : nullptr;
    // The plug-in is kept even without an entry point or a record, since FindExport can still use
    // its exports. It is added before Initialize runs, so a call back into the machine from there
    // already finds it in the list.
    plugins.push_back(std::make_unique<PluginObject>(library, callbacks));
    if (callbacks && callbacks->Initialize) {
        SSystem::SString argument;
        element.GetAttributeString(argument, u"arg", u"");
        // The argument text belongs to a local string and is gone after this element; a plug-in
        // that needs it later must copy it. It is never null.
        callbacks->Initialize(this, argument.GetText() ? argument.GetText() : u"");
    }
}

NBX_CALLS_PLUGIN_CODE void EnvironmentVM::ReportUnhandledException(Context* context,
                                                                   const char16_t* message) {
    // The first plug-in to take the exception ends the search, and the standard report is then
    // skipped. Only the low byte counts: a result of 0x100 masks to 0 and the next plug-in is
    // asked.
    for (const auto& plugin : plugins)
        if (plugin->callbacks && plugin->callbacks->OnUnhandledException &&
            (plugin->callbacks->OnUnhandledException(this, context, message) & 0xFF))
            return;
    StandardVM::ReportUnhandledException(context, message);
}

NBX_CALLS_PLUGIN_CODE u32 EnvironmentVM::OnTrap(Context* context, u32 flags) {
    for (const auto& plugin : plugins) {
        if (!plugin->callbacks || !plugin->callbacks->OnTrap)
            continue;
        // Each plug-in receives the flags its predecessor returned, not the original ones, and its
        // result replaces them whole. The first to return with the trap bit clear ends the round.
        flags = plugin->callbacks->OnTrap(this, context, flags);
        if (!(flags & ULCZerova2Processor::kStateTrap))
            break;
    }
    // A trap still pending (no plug-in, or none took it) would be run again
    // by every later call of the thread: it is given up here, and the shell
    // then raises the illegal-instruction exception for a trap nobody moved
    // past.
    if (flags & ULCZerova2Processor::kStateTrap) {
        // The bit is cleared in the context and in the returned flags alike, so the two agree on
        // the trap being over.
        context->ClearState(ULCZerova2Processor::kStateTrap);
        flags &= ~u32{ULCZerova2Processor::kStateTrap};
    }
    return flags;
}

NBX_CALLS_PLUGIN_CODE void EnvironmentVM::OnModuleAdded(int index, ExecutableModule* module) {
    // Only plug-ins already in the list are told; one loaded later gets no call for modules added
    // before it.
    for (const auto& plugin : plugins)
        if (plugin->callbacks && plugin->callbacks->OnModuleAdded)
            plugin->callbacks->OnModuleAdded(this, index, module);
}

NBX_CALLS_PLUGIN_CODE void EnvironmentVM::OnModuleRemoved(int index, ExecutableModule* module) {
    for (const auto& plugin : plugins)
        if (plugin->callbacks && plugin->callbacks->OnModuleRemoved)
            plugin->callbacks->OnModuleRemoved(this, index, module);
}

NBX_CALLS_PLUGIN_CODE void EnvironmentVM::OnThreadAttached(ThreadObject* thread) {
    for (const auto& plugin : plugins)
        if (plugin->callbacks && plugin->callbacks->OnThreadAttached)
            plugin->callbacks->OnThreadAttached(this, thread);
}

NBX_CALLS_PLUGIN_CODE void EnvironmentVM::OnThreadDetached(ThreadObject* thread) {
    for (const auto& plugin : plugins)
        if (plugin->callbacks && plugin->callbacks->OnThreadDetached)
            plugin->callbacks->OnThreadDetached(this, thread);
}

void* EnvironmentVM::FindExport(const char* exportedName) {
    // Plug-ins are searched in load order, so the first that exports a name hides the same name in
    // later ones and in the standard machine.
    for (const auto& plugin : plugins)
        if (void* procedure = plugin->GetProcedure(exportedName))
            return procedure;
    return StandardVM::FindExport(exportedName);
}

}  // namespace ULCZerova2
