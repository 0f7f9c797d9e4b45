// Test support: script functions generated from bytes, for running the same
// program interpreted and compiled. The choices are taken left to right in
// statements of their own (the operands of `+` have no order), so every
// compiler builds the same program from the same bytes. Every function takes (int a, long b,
// double c), keeps int, long, double, float and Number locals and loop
// counters declared at its top, and ends by returning one of them. The
// numbers of the number classes take whole values (integer form), mixed
// arithmetic with integers and `++`, so both forms of the interpreter's
// numbers are exercised. Loops run a bounded number of
// times (their counters are never assigned by the body) and a function
// calls only functions after it, so every program ends; a run is still
// watched, so a generator mistake shows as a stopped run, never a hang.
// With a last byte of 2 modulo 8 every function but f0 is a method of a
// class K with an int member w, and each function keeps a K object and a
// K variable that holds null: calls of later functions go through either
// (a method then runs with a null `this`), or, in a method, through
// `this` or the bare name; w is read and written bare and through `this`.
// A global function gw reads `this.w` too: called from a method, it sees
// the caller's current `this` (or raises when there is none).
// With a last byte of 6 modulo 8 some statements call R::redo(k), with
// which the runner's host replaces the global function fk (k the running
// function's index or a later one) by a native one of the same parameters:
// calls made after that, compiled or not, reach the native.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace differential_test {

// The bytes read as a stream of small choices; past the end every choice
// is 0, which always picks the simplest form.
class ChoiceSource {
public:
    ChoiceSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned Pick(unsigned bound) {
        if (bound <= 1 || at_ >= size_)
            return 0;
        return data_[at_++] % bound;
    }
    bool Chance(unsigned percent) { return Pick(100) < percent; }
    bool Exhausted() const { return at_ >= size_; }
    // The last byte (0 for none), read without taking a choice.
    unsigned Last() const { return size_ ? data_[size_ - 1] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

enum class Kind { Int, Long, Double };

struct GeneratedProgram {
    std::string script;  // the function definitions
    std::string call;    // an expression calling every function, as text
    int functions = 0;
    bool redeclares = false;  // the script calls R::redo (a native of the host)
};

class ProgramGenerator {
public:
    static constexpr int kMaxFunctions = 4;
    static constexpr int kLocalsPerKind = 2;
    static constexpr int kMaxLoopDepth = 2;
    static constexpr int kMaxLoopCount = 6;
    static constexpr int kMaxStatements = 24;

    explicit ProgramGenerator(ChoiceSource& in) : in_(in) {}

    GeneratedProgram Generate() {
        GeneratedProgram program;
        program.functions = 1 + static_cast<int>(in_.Pick(kMaxFunctions));
        functions_ = program.functions;
        // With a last byte of 5 modulo 8 (none of the earlier inputs'),
        // every third number operand in the body reads the global k0 or
        // k1, and some assignments give them values of each form: member
        // reads meet the number operations.
        globals_ = in_.Last() % 8 == 5;
        if (globals_)
            program.script += "var k0 = 2.5;\nvar k1 = 3;\n";
        methods_ = in_.Last() % 8 == 2 && functions_ > 1;
        if (methods_)
            program.script += "function gw(int x) { return this.w + x; }\n";
        redeclares_ = in_.Last() % 8 == 6 && functions_ > 1;
        program.redeclares = redeclares_;
        if (redeclares_)
            program.script += "class R { }\n";
        // A function calls only functions after it, so no call recurses.
        program.script += Function(0);
        if (methods_)
            program.script += "class K {\n    int w = 3;\n";
        for (int f = 1; f < functions_; ++f)
            program.script += Function(f);
        if (methods_)
            program.script += "}\n";
        std::vector<std::string> calls;
        for (int f = 0; f < functions_; ++f) {
            const std::string a = IntLiteral();
            const std::string b = LongLiteral();
            const std::string c = DoubleLiteral();
            const std::string receiver = methods_ && f > 0 ? "new K()." : "";
            calls.push_back(receiver + "f" + std::to_string(f) + "(" + a + ", " + b + ", " + c +
                            ")");
        }
        // Called last to first, each function's callees are compiled code
        // before it compiles: its calls of them are direct calls.
        if (in_.Pick(2) == 1)
            std::reverse(calls.begin(), calls.end());
        program.call = "\"\"";
        for (const std::string& call : calls)
            program.call += " + \"|\" + " + call;
        return program;
    }

private:
    std::string Function(int index) {
        current_ = index;
        loopCounters_ = 0;
        statements_ = 0;
        callSites_ = 0;
        std::string body;
        // Initialisers read only the parameters (and call through the K
        // variables): the locals come after.
        if (methods_)
            body += "    K o0 = new K(); K o1 = null;\n";
        paramsOnly_ = true;
        for (int k = 0; k < kLocalsPerKind; ++k) {
            body += "    int i" + std::to_string(k) + " = " + Expression(Kind::Int, 1) + ";\n";
            body += "    long l" + std::to_string(k) + " = " + Expression(Kind::Long, 1) + ";\n";
            body +=
                "    double d" + std::to_string(k) + " = " + Expression(Kind::Double, 1) + ";\n";
            body += "    float g" + std::to_string(k) + " = " + Expression(Kind::Double, 1) + ";\n";
            body +=
                "    Number m" + std::to_string(k) + " = " + Expression(Kind::Double, 1) + ";\n";
        }
        paramsOnly_ = false;
        std::string statements;
        const int count = 1 + static_cast<int>(in_.Pick(8));
        for (int s = 0; s < count; ++s)
            statements += Statement(1, Scope{});
        static const char* const kResults[] = {"i0", "l0", "d0", "i1", "l1", "d1",
                                               "a",  "b",  "c",  "g0", "m1"};
        // A method may return its member.
        const unsigned result = in_.Pick(InMethod() ? 13 : 11);
        statements += "    return " +
                      std::string(result < 11    ? kResults[result]
                                  : result == 11 ? "w"
                                                 : "this.w") +
                      ";\n";
        // Loop counters are declared up front: a declaration inside a switch
        // block would stop the compiler, and a counter reset before each
        // loop keeps nested loops bounded.
        std::string counters;
        for (int k = 0; k < loopCounters_; ++k)
            counters += "    int n" + std::to_string(k) + " = 0;\n";
        if (InMethod())
            return "    var f" + std::to_string(index) + "(int a, long b, double c) {\n" + body +
                   counters + statements + "    }\n";
        return "function f" + std::to_string(index) + "(int a, long b, double c) {\n" + body +
               counters + statements + "}\n";
    }

    // What encloses a statement: loop depth, whether break and continue
    // may appear, and the loop counters readable here.
    struct Scope {
        int loops = 0;
        bool inSwitch = false;  // nearest breakable is a switch
        std::vector<std::string> counters;
    };

    std::string Indent(int depth) const {
        return std::string(static_cast<std::size_t>(depth) * 4, ' ');
    }

    std::string Statement(int depth, const Scope& scope) {
        const std::string pad = Indent(depth);
        if (++statements_ > kMaxStatements || depth > 6)
            return pad + Assignment() + "\n";
        if (redeclares_ && in_.Chance(12)) {
            const unsigned k = static_cast<unsigned>(current_) +
                               in_.Pick(static_cast<unsigned>(functions_ - current_));
            return pad + "R::redo(" + std::to_string(k) + ");\n";
        }
        switch (in_.Pick(10)) {
            case 0:
            case 1:
            case 2:
                return pad + Assignment() + "\n";
            case 3: {
                const std::string condition = Condition(0);
                std::string text =
                    pad + "if (" + condition + ") {\n" + Block(depth + 1, scope) + pad + "}";
                if (in_.Chance(50))
                    text += " else {\n" + Block(depth + 1, scope) + pad + "}";
                return text + "\n";
            }
            case 4:
                return Loop(depth, scope, false);
            case 5:
                return Loop(depth, scope, true);
            case 6:
                return Switch(depth, scope);
            case 7:
                if (scope.loops > 0 || scope.inSwitch) {
                    const bool canContinue = scope.loops > 0 && !scope.inSwitch;
                    const char* word = canContinue && in_.Chance(40) ? "continue" : "break";
                    return pad + "if (" + Condition(0) + ") " + word + ";\n";
                }
                return pad + Assignment() + "\n";
            case 8: {
                const std::string variable = Variable(RandomKind());
                return pad + variable + (in_.Chance(50) ? "++;\n" : "--;\n");
            }
            default:
                return pad + CompoundAssignment() + "\n";
        }
    }

    std::string Block(int depth, const Scope& scope) {
        std::string text;
        const int count = 1 + static_cast<int>(in_.Pick(3));
        for (int s = 0; s < count; ++s)
            text += Statement(depth, scope);
        return text;
    }

    std::string Loop(int depth, const Scope& scope, bool useWhile) {
        const std::string pad = Indent(depth);
        if (scope.loops >= kMaxLoopDepth)
            return pad + Assignment() + "\n";
        const std::string counter = "n" + std::to_string(loopCounters_++);
        const std::string bound = std::to_string(1 + in_.Pick(kMaxLoopCount));
        Scope inner = scope;
        inner.loops += 1;
        inner.inSwitch = false;
        inner.counters.push_back(counter);
        ++loopDepth_;
        const std::string body = Block(depth + 1, inner);
        --loopDepth_;
        if (useWhile) {
            // The counter steps first, so continue cannot skip it.
            return pad + counter + " = 0;\n" + pad + "while (" + counter + " < " + bound + ") {\n" +
                   Indent(depth + 1) + counter + " = " + counter + " + 1;\n" + body + pad + "}\n";
        }
        return pad + "for (" + counter + " = 0; " + counter + " < " + bound + "; " + counter +
               "++) {\n" + body + pad + "}\n";
    }

    std::string Switch(int depth, const Scope& scope) {
        const std::string pad = Indent(depth);
        Scope inner = scope;
        inner.inSwitch = true;
        std::string text = pad + "switch (" + Expression(Kind::Int, 2) + ") {\n";
        const int cases = 1 + static_cast<int>(in_.Pick(4));
        bool hasDefault = false;
        for (int k = 0; k < cases; ++k) {
            if (!hasDefault && (hasDefault = in_.Chance(20)))
                text += pad + "default:\n";
            else
                text += pad + "case " + std::to_string(static_cast<int>(in_.Pick(7)) - 2) + ":\n";
            text += Block(depth + 1, inner);
            if (in_.Chance(60))
                text += Indent(depth + 1) + "break;\n";
        }
        return text + pad + "}\n";
    }

    Kind RandomKind() { return static_cast<Kind>(in_.Pick(3)); }

    // The function being generated is a method of K.
    bool InMethod() const { return methods_ && current_ > 0; }

    std::string Variable(Kind kind) {
        if (paramsOnly_)
            return kind == Kind::Int ? "a" : kind == Kind::Long ? "b" : "c";
        // Past the end of the bytes (every choice 0): a local.
        if (kind == Kind::Int && InMethod() && in_.Pick(100) >= 70)
            return in_.Chance(50) ? "w" : "this.w";
        const std::string k = std::to_string(in_.Pick(kLocalsPerKind));
        switch (kind) {
            case Kind::Int:
                return "i" + k;
            case Kind::Long:
                return "l" + k;
            default: {
                // double, float and Number locals mix freely.
                static const char* const kNames[] = {"d", "d", "g", "m"};
                return kNames[in_.Pick(4)] + k;
            }
        }
    }

    std::string Assignment() {
        const Kind kind = RandomKind();
        if (globals_ && kind != Kind::Int && ++globalWrites_ % 3 == 0)
            return "k" + std::to_string(globalWrites_ % 2) + " = " + Expression(kind, 0) + ";";
        const std::string target = Variable(kind);
        return target + " = " + Expression(kind, 0) + ";";
    }

    std::string CompoundAssignment() {
        const Kind kind = RandomKind();
        static const char* const kIntOps[] = {
            "+=", "-=", "*=", "&=", "|=", "^=", "<<=", ">>=", "/=", "%="};
        static const char* const kDoubleOps[] = {"+=", "-=", "*=", "/=", "%="};
        const char* op = kind == Kind::Double ? kDoubleOps[in_.Pick(5)] : kIntOps[in_.Pick(10)];
        const std::string target = Variable(kind);
        return target + " " + op + " " + Expression(kind, 1) + ";";
    }

    std::string IntLiteral() {
        static const char* const kEdges[] = {"0",           "1", "-1", "2147483647",
                                             "-2147483648", "7", "31", "32"};
        if (in_.Chance(25))
            return kEdges[in_.Pick(8)];
        return std::to_string(static_cast<int>(in_.Pick(41)) - 20);
    }
    std::string LongLiteral() {
        static const char* const kEdges[] = {"9223372036854775807", "4294967296", "3000000000",
                                             "-5000000000"};
        if (in_.Chance(30))
            return kEdges[in_.Pick(4)];
        return IntLiteral();
    }
    // Reals, and whole numbers that a number keeps in integer form.
    std::string DoubleLiteral() {
        static const char* const kValues[] = {"0.5", "2.25", "-1.5", "0.0",    "1e300",
                                              "3.0", "0.1",  "-0.0", "1e-300", "100.75",
                                              "3",   "-2",   "7",    "0",      "2000000000"};
        return kValues[in_.Pick(15)];
    }

    // An operand that reads something of the kind: a local, a parameter,
    // a loop counter (int), a literal, or (rarely) a call of a later function.
    std::string Leaf(Kind kind) {
        if (kind == Kind::Double && globals_ && !paramsOnly_ && ++globalReads_ % 3 == 0)
            return "k" + std::to_string(globalReads_ % 2);
        switch (in_.Pick(6)) {
            case 0:
                return kind == Kind::Int    ? IntLiteral()
                       : kind == Kind::Long ? LongLiteral()
                                            : DoubleLiteral();
            case 1:
                return kind == Kind::Int ? "a" : kind == Kind::Long ? "b" : "c";
            case 2:
                if (InMethod() && in_.Chance(25))
                    return CastTo(kind, "gw(" + Expression(Kind::Int, 2) + ")");
                // Few call sites, none in an inner loop: the work of a program
                // stays small although each callee may call further.
                if (current_ + 1 < functions_ && callSites_ < 2 && loopDepth_ < 2 &&
                    !inArguments_) {
                    ++callSites_;
                    const int callee = current_ + 1 +
                                       static_cast<int>(in_.Pick(
                                           static_cast<unsigned>(functions_ - current_ - 1)));
                    // A function the host replaces while the arguments of a
                    // call of it are worked out is the old one for that call
                    // in the interpreter (it read the name first), where
                    // compiled code calls the new one: no call there.
                    inArguments_ = redeclares_;
                    const std::string a = Expression(Kind::Int, 2);
                    const std::string b = Expression(Kind::Long, 2);
                    const std::string c = Expression(Kind::Double, 2);
                    inArguments_ = false;
                    const std::string call = Receiver() + "f" + std::to_string(callee) + "(" + a +
                                             ", " + b + ", " + c + ")";
                    return CastTo(kind, call);
                }
                return Variable(kind);
            case 3:
                if (kind == Kind::Int && loopCounters_ > 0 && !paramsOnly_)
                    return "n" + std::to_string(in_.Pick(static_cast<unsigned>(loopCounters_)));
                return Variable(kind);
            default:
                return Variable(kind);
        }
    }

    // How a call of a later function reaches it: a method through the K
    // object, the null K variable, `this` or its bare name.
    std::string Receiver() {
        if (!methods_)
            return "";
        switch (in_.Pick(InMethod() ? 4 : 2)) {
            case 0:
                return "o0.";
            case 1:
                return "o1.";
            case 2:
                return "this.";
            default:
                return "";
        }
    }

    static std::string CastTo(Kind kind, const std::string& text) {
        if (kind == Kind::Double)
            return "(double)(" + text + ")";
        return std::string(kind == Kind::Int ? "(int)" : "(long)") + "(" + text + ")";
    }

    std::string Expression(Kind kind, int depth) {
        if (depth > 3 || in_.Chance(35))
            return Leaf(kind);
        switch (in_.Pick(8)) {
            case 0:
                return "-" + Parenthesised(Expression(kind, depth + 1));
            case 1:
                // A value of another kind converted: narrowing casts included.
                return CastTo(kind, Expression(RandomKind(), depth + 1));
            case 2:
                if (kind == Kind::Double)
                    return MathCall(depth);
                return "~" + Parenthesised(Expression(kind, depth + 1));
            case 3:
                if (kind == Kind::Long) {
                    // int and long mixed: the int side widens.
                    const std::string integer = Expression(Kind::Int, depth + 1);
                    const std::string op = ArithmeticOperator(kind);
                    return Parenthesised(integer + " " + op + " " +
                                         Expression(Kind::Long, depth + 1));
                }
                if (kind == Kind::Double) {
                    // An integer and a number mixed, either side first.
                    const std::string integer =
                        Expression(in_.Chance(50) ? Kind::Int : Kind::Long, depth + 1);
                    const std::string number = Expression(Kind::Double, depth + 1);
                    const std::string op = ArithmeticOperator(kind);
                    return Parenthesised(in_.Chance(50) ? integer + " " + op + " " + number
                                                        : number + " " + op + " " + integer);
                }
                [[fallthrough]];
            default: {
                // Usually parenthesised; sometimes left to the operators' binding.
                const std::string left = Expression(kind, depth + 1);
                const std::string op = ArithmeticOperator(kind);
                const std::string text = left + " " + op + " " + Expression(kind, depth + 1);
                return in_.Chance(80) ? Parenthesised(text) : text;
            }
        }
    }

    std::string MathCall(int depth) {
        static const char* const kOne[] = {"sqrt", "abs", "floor", "rint"};
        static const char* const kTwo[] = {"max", "min"};
        if (in_.Chance(70)) {
            const std::string name = kOne[in_.Pick(4)];
            return "Math." + name + "(" + Expression(Kind::Double, depth + 1) + ")";
        }
        const std::string name = kTwo[in_.Pick(2)];
        const std::string first = Expression(Kind::Double, depth + 1);
        return "Math." + name + "(" + first + ", " + Expression(Kind::Double, depth + 1) + ")";
    }

    std::string ArithmeticOperator(Kind kind) {
        static const char* const kIntOps[] = {"+", "-", "*",  "+",  "-", "&",
                                              "|", "^", "<<", ">>", "/", "%"};
        static const char* const kDoubleOps[] = {"+", "-", "*", "/", "+", "%"};
        return kind == Kind::Double ? kDoubleOps[in_.Pick(6)] : kIntOps[in_.Pick(12)];
    }

    std::string Condition(int depth) {
        if (depth < 2 && in_.Chance(25)) {
            const char* join = in_.Chance(50) ? " && " : " || ";
            const std::string first = Condition(depth + 1);
            return "(" + first + ")" + join + "(" + Condition(depth + 1) + ")";
        }
        if (depth < 2 && in_.Chance(10))
            return "!(" + Condition(depth + 1) + ")";
        static const char* const kCompare[] = {"<", "<=", ">", ">=", "==", "!="};
        const Kind kind = RandomKind();
        const std::string left = Expression(kind, 2);
        const std::string compare = kCompare[in_.Pick(6)];
        return left + " " + compare + " " + Expression(kind, 2);
    }

    static std::string Parenthesised(const std::string& text) { return "(" + text + ")"; }

    ChoiceSource& in_;
    int functions_ = 0;
    int current_ = 0;
    int loopCounters_ = 0;
    int statements_ = 0;
    int callSites_ = 0;
    bool paramsOnly_ = false;
    int loopDepth_ = 0;  // loops around the statement being generated
    bool globals_ = false;
    bool methods_ = false;      // the functions after f0 are methods of K
    bool redeclares_ = false;   // statements may replace a function (R::redo)
    bool inArguments_ = false;  // a call's arguments, which then call nothing
    int globalReads_ = 0;
    int globalWrites_ = 0;
};

inline GeneratedProgram GenerateProgram(const std::uint8_t* data, std::size_t size) {
    ChoiceSource in(data, size);
    return ProgramGenerator(in).Generate();
}

}  // namespace differential_test
