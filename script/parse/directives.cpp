// Directive lines of the tokeniser: conditional blocks, definitions and
// imported files. Conditions and definitions are script expressions,
// evaluated by the context that tokenises.
#include "runtime/file/stream.h"
#include "runtime/parse/parser_error.h"
#include "runtime/string/text_encoding.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/parse/code.h"
#include "script/parse/source_parser.h"

namespace Pellion {

namespace {

// Imports nest at most this deep (a file importing itself stops here).
constexpr u32 kMaxImportDepth = 16;
// An imported file larger than this is refused (a device or a runaway file
// must not fill memory).
constexpr u32 kMaxImportBytes = 32u << 20;

// Passes at most `limit` bytes of a stream on; notes when more came.
class BoundedInput : public SSystem::SInputStream {
public:
    BoundedInput(SSystem::SInputStream* in, u32 limit) : in_(in), left_(limit) {}
    u32 Read(void* buffer, u32 bytes) override {
        // With the allowance used up, one more byte is requested from the source. That tells a
        // file of exactly the limit, where the probe reads 0 bytes, from a longer one, which sets
        // exceeded_.
        if (left_ == 0) {
            unsigned char probe = 0;
            exceeded_ = exceeded_ || in_->Read(&probe, 1) != 0;
            return 0;
        }
        const u32 got = in_->Read(buffer, bytes < left_ ? bytes : left_);
        // Clamping the subtraction keeps left_ from wrapping below zero, which would lift the
        // limit.
        left_ -= got < left_ ? got : left_;
        return got;
    }
    bool Exceeded() const { return exceeded_; }

private:
    SSystem::SInputStream* in_;
    u32 left_;
    bool exceeded_ = false;
};

// The line feed is left out on purpose: a bare "#" must not take the first word of the next line
// as its directive name.
bool IsLineBlank(char16_t c) {
    return c <= 32 && c != u'\n';
}

// Needs a non-null errors. Tokenise ensures this by putting a local reporter in place of a null
// one before it calls HandleDirective.
void Report(SSystem::SStringParser& source, SSystem::SParserErrorInterface* errors,
            const char16_t* message) {
    errors->OutputError(&source, message);
}

// Reports "構文エラーです" when anything but blanks follows the cursor.
void CheckLineEnd(PLSourceParser& text, SSystem::SStringParser& source,
                  SSystem::SParserErrorInterface* errors) {
    text.SkipBlanks();
    if (text.GetPosition() < text.GetParsedLength())
        Report(source, errors, u"構文エラーです");
}

}  // namespace

// Takes at just past the '#', cuts the whole logical line out of source and runs the handler for
// its first word. The answer is the index where Tokenise goes on, at the start of the next line or
// at the end of the text.
u32 PLScript::HandleDirective(PLContext* ctx, SSystem::SStringParser& source, u32 at,
                              SSystem::SParserErrorInterface* errors, PLParenthesis* group) {
    const char16_t* text = source.GetParsedText();
    const u32 length = source.GetParsedLength();
    u32 i = at;
    while (i < length && IsLineBlank(text[i]))
        ++i;
    int tokenClass = -1;
    const u32 wordEnd = ScanToken(text, length, i, tokenClass);
    const PLName word(text + i, wordEnd - i);

    // The rest of the line, with continuation lines joined by one blank.
    SSystem::SString joined;
    i = wordEnd;
    for (;;) {
        const u32 lineStart = i;
        while (i < length && text[i] != u'\n')
            ++i;
        u32 lineEnd = i;
        if (i < length)
            ++i;  // past the line feed
        // Trailing blanks go first, carriage returns included, so that a backslash before "\r\n"
        // is still seen as the line's last character.
        while (lineEnd > lineStart && text[lineEnd - 1] <= 32)
            --lineEnd;
        // The backslash itself is dropped from the copied text. "#define A 1 + \" followed by "2"
        // is thus read as the definition "A 1 + 2", apart from extra blanks.
        const bool continued = lineEnd > lineStart && text[lineEnd - 1] == u'\\';
        NBX_IGNORE_STATUS(
            joined.Append(SSystem::SString(
                text + lineStart, static_cast<int>(lineEnd - lineStart - (continued ? 1u : 0u)))),
            "without memory the directive line is cut short and fails to parse");
        if (!continued || i >= length)
            break;
        joined += u" ";
    }

    // The cursor moves before the handler runs, so errors reported against source carry the
    // position after the directive.
    source.SetPosition(i);
    // The handlers read from a parser of their own that holds only this line, so an expression
    // cannot run on into the script below. It gets the file name too, for messages raised while
    // the expression is evaluated.
    PLSourceParser line(joined);
    if (source.GetFileName())
        line.SetFileName(source.GetFileName());
    if (word == u"if")
        DirectiveIf(ctx, line, source, errors);
    else if (word == u"elif" || word == u"elseif")
        DirectiveElseIf(ctx, line, source, errors);
    else if (word == u"else")
        DirectiveElse(ctx, line, source, errors);
    else if (word == u"endif")
        DirectiveEndIf(ctx, line, source, errors);
    else if (word == u"define")
        DirectiveDefine(ctx, line, source, errors);
    else if (word == u"import")
        DirectiveImport(ctx, line, source, errors, group);
    else if (word != u"importlib")
        Report(source, errors, u"不正なディレクティブです");
    return i;
}

bool PLScript::EvaluateCondition(PLContext* ctx, PLSourceParser& text,
                                 SSystem::SParserErrorInterface* errors) {
    PLObject* value = ctx->EvaluateText(text, errors);
    // A condition that yields no value counts as false, so its block is left out.
    const bool truth = value && value->IsTrue();
    ctx->ReleaseObject(value);
    return truth;
}

void PLScript::DirectiveIf(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                           SSystem::SParserErrorInterface* errors) {
    const bool active = IsTextActive();
    // Inside an inactive block the condition is not evaluated, but an entry is still pushed so
    // that the matching #endif has something to remove. State 0 means no branch taken yet, 2 the
    // current branch is active, and 1 an earlier branch was taken.
    const bool taken = active && EvaluateCondition(ctx, text, errors);
    if (conditions_.Add(Condition{0, taken ? 2u : 0u}) < 0 && errors)
        errors->OutputError(&source, u"メモリ確保に失敗しました");
}

void PLScript::DirectiveElseIf(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                               SSystem::SParserErrorInterface* errors) {
    const u32 count = conditions_.GetLength();
    if (!count) {
        Report(source, errors, u"#elseif に対応する #if がみつかりません");
        return;
    }
    // Looks at every level except the top one, because the top entry belongs to the #if that this
    // directive continues. IsTextActive would include it and answer false after a failed #if.
    bool enclosingActive = true;
    for (u32 k = 0; k + 1 < count; ++k)
        enclosingActive = enclosingActive && conditions_[k].state == 2;
    Condition& top = conditions_[count - 1];
    if (!enclosingActive) {
        if (top.state == 2)
            top.state = 1;
    } else if (top.state == 0) {
        if (EvaluateCondition(ctx, text, errors))
            top.state = 2;
    } else {
        // A branch was already taken, so the rest of the chain stays closed and its conditions are
        // not evaluated. For "#if 0", "#elseif 1", "#elseif 1" the state goes 0, 2, 1.
        top.state = 1;
    }
    top.kind = 1;
}

void PLScript::DirectiveElse(PLContext*, PLSourceParser& text, SSystem::SStringParser& source,
                             SSystem::SParserErrorInterface* errors) {
    const u32 count = conditions_.GetLength();
    if (!count) {
        Report(source, errors, u"#else に対応する #if がみつかりません");
        return;
    }
    Condition& top = conditions_[count - 1];
    // No look at the enclosing levels is needed. Even if this entry becomes 2 inside an inactive
    // block, IsTextActive still answers false because an outer entry is not 2.
    top.state = top.state == 0 ? 2 : 1;
    CheckLineEnd(text, source, errors);
}

void PLScript::DirectiveEndIf(PLContext*, PLSourceParser& text, SSystem::SStringParser& source,
                              SSystem::SParserErrorInterface* errors) {
    const u32 count = conditions_.GetLength();
    if (!count) {
        Report(source, errors, u"#endif に対応する #if がみつかりません");
        return;
    }
    // The entry is removed before the rest of the line is checked, so stray text after #endif is
    // reported but the block is closed all the same.
    conditions_.RemoveAt(count - 1);
    CheckLineEnd(text, source, errors);
}

void PLScript::DirectiveDefine(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                               SSystem::SParserErrorInterface* errors) {
    SSystem::SString name;
    if (text.ReadWord(name) != 0) {
        Report(source, errors, u"マクロ変数名が不正です");
        return;
    }
    PLObject* value = ctx->EvaluateText(text, errors);
    if (!value)
        return;
    // Remembers whether an exception was already pending, so that only one raised by
    // DefineVariable is reported here and an older one is left to whoever caused it.
    const bool hadError = ctx->HasPendingException();
    ctx->DefineVariable(NameOf(name), value);
    if (!hadError && ctx->HasPendingException())
        ctx->ReportException(errors);
}

void PLScript::DirectiveImport(PLContext* ctx, PLSourceParser& text, SSystem::SStringParser& source,
                               SSystem::SParserErrorInterface* errors, PLParenthesis* group) {
    text.SkipBlanks();
    const char16_t* chars = text.GetParsedText();
    const u32 length = text.GetParsedLength();
    u32 i = text.GetPosition();
    char16_t closer = 0;
    // The path must open with <, " or ', and the closer is the matching character. Any other start
    // leaves closer at 0, which is reported as a syntax error below.
    if (i < length)
        closer = chars[i] == u'<' ? u'>' : (chars[i] == u'"' || chars[i] == u'\'' ? chars[i] : 0);
    u32 end = i + 1;
    while (closer && end < length && chars[end] != closer)
        ++end;
    if (!closer || end >= length) {
        Report(source, errors, u"構文エラーです");
        return;
    }
    // The characters between the delimiters are taken as they stand. No escape sequences are
    // decoded, so a backslash in a path stays a backslash.
    const SSystem::SString path(chars + i + 1, static_cast<int>(end - i - 1));
    text.SetPosition(end + 1);

    int encoding = -1;
    text.SkipBlanks();
    if (text.MatchString(u",")) {
        // The name runs to the next blank ("utf-8" is not split at '-').
        text.SkipBlanks();
        const u32 nameStart = text.GetPosition();
        u32 nameEnd = nameStart;
        while (nameEnd < length && chars[nameEnd] > 32)
            ++nameEnd;
        const SSystem::SString name(chars + nameStart, static_cast<int>(nameEnd - nameStart));
        text.SetPosition(nameEnd);
        encoding = SSystem::GetEncodingCode(name.GetText());
    }
    if (text.SkipBlanks(), text.GetPosition() < length) {
        Report(source, errors, u"構文エラーです");
        return;
    }
    // The counter goes up once for each import in progress. A file that imports itself passes with
    // depths 0 to 15, and the seventeenth nested import is refused before its file is opened.
    if (importDepth_ >= kMaxImportDepth) {
        Report(source, errors, u"入れ子が深すぎます");
        return;
    }

    PLMachineServices* machine = ctx->GetMachine();
    SSystem::SFileInterface* file =
        machine ? machine->OpenScriptFile(path)
                : SSystem::SFileOpener::GlobalOpenFile(
                      path.GetText(), SSystem::kOpenRead | SSystem::kOpenShareRead);
    if (!file) {
        SSystem::SString message(u"'");
        message += path;
        message += u"' を開けません";
        Report(source, errors, message.GetText());
        return;
    }
    PLSourceParser imported;
    BoundedInput bounded(file->AsInputStream(), kMaxImportBytes);
    const int loaded = imported.LoadStream(&bounded, encoding);
    // The file is closed before the nested Tokenise below, so a chain of imports does not hold its
    // files open. Exceeded() can still be asked afterwards, since it only reads a flag in the
    // wrapper.
    delete file;
    if (loaded != 0 || bounded.Exceeded()) {
        Report(source, errors, u"ファイルを読み込めませんでした");
        return;
    }
    imported.SetFileName(path.GetText());
    // The imported tokens go into a script node of their own inside the group that was open at the
    // directive. Tokenise takes that node as its outermost group, so a stray closing bracket in
    // the imported file cannot close one of the importer's.
    auto* child = new PLScript(group);
    child->SetFileName(path);
    if (!group->Append(child))
        return;
    ++importDepth_;
    // Tokenise runs on this script and not on child, so nested imports share importDepth_ and the
    // depth limit holds. conditions_ is shared in the same way.
    NBX_IGNORE_STATUS(Tokenise(child, ctx, 0, imported, errors),
                      "syntax errors go to errors; the tokens read are kept");
    --importDepth_;
}

}  // namespace Pellion
