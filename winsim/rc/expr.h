// Numeric expressions of scripts and of #if lines: C operators on 32-bit values, plus rc's
// "NOT x" inside style lists ("WS_CHILD | NOT WS_VISIBLE"), which clears bits of the result
// and of the statement's default style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lexer.h"

namespace winsim::rc {

struct ExprValue {
    std::uint32_t value = 0;
    std::uint32_t cleared = 0;  // bits named by NOT
    bool is_long = false;       // some operand had an L suffix
    // The style that results when this expression is given for a statement whose default is
    // `base`: the default without the NOT bits, with the given bits.
    std::uint32_t Over(std::uint32_t base) const { return (base & ~cleared) | value; }
};

enum class UnknownIdent { Error, Zero };

// Parses an expression starting at toks[pos] and leaves pos on the first token after it.
ExprValue ParseExpression(const std::vector<Token>& toks, std::size_t& pos, UnknownIdent unknown);
// True when toks[pos] can start an expression.
bool StartsExpression(const std::vector<Token>& toks, std::size_t pos);

}  // namespace winsim::rc
