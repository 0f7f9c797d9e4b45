/*
 * Binds Runnable and Thread to the script language by declaring tables of native functions on
 * their class objects. New Thread instances are copies of a PLThread template, so the instance
 * natives first unwrap their receiver back to a PLThread and then forward to it. The constructor
 * stores a target, and the native "run" calls that target's own "run". The static natives ignore
 * the receiver and work on the calling context. Results handed back to script carry a reference,
 * and a null result stands for no value.
 */
#include "script/builtins/thread/thread_class.h"

#include <string>

#include "runtime/file/stream.h"
#include "runtime/parse/parser_error.h"
#include "runtime/system/platform_utilities.h"
#include "script/builtins/thread/thread.h"
#include "script/core/context.h"

PL_IMPLEMENT_CLASS(PLRunnableClass, PLClass);
PL_IMPLEMENT_CLASS(PLThreadClass, PLClass);

namespace Pellion {

namespace {

// Script values may be pointers, so the value is dereferenced before the type test. Null, a null
// pointer and an object of another type all give null, and the static_cast is reached only by way
// of DynamicCast.
PLThread* AsThread(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target ? static_cast<PLThread*>(target->DynamicCast(&PLThread::classInfo)) : nullptr;
}

// On null the script error is already raised, so callers just return.
PLThread* ThisThread(PLContext* ctx, PLObject* self, const char16_t* message) {
    PLThread* thread = AsThread(self);
    if (!thread)
        ctx->RaiseError(message);
    return thread;
}

// An integer argument; false when it is missing or no integer.
bool IntegerArgument(PLObject** args, u32 count, i64& out) {
    PLObject* argument = PLContext::SArgList(args, count).Get(0);
    out = 0;
    return argument && argument->IsInteger() && argument->GetInteger(out);
}

PLObject* Init(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    if (PLThread* thread = ThisThread(ctx, self, u"Thread.<init> の this が Thread ではありません"))
        thread->SetTarget(ctx, PLContext::SArgList(args, count).Get(0));
    return nullptr;
}

PLObject* Start(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLThread* thread = ThisThread(ctx, self, u"Thread.start の this が Thread ではありません"))
        NBX_IGNORE_STATUS(thread->Start(), "a second start, or no thread: nothing happens");
    return nullptr;
}

PLObject* Run(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLThread* thread = AsThread(self);
    PLObject* target = thread ? thread->GetTarget() : nullptr;
    // A Thread without a target does nothing here. GetTarget hands over a reference and CallMethod
    // a result; both are released, since "run" returns nothing.
    if (target) {
        ctx->ReleaseObject(ctx->CallMethod(target, u"run", nullptr, 0, false, nullptr));
        ctx->ReleaseObject(target);
    }
    return nullptr;
}

PLObject* Join(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLThread* thread = ThisThread(ctx, self, u"Thread.join の this が Thread ではありません");
    if (!thread)
        return nullptr;
    // Serves both "join" overloads: without an argument the duration passed on is 0.
    i64 milliseconds = 0;
    if (!IntegerArgument(args, count, milliseconds))
        milliseconds = 0;
    NBX_IGNORE_STATUS(thread->Join(ctx, milliseconds), "a time-out or a stop just returns");
    return nullptr;
}

PLObject* CurrentThread(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    PLObject* owner = ctx->GetOwner();
    // GetOwner lends its pointer, while the script receives a reference of its own.
    PLObject::AddRef(owner);
    return owner;
}

PLObject* Sleep(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    i64 milliseconds = 0;
    // Zero, negative and non-integer durations return at once without entering the sleep.
    if (IntegerArgument(args, count, milliseconds) && milliseconds > 0)
        NBX_IGNORE_STATUS(ctx->SleepInterruptible(milliseconds), "a stop ends the sleep early");
    return nullptr;
}

// Collects what a dump writes, for the debugger output.
class TextCollector : public SSystem::SFileInterface {
public:
    std::string text;

    u32 Read(void*, u32) override { return 0; }
    // Accepts the full count each time, so the dump never sees a short write. The text only grows:
    // Seek moves nothing, and the position is always the end.
    u32 Write(const void* buffer, u32 bytes) override {
        text.append(static_cast<const char*>(buffer), bytes);
        return bytes;
    }
    SSystem::SFileInterface* Duplicate() override { return nullptr; }
    bool IsSeekable() override { return false; }
    u64 GetLength() override { return text.size(); }
    u64 Seek(i64, u32) override { return text.size(); }
    u64 GetPosition() override { return text.size(); }
    NBXError SetEndOfFile() override { return NBX_FAILURE; }
};

PLObject* DumpStack(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    TextCollector collector;
    ctx->DumpFrames(&collector);
    size_t start = 0;
    // Prints line by line, keeping each line feed with its line. For "a\nbc" the first pass finds
    // index 1, moves `end` to 2 and prints "a\n"; the second finds no line feed, takes `end` as 4
    // and prints "bc".
    while (start < collector.text.size()) {
        size_t end = collector.text.find('\n', start);
        if (end == std::string::npos)
            end = collector.text.size();
        else
            ++end;
        // Passed through "%s" so that a percent sign in the dump is not read as a format.
        SSystem::DebugPrint("%s", collector.text.substr(start, end - start).c_str());
        start = end;
    }
    SSystem::DebugPrint("%s", "\r\n");
    return nullptr;
}

}  // namespace

void PLRunnableClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // No native: the class that implements Runnable supplies "run".
    const PLMethodEntry methods[] = {
        {u"run", 0, 0, nullptr, nullptr, u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLThreadClass::DeclareMembers(PLContext* ctx) {
    // Construct copies this template for each new Thread, which is what makes AsThread succeed on
    // the instances.
    SetInstanceTemplate(ctx, new PLThread(ctx->GetMachine(), nullptr, this));

    SSystem::SParserErrorTracer tracer;
    // The two "join" entries become overloads of one function object and share a native, which
    // tells them apart by its argument count.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, Init, nullptr, u"Runnable target"},
        {u"start", 0, 0, Start, nullptr, u""},
        {u"run", 0, 0, Run, nullptr, u""},
        {u"join", 0, 0, Join, nullptr, u""},
        {u"join", 1, 0, Join, nullptr, u"long millis"},
    };
    DeclareMethods(ctx, &tracer, methods);
    const PLMethodEntry staticMethods[] = {
        {u"currentThread", 0, 0, CurrentThread, u"Thread", u""},
        {u"sleep", 1, 0, Sleep, nullptr, u"long millis"},
        {u"dumpStack", 0, 0, DumpStack, nullptr, u""},
    };
    // Static entries become members of the class object, not of the function table that derived
    // classes copy. The return type "Thread" is resolved during this call, so the name must be
    // known to the context by then.
    DeclareStaticMethods(ctx, &tracer, staticMethods);
}

}  // namespace Pellion
