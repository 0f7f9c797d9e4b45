// The static natives of "SSystem::Environment": settings, the application
// name and the run-time switches of the calling machine's environment.
// Without an environment they succeed and do nothing; pointers are checked
// first all the same.
#include "environment/core/environment.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "runtime/object/object_cast.h"

using SSystem::SString;
using ULCZerova2::ReturnBoolean;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;

namespace {

// Lets a script read and change settings of the environment its own machine runs in. No state is
// kept here: the natives look the environment up anew on each call, through the context's machine
// and a checked cast. The lookup gives null when there is no machine or when its environment is of
// another class; the natives that answer a boolean then give false, and the setters do nothing.
// Pointer arguments are checked before the lookup, so a bad pointer is reported whether or not an
// environment exists.
SSystem::SEnvironment* Environment(Context* context) {
    return context->machine
               ? SSystem::DynamicCast<SSystem::SEnvironment>(context->machine->GetEnvironment())
               : nullptr;
}

// The view does not copy the characters, so the string must stay alive and unchanged while the
// view is in use.
std::u16string_view View(const SString& text) {
    return std::u16string_view(text.GetText(), text.GetLength());
}

}  // namespace

extern "C" {

const char16_t* ulc_nakedcall_SSystem_Environment_GetEnvironmentString(Context* context,
                                                                       const u64* args) {
    if (!TranslatePointer(context, args[0], 16).good)
        return u"invalid pointer for strValue at Environment::GetEnvironmentString";
    SString path;
    if (!ULCZerova2::ReadInputText(context, args[1], path))
        return u"invalid pointer for pszValuePath at Environment::GetEnvironmentString";
    SSystem::SEnvironment* environment = Environment(context);
    SString value;
    // Without an environment the right side is not evaluated and `found` is false. The script's
    // string is then left alone, just as for a setting that is not found.
    const bool found = environment && environment->GetSetting(value, path.GetText());
    if (found)
        (void)ULCZerova2::StoreOutputText(context, args[0], View(value));
    ReturnBoolean(context, found);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_GetApplicationName(Context* context,
                                                                     const u64* args) {
    if (!TranslatePointer(context, args[0], 16).good)
        return u"invalid pointer for strAppName at Environment::GetApplicationName";
    // There is no result to tell the script that the environment is missing; its string simply
    // keeps the text it had.
    if (SSystem::SEnvironment* environment = Environment(context)) {
        SString caption;
        environment->GetCaption(caption);
        (void)ULCZerova2::StoreOutputText(context, args[0], View(caption));
    }
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_SetApplicationName(Context* context,
                                                                     const u64* args) {
    // The name is copied out of script memory first, and the environment is given this local
    // string.
    SString name;
    if (!ULCZerova2::ReadInputText(context, args[0], name))
        return u"invalid pointer for pszAppName at Environment::SetApplicationName";
    if (SSystem::SEnvironment* environment = Environment(context))
        environment->SetCaption(name);
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_IsEnabledZerova2JITCompiler(Context* context,
                                                                              const u64*) {
    SSystem::SEnvironment* environment = Environment(context);
    // False can mean that the compiler is switched off or that there is no environment; the script
    // cannot tell the two apart.
    ReturnBoolean(context, environment && environment->IsJitCompilerEnabled());
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_EnableZerova2JITCompiler(Context* context,
                                                                           const u64* args) {
    // The script gets no result, so it has to call IsEnabledZerova2JITCompiler to learn whether
    // the switch took effect.
    if (SSystem::SEnvironment* environment = Environment(context))
        environment->EnableJitCompiler(ULCZerova2::SlotBoolean(args[0]));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_IsEnabledZerova2JITBoundary(Context* context,
                                                                              const u64*) {
    SSystem::SEnvironment* environment = Environment(context);
    // Read on its own, without looking at the compiler switch: a true here does not say that the
    // compiler is enabled.
    ReturnBoolean(context, environment && environment->IsJitBoundaryEnabled());
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_EnableZerova2JITBoundary(Context* context,
                                                                           const u64* args) {
    // Changes the boundary switch and makes no call for the compiler switch, so a script that
    // wants both must set both.
    if (SSystem::SEnvironment* environment = Environment(context))
        environment->EnableJitBoundary(ULCZerova2::SlotBoolean(args[0]));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_CanOpenAllFileForWriting(Context* context,
                                                                           const u64*) {
    SSystem::SEnvironment* environment = Environment(context);
    // Answers from the environment's general setting and tests no path, so a true does not promise
    // that a given file can be opened.
    ReturnBoolean(context, environment && environment->IsAcceptOtherDir());
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Environment_AcceptAllFileForWriting(Context* context,
                                                                          const u64* args) {
    // Applies to the environment as a whole and not to one file or one call, so a script that
    // needs it briefly has to set it back itself.
    if (SSystem::SEnvironment* environment = Environment(context))
        environment->SetAcceptOtherDir(ULCZerova2::SlotBoolean(args[0]));
    return nullptr;
}

}  // extern "C"
