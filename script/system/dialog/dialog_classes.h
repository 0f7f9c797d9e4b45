// Dialog: a modal dialog whose controls scripts describe with
// "Dialog.ElementInfo" records, built by the environment's run-time dialog;
// its events call methods of the script object. Also the message box and
// the folder and file choosers. Dialog derives from Window; the classes
// enter every machine initialised after InstallDialogClasses.
#pragma once

#include "environment/dialogs/custom_dialog.h"
#include "graphics/window/core/generic_window.h"
#include "script/class/class.h"

namespace Pellion {

class PLContext;
class PLMachineServices;

// The engine object of a Dialog: a window only as the owner identity (its
// handle is the running dialog's), and the listener of its run-time
// dialog. Call-backs run on the dialog's thread in a context of its own,
// which lives as long as this object: an exception left pending there
// silences every later call-back of the dialog.
class PLDialogWindow : public ZerovaGL::ZGLWindow, public SSystem::SCustomDialog::Listener {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;
    // Both bases bring the library heap's operators; name them once.
    static void* operator new(std::size_t size) noexcept { return NBXObject::operator new(size); }
    static void operator delete(void* block) noexcept { NBXObject::operator delete(block); }

    explicit PLDialogWindow(PLMachineServices* machine);
    ~PLDialogWindow() override;

    void* GetWindowHandle() override { return dialog_.GetDialogWindow(); }

    void OnInitialize(SSystem::SCustomDialog* dialog) override;
    bool OnCancel(SSystem::SCustomDialog* dialog) override;
    // The item call-back of every element.
    static bool OnItem(SSystem::SCustomDialog* dialog, SSystem::SCustomDialog::ElementInfo* element,
                       int eventCode, void* userData);

    SSystem::SCustomDialog& Dialog() { return dialog_; }
    // The script object the call-backs go to, not counted as a reference:
    // set by doModal for as long as it runs (the caller holds the object
    // meanwhile; a copy of the wrapper may call doModal as well).
    void SetScriptObject(PLObject* scriptObject) { scriptObject_ = scriptObject; }

private:
    // Calls the script object's method; its truth value, false without one.
    bool CallScript(const char16_t* method, PLObject** args, u32 count);

    SSystem::SCustomDialog dialog_;
    PLContext* context_;
    PLObject* scriptObject_ = nullptr;
};

class PLDialogClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void Initialize(PLContext* ctx) override;
    void DeclareMembers(PLContext* ctx) override;
    // The wrapper's dialog window, or null after raising
    // "this が Dialog ではありません".
    static PLDialogWindow* CastThis(PLContext* ctx, PLObject* self);

    class ElementInfoClass : public PLClass {
        PL_DECLARE_CLASS()

    public:
        using PLClass::PLClass;
        void DeclareMembers(PLContext* ctx) override;
    };
};

// Installs the dialog classes' registrar (once per process is enough).
void InstallDialogClasses();

}  // namespace Pellion
