// The messages the statement compiler raises. Compiled and interpreted
// code report the same texts, so a script reads the same errors whichever
// way its functions run.
#pragma once

namespace Pellion::StatementMessages {

// Raised through CompileReserved for extends, implements, else and catch when one of them begins a
// statement.
inline constexpr char16_t kReservedWord[] = u"予約語が無効です";
// Raised when the token after the modifiers is neither a keyword nor the start of a type.
inline constexpr char16_t kInvalidModifier[] = u"アクセス修飾子が無効です";
inline constexpr char16_t kMissingName[] = u"定義名が記述されていません";
inline constexpr char16_t kVoidVariable[] = u"void 変数は定義できません";
// Raised only after the variable has been declared, so its name is already in the scope by then.
inline constexpr char16_t kStaticLocal[] = u"static は不正な修飾です";
inline constexpr char16_t kNameAfterComma[] = u"変数定義で、',' の後に変数名がありません";
// In `int a b;` the name a is followed by no `=`, comma, semicolon or end, so this is raised at b.
inline constexpr char16_t kMissingComma[] = u"変数の初期値と次の変数が ',' で区切られていません";
inline constexpr char16_t kIfCondition[] = u"if 文の条件式がありません";
inline constexpr char16_t kWhileSyntax[] = u"while 文の構文エラーです";
inline constexpr char16_t kDoSyntax[] = u"do ～ while 文の構文エラーです";
inline constexpr char16_t kDoCondition[] = u"do ～ while 文の反復条件がありません";
// The semicolon after a do loop's condition is required, and its absence is reported before any
// code of the loop is emitted.
inline constexpr char16_t kDoSemicolon[] = u"do ～ while 文末のセミコロンがありません";
inline constexpr char16_t kForSyntax[] = u"for 文の構文エラーです";
inline constexpr char16_t kSwitchSelector[] = u"switch 文評価式がありません";
inline constexpr char16_t kSwitchBlock[] = u"switch 文ブロックがありません";
inline constexpr char16_t kCaseAfterVariable[] = u"case 文で初期化されない変数があります";
inline constexpr char16_t kDefaultAfterVariable[] = u"default 文で初期化されない変数があります";
inline constexpr char16_t kContinueInSwitch[] = u"switch 文ブロックで continue 文は無効です";
inline constexpr char16_t kBreakOutsideLoop[] = u"break 文に対応する反復文がありません";
inline constexpr char16_t kContinueOutsideLoop[] = u"continue 文に対応する反復文がありません";

}  // namespace Pellion::StatementMessages
