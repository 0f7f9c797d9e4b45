// PLContext, the interpreter's part: the value factories, raising and
// reporting exceptions, source positions, scopes and variables, class
// lookup and the texts natives ask for.
#include "script/core/context.h"
#include "script/core/nesting_guard.h"

#include "runtime/file/stream.h"
#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"
#include "script/builtins/array.h"
#include "script/builtins/exception.h"
#include "script/builtins/number.h"
#include "script/builtins/string.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/namespace.h"
#include "script/core/machine_services.h"
#include "script/core/reference.h"
#include "script/interp/slot_program.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"
#include "script/parse/source_parser.h"

namespace Pellion {

// ---- factories ----

PLObject* PLContext::NewBoolean(bool value) {
    // This and the other pooled factories follow one pattern. The cast relies on TakePooled
    // handing back only objects of the requested type code, and the setters cover what the
    // constructor below takes, so both paths give an equal object. A field added to a constructor
    // needs a matching setter call here.
    if (auto* pooled = static_cast<PLBoolean*>(TakePooled(kTypeBoolean))) {
        pooled->SetOwnClass(classCache_[kCacheBooleanClass]);
        pooled->SetTruth(value);
        return pooled;
    }
    return new PLBoolean(classCache_[kCacheBooleanClass], value);
}

PLObject* PLContext::NewInteger(i64 value, u32 integerType) {
    if (auto* pooled = static_cast<PLInteger*>(TakePooled(kTypeInteger))) {
        pooled->SetOwnClass(classCache_[kCacheInteger]);
        pooled->SetValue(value, integerType);
        return pooled;
    }
    return new PLInteger(classCache_[kCacheInteger], value, integerType);
}

PLObject* PLContext::NewNumberInt32(i32 value) {
    if (auto* pooled = static_cast<PLNumber*>(TakePooled(kTypeNumber))) {
        pooled->SetOwnClass(classCache_[kCacheNumber]);
        pooled->SetInteger(value);
        return pooled;
    }
    return new PLNumber(classCache_[kCacheNumber], value);
}

PLObject* PLContext::NewNumber(double value) {
    // Integers and doubles draw from the same pool, so a number that last held an integer can come
    // back here. SetReal against SetInteger decides which kind it becomes.
    if (auto* pooled = static_cast<PLNumber*>(TakePooled(kTypeNumber))) {
        pooled->SetOwnClass(classCache_[kCacheNumber]);
        pooled->SetReal(value);
        return pooled;
    }
    return new PLNumber(classCache_[kCacheNumber], value);
}

PLObject* PLContext::NewString(const SSystem::SString& text) {
    if (auto* pooled = static_cast<PLString*>(TakePooled(kTypeString))) {
        pooled->SetOwnClass(classCache_[kCacheString]);
        pooled->SetText(text);
        return pooled;
    }
    return new PLString(classCache_[kCacheString], text);
}

PLObject* PLContext::NewString(const char16_t* text) {
    // A null text becomes an empty string object, so callers need no check of their own.
    return NewString(SSystem::SString(text ? text : u""));
}

PLObject* PLContext::NewReference(PLObject* target) {
    if (auto* pooled = static_cast<PLReference*>(TakePooled(kTypeReference))) {
        pooled->SetOwnClass(nullptr);
        pooled->SetTarget(this, target);
        return pooled;
    }
    return new PLReference(nullptr, target);
}

PLPointer* PLContext::NewPointer(PLObject* target, PLClass* declaredClass) {
    if (auto* pooled = static_cast<PLPointer*>(TakePooled(kTypePointer))) {
        pooled->SetOwnClass(nullptr);
        pooled->SetDeclaredClass(declaredClass);
        pooled->SetTarget(this, target);
        return pooled;
    }
    return new PLPointer(declaredClass, target);
}

// The array gets a typed class of rank 1 only when both an element class and a machine are
// present. Otherwise it carries the cached general array class, though elementClass is still
// stored in it as given.
PLArray* PLContext::NewArray(u32 limit, PLClass* elementClass) {
    PLClass* cls = elementClass && machine_ ? machine_->GetArrayClass(elementClass, 1)
                                            : classCache_[kCacheArray];
    if (auto* pooled = static_cast<PLArray*>(TakePooled(kTypeArray))) {
        pooled->SetOwnClass(cls);
        pooled->SetLimit(limit);
        pooled->SetElementClass(elementClass);
        return pooled;
    }
    return new PLArray(cls, limit, elementClass);
}

// The exception takes the current node and index when it is created, so it must be made while the
// context still stands at the failing place. Without a class name, or without a machine to look it
// up, the cached default class is used.
PLException* PLContext::NewException(const char16_t* message, const char16_t* className) {
    PLClass* cls = className && machine_ ? machine_->GetExceptionClass(PLName(className))
                                         : classCache_[kCacheException];
    return new PLException(cls, message, currentNode_, currentIndex_);
}

PLException* PLContext::NewDefaultException(const char16_t* message) {
    return new PLException(classCache_[kCacheException], message, currentNode_, currentIndex_);
}

PLObject* PLContext::ConstructWithoutArguments(PLClass* cls) {
    // Construct gets an empty list rather than null. The list belongs to this method and is
    // released once construction is over, whatever came of it.
    PLArray* arguments = NewArray(kUnboundedArrayLimit, nullptr);
    PLObject* made = cls->Construct(this, arguments);
    ReleaseObject(arguments);
    return made;
}

// Accepts more than a plain class name: text that FindClass doesn't know is loaded as a small
// script and read as a type. If that gives no class either, an error is raised and null returned.
PLObject* PLContext::NewObjectOfClass(PLName className) {
    PLClass* cls = FindClass(className);
    if (!cls && machine_) {
        PLScript script;
        SSystem::SParserErrorInterface silent;
        // The machine's parse context is preferred for reading the text, and this context stands
        // in when there is none.
        PLContext* parser = machine_->GetParseContext() ? machine_->GetParseContext() : this;
        NBX_IGNORE_STATUS(
            script.LoadText(parser,
                            SSystem::SString(className.data(), static_cast<int>(className.size())),
                            &silent),
            "a name that does not parse leaves no class, checked below");
        PLCodeStream stream(&script);
        cls = ParseType(stream);
    }
    if (!cls) {
        SSystem::SString message(className.data(), static_cast<int>(className.size()));
        message += u" クラスは未定義です";
        RaiseError(message);
        return nullptr;
    }
    return ConstructWithoutArguments(cls);
}

// Differs from NewObjectOfClass in two ways: an unknown name is not tried as type text, and the
// new object comes wrapped in a pointer whose declared class is the class found.
PLObject* PLContext::NewTypedObject(PLName className) {
    PLClass* cls = FindClass(className);
    if (!cls) {
        SSystem::SString message(className.data(), static_cast<int>(className.size()));
        message += u" クラスは未定義です";
        RaiseError(message);
        return nullptr;
    }
    return NewPointer(ConstructWithoutArguments(cls), cls);
}

PLNamespace* PLContext::NewNamespace(PLObject* parent1, u32 access, PLObject* parent2) {
    if (auto* pooled = static_cast<PLNamespace*>(TakePooled(kTypeNamespace))) {
        pooled->SetParents(parent1, access, parent2);
        return pooled;
    }
    return new PLNamespace(parent1, access, parent2, nullptr);
}

PLNamespace* PLContext::NewScope() {
    // A pooled namespace is returned with nothing set, so it must already equal a fresh one: no
    // parents, no access and no members. Anything left in it would show up as variables of the new
    // scope.
    if (auto* pooled = static_cast<PLNamespace*>(TakePooled(kTypeNamespace)))
        return pooled;
    return new PLNamespace(nullptr, 0, nullptr, nullptr);
}

// ---- exceptions ----

void PLContext::RaiseError(const char16_t* message, const char16_t* exceptionClassName) {
    // The first exception wins. While one is pending, later errors are dropped, so follow-up
    // failures during unwinding can't replace the original cause or its position.
    if (pendingException_)
        return;
    PLException* exception = NewException(message, exceptionClassName);
    // The position is copied because currentNode_ and currentIndex_ can change before anyone
    // reports the error. ReportException and GetErrorPosition read these copies.
    errorNode_ = currentNode_;
    errorIndex_ = currentIndex_;
    errorAtCall_ = false;
    pendingException_ = exception;
}

void PLContext::RaiseError(const SSystem::SString& message, const char16_t* exceptionClassName) {
    RaiseError(message.GetText(), exceptionClassName);
}

// Turns the pending exception into one message and then clears it. The clearing also happens when
// errors is null, so a call with null discards the exception silently.
void PLContext::ReportException(SSystem::SParserErrorInterface* errors) {
    if (!pendingException_)
        return;
    SSystem::SString text;
    // An exception that can't give its own text is reported by its type name, or by an empty text
    // if it has none.
    if (!pendingException_->ToString(text)) {
        const char16_t* type = pendingException_->GetTypeName();
        text = type ? type : u"";
    }
    if (errors) {
        PLSourceParser parser;
        // The parser only carries the source text, file name and position to the error interface.
        // If no script owns the node, the message still goes out, with a parser that has no text
        // attached.
        if (PLScript* script = FindScriptOf(errorNode_)) {
            parser.AttachText(script->GetSourceText().GetText(),
                              static_cast<int>(script->GetSourceText().GetLength()));
            if (!script->GetFileName().IsNull())
                parser.SetFileName(script->GetFileName().GetText());
            parser.SetPosition(errorIndex_);
        }
        errors->OutputError(&parser, text.GetText());
    }
    ClearException();
}

int PLContext::PositionTexts(PLCode* node, u32 index, SSystem::SString& file,
                             SSystem::SString& lineText, u32& outIndex, int& line) {
    file = u"";
    lineText = u"";
    // The caller gets the index as passed in. The limit to the text's length further down affects
    // only the search for the line.
    outIndex = index;
    line = 0;
    PLScript* script = FindScriptOf(node);
    if (!script)
        return 1;
    file = script->GetFileName();
    const SSystem::SString& text = script->GetSourceText();
    const u32 length = text.GetLength();
    const char16_t* units = text.GetText();
    if (index > length)
        index = length;
    u32 start = 0;
    line = 1;
    for (u32 i = 0; i < index; ++i) {
        if (units[i] == u'\r' || units[i] == u'\n') {
            if (units[i] == u'\r' && i + 1 < length && units[i + 1] == u'\n')
                ++i;
            // An index that points at the LF of a pair still belongs to the line being ended. In
            // "a\r\nb" with index 2, i has moved to 2, the test fails and the line stays 1.
            if (i < index) {
                ++line;
                start = i + 1;
            }
        }
    }
    u32 end = start;
    while (end < length && units[end] != u'\r' && units[end] != u'\n')
        ++end;
    // Trailing blanks and control characters are cut, while leading indentation stays. The bound
    // on start lets a blank line come out as an empty text.
    while (end > start && units[end - 1] <= 32)
        --end;
    lineText = SSystem::SString(units + start, static_cast<int>(end - start));
    return 0;
}

int PLContext::GetErrorPosition(SSystem::SString& file, SSystem::SString& lineText, u32& index,
                                int& line) {
    return PositionTexts(errorNode_, errorIndex_, file, lineText, index, line);
}

int PLContext::GetCurrentPosition(SSystem::SString& file, SSystem::SString& lineText, u32& index,
                                  int& line) {
    return PositionTexts(currentNode_, currentIndex_, file, lineText, index, line);
}

// ---- scopes and variables ----

void PLContext::MakePendingScope(Frame& frame) {
    // A block's namespace is created only once something needs it, such as a definition or a
    // captured scope. Clearing the flag makes repeated calls harmless, so callers can ask without
    // checking first.
    if (!frame.pendingScope)
        return;
    frame.pendingScope = 0;
    frame.scope = NewScope();
}

void PLContext::PushLocalFrame(PLObject* thisObject) {
    const u32 count = frames_.GetLength();
    PushFrame(thisObject, NewScope(), 0, false, nullptr);
    // The new frame sits at index count, but only if PushFrame really added one. ownScope marks a
    // scope that nobody outside the frame holds, which is the condition BorrowVariable tests.
    if (frames_.GetLength() > count)
        frames_[count].ownScope = 1;
}

// Returns the visible scopes as one namespace, or null if there are none. The result carries a
// reference for the caller: either a new namespace or the existing one after AddRef.
PLNamespace* PLContext::GetCurrentScope() {
    const u32 count = frames_.GetLength();
    if (!count)
        return nullptr;
    // The search runs back to the nearest boundary frame, so the scopes of calling functions stay
    // out. Without a boundary, the chain starts at frame 0.
    u32 first = 0;
    for (u32 i = count; i-- > 0;) {
        if (frames_[i].boundary) {
            first = i;
            break;
        }
    }
    // The chain holds the blocks' scopes, which later definitions fill;
    // whoever holds it reaches them from now on.
    for (u32 i = first; i < count; ++i) {
        // The scope must exist before it is handed out, or variables defined later would land in a
        // namespace the holder doesn't have. With ownScope cleared, BorrowVariable stops at this
        // frame from here on.
        MakePendingScope(frames_[i]);
        frames_[i].ownScope = 0;
    }
    const Frame& base = frames_[first];
    // A single frame without a this object needs no chain. Its namespace is returned directly, and
    // a scope of another type is wrapped so that the caller still receives a namespace.
    if (first == count - 1 && !base.thisObject) {
        if (base.scope && base.scope->GetTypeCode() == kTypeNamespace) {
            base.scope->AddRef();
            return static_cast<PLNamespace*>(base.scope);
        }
        if (base.scope)
            return NewNamespace(base.scope, base.access, nullptr);
        return nullptr;
    }
    PLNamespace* chain = nullptr;
    // The chain grows from the outermost frame inwards, each namespace taking the previous one as
    // its second parent. A call frame with object T and scope A, then a block scope B, gives (T),
    // (A, then T), (B, then A, then T). Adding thisObject first puts the frame's own scope ahead
    // of it, the order LookupVariable uses.
    for (u32 i = first; i < count; ++i) {
        const Frame& f = frames_[i];
        if (f.thisObject)
            chain = NewNamespace(f.thisObject, f.access, chain);
        if (f.scope)
            chain = NewNamespace(f.scope, f.access, chain);
    }
    return chain;
}

// Defines the name in the innermost frame only. The value is handed over in every case: when there
// is no scope to hold it, it is released here after the error is raised.
void PLContext::DefineVariable(PLName name, PLObject* value) {
    const u32 count = frames_.GetLength();
    if (count)
        MakePendingScope(frames_[count - 1]);
    if (!count || !frames_[count - 1].scope) {
        RaiseError(u"名前空間が存在しない為、変数を作成できません");
        ReleaseObject(value);
        return;
    }
    // A frame's scope refuses a name it holds (DefineMember), which keeps
    // borrowed variables alive (BorrowVariable).
    ReleaseObject(frames_[count - 1].scope->DefineMember(this, name, value));
}

// A quick lookup that returns a variable without adding a reference, so the caller must not
// release it. Null does not mean the name is undefined, only that this path can't answer;
// LookupVariable covers the remaining cases and raises the errors.
PLObject* PLContext::BorrowVariable(PLName name, PLScopeHints* hints) {
    u32 distance = 0;
    for (u32 i = frames_.GetLength(); i-- > 0; ++distance) {
        const Frame& f = frames_[i];
        // A scope that others may hold can't vouch for the life of a borrowed variable, so the
        // search gives up. The cast to PLNamespace below also depends on this test.
        if (!f.ownScope)
            return nullptr;
        if (PLObject* scope = f.scope) {
            auto* own = static_cast<PLNamespace*>(scope);
            PLObject* found = hints && distance < PLScopeHints::kFrames
                                  ? own->PeekOwnMember(name, &hints->frames[distance])
                                  : own->PeekOwnMember(name);
            // A variable hidden by its access level gives null rather than an error, and outer
            // frames are not tried, since the inner name hides theirs.
            if (found)
                return (f.access & kAccessMask) >= found->GetAccessLevel() ? found : nullptr;
            // A scope with a class answers its functions: LookupVariable's.
            if (scope->GetClass())
                return nullptr;
        }
        // Members of a this object need the full lookup, and nothing past a boundary is visible,
        // so both end the quick search.
        if (f.thisObject || f.boundary)
            return nullptr;
    }
    return nullptr;
}

// Searches from the innermost frame outwards. Within a frame the order is scope members, functions
// of the scope's class, members of thisObject, then functions of its class. A hit is returned with
// a reference the caller must release; null comes either with an exception raised or, when the
// name wasn't found, without one.
PLObject* PLContext::LookupVariable(PLName name, PLScopeHints* hints) {
    u32 distance = 0;
    for (u32 i = frames_.GetLength(); i-- > 0; ++distance) {
        const Frame& f = frames_[i];
        PLObject* scope = f.scope;
        if (scope) {
            // Hints are kept per distance from the innermost frame, for the first kFrames frames
            // only. The type test guards the cast, as a scope here can also be an object that is
            // no namespace.
            PLObject* found =
                hints && distance < PLScopeHints::kFrames && scope->GetTypeCode() == kTypeNamespace
                    ? static_cast<PLNamespace*>(scope)->FindMemberHinted(
                          this, name, hints->frames[distance], &hints->global)
                    : scope->FindMember(this, name);
            if (found) {
                // A member that the frame's access doesn't reach ends the whole search with an
                // error. Going on outwards could quietly pick a different variable of the same
                // name.
                if ((f.access & kAccessMask) >= found->GetAccessLevel())
                    return found;
                ReleaseObject(found);
                SSystem::SString message(name.data(), static_cast<int>(name.size()));
                message += u" はプライベートなメンバ参照です";
                RaiseError(message);
                return nullptr;
            }
            if (PLClass* cls = scope->GetClass()) {
                if (PLFunctionObject* function = cls->FindFunction(name)) {
                    if ((f.access & kAccessMask) < function->GetAccessLevel()) {
                        ReleaseObject(function);
                        SSystem::SString message(name.data(), static_cast<int>(name.size()));
                        message += u" はプライベートなメソッド参照です";
                        RaiseError(message);
                        return nullptr;
                    }
                    // A function found through an object needs that object when it is called, so
                    // it is recorded as the qualifier. The added reference is the one given to
                    // SetQualifier.
                    scope->AddRef();
                    SetQualifier(scope);
                    return function;
                }
            }
        }
        if (PLObject* self = f.thisObject) {
            if (PLObject* found = self->FindMember(this, name)) {
                if (found->Dereference() || found->GetTypeCode() != kTypeOther)
                    return found;
                ReleaseObject(found);  // a member placeholder is no variable
            }
            if (PLClass* cls = self->GetClass()) {
                if (PLFunctionObject* function = cls->FindFunction(name)) {
                    self->AddRef();
                    SetQualifier(self);
                    return function;
                }
            }
        }
        // The test comes last so that the boundary frame's own scope and this object are still
        // searched before the caller's frames are shut out.
        if (f.boundary)
            break;
    }
    return nullptr;
}

bool PLContext::CheckMemberAccess(PLObject* object, PLObject* member, PLName name) {
    // Members with access level 0 are open to everyone, and an object may reach all of its own
    // members. Comparing the dereferenced objects as well recognises this_ when the two sides are
    // different references to the same object.
    if (!member || (member->GetAttributes() & kAccessMask) == 0 || object == this_ ||
        (object && this_ && object->Dereference() == this_->Dereference()))
        return true;
    // Code of a class may also use protected members of the class object itself and of instances
    // whose class is of its kind. Inside class B, an object of a class derived from B passes,
    // while one of an unrelated class raises the error.
    if (currentClass_ && object) {
        if (object == currentClass_)
            return true;
        PLClass* cls = object->GetClass();
        if (cls && cls->IsKindOfClass(currentClass_))
            return true;
    }
    SSystem::SString message(name.data(), static_cast<int>(name.size()));
    message += u" は保護されたメンバです";
    RaiseError(message);
    return false;
}

PLClass* PLContext::FindClass(PLName path, PLClassHint* hint) {
    if (!machine_)
        return nullptr;
    if (PLClass* cls = hint ? machine_->FindClass(path, *hint) : machine_->FindClass(path))
        return cls;
    // A dotted path: each step a class member of the class before it. A
    // name without steps was the lookup above (every statement that starts
    // with a variable's name asks first whether it names a type).
    if (path.find_first_of(u".:") == PLName::npos)
        return nullptr;
    SSystem::SString text(path.data(), static_cast<int>(path.size()));
    const char16_t* units = text.GetText();
    const u32 length = text.GetLength();
    u32 i = 0;
    // Reads one name from i up to a dot, a colon, a blank or the end, and leaves i on the
    // character that stopped it. An empty name returns false, so paths such as "A." or "A..B" find
    // no class.
    auto word = [&](SSystem::SString& out) {
        const u32 start = i;
        while (i < length && units[i] != u'.' && units[i] != u':' && units[i] > 32)
            ++i;
        out = SSystem::SString(units + start, static_cast<int>(i - start));
        return i > start;
    };
    SSystem::SString name;
    if (!word(name))
        return nullptr;
    PLClass* cls = machine_->FindClass(NameOf(name));
    // For "A.B::C" the first word finds A, the dot leads to B among A's members, and the double
    // colon to C among B's. A single colon or a blank after a name ends the walk with null.
    while (cls && i < length) {
        if (units[i] == u'.')
            ++i;
        else if (units[i] == u':' && i + 1 < length && units[i + 1] == u':')
            i += 2;
        else
            return nullptr;
        if (!word(name))
            return nullptr;
        PLObject* member = cls->FindMember(this, NameOf(name));
        PLClass* next =
            member && member->GetTypeCode() == kTypeClass ? static_cast<PLClass*>(member) : nullptr;
        // FindClass hands out classes without a reference, so the one FindMember gave is returned
        // at each step. A member that is no class leaves next null and ends the loop.
        ReleaseObject(member);
        cls = next;
    }
    return cls;
}

// ---- services for natives ----

SSystem::SString& PLContext::GetMemberText(SSystem::SString& out, PLObject* object, PLName name) {
    out = u"";
    if (!object)
        return out;
    PLObject* member = object->FindMember(this, name);
    // The output stays empty when the member is missing or refers to nothing, so callers can't
    // tell these cases from a member whose text is empty.
    if (member && member->Dereference())
        NBX_IGNORE_STATUS(member->ToString(out),
                          "a member without a text form gives its placeholder text");
    ReleaseObject(member);
    return out;
}

SSystem::SString& PLContext::FormatText(SSystem::SString& out, const SSystem::SString& format,
                                        PLObject** arguments, u32 count) {
    SSystem::SStringParser parser(format);
    SArgList list(arguments, count);
    NBX_IGNORE_STATUS(parser.FormatText(out, &list),
                      "a format error ends the text; what came before it is kept");
    return out;
}

// Writes the frames from the outermost to the innermost. It isn't purely a reader: pending scopes
// of ordinary frames are created on the way, so that each has a namespace to show.
void PLContext::DumpFrames(SSystem::SFileInterface* stream) {
    if (!stream)
        return;
    auto write = [stream](const SSystem::SString& text) { PLObject::WriteDumpText(stream, text); };
    const SSystem::SString indent(u"\t");
    auto writeScope = [&](PLObject* scope) {
        write(SSystem::SString(u"with "));
        scope->Dump(stream, 10, indent);
        write(SSystem::SString(u"\r\n"));
    };
    // A call running from a slot program keeps its locals in slots: its
    // frame is written as the token reader's call and block frames would be.
    const std::vector<const PLSlotRunner*> running = RunningSlotPrograms(*this);
    size_t nextRunning = 0;
    for (u32 i = 0; i < frames_.GetLength(); ++i) {
        const PLSlotRunner* runner = nullptr;
        // One cursor walks the running programs alongside the frames, which requires the list to
        // be in rising frame order. A matched frame gets no scope created, because its locals are
        // taken from the slots below.
        if (nextRunning < running.size() && SlotFrameIndex(*running[nextRunning]) == i)
            runner = running[nextRunning++];
        else
            MakePendingScope(frames_[i]);
        const Frame& f = frames_[i];
        // A boundary frame starts a function's section, in the form "function
        // Owner.Name(parameters)". The owner and name are left out where absent, and a frame
        // without a prototype gives just the word.
        if (f.boundary) {
            SSystem::SString line(u"function ");
            if (PLFunctionPrototype* p = f.prototype) {
                if (PLClass* owner = p->GetOwnerClass()) {
                    line += owner->GetFullName();
                    line += u".";
                }
                if (PLFunctionObject* function = p->GetFunction())
                    line += function->GetName();
                line += u"(";
                SSystem::SString parameters;
                line += p->FormatParameters(parameters);
                line += u")";
            }
            line += u"\r\n";
            write(line);
        }
        if (f.thisObject) {
            SSystem::SString line(u"this #");
            SSystem::SString address;
            NBX_IGNORE_STATUS(address.SetHex(reinterpret_cast<std::uintptr_t>(f.thisObject), 16),
                              "a 16-digit hex number always fits");
            line += address;
            line += u": ";
            write(line);
            f.thisObject->Dump(stream, 3, indent);
            write(SSystem::SString(u"\r\n"));
        }
        if (runner) {
            // These namespaces are built from the slots only for the dump, so each is released as
            // soon as it has been written.
            std::vector<PLNamespace*> scopes;
            MakeSlotScopes(*runner, scopes);
            for (PLNamespace* scope : scopes) {
                writeScope(scope);
                ReleaseObject(scope);
            }
        } else if (f.scope) {
            writeScope(f.scope);
        }
    }
}

}  // namespace Pellion
