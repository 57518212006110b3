/*
 * Evaluates integer expressions straight from a token list, with no syntax tree: each precedence
 * level is a method that calls the next tighter one and folds operators of its own level from left
 * to right. Values are 32-bit unsigned and carry two extra facts upwards, the bits removed by NOT
 * and whether an operand was long. The caller's position is shared by reference, so it ends on the
 * first token that is not part of the expression. Syntax errors and division by zero leave as
 * RcError.
 */
#include "expr.h"

#include <strings.h>

namespace winsim::rc {
namespace {

class ExprParser {
  public:
    // Keeps references to the list and the position, so both must outlive the parser.
    ExprParser(const std::vector<Token>& toks, std::size_t& pos, UnknownIdent unknown)
        : toks_(toks), pos_(pos), unknown_(unknown) {}

    // Both sides are always evaluated, because the right one has to be consumed anyway; "1 || 1/0"
    // therefore still throws.
    ExprValue LogicalOr() {
        ExprValue v = LogicalAnd();
        while (IsPunct("||")) {
            ++pos_;
            ExprValue r = LogicalAnd();
            v = Combine(v, r, (v.value || r.value) ? 1u : 0u);
        }
        return v;
    }

  private:
    // Past the end this keeps returning the last token, so lookahead needs no bounds checks, but
    // the list must not be empty.
    const Token& Peek() const { return toks_[pos_ < toks_.size() ? pos_ : toks_.size() - 1]; }
    bool IsPunct(const char* p) const { return Peek().kind == TokKind::Punct && Peek().text == p; }
    bool IsNot() const {
        return Peek().kind == TokKind::Ident && strcasecmp(Peek().text.c_str(), "NOT") == 0;
    }
    // Cleared bits accumulate and one long operand makes the whole result long, whatever the
    // operator.
    static ExprValue Combine(const ExprValue& a, const ExprValue& b, std::uint32_t value) {
        return ExprValue{value, a.cleared | b.cleared, a.is_long || b.is_long};
    }

    ExprValue LogicalAnd() {
        ExprValue v = BitOr();
        while (IsPunct("&&")) {
            ++pos_;
            ExprValue r = BitOr();
            v = Combine(v, r, (v.value && r.value) ? 1u : 0u);
        }
        return v;
    }
    // rc's NOT sits at this level: "A | NOT B | C" is ((A & ~B) | C) and remembers B.
    ExprValue BitOr() {
        ExprValue v;
        // A leading NOT has nothing to clear yet, so the value stays 0 and the mask is only
        // recorded: "NOT 4" gives value 0, cleared 4.
        if (IsNot()) {
            ++pos_;
            ExprValue r = BitXor();
            v.cleared = r.value;
            v.is_long = r.is_long;
        } else {
            v = BitXor();
        }
        while (IsPunct("|")) {
            ++pos_;
            if (IsNot()) {
                ++pos_;
                ExprValue r = BitXor();
                // With 0x30 | NOT 0x10 | 1, the value goes from 0x30 to 0x20 to 0x21, and cleared
                // ends as 0x10. A later operand can set a cleared bit again, but cleared still
                // lists it.
                v = Combine(v, r, v.value & ~r.value);
                v.cleared |= r.value;
            } else {
                ExprValue r = BitXor();
                v = Combine(v, r, v.value | r.value);
            }
        }
        return v;
    }
    ExprValue BitXor() {
        ExprValue v = BitAnd();
        while (IsPunct("^")) {
            ++pos_;
            ExprValue r = BitAnd();
            v = Combine(v, r, v.value ^ r.value);
        }
        return v;
    }
    ExprValue BitAnd() {
        ExprValue v = Equality();
        while (IsPunct("&")) {
            ++pos_;
            ExprValue r = Equality();
            v = Combine(v, r, v.value & r.value);
        }
        return v;
    }
    ExprValue Equality() {
        ExprValue v = Relational();
        while (IsPunct("==") || IsPunct("!=")) {
            bool eq = IsPunct("==");
            ++pos_;
            ExprValue r = Relational();
            // Comparing the outcome with eq serves both operators: "2 != 2" is true == false,
            // hence 0.
            v = Combine(v, r, ((v.value == r.value) == eq) ? 1u : 0u);
        }
        return v;
    }
    ExprValue Relational() {
        ExprValue v = Shift();
        while (IsPunct("<") || IsPunct(">") || IsPunct("<=") || IsPunct(">=")) {
            std::string op = Peek().text;
            ++pos_;
            ExprValue r = Shift();
            // Ordering is signed, unlike the rest of the arithmetic: 0xFFFFFFFF < 0 yields 1.
            auto a = static_cast<std::int32_t>(v.value), b = static_cast<std::int32_t>(r.value);
            bool res = op == "<" ? a < b : op == ">" ? a > b : op == "<=" ? a <= b : a >= b;
            v = Combine(v, r, res ? 1u : 0u);
        }
        return v;
    }
    ExprValue Shift() {
        ExprValue v = Additive();
        while (IsPunct("<<") || IsPunct(">>")) {
            bool left = IsPunct("<<");
            ++pos_;
            ExprValue r = Additive();
            // Masking keeps the count in 0..31, since shifting by 32 or more is undefined in C++;
            // "1 << 33" becomes 1 << 1 = 2. Right shifts fill with zeros.
            std::uint32_t n = r.value & 31;
            v = Combine(v, r, left ? v.value << n : v.value >> n);
        }
        return v;
    }
    ExprValue Additive() {
        ExprValue v = Multiplicative();
        while (IsPunct("+") || IsPunct("-")) {
            bool plus = IsPunct("+");
            ++pos_;
            ExprValue r = Multiplicative();
            v = Combine(v, r, plus ? v.value + r.value : v.value - r.value);
        }
        return v;
    }
    ExprValue Multiplicative() {
        ExprValue v = Unary();
        while (IsPunct("*") || IsPunct("/") || IsPunct("%")) {
            std::string op = Peek().text;
            // Taken before advancing, so that a division error points at the operator.
            Location where = Peek().where;
            ++pos_;
            ExprValue r = Unary();
            if (op != "*" && r.value == 0) throw RcError(where, "division by zero");
            v = Combine(v, r,
                        op == "*"   ? v.value * r.value
                        : op == "/" ? v.value / r.value
                                    : v.value % r.value);
        }
        return v;
    }
    ExprValue Unary() {
        if (IsPunct("-")) {
            ++pos_;
            ExprValue v = Unary();
            // Unsigned subtraction wraps, so -1 becomes 0xFFFFFFFF; is_long and cleared pass
            // through unchanged.
            v.value = 0u - v.value;
            return v;
        }
        if (IsPunct("+")) {
            ++pos_;
            return Unary();
        }
        if (IsPunct("~")) {
            ++pos_;
            ExprValue v = Unary();
            v.value = ~v.value;
            return v;
        }
        if (IsPunct("!")) {
            ++pos_;
            ExprValue v = Unary();
            v.value = v.value ? 0u : 1u;
            return v;
        }
        return Primary();
    }
    ExprValue Primary() {
        const Token& t = Peek();
        if (t.kind == TokKind::Number) {
            ++pos_;
            return ExprValue{t.value, 0, t.is_long};
        }
        if (IsPunct("(")) {
            ++pos_;
            // Parentheses restart at the loosest level, so NOT works inside them and its cleared
            // bits reach the outer expression.
            ExprValue v = LogicalOr();
            if (!IsPunct(")")) throw RcError(Peek().where, "expected ')' in expression");
            ++pos_;
            return v;
        }
        if (t.kind == TokKind::Ident) {
            // In this mode a NOT that is not at the start of a "|" operand also lands here and
            // counts as 0.
            if (unknown_ == UnknownIdent::Zero) {
                ++pos_;
                return ExprValue{};
            }
            throw RcError(t.where, "undefined symbol '" + t.text + "' in expression");
        }
        if (t.kind == TokKind::End) throw RcError(t.where, "unexpected end of file in expression");
        throw RcError(t.where, "expected a number, found '" + t.text + "'");
    }

    const std::vector<Token>& toks_;
    std::size_t& pos_;
    UnknownIdent unknown_;
};

}  // namespace

ExprValue ParseExpression(const std::vector<Token>& toks, std::size_t& pos, UnknownIdent unknown) {
    return ExprParser(toks, pos, unknown).LogicalOr();
}

// Looks at one token without consuming it. Identifiers other than NOT are refused, even though
// ParseExpression accepts them as 0 under UnknownIdent::Zero.
bool StartsExpression(const std::vector<Token>& toks, std::size_t pos) {
    if (pos >= toks.size()) return false;
    const Token& t = toks[pos];
    if (t.kind == TokKind::Number) return true;
    if (t.kind == TokKind::Ident) return strcasecmp(t.text.c_str(), "NOT") == 0;
    if (t.kind == TokKind::Punct)
        return t.text == "(" || t.text == "-" || t.text == "~" || t.text == "!" || t.text == "+";
    return false;
}

}  // namespace winsim::rc
