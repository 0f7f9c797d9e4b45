/*
 * Gives scripts a clock, debug output, evaluation of text, program launching, conversion of values
 * to XML or bytes and back, and a console. Each native function reads its arguments through
 * Argument or FormatArguments and returns a new object, or null when there is nothing to give.
 * System members are static; console methods need the object that console() returns, but the
 * streams they use belong to the machine, so that object carries no state. The DeclareMembers
 * methods bind functions to script names, and ShellResult has to be defined before the method
 * table that mentions it.
 */
#include "script/builtins/system/system_class.h"

#include <vector>

#include "runtime/file/buffered_file.h"
#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/time/time_date.h"
#include "runtime/xml/xml_document.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_object.h"
#include "script/core/byte_stream.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/machine_services.h"
#include "script/parse/code.h"

PL_IMPLEMENT_CLASS(PLSystemClass, PLClass);
PL_IMPLEMENT_CLASS(PLSystemClass::ShellResultClass, PLClass);
PL_IMPLEMENT_CLASS(PLConsoleClass, PLClass);

namespace Pellion {

namespace {

// Launch result bits as scripts see them.
constexpr i64 kShellResultSuccess = 1;
// Tells a script that nExitCode is meaningful. ShellOpenFile stores the exit code whether or not
// this bit is set, so the bit has to be tested first.
constexpr i64 kShellResultExitCode = 2;

PLObject* Argument(PLObject** args, u32 count, u32 index) {
    return index < count && args[index] ? args[index]->Dereference() : nullptr;
}

// The format of the first argument expanded with the others.
SSystem::SString FormatArguments(PLObject** args, u32 count) {
    // Shared by trace and printf. A first argument without text acts as an empty format, and the
    // values for the placeholders start at argument 1.
    SSystem::SString format;
    PLObject* first = Argument(args, count, 0);
    if (!first || !first->ToString(format))
        format = u"";
    SSystem::SStringParser parser(format);
    PLContext::SArgList values(args, count, 1);
    SSystem::SString out;
    NBX_IGNORE_STATUS(parser.FormatText(out, &values),
                      "a format error ends the text; what came before it is kept");
    return out;
}

PLObject* Console(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    PLClass* cls = ctx->FindClass(u"Console");
    // Each call makes a new object with no native pointer behind it. Two of them are
    // interchangeable, since output and input go through the machine.
    return cls ? new PLNativeObject(nullptr, cls) : nullptr;
}

PLObject* CurrentTimeMillis(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    SSystem::SDateTime now{};
    now.SetToLocalTime();
    // Days since 1 January 1970 by the local calendar. Both day numbers are widened before
    // subtracting, so an earlier date gives a negative count.
    const i64 days =
        static_cast<i64>(SSystem::SDateTime::GetDayNumber(now.year, now.month, now.day)) -
        static_cast<i64>(SSystem::SDateTime::GetDayNumber(1970, 1, 1));
    const i64 bias = SSystem::GetTimeZoneInfo(nullptr, 0);
    // Adds up the local time in milliseconds and shifts it by the bias, which is in seconds. With
    // a bias of -32400, 09:00 on 1 January 1970 gives 32400000 - 32400000 = 0. The LL factors keep
    // the products in 64 bits.
    const i64 value = days * 86400000 + now.hour * 3600000LL + now.minute * 60000LL +
                      now.second * 1000LL + now.milliseconds + bias * 1000;
    return ctx->NewInteger(value, 7);
}

PLObject* Trace(PLContext*, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    if (count == 0)
        return nullptr;
    SSystem::SArray<unsigned char> ansi;
    const char* text = FormatArguments(args, count).ToAnsi(ansi);
    // The expanded text is passed as a value for "%s" and not as the format, so a percent sign in
    // it, as in "100%", is printed and not expanded a second time.
    SSystem::DebugPrint("%s", text ? text : "");
    return nullptr;
}

PLObject* Eval(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    SSystem::SString text;
    PLObject* first = Argument(args, count, 0);
    if (!first || !first->ToString(text))
        return nullptr;
    // Text that does not parse gives null; its errors are dropped.
    {
        // A trial parse only: the script and the logger end with this block, before anything is
        // evaluated.
        PLScript check;
        SSystem::SParserErrorLogger errors;
        NBX_IGNORE_STATUS(check.LoadText(ctx, text, &errors),
                          "errors are counted by the logger and checked below");
        if (errors.GetErrorCount())
            return nullptr;
    }
    // A fresh parser reads the same text again from its start, so text that passes the check is
    // parsed twice.
    SSystem::SStringParser parser(text);
    return ctx->EvaluateText(parser, nullptr);
}

PLObject* ShellOpenFile(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    SSystem::SString texts[3];
    bool given[3] = {};
    for (u32 i = 0; i < 3; ++i) {
        PLObject* argument = Argument(args, count, i);
        // Records whether a text was given at all. For the application path and its placement a
        // missing one is passed on as a null pointer, which differs from an empty text; a missing
        // URL becomes empty text.
        given[i] = argument && argument->ToString(texts[i]);
    }
    u32 flags = 0;
    if (PLObject* flagArgument = count >= 4 ? Argument(args, count, 3) : nullptr) {
        i64 value = 0;
        // Flags count only if the argument really is an integer; a value that could merely be
        // converted leaves them at 0.
        if (flagArgument->IsInteger() && flagArgument->GetInteger(value))
            flags = static_cast<u32>(value);
    }
    // Slot 0 receives the state bits and slot 1 the exit code. Both start at 0, so a launch that
    // fills in nothing reports neither a start nor an exit code.
    int result[2] = {0, 0};
    const NBXError status = SSystem::ExecuteProgram(
        given[0] ? texts[0].GetText() : u"", given[1] ? texts[1].GetText() : nullptr,
        given[2] ? texts[2].GetText() : nullptr, flags, result);
    // The record is optional and is filled even when the launch failed. Its class is not checked;
    // an object that accepts the two members will do. The runtime's bits are translated one by one
    // into those that scripts know.
    if (PLObject* record = count >= 5 ? Argument(args, count, 4) : nullptr) {
        i64 bits = 0;
        if (result[0] & SSystem::kExecuteStarted)
            bits |= kShellResultSuccess;
        if (result[0] & SSystem::kExecuteExitCodeValid)
            bits |= kShellResultExitCode;
        NBX_IGNORE_STATUS(record->SetMemberInteger(ctx, u"nFlags", bits),
                          "a record that refuses a store stays as it is");
        // The cast makes the stored code non-negative: an exit code of -1 arrives as 4294967295.
        NBX_IGNORE_STATUS(record->SetMemberInteger(ctx, u"nExitCode", static_cast<u32>(result[1])),
                          "a record that refuses a store stays as it is");
    }
    return ctx->NewBoolean(status == 0);
}

PLObject* SerializeToXML(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    SSystem::SXMLDocument* element = PLObject::WriteToXML(Argument(args, count, 0), ctx);
    if (!element)
        return nullptr;  // nests too deep or contains itself
    SSystem::SString text;
    NBX_IGNORE_STATUS(element->ToString(text),
                      "without memory the text is cut short; the element itself is whole");
    // WriteToXML hands the element over to this function, so it is deleted here, once its text has
    // been taken.
    delete element;
    return ctx->NewString(text);
}

PLObject* RestoreFromXML(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    SSystem::SString text;
    PLObject* first = Argument(args, count, 0);
    if (!first || !first->ToString(text))
        return nullptr;
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(text);
    SSystem::STagSortArray<SSystem::SString> entities;
    SSystem::SParserErrorLogger errors;
    NBX_IGNORE_STATUS(document.ReadNode(parser, entities, &errors),
                      "errors leave what was read; the value is rebuilt from that");
    return PLObject::ReadFromXML(ctx, &document);
}

PLObject* SerializeObject(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    PLByteWriter writer;
    // Any status other than 0 gives null, so a script never receives the bytes of a half-written
    // object.
    if (PLObject::WriteToStream(Argument(args, count, 0), ctx, &writer) != 0)
        return nullptr;  // not serialisable, too deep, containing itself or too large
    return NewBytePointer(ctx, writer.GetBytes().data(), writer.GetSize());
}

PLObject* RestoreObject(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // Restoring may run script code that changes the buffer: it reads a
    // copy of the window's bytes as they are now.
    PLTypedArrayPointer* pointer = AsTypedPointer(Argument(args, count, 0));
    u32 available = 0;
    const u8* data = pointer ? pointer->GetData(available) : nullptr;
    // Without a typed pointer `data` is null and `available` is 0, which makes an empty copy. The
    // copy must outlive the reader, which is given only its address and size.
    const std::vector<u8> bytes(data, data + available);
    PLByteReader reader(bytes.data(), static_cast<u32>(bytes.size()));
    return PLObject::ReadFromStream(ctx, &reader);
}

PLObject* ConsoleFlush(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    if (SSystem::SBufferedFile* out = ctx->GetMachine()->GetStandardOutput())
        NBX_IGNORE_STATUS(out->Flush(),
                          "console output that cannot be written is lost; the script goes on");
    return nullptr;
}

PLObject* ConsolePrintf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    if (count == 0)
        return nullptr;
    const SSystem::SString text = FormatArguments(args, count);
    if (SSystem::SBufferedFile* out = ctx->GetMachine()->GetStandardOutput())
        NBX_IGNORE_STATUS(out->WriteText(text.GetText(), static_cast<int>(text.GetLength())),
                          "console output that cannot be written is lost; the script goes on");
    // Returning the console itself lets calls be chained, as in printf(...).printf(...). The extra
    // reference belongs to the caller. A call without arguments returns null before this point.
    PLObject::AddRef(self);
    return self;
}

PLObject* ConsoleReadLine(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    SSystem::SString line;
    if (SSystem::SBufferedFile* in = ctx->GetMachine()->GetStandardInput())
        NBX_IGNORE_STATUS(in->ReadLine(line),
                          "at the end of input or on a read error the line is empty");
    // A line that was never filled, also when the machine has no standard input, becomes an empty
    // string. A script therefore sees the end of input and a blank line alike.
    return ctx->NewString(line.IsNull() ? SSystem::SString(u"") : line);
}

}  // namespace

void PLSystemClass::ShellResultClass::DeclareMembers(PLContext* ctx) {
    // The record that new ShellResult objects are modelled on. The member names must match those
    // that ShellOpenFile stores under.
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nFlags", 0, 0),
                      "the new record has no members yet");
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, u"nExitCode", 0, 0),
                      "the new record has no members yet");
    SetInstanceTemplate(ctx, record);
}

void PLSystemClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // First, so that the prototype of shellOpenFile can name it.
    auto* shellResult = new ShellResultClass(ctx->GetCachedClass(kCacheClass), u"ShellResult");
    shellResult->SetOuterClass(this);
    shellResult->Initialize(ctx);
    shellResult->AfterDeclare(ctx);
    // DefineMember returns a reference that is not needed here, so it is given back at once.
    ctx->ReleaseObject(DefineMember(ctx, u"ShellResult", shellResult));

    // The first three are passed by scripts as nFlags and reach ExecuteProgram unchanged, so their
    // values must agree with the flags it takes. They are single bits and can be combined: 1 | 16
    // is 17.
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {{u"shellOpenSync", 1},
                     {u"shellExeSync", 2},
                     {u"shellNoConsole", 16},
                     {u"shellResultSuccess", kShellResultSuccess},
                     {u"shellResultExitCode", kShellResultExitCode}};
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, kAttributeConst),
                          "a class defines its constants once, in its fresh table");

    // shellOpenFile is declared with all 5 parameters although four have defaults; the function
    // itself copes with fewer arguments by checking the count.
    const PLMethodEntry staticMethods[] = {
        {u"console", 0, 0, Console, u"Console", u""},
        {u"currentTimeMillis", 0, 0, CurrentTimeMillis, u"long", u""},
        {u"trace", 1, 0, Trace, nullptr, u"String fmt, ..."},
        {u"eval", 1, 0, Eval, u"Object", u"String expr"},
        {u"shellOpenFile", 5, 0, ShellOpenFile, u"boolean",
         u"String strURL, String strAppPath = null, String strAppPlacement = "
         u"null, int nFlags = 0, System.ShellResult pResult = null"},
        {u"serializeToXML", 1, 0, SerializeToXML, u"String", u"Object obj"},
        {u"serializeObject", 1, 0, SerializeObject, u"Uint8Pointer", u"Object obj"},
        {u"restoreFromXML", 1, 0, RestoreFromXML, u"Object", u"String xml"},
        {u"restoreObject", 1, 0, RestoreObject, u"Object", u"Uint8Pointer bin"},
    };
    DeclareStaticMethods(ctx, &tracer, staticMethods);
}

void PLConsoleClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"flush", 0, 0, ConsoleFlush, nullptr, u""},
        {u"printf", 1, 0, ConsolePrintf, u"Console", u"String fmt, ..."},
        {u"readLine", 0, 0, ConsoleReadLine, u"String", u""},
    };
    // Bound as instance methods, unlike those of System: printf needs `self` to return it.
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
