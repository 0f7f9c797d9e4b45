// The exported natives of "SSystem::Thread" and its factory.
#include "vm/machine/native_tables.h"
#include "vm/machine/this_object.h"
#include "vm/machine/thread_object.h"

using ULCZerova2::ThisObject;
using ULCZerova2::ThreadObject;
using ULCZerova2Processor::Context;
using ULCZerova2Processor::kRegAcc;

extern "C" {

// The new object has no handle or machine of its own accord; AttachMachine supplies what is
// missing when a thread is begun.
ULCZerova2::Object* ulc_new_object_SSystem_Thread(Context*, u32) {
    return new ThreadObject;
}

const char16_t* ulc_nakedcall_SSystem_Thread_IsRunning(Context* context, const u64* args) {
    ThreadObject* thread = ThisObject<ThreadObject>(context, args[0]);
    if (!thread)
        return u"invalid this pointer at Thread::IsRunning";
    // True is all bits set. A frame thread without an OS thread gives 0 here even between its
    // frames.
    context->r[kRegAcc] = thread->IsRunning() ? ~u64{0} : 0;
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Thread_Wait(Context* context, const u64* args) {
    ThreadObject* thread = ThisObject<ThreadObject>(context, args[0]);
    if (!thread)
        return u"invalid this pointer at Thread::Wait";
    // The 32-bit result is sign-extended, so a negative code stays negative in the 64-bit
    // register. ThisObject has already let go of the machine lock, so the wait does not hold it.
    context->r[kRegAcc] =
        static_cast<u64>(static_cast<i64>(static_cast<i32>(thread->Wait(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Thread_BeginThread(Context* context, const u64* args) {
    ThreadObject* thread = ThisObject<ThreadObject>(context, args[0]);
    if (!thread)
        return u"invalid this pointer at Thread::BeginThread";
    // args[1] is the address of the script object whose methods the thread runs. BeginThread fills
    // the accumulator itself.
    return thread->BeginThread(context, args[1]);
}

const char16_t* ulc_nakedcall_SSystem_Thread_BeginFrameThread(Context* context, const u64* args) {
    ThreadObject* thread = ThisObject<ThreadObject>(context, args[0]);
    if (!thread)
        return u"invalid this pointer at Thread::BeginFrameThread";
    // The stack size is taken from the low 32 bits of the third argument.
    return thread->BeginFrameThread(context, args[1], static_cast<u32>(args[2]));
}

const char16_t* ulc_nakedcall_SSystem_Thread_ContinueFrameThread(Context* context,
                                                                 const u64* args) {
    ThreadObject* thread = ThisObject<ThreadObject>(context, args[0]);
    if (!thread)
        return u"invalid this pointer at Thread::ContinueFrameThread";
    return thread->ContinueFrameThread(context);
}

const char16_t* ulc_nakedcall_SSystem_Thread_ThrowException(Context* context, const u64* args) {
    ThreadObject* thread = ThisObject<ThreadObject>(context, args[0]);
    if (!thread)
        return u"invalid this pointer at Thread::ThrowException";
    // args[1] is the address of the message text. A non-null return means the exception falls to
    // the caller instead.
    return thread->ThrowException(context, args[1]);
}

const char16_t* ulc_nakedcall_SSystem_Thread_GetCurrentThread(Context* context, const u64*) {
    ThreadObject* thread = ULCZerova2::CallingThread(context);
    // A reference to the thread object itself: its handle with offset 0, or 0 outside any script
    // thread.
    context->r[kRegAcc] = thread ? u64{thread->handle} << 32 : 0;
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Thread_GetCurrentThreadProc(Context* context, const u64*) {
    ThreadObject* thread = ULCZerova2::CallingThread(context);
    // This is the address of the script object given to the begin call, not of a function; it is 0
    // once a frame thread has ended.
    context->r[kRegAcc] = thread ? thread->entry : 0;
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Thread_GetLocalStorageAs(Context* context, const u64* args) {
    ThreadObject* thread = ULCZerova2::CallingThread(context);
    // Without a thread the accumulator keeps its old value and no error is raised.
    if (!thread)
        return nullptr;
    std::u16string name;
    // An unreadable name and a name never stored both give 0, just like a stored 0.
    context->r[kRegAcc] =
        ULCZerova2::ReadScriptText(context, args[0], name) ? thread->GetLocalStorage(name) : 0;
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Thread_SetLocalStorageAs(Context* context, const u64* args) {
    ThreadObject* thread = ULCZerova2::CallingThread(context);
    if (!thread)
        return nullptr;
    std::u16string name;
    // Gives back the value replaced, or 0 if the name is new or cannot be read.
    context->r[kRegAcc] = ULCZerova2::ReadScriptText(context, args[0], name)
                              ? thread->SetLocalStorage(name, args[1])
                              : 0;
    return nullptr;
}

}  // extern "C"
