// PLContext: calling functions, methods and overloads; Eval and Run.
#include <algorithm>
#include <vector>

#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "script/builtins/array.h"
#include "script/builtins/memory/element_type.h"
#include "script/builtins/memory/memory_classes.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_object.h"
#include "script/builtins/root_classes.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/namespace.h"
#include "script/core/compiled_code_runner.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"
#include "script/interp/operand_kinds.h"
#include "script/interp/slot_program.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

namespace {

// Arguments of up to this many entries live on the stack.
constexpr u32 kStackArguments = 32;

// A function with compiled code: more arguments than parameters are
// refused; a missing parameter takes an instance of its default (or a null
// variable), released after the call.
PLObject* CallCompiled(PLContext& ctx, PLCompiledCodeRunner& runner, PLFunctionPrototype* prototype,
                       PLObject* thisObject, PLObject** arguments, u32 count) {
    // Checked before the slots are filled, so the loops below can count up from count to
    // parameters.
    const u32 parameters = prototype->GetParameterCount();
    if (count > parameters) {
        ctx.RaiseError(u"引数が多すぎます");
        return nullptr;
    }
    // Copies the pointers without adding references: the first count slots still belong to the
    // caller.
    std::vector<PLObject*> slots(arguments, arguments + count);
    for (u32 i = count; i < parameters; ++i) {
        PLObject* value = prototype->GetDefaultValue(i);
        PLObject* target = value ? value->Dereference() : nullptr;
        // A default that is missing or dereferences to null takes the null variable; a real one is
        // instantiated, so the body works on a new object and not on the stored default.
        slots.push_back(target ? target->Instantiate(&ctx) : ctx.NewPointer(nullptr, nullptr));
    }
    PLObject* result = runner.RunCompiled(&ctx, prototype, thisObject, slots.data(),
                                          static_cast<u32>(slots.size()));
    // Only the slots made here are released. With three parameters and one argument, that is slots
    // 1 and 2; slot 0 stays the caller's.
    for (u32 i = count; i < slots.size(); ++i)
        ctx.ReleaseObject(slots[i]);
    return result;
}

// Whether an argument for a byte pointer parameter views elements of
// another type: such a pointer reads them through the parameter, which
// compiled code, reading bytes, cannot follow.
bool PassesTypedViewAsBytes(PLFunctionPrototype* prototype, PLObject** arguments, u32 count) {
    // Looks only at positions that have both an argument and a parameter, so neither list is read
    // past its end.
    const u32 parameters = std::min(count, prototype->GetParameterCount());
    for (u32 i = 0; i < parameters; ++i) {
        PLClass* type = prototype->GetParameterType(i);
        if (!type || !type->IsKindOf(&PLTypedArrayPointerClass::classInfo) ||
            static_cast<PLTypedArrayPointerClass*>(type)->GetElementType() != kElementUint8)
            continue;
        const PLTypedArrayPointer* pointer = AsTypedPointer(arguments[i]);
        // An argument that is no typed pointer, one that views bytes, or one whose element type
        // lies above kElementFloat64 does not count as such a view.
        if (pointer && pointer->GetElementType() != kElementUint8 &&
            pointer->GetElementType() <= kElementFloat64)
            return true;
    }
    return false;
}

// The runner that runs the prototype's compiled code (which it may make
// first), or null when the prototype is interpreted (for this call).
PLCompiledCodeRunner* CompiledCodeRunnerFor(PLMachineServices* machine,
                                            PLFunctionPrototype* prototype, PLObject* thisObject,
                                            PLObject** arguments, u32 count) {
    PLCompiledCodeRunner* runner = machine ? machine->GetCompiledCodeRunner() : nullptr;
    if (!runner)
        return nullptr;
    // The count is static and shared by all prototypes, while supersededSeen is the runner's own.
    // When they differ, stale callers are dropped before any compiled code is chosen below: seen 4
    // against a count of 5 drops once and stores 5, and the next call at 5 skips the step.
    const u32 superseded = PLFunctionPrototype::GetSupersededCount();
    if (runner->supersededSeen.load(std::memory_order_relaxed) != superseded) {
        runner->supersededSeen.store(superseded, std::memory_order_relaxed);
        runner->DropSupersededCallers();
    }
    if (!prototype->HasCompiledCode())
        runner->PrepareInterpretedCall(prototype);
    // Asked again because PrepareInterpretedCall may just have made the code. The other two tests
    // depend on this call's arguments and object, so the same prototype can run compiled in one
    // call and interpreted in the next.
    if (!prototype->HasCompiledCode() || PassesTypedViewAsBytes(prototype, arguments, count) ||
        !prototype->CompiledCodeTakesThis(thisObject))
        return nullptr;
    return runner;
}

}  // namespace

// Evaluates the text in a frame of its own, with the machine's object as its scope. The two
// references added here go to the frame, which is why nothing releases them after PopFrame.
PLObject* PLContext::Eval(const SSystem::SString& text, PLObject* thisObject,
                          SSystem::SParserErrorInterface* errors) {
    PLObject* global = MachineObjectOf(machine_);
    PLObject::AddRef(global);
    PLObject::AddRef(thisObject);
    PushFrame(thisObject, global, 0, true, nullptr);
    SSystem::SStringParser parser(text);
    PLObject* value = EvaluateText(parser, errors);
    PopFrame();
    return value;
}

PLObject* PLContext::Run(PLFunctionObject* function, PLObject* thisObject, PLObject** arguments,
                         u32 count, SSystem::SParserErrorInterface* errors) {
    PLObject* global = MachineObjectOf(machine_);
    PLObject::AddRef(global);
    PLObject::AddRef(thisObject);
    PushFrame(thisObject, global, 0, true, nullptr);
    PLObject* value = CallFunction(function, thisObject, arguments, count, true, nullptr);
    // Without errors the exception stays pending in the context, and the caller has to look for
    // it.
    if (errors)
        ReportException(errors);
    PopFrame();
    return value;
}

PLObject* PLContext::EvaluateText(SSystem::SStringParser& parser,
                                  SSystem::SParserErrorInterface* errors) {
    // On the heap: a function the text makes keeps its tree alive.
    auto* script = new PLScript;
    SSystem::SParserErrorTracer tracer;
    // Directive conditions are script code that runs while the text is tokenised, and they belong
    // in the machine's parse context. A context without one uses itself.
    PLContext* parseContext =
        machine_ && machine_->GetParseContext() ? machine_->GetParseContext() : this;
    NBX_IGNORE_STATUS(script->LoadParser(parseContext, parser, errors ? errors : &tracer),
                      "syntax errors go to errors; the parameters parsed are kept");
    PLCodeStream stream(script);
    PLCode* savedNode = currentNode_;
    const u32 savedIndex = currentIndex_;
    currentNode_ = script;
    PLObject* value = Evaluate(stream, 0);
    // The exception is used up here only when the caller gave errors; the value is then dropped
    // and null returned. Otherwise the value and the pending exception both go back to the caller.
    if (errors && pendingException_) {
        ReleaseObject(value);
        value = nullptr;
        ReportException(errors);
    }
    // Positions do not point into the text once it has run.
    if (FindScriptOf(errorNode_) == script) {
        // The tree may be deleted below, which would leave errorNode_ dangling, so the error moves
        // to the position that was current before the text ran.
        errorNode_ = savedNode;
        errorIndex_ = savedIndex;
    }
    currentNode_ = savedNode;
    currentIndex_ = savedIndex;
    // Comes last, once neither the current position nor the error position points into the tree.
    if (!script->HoldsFunctionCode())
        delete script;
    else if (machine_)
        machine_->KeepScript(script);
    // Else (a context of no machine): leaked, never freed under a function.
    return value;
}

PLObject* PLContext::CallWithArray(PLFunctionObject* function, PLObject* thisObject,
                                   PLObject* array, bool convertThis, bool* matched) {
    // A null array is a call without arguments.
    const u32 count = array ? array->GetElementCount() : 0;
    PLObject* local[kStackArguments];
    PLObject** arguments = local;
    SSystem::SArray<PLObject*> heap;
    // 32 elements still fit the local array; 33 go to the heap. A failed allocation returns before
    // any element is fetched, so there is nothing to release on that path.
    if (count > kStackArguments) {
        if (!heap.SetLength(count)) {
            RaiseError(u"引数が多すぎます");
            return nullptr;
        }
        arguments = heap.GetData();
    }
    for (u32 i = 0; i < count; ++i)
        arguments[i] = array->GetElementAt(this, i);
    PLObject* result = CallFunction(function, thisObject, arguments, count, convertThis, matched);
    // The references fetched above are held until the call is over, so the arguments outlive the
    // body even if it changes the array.
    for (u32 i = 0; i < count; ++i)
        ReleaseObject(arguments[i]);
    return result;
}

// Reports a mismatch in one of two ways: through matched when the caller gave it, with no
// exception raised, or else as an exception. A null function counts as a mismatch.
PLFunctionPrototype* PLContext::MatchPrototype(PLFunctionObject* function, PLObject** arguments,
                                               u32 count, bool* matched) {
    PLFunctionPrototype* prototype = function ? function->FindPrototype(arguments, count) : nullptr;
    if (matched)
        *matched = prototype != nullptr;
    else if (!prototype)
        RaiseError(u"関数の呼び出しで引数がプロトタイプに一致しません");
    return prototype;
}

PLObject* PLContext::CallFunction(PLFunctionObject* function, PLObject* thisObject,
                                  PLObject** arguments, u32 count, bool convertThis,
                                  bool* matched) {
    PLFunctionPrototype* prototype = MatchPrototype(function, arguments, count, matched);
    // MatchPrototype has already set the flag or raised the error.
    if (!prototype)
        return nullptr;
    // The function object stays alive while its overload runs.
    function->AddRef();
    PLObject* result = InvokePrototype(prototype, thisObject, arguments, count, convertThis);
    ReleaseObject(function);
    return result;
}

PLObject* PLContext::CallMethod(PLObject* object, PLName name, PLObject** arguments, u32 count,
                                bool convertThis, bool* found) {
    // A null target raises even when found is given, and found is then not written.
    PLObject* target = object ? object->Dereference() : nullptr;
    if (!target) {
        RaiseError(u"null への不正なメソッド呼び出しです");
        return nullptr;
    }
    return CallClassMethod(target, target->GetClass(), name, arguments, count, convertThis, found);
}

PLObject* PLContext::CallClassMethod(PLObject* thisObject, PLClass* cls, PLName name,
                                     PLObject** arguments, u32 count, bool convertThis,
                                     bool* found) {
    // The class is passed apart from the object, so the search need not start at the object's own
    // class. FindFunction's result carries a reference, released after the call.
    PLFunctionObject* function = cls ? cls->FindFunction(name) : nullptr;
    if (!function) {
        if (found) {
            *found = false;
        } else {
            SSystem::SString message(name.data(), static_cast<int>(name.size()));
            message += u" メソッドが見つかりません";
            RaiseError(message);
        }
        return nullptr;
    }
    if (found)
        *found = true;
    // found speaks only for the name. With nullptr passed for matched, arguments that fit no
    // overload raise an error even if the caller gave found.
    PLObject* result = CallFunction(function, thisObject, arguments, count, convertThis, nullptr);
    ReleaseObject(function);
    return result;
}

// Runs one overload as native code, compiled code, a slot program or through the token reader,
// tried in that order. Around the run it sets aside the caller's control state and pending return,
// and enters the monitor of a synchronized method. Null may mean a null result, no result or a
// failure, so callers tell them apart by the pending exception.
PLObject* PLContext::InvokePrototype(PLFunctionPrototype* prototype, PLObject* thisObject,
                                     PLObject** arguments, u32 count,
                                     [[maybe_unused]] bool convertThis) {
    // Structure methods convert `this`; no structure classes exist yet.
    PLObject** const given = givenArguments_;
    // These three members are a message from the caller to this one call. They are copied and
    // cleared at once, before any early return, so that a call started from inside this one does
    // not take them for its own.
    const i64* givenLongs = givenLongs_;
    PLHeldLong* const heldResult = heldResult_;
    givenArguments_ = nullptr;
    givenLongs_ = nullptr;
    heldResult_ = nullptr;
    // Stands before the control state, the monitor and the frames are touched, since the early
    // return below restores none of them.
    PLNestingGuard guard(this, PLNestingGuard::kCall, prototype);
    if (guard.Exceeded())
        return nullptr;
    // Longs held unboxed (in the caller's own array) pass only to a slot
    // program; anything else gets the Integers they stand for before it
    // reads its arguments.
    auto unholdArguments = [&] {
        if (!givenLongs)
            return;
        // If arguments[1] is the mark and givenLongs[1] is 7, entry 1 becomes an Integer of 7.
        // Clearing givenLongs afterwards makes a second call do nothing, so each branch below can
        // call this without asking whether it was done.
        for (u32 i = 0; i < count; ++i) {
            if (arguments[i] == HeldLongMark())
                arguments[i] = NewInteger(givenLongs[i], kIntegerInt64);
        }
        givenLongs = nullptr;
    };
    // Marks may stay only if the array announced by the caller is the very one passed here.
    if (given != arguments)
        unholdArguments();
    bool constThis = false;
    if (thisObject) {
        // Read before Dereference, because the const mark sits on the reference through which the
        // object was reached, not on the object itself.
        constThis = thisObject->IsConstant();
        thisObject = thisObject->Dereference();
    }
    // The caller's pending return survives the call.
    PLObject* savedReturn = nullptr;
    const i32 savedState = controlState_;
    if (controlState_ == kControlReturn)
        savedReturn = TakeReturnValue();
    controlState_ = kControlNormal;
    // Drops a return value still lying in the context, so that the TakeReturnValue after the body
    // cannot mistake it for this call's result.
    PLObject* oldReturn = TakeReturnValue();
    ReleaseObject(oldReturn);

    PLObject* result = nullptr;
    PLMonitorOwner monitorRecord;
    bool holdsMonitor = false;
    const u32 flags = prototype->GetFlags();

    // The const check comes before the monitor is entered. In this branch and the next
    // holdsMonitor stays false, so the exit below is skipped for a monitor that was not entered.
    if (constThis && !(flags & PLFunctionPrototype::kFlagConst)) {
        RaiseError(u"const ポインタから非 const な関数を呼び出しています");
    } else if ((flags & PLFunctionPrototype::kFlagSynchronized) && thisObject &&
               thisObject->EnterMonitor(&monitorRecord, this) != 0) {
        // Entering failed or a stop was requested: the call is skipped.
    } else {
        holdsMonitor = (flags & PLFunctionPrototype::kFlagSynchronized) && thisObject;
        // Native code gets no frames of its own from here, and its result is returned as it is;
        // the conversion to the return class below serves interpreted bodies only.
        if (PLNativeFunction native = prototype->GetNative()) {
            unholdArguments();
            result = native(this, prototype->GetNativeData(), thisObject, arguments, count);
        } else if (PLCompiledCodeRunner* runner =
                       CompiledCodeRunnerFor(machine_, prototype, thisObject, arguments, count)) {
            // (The choice reads only typed parameters' arguments, which are
            // never held longs.)
            unholdArguments();
            // Compiled code moves the position as it runs; the caller's comes
            // back with the return, as it does from an interpreted body.
            PLCode* savedNode = currentNode_;
            const u32 savedIndex = currentIndex_;
            result = CallCompiled(*this, *runner, prototype, thisObject, arguments, count);
            currentNode_ = savedNode;
            currentIndex_ = savedIndex;
            MoveErrorToCall(savedNode, savedIndex);
        } else {
            PLCode* savedNode = currentNode_;
            const u32 savedIndex = currentIndex_;
            PLClass* savedClass = currentClass_;
            // May be null: a pure virtual function has no body, which is found out further down.
            currentNode_ = prototype->GetBody();
            // A body read once into a slot program runs from it; the token
            // reader is the model it follows and runs every other body.
            const PLSlotProgram* program =
                resolvedForm_ ? SlotProgramFor(*this, *prototype) : nullptr;
            PLNamespace* scope = prototype->GetScope();
            // A slot program's own call holds the function, which keeps
            // this prototype and so its scope: the frame borrows it.
            PLScopeBorrow borrow;
            if (program && given == arguments)
                borrow.scope = scope;
            else
                PLObject::AddRef(scope);
            if (!program) {
                unholdArguments();
                // The token reader runs on two frames, this one for the scope and the local one
                // pushed below; the two PopFrame calls after the body match them.
                PushFrame(nullptr, scope, 0, true, prototype);
            }
            PLObject* frameThis = thisObject;
            PLObject::AddRef(frameThis);
            if (frameThis && (flags & PLFunctionPrototype::kFlagConst)) {
                // Inside a const method the object is seen through a const reference. When the
                // body calls another method on it, that call finds constThis set and refuses a
                // function that is not const.
                frameThis = NewReference(frameThis);
                frameThis->SetAttributes(kAttributeConst);
            }
            if (program) {
                PushCallFrames(scope, borrow, prototype, frameThis);
                currentClass_ = prototype->GetOwnerClass();
                // The test against given is repeated here: only a caller that passed its own array
                // may have numbers taken out of it and a long result held unboxed.
                RunSlotProgram(*this, *program, prototype, arguments, count, given == arguments,
                               givenLongs, given == arguments ? heldResult : nullptr);
            } else {
                PushLocalFrame(frameThis);
                currentClass_ = prototype->GetOwnerClass();
                // Must follow PushLocalFrame, since the parameters are defined by name in the
                // frame on top. If binding raises, the body is skipped but the frames are still
                // popped.
                BindParameters(prototype, arguments, count, nullptr);
                if (!pendingException_) {
                    if (!prototype->GetBody()) {
                        RaiseError(u"純粋仮想関数を呼び出しています");
                    } else {
                        PLCodeStream body(prototype->GetBody());
                        ExecuteStatements(body, nullptr);
                    }
                }
            }
            // A break or continue still in force here met no loop in the body. It becomes an error
            // instead of acting on a loop of the caller.
            if (controlState_ == kControlBreak || controlState_ == kControlContinue) {
                RaiseError(controlState_ == kControlBreak
                               ? u"break 文が反復文の内側にありません"
                               : u"continue 文が反復文の内側にありません");
                controlState_ = kControlNormal;
            }
            if (program) {
                PopCallFrames(borrow);
            } else {
                PopFrame();
                PopFrame();
            }
            currentClass_ = savedClass;
            currentNode_ = savedNode;
            currentIndex_ = savedIndex;
            // Takes over the reference to the value, which thus outlives the frames just popped;
            // null if the body returned nothing.
            result = TakeReturnValue();
            // The return ends here. Left in force, it would count as a return of the caller as
            // well.
            if (controlState_ == kControlReturn)
                controlState_ = kControlNormal;
            PLClass* returnClass = prototype->GetReturnClass();
            // `var` converts a value to itself (with a reference more, which
            // the release below takes back).
            if (result && returnClass &&
                returnClass->GetClassInfo() != &PLAbstractPointerClass::classInfo) {
                PLObject* converted =
                    returnClass->ConvertValue(this, result, PLClass::kConvertImplicit);
                // The conversion may have raised an error of its own, which is kept; only a silent
                // failure gets this message. Either way the unconverted value is released, and
                // after a failure the result is null.
                if (!converted) {
                    if (!pendingException_) {
                        const char16_t* type = result->GetTypeName();
                        SSystem::SString message(type ? type : u"null");
                        message += u" から ";
                        message += returnClass->GetName();
                        message += u" へキャストできません";
                        RaiseError(message);
                    }
                }
                ReleaseObject(result);
                result = converted;
            }
        }
    }
    // thisObject is by now the dereferenced object, the same one whose monitor was entered. This
    // point is reached after errors in the body too.
    if (holdsMonitor)
        NBX_IGNORE_STATUS(thisObject->ExitMonitor(this),
                          "the monitor was entered above, so this thread owns it");

    // Restore the caller's return state.
    if (savedState == kControlReturn && !pendingException_ && controlState_ == kControlNormal) {
        // If the caller was returning 5 when it made this call, a normal end puts 5 and
        // kControlReturn back. If the call raised, the 5 is released instead.
        SetReturnValue(savedReturn);
        controlState_ = kControlReturn;
    } else {
        ReleaseObject(savedReturn);
        controlState_ = savedState;
    }
    return result;
}

// Makes one variable per parameter, stored in slots for a slot program or defined by name when
// slots is null. Both loops share i: with three parameters and two arguments, the first binds 0
// and 1 and the second takes the default for 2. Arguments beyond the parameters are ignored. After
// an exception both loops stop and the remaining slots are left unwritten.
void PLContext::BindParameters(PLFunctionPrototype* prototype, PLObject** arguments, u32 count,
                               PLObject** slots, bool takeNumbers, const i64* longs) {
    auto define = [&](u32 i, PLObject* variable) {
        if (slots)
            slots[i] = variable;
        else
            DefineVariable(NameOf(*prototype->GetParameterName(i)), variable);
    };
    const u32 parameters = prototype->GetParameterCount();
    u32 i = 0;
    for (; i < count && i < parameters && !pendingException_; ++i) {
        PLObject* variable = nullptr;
        if (PLClass* type = prototype->GetParameterType(i)) {
            // Only a typed parameter refuses a null argument; an untyped one becomes a null
            // variable.
            if (!arguments[i]) {
                RaiseError(u"関数呼び出しで引数がありません");
                break;
            }
            variable = type->NewVariable(this);
            if (variable && arguments[i] == HeldLongMark()) {
                // An integer class's variable (no other typed parameter
                // is given a mark): what its Assign of the long Integer
                // the mark stands for stores.
                auto* integer = static_cast<PLInteger*>(variable);
                // Stores the long directly without making an Integer, in the variable's own
                // integer type. longs is read only where a mark stands, so it may be null when
                // there are none.
                integer->SetValue(longs[i], integer->GetIntegerType());
            } else if (variable) {
                ReleaseObject(variable->Assign(this, arguments[i]));
            }
        } else if (slots && takeNumbers && arguments[i] == HeldLongMark()) {
            // A long held unboxed stays so in the slot (the runner holds
            // its value).
            variable = arguments[i];
            // Empties the caller's entry, so that the mark has one holder, the slot.
            arguments[i] = nullptr;
        } else if (slots && takeNumbers && IsNumberCode(arguments[i])) {
            // The caller's own array gives its reference over: a number
            // let go at the scope's end instead of after the call changes
            // nothing.
            variable = NewPointer(arguments[i], nullptr);
            // The reference now belongs to the variable; an entry left in place would be released
            // a second time by the caller.
            arguments[i] = nullptr;
        } else {
            // The caller keeps its reference and the variable gets this new one. Both refer to the
            // same object, not to a copy.
            PLObject::AddRef(arguments[i]);
            variable = NewPointer(arguments[i], nullptr);
        }
        define(i, variable);
    }
    for (; i < parameters && !pendingException_; ++i) {
        PLObject* defaultValue = prototype->GetDefaultValue(i);
        PLObject* variable = nullptr;
        if (PLClass* type = prototype->GetParameterType(i)) {
            // Only a typed parameter must have a default here; an untyped one without it becomes a
            // null variable and raises nothing.
            if (!defaultValue) {
                RaiseError(u"関数の引数が不足しています");
                break;
            }
            variable = type->NewVariable(this);
            PLObject* target = defaultValue->Dereference();
            // Assigns from a fresh instance, so the variable never gets hold of the stored default
            // itself. A default that dereferences to null leaves the variable as NewVariable made
            // it.
            PLObject* copy = target ? target->Instantiate(this) : nullptr;
            if (variable && copy)
                ReleaseObject(variable->Assign(this, copy));
            ReleaseObject(copy);
        } else {
            PLObject::AddRef(defaultValue);
            variable = NewPointer(defaultValue, nullptr);
        }
        define(i, variable);
    }
}

// ---- argument lists ----

PLObject* PLContext::SArgList::Next() {
    // Keeps counting past the end: three calls on a list of two leave next_ at 3, the third giving
    // null just as a null argument does.
    if (next_ >= count_) {
        ++next_;
        return nullptr;
    }
    PLObject* argument = arguments_[next_++];
    return argument ? argument->Dereference() : nullptr;
}

// Uses up one argument even when it is missing, null or no integer, and gives 0 for each of these.
// Calls therefore have to follow the order of the arguments.
i64 PLContext::SArgList::GetInteger() {
    PLObject* argument = Next();
    i64 value = 0;
    // Set back to 0, since a failed read may have written to value.
    if (argument && !argument->GetInteger(value))
        value = 0;
    return value;
}

double PLContext::SArgList::GetReal() {
    PLObject* argument = Next();
    double value = 0;
    if (argument && !argument->GetNumber(value))
        value = 0;
    return value;
}

char16_t PLContext::SArgList::GetChar() {
    PLObject* argument = Next();
    i64 value = 0;
    if (argument && !argument->GetInteger(value))
        value = 0;
    // Keeps the low 16 bits: 0x10041 gives 0x0041, and -1 gives 0xFFFF.
    return static_cast<char16_t>(value & 0xFFFF);
}

const char16_t* PLContext::SArgList::GetString(SSystem::SString& buffer) {
    PLObject* argument = Next();
    if (!argument || !argument->ToString(buffer))
        buffer = u"(null)";
    // The pointer leads into the caller's buffer, so it holds only while that buffer lives and is
    // unchanged.
    return buffer.GetText();
}

// Reads by position and leaves next_ alone, so it can be mixed with the sequential getters. An
// index past the end gives null, like a null argument.
PLObject* PLContext::SArgList::Get(u32 index) const {
    if (index >= count_ || !arguments_[index])
        return nullptr;
    return arguments_[index]->Dereference();
}

SSystem::SString& PLContext::SArgList::GetString(SSystem::SString& out, u32 index,
                                                 const char16_t* defaultText) const {
    PLObject* argument = Get(index);
    // The default also covers an argument that has no text form; a null default stands for the
    // empty string.
    if (!argument || !argument->ToString(out))
        out = defaultText ? defaultText : u"";
    return out;
}

SSystem::SObject* PLContext::SArgList::GetNativeObject(u32 index) const {
    PLObject* argument = Get(index);
    // DynamicCast gives null for an object that wraps nothing native, so a wrong argument type
    // ends as null, not as an error. No reference is added for the caller.
    auto* wrapper =
        argument ? static_cast<PLNativeObject*>(argument->DynamicCast(&PLNativeObject::classInfo))
                 : nullptr;
    return wrapper ? wrapper->GetNative() : nullptr;
}

}  // namespace Pellion
