// Tokens of WGSL text, and the marking of template-list brackets.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "wgsl/Front.h"

namespace tw::wgsl {

// Turns WGSL source text into the token list that the parser reads, in two passes. The first scans
// bytes from left to right: it skips blanks and nested comments, then reads a number, a word or
// the longest punctuation that fits. The second walks those tokens and decides which '<' and '>'
// are template brackets and which are operators, splitting tokens such as '>>' where needed.
// Tokens carry positions and numeric values but no text, so an identifier's spelling has to be
// read back from the source by offset and length. The first error throws CompileError, and no
// partial list is returned.
void Fail(const SourcePos& pos, std::string message) { throw CompileError{pos, std::move(message)}; }

// Gives fixed text for a kind, not the spelling of a particular token: identifiers and literals
// yield a description. Template brackets read the same as the comparison operators, so the text
// alone does not tell them apart. The strings are literals and stay valid for the whole run.
const char* TokenText(TokenKind kind) {
    switch (kind) {
        case TokenKind::End: return "end of file";
        case TokenKind::Ident: return "identifier";
        case TokenKind::IntLiteral: return "integer literal";
        case TokenKind::FloatLiteral: return "float literal";
        case TokenKind::And: return "&";
        case TokenKind::AndAnd: return "&&";
        case TokenKind::Arrow: return "->";
        case TokenKind::At: return "@";
        case TokenKind::Slash: return "/";
        case TokenKind::Bang: return "!";
        case TokenKind::LBracket: return "[";
        case TokenKind::RBracket: return "]";
        case TokenKind::LBrace: return "{";
        case TokenKind::RBrace: return "}";
        case TokenKind::Colon: return ":";
        case TokenKind::Comma: return ",";
        case TokenKind::Equal: return "=";
        case TokenKind::EqualEqual: return "==";
        case TokenKind::NotEqual: return "!=";
        case TokenKind::Greater: return ">";
        case TokenKind::GreaterEqual: return ">=";
        case TokenKind::ShiftRight: return ">>";
        case TokenKind::Less: return "<";
        case TokenKind::LessEqual: return "<=";
        case TokenKind::ShiftLeft: return "<<";
        case TokenKind::Percent: return "%";
        case TokenKind::Minus: return "-";
        case TokenKind::MinusMinus: return "--";
        case TokenKind::Period: return ".";
        case TokenKind::Plus: return "+";
        case TokenKind::PlusPlus: return "++";
        case TokenKind::Or: return "|";
        case TokenKind::OrOr: return "||";
        case TokenKind::LParen: return "(";
        case TokenKind::RParen: return ")";
        case TokenKind::Semicolon: return ";";
        case TokenKind::Star: return "*";
        case TokenKind::Tilde: return "~";
        case TokenKind::Underscore: return "_";
        case TokenKind::Xor: return "^";
        case TokenKind::PlusEqual: return "+=";
        case TokenKind::MinusEqual: return "-=";
        case TokenKind::StarEqual: return "*=";
        case TokenKind::SlashEqual: return "/=";
        case TokenKind::PercentEqual: return "%=";
        case TokenKind::AndEqual: return "&=";
        case TokenKind::OrEqual: return "|=";
        case TokenKind::XorEqual: return "^=";
        case TokenKind::ShiftRightEqual: return ">>=";
        case TokenKind::ShiftLeftEqual: return "<<=";
        case TokenKind::TemplateStart: return "<";
        case TokenKind::TemplateEnd: return ">";
        case TokenKind::KwAlias: return "alias";
        case TokenKind::KwBreak: return "break";
        case TokenKind::KwCase: return "case";
        case TokenKind::KwConst: return "const";
        case TokenKind::KwConstAssert: return "const_assert";
        case TokenKind::KwContinue: return "continue";
        case TokenKind::KwContinuing: return "continuing";
        case TokenKind::KwDefault: return "default";
        case TokenKind::KwDiagnostic: return "diagnostic";
        case TokenKind::KwDiscard: return "discard";
        case TokenKind::KwElse: return "else";
        case TokenKind::KwEnable: return "enable";
        case TokenKind::KwFalse: return "false";
        case TokenKind::KwFn: return "fn";
        case TokenKind::KwFor: return "for";
        case TokenKind::KwIf: return "if";
        case TokenKind::KwLet: return "let";
        case TokenKind::KwLoop: return "loop";
        case TokenKind::KwOverride: return "override";
        case TokenKind::KwRequires: return "requires";
        case TokenKind::KwReturn: return "return";
        case TokenKind::KwStruct: return "struct";
        case TokenKind::KwSwitch: return "switch";
        case TokenKind::KwTrue: return "true";
        case TokenKind::KwVar: return "var";
        case TokenKind::KwWhile: return "while";
    }
    // Reached only by a value that no case handles. The switch has no default label, so a compiler
    // that checks enum switches can report a kind left out above.
    return "?";
}

// Maps a compound assignment to its binary operator, for example '+=' to '+' and '>>=' to '>>'.
TokenKind CompoundAssignOperator(TokenKind op) {
    switch (op) {
        case TokenKind::PlusEqual: return TokenKind::Plus;
        case TokenKind::MinusEqual: return TokenKind::Minus;
        case TokenKind::StarEqual: return TokenKind::Star;
        case TokenKind::SlashEqual: return TokenKind::Slash;
        case TokenKind::PercentEqual: return TokenKind::Percent;
        case TokenKind::AndEqual: return TokenKind::And;
        case TokenKind::OrEqual: return TokenKind::Or;
        case TokenKind::XorEqual: return TokenKind::Xor;
        case TokenKind::ShiftLeftEqual: return TokenKind::ShiftLeft;
        case TokenKind::ShiftRightEqual: return TokenKind::ShiftRight;
        // Other kinds, plain '=' included, come back unchanged, so a result equal to the argument
        // means there was no compound operator.
        default: return op;
    }
}

namespace {

// The table is built on the first call and shared afterwards. Its keys are views of string
// literals, so they never dangle. Word looks here only after a test on length and first letter,
// and a new keyword must pass that test too.
const std::unordered_map<std::string_view, TokenKind>& Keywords() {
    static const std::unordered_map<std::string_view, TokenKind> table = {
        {"alias", TokenKind::KwAlias},       {"break", TokenKind::KwBreak},
        {"case", TokenKind::KwCase},         {"const", TokenKind::KwConst},
        {"const_assert", TokenKind::KwConstAssert}, {"continue", TokenKind::KwContinue},
        {"continuing", TokenKind::KwContinuing},    {"default", TokenKind::KwDefault},
        {"diagnostic", TokenKind::KwDiagnostic},    {"discard", TokenKind::KwDiscard},
        {"else", TokenKind::KwElse},         {"enable", TokenKind::KwEnable},
        {"false", TokenKind::KwFalse},       {"fn", TokenKind::KwFn},
        {"for", TokenKind::KwFor},           {"if", TokenKind::KwIf},
        {"let", TokenKind::KwLet},           {"loop", TokenKind::KwLoop},
        {"override", TokenKind::KwOverride}, {"requires", TokenKind::KwRequires},
        {"return", TokenKind::KwReturn},     {"struct", TokenKind::KwStruct},
        {"switch", TokenKind::KwSwitch},     {"true", TokenKind::KwTrue},
        {"var", TokenKind::KwVar},           {"while", TokenKind::KwWhile},
    };
    return table;
}

// Plain range tests, so the answer does not depend on the C locale.
bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A single-use scanner over a borrowed view: the text must outlive it. The cursor is never
// rewound, so a second Run would return just the End token.
class Lexer {
public:
    explicit Lexer(std::string_view src) : src_(src) {}

    // Each round skips blanks first and takes the position afterwards, so a token starts at its
    // own first byte. The reader chosen by that byte either advances the cursor or throws, which
    // is why the loop terminates.
    std::vector<Token> Run() {
        std::vector<Token> out;
        out.reserve(src_.size() / 4 + 16);  // about one token in four bytes of shader text
        for (;;) {
            SkipBlank();
            Token t;
            t.pos = Here();
            if (at_ >= src_.size()) {
                // The End token is always appended, even for empty input, and its position is the
                // end of the text, where an error about missing input can point.
                out.push_back(t);
                break;
            }
            unsigned char c = static_cast<unsigned char>(src_[at_]);
            // A period starts a number only when a digit follows: '.5' is one literal, while the
            // period in 'a.b' goes to Punct.
            if (std::isdigit(c) || (c == '.' && at_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[at_ + 1])))) {
                Number(t);
            } else if (c == '_' || std::isalpha(c) || c >= 0x80) {
                Word(t);
            } else {
                Punct(t);
            }
            // Length is in bytes and is derived from how far the reader moved the cursor. Readers
            // that throw have to set a length themselves, since control does not get here.
            t.pos.length = static_cast<uint32_t>(at_ - t.pos.offset);
            out.push_back(t);
        }
        return out;
    }

private:
    // Leaves the length at its default; the caller fills it in.
    SourcePos Here() const {
        SourcePos p;
        p.line = line_;
        // Columns count bytes, not characters, and start at 1: with the line starting at offset 10
        // and the cursor at 14, the column is 5.
        p.column = static_cast<uint32_t>(at_ - lineStart_ + 1);
        p.offset = static_cast<uint32_t>(at_);
        return p;
    }

    // Advances over one code point of a line break, counting lines.
    void NewLine(size_t width) {
        at_ += width;
        ++line_;
        // Must follow the advance, so that the first byte after the break gets column 1.
        lineStart_ = at_;
    }

    // Returns at the first byte that belongs to a token, or at the end of the text. The tests run
    // from cheap to costly: single-byte blanks, then an early exit, then the multi-byte
    // comparisons.
    void SkipBlank() {
        while (at_ < src_.size()) {
            char c = src_[at_];
            if (c == ' ' || c == '\t') {
                ++at_;
            } else if (c == '\n' || c == '\v' || c == '\f') {
                NewLine(1);
            } else if (c == '\r') {
                // A carriage return followed by a line feed is one break, so CRLF text does not
                // count its lines twice.
                NewLine(at_ + 1 < src_.size() && src_[at_ + 1] == '\n' ? 2 : 1);
            } else if (c != '\xC2' && c != '\xE2' && c != '/') {
                break;  // the common case: no blank, comment or multi-byte blank starts here
            } else if (src_.compare(at_, 2, "\xC2\x85") == 0 || src_.compare(at_, 3, "\xE2\x80\xA8") == 0 ||
                       src_.compare(at_, 3, "\xE2\x80\xA9") == 0) {
                // U+0085 takes two bytes in UTF-8, the other two take three.
                NewLine(src_[at_] == '\xC2' ? 2 : 3);
            } else if (src_.compare(at_, 3, "\xE2\x80\x8E") == 0 || src_.compare(at_, 3, "\xE2\x80\x8F") == 0) {
                // U+200E and U+200F, the direction marks, are blank but do not end a line.
                at_ += 3;
            } else if (src_.compare(at_, 2, "//") == 0) {
                while (at_ < src_.size() && src_[at_] != '\n' && src_[at_] != '\r') ++at_;
            } else if (src_.compare(at_, 2, "/*") == 0) {
                // Kept so that an unterminated comment is reported at its opening rather than at
                // the end of the file.
                SourcePos start = Here();
                start.length = 2;
                at_ += 2;
                int depth = 1;
                while (depth > 0) {
                    if (at_ >= src_.size()) Fail(start, "unterminated block comment");
                    if (src_.compare(at_, 2, "/*") == 0) {
                        ++depth;
                        at_ += 2;
                    } else if (src_.compare(at_, 2, "*/") == 0) {
                        --depth;
                        at_ += 2;
                    } else if (src_[at_] == '\n') {
                        NewLine(1);
                    } else if (src_[at_] == '\r') {
                        NewLine(at_ + 1 < src_.size() && src_[at_ + 1] == '\n' ? 2 : 1);
                    } else {
                        ++at_;
                    }
                }
            } else {
                // A '/' that opens no comment, or a multi-byte character that is not blank,
                // belongs to the next token.
                break;
            }
        }
    }

    // Length of a well-formed UTF-8 sequence at `at`, or 0.
    size_t Utf8Length(size_t at) const {
        auto b = [&](size_t i) { return static_cast<unsigned char>(src_[i]); };
        unsigned char c = b(at);
        size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The length check comes before any continuation byte is read, so a sequence cut off by
        // the end of the text is rejected without reading past it.
        if (n == 0 || at + n > src_.size()) return 0;
        for (size_t i = 1; i < n; ++i)
            if ((b(at + i) & 0xC0) != 0x80) return 0;
        // Continuation bytes alone do not make a sequence valid. After E0 and F0, low second bytes
        // would be overlong forms; after ED, A0 and up would be surrogates (ED A0 80 is U+D800);
        // after F4, 90 and up would pass U+10FFFF (F4 90 80 80 is U+110000).
        if (c == 0xE0 && b(at + 1) < 0xA0) return 0;
        if (c == 0xED && b(at + 1) >= 0xA0) return 0;
        if (c == 0xF0 && b(at + 1) < 0x90) return 0;
        if (c == 0xF4 && b(at + 1) >= 0x90) return 0;
        return n;
    }

    // Reads an identifier, a keyword or a lone '_'. Any well-formed non-ASCII code point that is
    // not blank is accepted here, with no check against the Unicode identifier classes. Reserved
    // words also come out as Ident; IsReservedWord is a separate question for the caller.
    void Word(Token& t) {
        size_t start = at_;
        while (at_ < src_.size()) {
            unsigned char c = static_cast<unsigned char>(src_[at_]);
            if (c == '_' || IsAsciiAlnum(c)) {
                ++at_;
            } else if (c >= 0x80) {
                size_t n = Utf8Length(at_);
                if (n == 0) {
                    SourcePos p = Here();
                    p.length = 1;
                    Fail(p, "invalid UTF-8 in the source");
                }
                // Blank code points end a word.
                std::string_view cp = src_.substr(at_, n);
                // The same five code points that SkipBlank consumes. The two lists must agree: a
                // blank that ends a word here but is not skipped there would leave the cursor in
                // place and Run would loop forever.
                if (cp == "\xC2\x85" || cp == "\xE2\x80\xA8" || cp == "\xE2\x80\xA9" || cp == "\xE2\x80\x8E" ||
                    cp == "\xE2\x80\x8F")
                    break;
                at_ += n;
            } else {
                break;
            }
        }
        std::string_view word = src_.substr(start, at_ - start);
        // A single underscore is a token of its own, while '_a' and '__' remain identifiers.
        if (word == "_") {
            t.kind = TokenKind::Underscore;
            return;
        }
        // Keywords are 2 to 12 lower-case letters (and '_'); most words are not looked up.
        t.kind = TokenKind::Ident;
        // The bounds come from the table: 'fn' and 'if' are the shortest, 'const_assert' the
        // longest with 12, and first letters run from 'a' (alias) to 'w' (while). A keyword
        // outside them would be read as an identifier unless they are widened.
        if (word.size() >= 2 && word.size() <= 12 && word[0] >= 'a' && word[0] <= 'w') {
            auto k = Keywords().find(word);
            if (k != Keywords().end()) t.kind = k->second;
        }
    }

    bool IsHex(size_t i) const { return i < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[i])); }
    bool IsDigit(size_t i) const { return i < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i])); }
    // Yields NUL past the end, which matches no character tested for, so lookahead needs no bounds
    // checks of its own.
    char At(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }

    // Finds the extent of the literal first, then its suffix, and converts last. A sign is never
    // part of it: '-1' is a Minus token followed by a literal.
    void Number(Token& t) {
        size_t start = at_;
        bool hex = At(at_) == '0' && (At(at_ + 1) == 'x' || At(at_ + 1) == 'X');
        bool isFloat = false;
        if (hex) {
            at_ += 2;
            size_t digits = 0;
            while (IsHex(at_)) ++at_, ++digits;
            if (At(at_) == '.') {
                isFloat = true;
                ++at_;
                while (IsHex(at_)) ++at_, ++digits;
            }
            // Digits are counted on both sides of the period, so '0x.8' and '0x1.' pass, while
            // '0x' and '0x.' fail.
            if (digits == 0) {
                t.pos.length = static_cast<uint32_t>(at_ - start);
                Fail(t.pos, "hexadecimal literal has no digits");
            }
            // The exponent letter is taken only when a digit follows, possibly after a sign.
            // Otherwise it stays unread and is rejected below as a stray character.
            if ((At(at_) == 'p' || At(at_) == 'P') &&
                (IsDigit(at_ + 1) || ((At(at_ + 1) == '+' || At(at_ + 1) == '-') && IsDigit(at_ + 2)))) {
                isFloat = true;
                // Skips the letter and the sign, or the letter and the first digit when there is
                // no sign. The condition above has checked both bytes.
                at_ += 2;
                while (IsDigit(at_)) ++at_;
            }
        } else {
            while (IsDigit(at_)) ++at_;
            // A period followed by another is left alone, so '1..' gives the integer 1 and then
            // periods.
            if (At(at_) == '.' && !(At(at_ + 1) == '.')) {
                isFloat = true;
                ++at_;
                while (IsDigit(at_)) ++at_;
            }
            // Same rule as for 'p' above: '1e5' and '1e-5' are floats, while in '1e+' the 'e' is
            // left over and causes an error.
            if ((At(at_) == 'e' || At(at_) == 'E') &&
                (IsDigit(at_ + 1) || ((At(at_ + 1) == '+' || At(at_ + 1) == '-') && IsDigit(at_ + 2)))) {
                isFloat = true;
                at_ += 2;
                while (IsDigit(at_)) ++at_;
            }
        }
        // A copy without the suffix, because strtoull and strtod need NUL-terminated text and a
        // view of the source has no terminator.
        std::string body(src_.substr(start, at_ - start));
        char suffix = 0;
        char s = At(at_);
        if (s == 'i' || s == 'u') {
            // An integer suffix on a float is not consumed, so '1.0i' fails in the check for
            // trailing characters below.
            if (!isFloat) suffix = s;
        } else if (s == 'f' || s == 'h') {
            // In hexadecimal, 'f' is a digit and has already been read: '0x1f' is 31. The suffix
            // needs an exponent before it, as in '0x1p3f'.
            if (isFloat || !hex) suffix = s;
        }
        if (suffix) ++at_;
        // An identifier character right after a literal is not a separate token.
        if (At(at_) == '_' || std::isalnum(static_cast<unsigned char>(At(at_)))) {
            // The reported range runs up to and including the offending character: 3 bytes for
            // '12ab'.
            t.pos.length = static_cast<uint32_t>(at_ - start + 1);
            Fail(t.pos, "invalid character in a numeric literal");
        }
        // Set here because the failures below throw with this position before Run can fill in the
        // length.
        t.pos.length = static_cast<uint32_t>(at_ - start);
        t.suffix = suffix;
        if (suffix == 'h') Fail(t.pos, "f16 literals need 'enable f16;'");
        // An 'f' suffix makes a float even without a period or exponent, so '1f' is a
        // FloatLiteral.
        if (suffix == 'f') isFloat = true;
        if (!isFloat) {
            // '0' alone is fine, '00' and '012' are not. Hexadecimal is exempt because its text
            // begins with the 0 of the prefix.
            if (!hex && body.size() > 1 && body[0] == '0') Fail(t.pos, "integer literal has a leading zero");
            t.kind = TokenKind::IntLiteral;
            // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE
            // would reject a good literal.
            errno = 0;
            const char* digits = body.c_str() + (hex ? 2 : 0);
            unsigned long long v = std::strtoull(digits, nullptr, hex ? 16 : 10);
            bool overflow = errno == ERANGE;
            // The limits are the largest positive values, as the sign is a separate token:
            // '2147483647i' passes, '2147483648i' does not. Without a suffix the limit is the
            // int64 maximum, which also keeps the cast to intValue from changing the value.
            uint64_t limit = suffix == 'i' ? 0x7FFFFFFFull : suffix == 'u' ? 0xFFFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
            if (overflow || v > limit) {
                const char* type = suffix == 'i' ? "i32" : suffix == 'u' ? "u32" : "abstract-int";
                Fail(t.pos, "value cannot be represented as '" + std::string(type) + "'");
            }
            t.intValue = static_cast<int64_t>(v);
            return;
        }
        t.kind = TokenKind::FloatLiteral;
        // Only a float made by its suffix can be caught here: '01f' is an error, while '01.5' and
        // '01e2' are accepted.
        if (!hex && body.size() > 1 && body[0] == '0' && std::isdigit(static_cast<unsigned char>(body[1])) &&
            body.find_first_of(".eE") == std::string::npos)
            Fail(t.pos, "float literal has a leading zero");
        double v = std::strtod(body.c_str(), nullptr);
        // strtod returns infinity when the value is too large, as for '1e999'. Values too small
        // round towards zero and are accepted.
        if (!std::isfinite(v)) Fail(t.pos, "value cannot be represented as '" + std::string(suffix ? "f32" : "abstract-float") + "'");
        if (suffix == 'f') {
            // The bound is the largest finite f32. It is tested on the double before narrowing, so
            // a literal slightly above it is rejected instead of being rounded down to it.
            if (std::fabs(v) > 3.40282346638528859812e+38) Fail(t.pos, "value cannot be represented as 'f32'");
            // Rounds to f32 precision at once, so that users of floatValue see the number the
            // shader would hold, not the more precise double.
            v = static_cast<double>(static_cast<float>(v));
        }
        t.floatValue = v;
    }

    // Comments never get here, because SkipBlank has consumed them, so '/' is division or '/='.
    // '<' and '>' are always read as operators; MarkTemplates revises them later.
    void Punct(Token& t) {
        // Longest match first.
        char c = src_[at_];
        char n1 = At(at_ + 1), n2 = At(at_ + 2);
        // Sets the kind and moves the cursor together, so that the token length Run computes
        // always matches the kind.
        auto take = [&](TokenKind kind, size_t width) {
            t.kind = kind;
            at_ += width;
        };
        switch (c) {
            case '>':
                if (n1 == '>') return n2 == '=' ? take(TokenKind::ShiftRightEqual, 3) : take(TokenKind::ShiftRight, 2);
                return n1 == '=' ? take(TokenKind::GreaterEqual, 2) : take(TokenKind::Greater, 1);
            case '<':
                if (n1 == '<') return n2 == '=' ? take(TokenKind::ShiftLeftEqual, 3) : take(TokenKind::ShiftLeft, 2);
                return n1 == '=' ? take(TokenKind::LessEqual, 2) : take(TokenKind::Less, 1);
            case '&':
                if (n1 == '&') return take(TokenKind::AndAnd, 2);
                return n1 == '=' ? take(TokenKind::AndEqual, 2) : take(TokenKind::And, 1);
            case '|':
                if (n1 == '|') return take(TokenKind::OrOr, 2);
                return n1 == '=' ? take(TokenKind::OrEqual, 2) : take(TokenKind::Or, 1);
            case '-':
                if (n1 == '>') return take(TokenKind::Arrow, 2);
                if (n1 == '-') return take(TokenKind::MinusMinus, 2);
                return n1 == '=' ? take(TokenKind::MinusEqual, 2) : take(TokenKind::Minus, 1);
            case '+':
                if (n1 == '+') return take(TokenKind::PlusPlus, 2);
                return n1 == '=' ? take(TokenKind::PlusEqual, 2) : take(TokenKind::Plus, 1);
            case '=': return n1 == '=' ? take(TokenKind::EqualEqual, 2) : take(TokenKind::Equal, 1);
            case '!': return n1 == '=' ? take(TokenKind::NotEqual, 2) : take(TokenKind::Bang, 1);
            case '*': return n1 == '=' ? take(TokenKind::StarEqual, 2) : take(TokenKind::Star, 1);
            case '/': return n1 == '=' ? take(TokenKind::SlashEqual, 2) : take(TokenKind::Slash, 1);
            case '%': return n1 == '=' ? take(TokenKind::PercentEqual, 2) : take(TokenKind::Percent, 1);
            case '^': return n1 == '=' ? take(TokenKind::XorEqual, 2) : take(TokenKind::Xor, 1);
            case '@': return take(TokenKind::At, 1);
            case '[': return take(TokenKind::LBracket, 1);
            case ']': return take(TokenKind::RBracket, 1);
            case '{': return take(TokenKind::LBrace, 1);
            case '}': return take(TokenKind::RBrace, 1);
            case ':': return take(TokenKind::Colon, 1);
            case ',': return take(TokenKind::Comma, 1);
            case '.': return take(TokenKind::Period, 1);
            case '(': return take(TokenKind::LParen, 1);
            case ')': return take(TokenKind::RParen, 1);
            case ';': return take(TokenKind::Semicolon, 1);
            case '~': return take(TokenKind::Tilde, 1);
            default: break;
        }
        // Nothing was consumed, so this is the position of the offending byte itself. A NUL byte
        // in the text also ends up here.
        SourcePos p = Here();
        p.length = 1;
        Fail(p, "invalid character found");
    }

    std::string_view src_;
    // Cursor as a byte offset into the source; it only moves forward.
    size_t at_ = 0;
    // Offset of the first byte of the current line, kept up to date by NewLine and used for
    // columns.
    size_t lineStart_ = 0;
    uint32_t line_ = 1;
};

// Marks which '<' and '>' delimit template lists, the way the language defines it: an identifier
// followed by '<' opens a candidate, which a '>' at the same bracket depth closes; assignment,
// statement ends, braces and colons drop all candidates, and '&&', '||' and closing brackets drop those
// at their depth. A '>>', '>=' or '>>=' that closes a list splits into '>' and the rest, which is
// looked at again. Tokens are copied into a new list, so a split costs no shifting.
std::vector<Token> MarkTemplates(const std::vector<Token>& in) {
    // A '<' that may yet open a template list. The index refers to the output list, since splits
    // make it differ from the input index, and depth is the nesting of '(' and '[' at that point.
    struct Pending {
        size_t index;
        int depth;
    };
    std::vector<Token> out;
    out.reserve(in.size() + 8);
    std::vector<Pending> pending;
    int depth = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        Token t = in[i];
        // Usually runs once per input token. It repeats only after a split, with the remainder in
        // t, and each repeat shortens t by one byte, so it ends.
        for (;;) {
            TokenKind k = t.kind;
            // Keywords count as well as identifiers, since 'var<storage>' takes a list too; the
            // comparison relies on the keyword kinds being ordered from KwAlias on. '<<' and '<='
            // are other kinds and open no candidate.
            if ((k == TokenKind::Ident || k >= TokenKind::KwAlias) && i + 1 < in.size() &&
                in[i + 1].kind == TokenKind::Less) {
                out.push_back(t);
                // Taken after the name was pushed, so the size is the index at which the '<' is
                // about to land.
                pending.push_back({out.size(), depth});
                // The '<' is consumed together with its name and stays Less unless a matching '>'
                // turns up.
                out.push_back(in[++i]);
                break;
            }
            bool greater = k == TokenKind::Greater || k == TokenKind::GreaterEqual || k == TokenKind::ShiftRight ||
                           k == TokenKind::ShiftRightEqual;
            // The depths must be equal: in 'a<(b>c)>' the inner '>' is at depth 1 and the
            // candidate at 0, so it stays an operator and the last '>' closes the list.
            if (greater && !pending.empty() && pending.back().depth == depth) {
                out[pending.back().index].kind = TokenKind::TemplateStart;
                pending.pop_back();
                Token end = t;
                end.kind = TokenKind::TemplateEnd;
                end.pos.length = 1;
                out.push_back(end);
                if (k == TokenKind::Greater) break;
                // Drops the leading '>' and keeps the rest. For 'array<vec2<f32>>' the '>>' closes
                // the list of vec2, and the remaining '>' comes round again and closes that of
                // array. A '>>=' can be split twice, leaving '='.
                t.kind = k == TokenKind::GreaterEqual ? TokenKind::Equal
                         : k == TokenKind::ShiftRight ? TokenKind::Greater
                                                      : TokenKind::GreaterEqual;
                // The remainder starts one byte later in the source, so its position stays exact
                // for error messages.
                t.pos.offset += 1;
                t.pos.column += 1;
                t.pos.length -= 1;
                continue;  // the rest may close an outer list or reset the candidates
            }
            switch (k) {
                case TokenKind::LParen:
                case TokenKind::LBracket: ++depth; break;
                // Candidates opened inside the brackets cannot be closed outside them: in
                // '(a<b)>c' the ')' drops the candidate and both signs stay comparisons. This has
                // to happen before depth is lowered.
                case TokenKind::RParen:
                case TokenKind::RBracket:
                    while (!pending.empty() && pending.back().depth >= depth) pending.pop_back();
                    // Held at zero so that a surplus closing bracket cannot push later depths
                    // below zero; reporting it is not done here.
                    depth = std::max(0, depth - 1);
                    break;
                case TokenKind::Equal:
                case TokenKind::PlusEqual:
                case TokenKind::MinusEqual:
                case TokenKind::StarEqual:
                case TokenKind::SlashEqual:
                case TokenKind::PercentEqual:
                case TokenKind::AndEqual:
                case TokenKind::OrEqual:
                case TokenKind::XorEqual:
                case TokenKind::ShiftLeftEqual:
                case TokenKind::Semicolon:
                case TokenKind::LBrace:
                case TokenKind::RBrace:
                case TokenKind::Colon:
                    // Depth restarts as well, so a bracket left open in one statement does not
                    // affect matching in the next.
                    depth = 0;
                    pending.clear();
                    break;
                // In 'a<b && c>d' the candidate is dropped here, so both signs remain comparisons.
                // Candidates outside the current brackets are kept.
                case TokenKind::AndAnd:
                case TokenKind::OrOr:
                    while (!pending.empty() && pending.back().depth >= depth) pending.pop_back();
                    break;
                default: break;
            }
            out.push_back(t);
            break;
        }
    }
    return out;
}

}  // namespace

// Marking needs the complete list, because a '<' is settled only by tokens after it. The result
// holds offsets into the source, so the caller must keep the text to recover names.
std::vector<Token> Lex(std::string_view source) {
    return MarkTemplates(Lexer(source).Run());
}

// Tells whether a word is set aside by the language without being a keyword; keywords are not in
// this list and give false. The match is exact and case-sensitive, which is why both 'NULL' and
// 'null' appear.
bool IsReservedWord(std::string_view word) {
    // Built once, on the first call. The views point at string literals, so the table can outlive
    // the list it was filled from.
    static const std::unordered_map<std::string_view, bool> words = [] {
        std::unordered_map<std::string_view, bool> m;
        for (const char* w :
             {"NULL", "Self", "abstract", "active", "alignas", "alignof", "as", "asm", "asm_fragment", "async",
              "attribute", "auto", "await", "become", "cast", "catch", "class", "co_await", "co_return",
              "co_yield", "coherent", "column_major", "common", "compile", "compile_fragment", "concept",
              "const_cast", "consteval", "constexpr", "constinit", "crate", "debugger", "decltype", "delete",
              "demote", "demote_to_helper", "do", "dynamic_cast", "enum", "explicit", "export", "extends",
              "extern", "external", "fallthrough", "filter", "final", "finally", "friend", "from", "fxgroup", "get",
              "goto", "groupshared", "highp", "impl", "implements", "import", "inline", "instanceof", "interface",
              "layout", "lowp", "macro", "macro_rules", "match", "mediump", "meta", "mod", "module", "move", "mut",
              "mutable", "namespace", "new", "nil", "noexcept", "noinline", "nointerpolation", "non_coherent",
              "noncoherent", "noperspective", "null", "nullptr", "of", "operator", "package", "packoffset",
              "partition", "pass", "patch", "pixelfragment", "precise", "precision", "premerge", "priv",
              "protected", "pub", "public", "readonly", "ref", "regardless", "register", "reinterpret_cast",
              "require", "resource", "restrict", "self", "set", "shared", "sizeof", "smooth", "snorm", "static",
              "static_assert", "static_cast", "std", "subroutine", "super", "target", "template", "this",
              "thread_local", "throw", "trait", "try", "type", "typedef", "typeid", "typename", "typeof",
              "union", "unless", "unorm", "unsafe", "unsized", "use", "using", "varying", "virtual", "volatile",
              "wgsl", "where", "with", "writeonly", "yield"})
            m.emplace(w, true);
        return m;
    }();
    return words.count(word) != 0;
}

}  // namespace tw::wgsl
