// PLContext: statements, executed straight from the code tree.
#include "script/builtins/exception.h"
#include "script/class/class.h"
#include "script/class/namespace.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

namespace Pellion {

// Runs script statements straight from the token tree. ExecuteStatement looks at the first token
// and hands it to a keyword handler, a declaration or an expression, and ExecuteStatements repeats
// that over a stream. Nothing here unwinds the C++ stack: break, continue and return set
// controlState_, errors set pendingException_, and the statement lists and loops stop when they
// see either. Code that evaluates a group points currentNode_ at it first and puts the old node
// back afterwards. Evaluated objects are reference counted, so a handler must release its value or
// pass it on along each path out.
void PLContext::ExecuteStatement(PLCodeStream& stream, PLClass* owner) {
    PLNestingGuard guard(this);
    if (guard.Exceeded())
        return;
    PLCode* token = stream.Peek(0);
    if (!token)
        return;
    if (token->GetKind() == kCodeControl) {
        // The keyword is consumed before its handler runs, so handlers start at the token after
        // it. The this and super case has to step back one token for that reason.
        stream.Skip();
        currentIndex_ = token->GetPosition();
        ExecuteKeywordStatement(stream, static_cast<PLCodeControl*>(token)->GetKeyword(), owner);
        return;
    }
    // Telling a declaration from an expression reads members already: an
    // error there belongs to this statement.
    currentIndex_ = token->GetPosition();
    if (PLClass* type = ParseStatementType(stream)) {
        if (!pendingException_)
            DeclareMember(stream, 0, type, 3, owner);
        return;
    }
    // A lone semicolon is an empty statement, and an error raised while looking for a type ends
    // the statement before anything is evaluated. Both still call DropPrimedSymbol, as the
    // expression path below does.
    if (pendingException_ || stream.MatchOperator(kOpSemicolon)) {
        DropPrimedSymbol();
        return;
    }
    EvaluateDiscarded(stream);
    DropPrimedSymbol();
    // The semicolon is optional, so the last expression of a block may go without one. After an
    // error the stream stays where it stopped.
    if (!pendingException_)
        stream.SkipOptional(kOpSemicolon);
}

// Stops early on break, continue, return or an error and reports none of them, so callers must
// read controlState_ and pendingException_ afterwards. The stream may then be left in the middle
// of the list.
void PLContext::ExecuteStatements(PLCodeStream& stream, PLClass* owner) {
    PLCode* savedNode = currentNode_;
    currentNode_ = stream.GetOwner();
    while (!stream.AtEnd() && GetControlState() == kControlNormal && !pendingException_) {
        const u32 before = stream.Position();
        ExecuteStatement(stream, owner);
        if (stream.Position() == before && !pendingException_)
            stream.Skip();  // never stand still on a token no rule takes
    }
    currentNode_ = savedNode;
}

// A braced block is one token of the outer stream, so the outer position is already past it even
// when a break cuts the inner run short. No frame is pushed here; a caller that wants the names
// kept local pushes one first.
void PLContext::ExecuteBlockOrStatement(PLCodeStream& stream) {
    if (PLParenthesis* block = stream.MatchGroup(kBracketCurly)) {
        PLCodeStream inner(block);
        ExecuteStatements(inner, nullptr);
        return;
    }
    ExecuteStatement(stream, nullptr);
}

// The caller owns the returned object. Null can also be an ordinary result, so callers test
// pendingException_ rather than the pointer.
PLObject* PLContext::EvaluateGroup(PLParenthesis* group) {
    PLCodeStream head(group);
    PLCode* savedNode = currentNode_;
    currentNode_ = group;
    PLObject* value = Evaluate(head, 0);
    currentNode_ = savedNode;
    if (pendingException_) {
        ReleaseObject(value);
        return nullptr;
    }
    return value;
}

// Builds a fresh stream on each call, so a loop can test the same group again and again. An error
// or a null value gives false, and callers that must tell these from a plain false check
// pendingException_.
bool PLContext::EvaluateCondition(PLParenthesis* group) {
    PLCodeStream head(group);
    PLCode* savedNode = currentNode_;
    currentNode_ = group;
    ValueUse use;
    use.truthOnly = true;
    PLObject* condition = EvaluateLending(head, 0, nullptr, &use);
    // As EvaluateGroup: the value is tested and let go at the outer node.
    currentNode_ = savedNode;
    // With truthOnly set, the evaluator may answer through use.truth instead of through an object.
    // In that case there is nothing to test or release.
    if (use.decided)
        return use.truth && !pendingException_;
    const bool truth = !pendingException_ && condition && condition->IsTrue();
    ReleaseObject(condition);
    return truth;
}

void PLContext::ExecuteKeywordStatement(PLCodeStream& stream, u32 keyword, PLClass* owner) {
    switch (keyword) {
        case kKeywordImport:
            ExecuteImport(stream);
            return;
        case kKeywordClass:
            ExecuteClassDeclaration(stream, owner);
            return;
        case kKeywordStruct:
            ExecuteStructDeclaration(stream, owner);
            return;
        case kKeywordFunction:
            ExecuteFunctionDeclaration(stream, owner);
            return;
        // These words are consumed by the statement they belong to: ExecuteIf takes else and
        // ExecuteTry takes catch. One that arrives here stands on its own and is an error.
        case kKeywordExtends:
        case kKeywordImplements:
        case kKeywordElse:
        case kKeywordCatch:
            RaiseError(u"予約語が無効です");
            return;
        case kKeywordFor:
            ExecuteFor(stream);
            return;
        case kKeywordWhile:
            ExecuteWhile(stream);
            return;
        case kKeywordDo:
            ExecuteDo(stream);
            return;
        case kKeywordIf:
            ExecuteIf(stream);
            return;
        case kKeywordSwitch:
            ExecuteSwitch(stream);
            return;
        // Reached when a running switch body falls through into the next label. In "case 1: a();
        // case 2: b();" entered at 1, a() runs, "2:" is passed over without being evaluated, and
        // b() runs.
        case kKeywordCase:
            stream.FindColonBeforeSemicolon();
            return;
        case kKeywordDefault:
            stream.SkipOptional(kOpColon);
            return;
        // Sets the state and leaves the semicolon unread, which does no harm because
        // ExecuteStatements stops at once. RunLoopBody or ExecuteSwitch sets the state back to
        // normal.
        case kKeywordBreak:
            controlState_ = kControlBreak;
            return;
        case kKeywordContinue:
            controlState_ = kControlContinue;
            return;
        case kKeywordTry:
            ExecuteTry(stream);
            return;
        case kKeywordThrow:
            ExecuteThrow(stream);
            return;
        case kKeywordReturn:
            ExecuteReturn(stream);
            return;
        case kKeywordWith:
            ExecuteWith(stream);
            return;
        // A round group after the word makes it a locking statement; otherwise it is a modifier in
        // front of a declaration.
        case kKeywordSynchronized:
            if (PLCodeStream::IsGroup(stream.Peek(0), kBracketRound))
                ExecuteSynchronized(stream);
            else
                ExecuteModifiers(stream, keyword, owner);
            return;
        case kKeywordStatic:
        case kKeywordAbstract:
        case kKeywordNative:
        case kKeywordConst:
        case kKeywordPublic:
        case kKeywordProtected:
        case kKeywordPrivate:
        case kKeywordExtern:
            ExecuteModifiers(stream, keyword, owner);
            return;
        case kKeywordThis:
        case kKeywordSuper:
            // Read again as the start of an expression statement.
            stream.SetPosition(stream.Position() - 1);
            ReleaseObject(Evaluate(stream, 0));
            if (!pendingException_)
                stream.SkipOptional(kOpSemicolon);
            return;
        case kStatementMarker:
            return;
        default:
            // Relies on the type keywords lying together in the enum from kKeywordVar to
            // kKeywordDouble. A keyword outside that range with no case of its own is silently
            // ignored.
            if (keyword >= kKeywordVar && keyword <= kKeywordDouble)
                ExecuteTypeKeyword(stream, keyword, owner);
            return;
    }
}

// ---- loops ----

PLCodeStream PLContext::TakeBody(PLCodeStream& stream) {
    // Takes the loop body without running it and leaves the outer stream behind it, so the body
    // can run many times, or not at all, and the code after the loop is still found.
    if (PLParenthesis* block = stream.MatchGroup(kBracketCurly))
        return PLCodeStream(block);
    // An unbraced body becomes a window on the outer tokens with its end excluded. A statement on
    // tokens 5 to 8 gives start 5 and end 9.
    const u32 start = stream.Position();
    stream.SkipStatement();
    return PLCodeStream(stream, start, stream.Position());
}

// Runs the body once and tells whether the loop may go on. Continue and break are used up here and
// give true and false. A return also gives false but stays set, so the enclosing statement lists
// stop as well.
bool PLContext::RunLoopBody(PLCodeStream& body) {
    if (GetControlState() != kControlNormal || pendingException_)
        return false;
    // Works on a copy rewound to its base, not to 0, because the window of an unbraced body can
    // begin in the middle of the outer stream.
    PLCodeStream run(body);
    run.SetPosition(run.GetBase());
    // A new frame for each pass, so variables declared in the body do not carry over to the next
    // one.
    PushBlockFrame();
    ExecuteStatements(run, nullptr);
    PopFrame();
    if (pendingException_ || IsStopRequested())
        return false;
    if (controlState_ == kControlContinue) {
        controlState_ = kControlNormal;
        return true;
    }
    if (controlState_ == kControlBreak) {
        controlState_ = kControlNormal;
        return false;
    }
    return controlState_ == kControlNormal;
}

void PLContext::ExecuteFor(PLCodeStream& stream) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(u"for 文の構文エラーです");
        return;
    }
    // Taken before the head is evaluated, so the outer stream is past the loop however the loop
    // ends.
    PLCodeStream body = TakeBody(stream);
    PLCodeStream head(group);
    // The for-in form is recognised by its second token, as in "for (k in list)".
    if (head.Peek(1) && head.Peek(1)->GetKind() == kCodeSymbol &&
        NameOf(static_cast<PLCodeSymbol*>(head.Peek(1))->GetName()) == PLName(u"in")) {
        ExecuteForIn(body, group);
        return;
    }
    PLCode* savedNode = currentNode_;
    currentNode_ = group;
    // Holds the variables of the first head part for the whole loop, while the frame of each body
    // pass comes and goes on top of it.
    PushLocalFrame(nullptr);
    if (PLClass* type = ParseType(head)) {
        DeclareMember(head, 0, type, 1, nullptr);
    } else if (!pendingException_ && !head.MatchOperator(kOpSemicolon)) {
        ReleaseObject(Evaluate(head, 0));
        if (!pendingException_)
            head.SkipOptional(kOpSemicolon);
    }
    // The condition is skipped once, unevaluated, to find where the step begins. In "i = 0; i < 3;
    // i++", counting tokens from 0, the condition starts at 4 and the step at 8, and the loop then
    // jumps between these two positions.
    const u32 conditionStart = head.Position();
    SkipExpression(head, 0);
    head.SkipOptional(kOpSemicolon);
    const u32 stepStart = head.Position();
    while (!pendingException_ && GetControlState() == kControlNormal) {
        head.SetPosition(conditionStart);
        // An empty condition counts as true, so "for (;;)" runs until something in the body ends
        // it.
        if (!head.AtEnd() && !PLCodeStream::IsOperator(head.Peek(0), kOpSemicolon)) {
            currentNode_ = group;
            if (!EvaluateTruth(head))
                break;
        }
        currentNode_ = savedNode;
        // Leaving here passes over the step, as break and return require. A continue comes back as
        // true, so the step still runs.
        if (!RunLoopBody(body))
            break;
        head.SetPosition(stepStart);
        if (!head.AtEnd()) {
            currentNode_ = group;
            EvaluateDiscarded(head);
        }
    }
    currentNode_ = savedNode;
    PopFrame();
}

// The variable receives the name of each element as a string, not the element itself. The count is
// read again before each pass, so a body that adds or removes elements changes where the loop
// ends. A null collection gives no passes.
void PLContext::ExecuteForIn(PLCodeStream& body, PLParenthesis* group) {
    PLCodeStream head(group);
    PLCode* name = head.MatchSymbol(nullptr);
    if (!name) {
        RaiseError(u"for in 文の反復変数名が不正です");
        return;
    }
    head.MatchSymbol(u"in");
    PLCode* savedNode = currentNode_;
    currentNode_ = group;
    PLObject* collection = Evaluate(head, 0);
    currentNode_ = savedNode;
    if (pendingException_) {
        ReleaseObject(collection);
        return;
    }
    PushLocalFrame(nullptr);
    PLObject* variable = NewPointer(nullptr, nullptr);
    // DefineVariable takes over one reference; this second one keeps the pointer valid for the
    // Assign calls and is released after the loop.
    variable->AddRef();
    DefineVariable(NameOf(static_cast<PLCodeSymbol*>(name)->GetName()), variable);
    for (u32 i = 0; collection && i < collection->GetElementCount() && !pendingException_; ++i) {
        SSystem::SString member;
        if (!collection->GetElementName(i, member))
            member = u"";
        PLObject* text = NewString(member);
        ReleaseObject(variable->Assign(this, text));
        ReleaseObject(text);
        if (!RunLoopBody(body))
            break;
    }
    ReleaseObject(variable);
    PopFrame();
    ReleaseObject(collection);
}

void PLContext::ExecuteWhile(PLCodeStream& stream) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(u"while 文の構文エラーです");
        return;
    }
    PLCodeStream body = TakeBody(stream);
    while (!pendingException_ && GetControlState() == kControlNormal) {
        // A condition that fails with an error also reads as false, so both cases leave the loop
        // here.
        if (!EvaluateCondition(group) || !RunLoopBody(body))
            break;
    }
}

// The closing while, its condition and the semicolon are all checked before the first pass, so a
// malformed loop runs nothing. Unlike elsewhere, the semicolon is required.
void PLContext::ExecuteDo(PLCodeStream& stream) {
    PLCodeStream body = TakeBody(stream);
    if (!stream.MatchKeyword(kKeywordWhile)) {
        RaiseError(u"do ～ while 文の構文エラーです");
        return;
    }
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(u"do ～ while 文の反復条件がありません");
        return;
    }
    if (!stream.MatchOperator(kOpSemicolon)) {
        RaiseError(u"do ～ while 文末のセミコロンがありません");
        return;
    }
    // A continue in the body makes RunLoopBody return true, so it goes on to the condition test.
    while (RunLoopBody(body)) {
        if (!EvaluateCondition(group))
            break;
    }
}

// ---- branches ----

void PLContext::ExecuteIf(PLCodeStream& stream) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(u"if 文の条件式がありません");
        return;
    }
    const bool truth = EvaluateCondition(group);
    if (pendingException_)
        return;
    // Gives the branch that runs its own frame. The other branch is passed over with
    // SkipStatement, so the stream ends up behind both.
    auto runBranch = [this, &stream] {
        PushBlockFrame();
        ExecuteBlockOrStatement(stream);
        PopFrame();
    };
    if (truth) {
        runBranch();
        // The unused else part must be passed over here; otherwise the next statement would begin
        // with else, which ExecuteKeywordStatement rejects.
        if (stream.MatchKeyword(kKeywordElse))
            stream.SkipStatement();
    } else {
        stream.SkipStatement();
        if (stream.MatchKeyword(kKeywordElse))
            runBranch();
    }
}

// Works in two steps: the labels are scanned in source order until a case equals the value, then
// the block runs from that point. A default is just remembered during the scan, so it may stand
// before the cases and still lose to a later match.
void PLContext::ExecuteSwitch(PLCodeStream& stream) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(u"switch 文評価式がありません");
        return;
    }
    PLParenthesis* block = stream.MatchGroup(kBracketCurly);
    if (!block) {
        RaiseError(u"switch 文ブロックがありません");
        return;
    }
    PLCodeStream head(group);
    PLCode* savedNode = currentNode_;
    currentNode_ = group;
    PLObject* value = Evaluate(head, 0);
    // The labels are tokens of the block, so the node changes before they are evaluated.
    currentNode_ = block;
    if (pendingException_) {
        ReleaseObject(value);
        currentNode_ = savedNode;
        return;
    }
    PLCodeStream scan(block);
    bool found = false;
    bool haveDefault = false;
    u32 start = 0;
    u32 defaultStart = 0;
    while (!scan.AtEnd() && !found && !pendingException_) {
        if (scan.MatchKeyword(kKeywordCase)) {
            const u32 caseStart = scan.Position();
            if (!scan.FindColonBeforeSemicolon()) {
                scan.SkipStatement();
                continue;
            }
            // The window leaves out the colon. For "case 5:" on tokens 0 to 2, caseStart is 1 and
            // the scan stands at 3, so the label is token 1 alone.
            PLCodeStream label(scan, caseStart, scan.Position() - 1);
            PLObject* caseValue = Evaluate(label, 0);
            if (pendingException_) {
                ReleaseObject(caseValue);
                break;
            }
            if (!caseValue) {
                RaiseError(u"case 値を評価できません");
                break;
            }
            PLObject* equal = value->IsEqual(this, caseValue);
            if (equal && equal->IsTrue()) {
                found = true;
                start = scan.Position();
            }
            ReleaseObject(equal);
            ReleaseObject(caseValue);
        } else if (scan.MatchKeyword(kKeywordDefault)) {
            scan.SkipOptional(kOpColon);
            haveDefault = true;
            defaultStart = scan.Position();
        } else {
            // Statements between labels are passed over whole. The cases of a nested switch sit
            // inside its own block and are not mistaken for labels of this one.
            scan.SkipStatement();
        }
    }
    ReleaseObject(value);
    if (!pendingException_ && (found || haveDefault)) {
        PLCodeStream run(block);
        run.SetPosition(found ? start : defaultStart);
        // Runs on through later labels until a break, which is used up below. A continue or return
        // stays set for the enclosing loop or function. No frame is pushed for the block.
        ExecuteStatements(run, nullptr);
        if (controlState_ == kControlBreak)
            controlState_ = kControlNormal;
    }
    currentNode_ = savedNode;
}

void PLContext::ExecuteTry(PLCodeStream& stream) {
    ExecuteBlockOrStatement(stream);
    // Takes the pending exception away, since the catch clauses could not be parsed or run while
    // it was still set. From here this method owns it and must either set it again or release it.
    PLObject* exception = TakeException();
    // Saved because trying a clause that does not match can evaluate code and move the recorded
    // error position.
    PLCode* errorNode = errorNode_;
    const u32 errorIndex = errorIndex_;
    bool handled = false;
    while (stream.MatchKeyword(kKeywordCatch)) {
        PLParenthesis* group = stream.MatchGroup(kBracketRound);
        // Clauses that cannot apply are still skipped one by one, so the stream ends behind the
        // last of them. This includes those after an error raised inside a catch body.
        if (!exception || handled || !group || pendingException_) {
            stream.SkipStatement();
            continue;
        }
        PLCodeStream head(group);
        PLClass* type = ParseType(head);
        PLCode* name = head.MatchSymbol(nullptr);
        // Accepts a type with a name, a type alone or a name alone. A name alone catches any
        // exception.
        if (!type && !name) {
            RaiseError(u"catch 文が不正です");
            stream.SkipStatement();
            continue;
        }
        PLObject* caught = nullptr;
        if (type) {
            // A clause matches when the exception converts implicitly to its type and the result
            // refers to an object. Otherwise the next clause is tried.
            caught = type->ConvertValue(this, exception, PLClass::kConvertImplicit);
            if (!caught || !caught->Dereference()) {
                ReleaseObject(caught);
                stream.SkipStatement();
                continue;
            }
        } else {
            // The extra reference lets caught and exception be let go separately, as in the typed
            // case.
            exception->AddRef();
            caught = exception;
        }
        // Set before the body runs, so an exception thrown there goes outward instead of to a
        // later clause, and the original one is not raised again.
        handled = true;
        if (name) {
            PushLocalFrame(nullptr);
            DefineVariable(NameOf(static_cast<PLCodeSymbol*>(name)->GetName()),
                           NewPointer(caught, type));
            ExecuteBlockOrStatement(stream);
            PopFrame();
        } else {
            ReleaseObject(caught);
            ExecuteBlockOrStatement(stream);
        }
    }
    if (exception && !handled) {
        SetException(exception);
        // Written after SetException, so the place of the first error is kept whatever position
        // that call records.
        errorNode_ = errorNode;
        errorIndex_ = errorIndex;
    } else {
        ReleaseObject(exception);
    }
}

void PLContext::ExecuteThrow(PLCodeStream& stream) {
    PLObject* value = Evaluate(stream, 0);
    if (pendingException_) {
        ReleaseObject(value);
        return;
    }
    stream.SkipOptional(kOpSemicolon);
    PLObject* target = value ? value->Dereference() : nullptr;
    // Throwing a variable throws the object it points to. The target gets its reference first,
    // because releasing the pointer could otherwise destroy it.
    if (target && target != value) {
        target->AddRef();
        ReleaseObject(value);
        value = target;
    }
    SetException(value);
}

void PLContext::ExecuteReturn(PLCodeStream& stream) {
    PLObject* value = nullptr;
    // A bare return, with a semicolon or at the end of the stream, hands over null as its value.
    if (!stream.MatchOperator(kOpSemicolon) && !stream.AtEnd()) {
        value = Evaluate(stream, 0);
        if (pendingException_) {
            ReleaseObject(value);
            return;
        }
        stream.SkipOptional(kOpSemicolon);
    }
    SetReturnValue(value);
    // Set after the value has been evaluated, so a failing expression leaves the state alone and
    // goes out as an error.
    controlState_ = kControlReturn;
}

void PLContext::ExecuteWith(PLCodeStream& stream) {
    PLParenthesis* group = stream.MatchGroup(kBracketRound);
    if (!group) {
        RaiseError(u"with 文が不正です");
        return;
    }
    PLObject* value = EvaluateGroup(group);
    if (pendingException_)
        return;
    // The value is handed to the frame and is not released in this method.
    PushFrame(nullptr, value, 0, false, nullptr);
    ExecuteBlockOrStatement(stream);
    PopFrame();
}

void PLContext::ExecuteSynchronized(PLCodeStream& stream) {
    // The caller has already checked that a round group follows, so the match is not tested here.
    PLObject* value = EvaluateGroup(stream.MatchGroup(kBracketRound));
    if (pendingException_)
        return;
    // Locks the object behind the value, so two variables that point to one object share its
    // monitor.
    PLObject* target = value ? value->Dereference() : nullptr;
    if (!target) {
        ReleaseObject(value);
        RaiseError(u"synchronized 文に null が指定されています");
        return;
    }
    PLMonitorOwner record;
    // The body runs when entering returns 0 and is skipped otherwise. Break, return and script
    // errors are only states, so control always comes back to ExitMonitor.
    if (target->EnterMonitor(&record, this) == 0) {
        ExecuteBlockOrStatement(stream);
        NBX_IGNORE_STATUS(target->ExitMonitor(this),
                          "the monitor was entered above, so this thread owns it");
    } else {
        stream.SkipStatement();
    }
    // Released last, because target is borrowed from value and must outlive the monitor call.
    ReleaseObject(value);
}

// The path may be any expression. A script that is already loaded is not loaded again, and a null
// value or a context without a machine does nothing.
void PLContext::ExecuteImport(PLCodeStream& stream) {
    PLObject* value = Evaluate(stream, 0);
    stream.SkipOptional(kOpSemicolon);
    SSystem::SString path;
    if (!pendingException_ && value && value->ToString(path) && machine_ &&
        !machine_->FindLoadedScript(path) && !machine_->LoadScript(this, path)) {
        path += u" を読み込めませんでした";
        RaiseError(path);
    }
    ReleaseObject(value);
}

}  // namespace Pellion
