// Recursive-descent parser of WGSL; the nesting guard bounds its recursion.
#include <string>

#include "wgsl/Front.h"

namespace tw::wgsl {
namespace {

// 'text', built by appending (the operator+ chains trip a false -Wrestrict in optimised builds).
std::string Quoted(std::string_view text) {
    std::string s;
    s.reserve(text.size() + 2);
    s += '\'';
    s.append(text);
    s += '\'';
    return s;
}

// The parser reads the token list once, front to back, with at_ as its cursor, and builds a tree
// of Expr, Stmt, Decl and Attribute nodes in the Program. Run drives it: each grammar rule is a
// method that starts at the current token, consumes what belongs to it and leaves the cursor on
// the next one. A syntax error goes to Fail, which does not return, so no method hands back an
// error value or tries to resume.
class Parser {
public:
    // The parser keeps a view and two references, so the source, tokens and program must outlive
    // it. The tokens must come from this same source, because names are cut out of it by token
    // position.
    Parser(std::string_view src, const std::vector<Token>& tokens, Program& program)
        : src_(src), toks_(tokens), prog_(program) {}

    // Directives are taken only in this first loop; one found later reaches GlobalDecl and is
    // rejected there. The second loop ends because GlobalDecl either consumes at least one token
    // or fails.
    void Run() {
        while (Peek().kind == TokenKind::KwEnable || Peek().kind == TokenKind::KwRequires ||
               Peek().kind == TokenKind::KwDiagnostic)
            Directive();
        while (Peek().kind != TokenKind::End) GlobalDecl();
    }

private:
    // Counts one level of recursion for as long as its scope lives. Methods that can reach
    // themselves again hold one, so hostile or generated input fails with a message instead of
    // exhausting the stack. One source level may cost several counts: each '(' in '((x))' passes
    // through Expression and Unary and costs two, and each nested '{' costs two through Statement
    // and Block.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : parser(p) {
            if (++parser.depth_ > kMaxNesting) Fail(parser.Peek().pos, "the nesting is too deep");
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    // Looks ahead without moving; past the end it gives the last token again. The list must
    // therefore not be empty, and its last token must be End, since Run and the block loops stop
    // on that kind. The returned reference points into toks_, which is not changed here, so
    // callers may go on using it after the cursor moves.
    const Token& Peek(size_t ahead = 0) const {
        size_t i = at_ + ahead;
        return i < toks_.size() ? toks_[i] : toks_.back();
    }
    bool Is(TokenKind k) const { return Peek().kind == k; }
    const Token& Next() {
        const Token& t = Peek();
        // The cursor stays on the last token, so reading End repeatedly is harmless and at_
        // remains a valid index.
        if (at_ < toks_.size() - 1) ++at_;
        return t;
    }
    // Consumes the token only on a match. Many list loops rely on this: they break when no comma
    // follows, and the loop condition then lets a trailing comma before the closing token pass.
    bool Accept(TokenKind k) {
        if (!Is(k)) return false;
        Next();
        return true;
    }
    // Reports the current token, so it must be called before that token is consumed. Identifiers
    // are shown as spelled in the source, other kinds by their fixed token text, and End in words.
    [[noreturn]] void Unexpected(const char* what) {
        const Token& t = Peek();
        std::string found = t.kind == TokenKind::Ident ? Quoted(Text(t))
                            : t.kind == TokenKind::End ? "end of file"
                                                       : Quoted(TokenText(t.kind));
        Fail(t.pos, std::string("expected ") + what + ", found " + found);
    }
    // With no 'what', the message quotes the expected token itself; callers pass one where a wider
    // hint helps, such as "')' or ','".
    const Token& Expect(TokenKind k, const char* what = nullptr) {
        if (!Is(k)) {
            std::string w = what ? std::string(what) : Quoted(TokenText(k));
            Unexpected(w.c_str());
        }
        return Next();
    }
    std::string_view Text(const Token& t) const { return src_.substr(t.pos.offset, t.pos.length); }

    std::string Ident(const char* what = "identifier") {
        const Token& t = Peek();
        if (t.kind != TokenKind::Ident) {
            // The comparison treats each kind from KwAlias upward as a keyword, so it depends on
            // the order of the TokenKind enumerators. A new keyword must be placed after KwAlias,
            // and a kind that is not a keyword before it.
            if (t.kind >= TokenKind::KwAlias) Fail(t.pos, Quoted(TokenText(t.kind)) + " is a keyword");
            Unexpected(what);
        }
        std::string name(Text(t));
        CheckName(name, t.pos);
        Next();
        return name;
    }
    // '_a' passes and '__a' fails. Ident runs this on declared names and on uses alike; attribute
    // names and member names after a '.' are read straight from the token and skip it.
    static void CheckName(const std::string& name, const SourcePos& pos) {
        if (name.size() >= 2 && name[0] == '_' && name[1] == '_')
            Fail(pos, "identifiers must not start with two or more underscores");
        if (IsReservedWord(name)) Fail(pos, Quoted(name) + " is a reserved word");
    }

    // Nodes are made in prog_.nodes and linked by plain pointers. The parser never frees one, so
    // the tree stays usable after the parser is gone, as long as the program's node store lives.
    Expr* NewExpr(ExprKind kind, const SourcePos& pos) {
        Expr& e = *prog_.nodes.Make<Expr>();
        e.kind = kind;
        e.pos = pos;
        return &e;
    }
    Stmt* NewStmt(StmtKind kind, const SourcePos& pos) {
        Stmt& s = *prog_.nodes.Make<Stmt>();
        s.kind = kind;
        s.pos = pos;
        return &s;
    }
    // For most declarations pos is the name's position, taken after the keyword has been consumed,
    // while keywordPos holds the keyword's. ConstAssert has no name and uses the keyword for both.
    Decl* NewDecl(DeclKind kind, const SourcePos& pos) {
        Decl& d = *prog_.nodes.Make<Decl>();
        d.kind = kind;
        d.pos = pos;
        return &d;
    }
    // Spans an operator node from its left operand to the end of its right one.
    static void SetDepth(Expr* e, std::initializer_list<const Expr*> kids) {
        // The depth is one more than that of the deepest operand, with null operands skipped. This
        // limit is separate from DepthGuard because operator chains are parsed in a loop: 'a + b +
        // c + d' does not recurse deeper per operator, yet its tree leans left and grows one level
        // with each '+'. Without the check a long chain would give a very deep tree to whatever
        // walks it recursively.
        uint32_t d = 0;
        for (const Expr* k : kids)
            if (k && k->depth > d) d = k->depth;
        e->depth = d + 1;
        if (e->depth > kMaxExprDepth) Fail(e->pos, "the expression is nested too deeply");
    }

    // Handles one directive whose keyword is the current token; Run has already checked that it is
    // one of the three kinds.
    void Directive() {
        const Token& t = Next();
        if (t.kind == TokenKind::KwDiagnostic) {
            if (DiagnosticControl()) prog_.derivativeUniformityOff = true;
            Expect(TokenKind::Semicolon);
            return;
        }
        bool enable = t.kind == TokenKind::KwEnable;
        do {
            const Token& name = Peek();
            std::string n = Ident(enable ? "extension name" : "language feature name");
            // Every path through this branch ends in Fail: the names listed are reported as known
            // but unsupported, others as unknown. What reaches prog_.enables below is therefore a
            // feature named by 'requires'.
            if (enable) {
                if (n == "f16") Fail(name.pos, "the 'f16' extension is not supported by this device");
                if (n != "dual_source_blending" && n != "clip_distances" && n != "subgroups" &&
                    n != "chromium_experimental_subgroups")
                    Fail(name.pos, "unknown extension '" + n + "'");
                Fail(name.pos, "the '" + n + "' extension is not supported by this device");
            }
            if (n != "readonly_and_readwrite_storage_textures" && n != "packed_4x8_integer_dot_product" &&
                n != "unrestricted_pointer_parameters" && n != "pointer_composite_access")
                Fail(name.pos, "feature '" + n + "' is not supported");
            prog_.enables.push_back(n);
        } while (Accept(TokenKind::Comma) && !Is(TokenKind::Semicolon));
        Expect(TokenKind::Semicolon);
    }

    // ( severity , rule[.name] [,] ); true when it switches derivative uniformity errors off.
    bool DiagnosticControl() {
        Expect(TokenKind::LParen);
        // The token is kept so that a bad severity is reported at its own position, after Ident
        // has moved the cursor past it.
        const Token& sev = Peek();
        std::string s = Ident("severity");
        if (s != "error" && s != "warning" && s != "info" && s != "off")
            Fail(sev.pos, "invalid diagnostic severity '" + s + "'");
        Expect(TokenKind::Comma);
        std::string rule = Ident("diagnostic rule name");
        // A rule may have two parts, which are joined again as 'a.b'. Such a name can never equal
        // the single-part rule tested below, so it is parsed and has no effect.
        if (Accept(TokenKind::Period)) {
            rule += '.';
            rule += Ident("diagnostic rule name");
        }
        Accept(TokenKind::Comma);
        Expect(TokenKind::RParen);
        // Any severity below error counts as off: 'warning', 'info' and 'off' all give true for
        // this rule, and 'error' gives false.
        return rule == "derivative_uniformity" && s != "error";
    }

    // Reads zero or more '@name' or '@name(args)' in source order; with no '@' at the cursor it
    // consumes nothing and returns an empty list. Names are not checked against a list here.
    std::vector<Attribute*> Attributes() {
        std::vector<Attribute*> list;
        while (Is(TokenKind::At)) {
            Next();
            Attribute& a = *prog_.nodes.Make<Attribute>();
            const Token& t = Peek();
            a.pos = t.pos;
            // 'diagnostic' and 'const' arrive as keyword tokens, not identifiers, so they need
            // their own branches before the identifier test. The diagnostic form also has its own
            // argument grammar, which Expression could not read.
            if (t.kind == TokenKind::KwDiagnostic) {
                Next();
                a.name = "diagnostic";
                a.derivativeUniformityOff = DiagnosticControl();
                list.push_back(&a);
                continue;
            }
            if (t.kind == TokenKind::KwConst) {
                Next();
                a.name = "const";
                list.push_back(&a);
                continue;
            }
            if (t.kind != TokenKind::Ident) Unexpected("attribute name");
            a.name = std::string(Text(t));
            Next();
            if (Accept(TokenKind::LParen)) {
                DepthGuard guard(*this);
                while (!Is(TokenKind::RParen)) {
                    a.args.push_back(Expression());
                    if (!Accept(TokenKind::Comma)) break;
                }
                Expect(TokenKind::RParen);
            }
            list.push_back(&a);
        }
        return list;
    }

    void GlobalDecl() {
        // A stray ';' at module scope is legal and yields no declaration. The test comes before
        // Attributes, so a ';' that follows attributes is an error.
        if (Accept(TokenKind::Semicolon)) return;
        std::vector<Attribute*> attrs = Attributes();
        const Token& t = Peek();
        Decl* d = nullptr;
        switch (t.kind) {
            case TokenKind::KwVar:
                d = VarDecl();
                Expect(TokenKind::Semicolon);
                break;
            case TokenKind::KwOverride:
                d = ValueDecl(DeclKind::Override);
                Expect(TokenKind::Semicolon);
                break;
            case TokenKind::KwConst:
                d = ValueDecl(DeclKind::Const);
                Expect(TokenKind::Semicolon);
                break;
            case TokenKind::KwLet:
                Fail(t.pos, "module-scope 'let' is invalid, use 'const'");
            case TokenKind::KwAlias: {
                Next();
                d = NewDecl(DeclKind::Alias, Peek().pos);
                d->keywordPos = t.pos;
                d->name = Ident();
                Expect(TokenKind::Equal);
                d->typeExpr = TypeSpecifier();
                Expect(TokenKind::Semicolon);
                break;
            }
            case TokenKind::KwConstAssert:
                d = ConstAssert();
                Expect(TokenKind::Semicolon);
                break;
            case TokenKind::KwStruct: d = Struct(); break;
            case TokenKind::KwFn: d = Function(); break;
            case TokenKind::KwEnable:
            case TokenKind::KwRequires:
            case TokenKind::KwDiagnostic:
                Fail(t.pos, "directives must come before all global declarations");
            default: Unexpected("global declaration");
        }
        // The attributes were read before the kind of declaration was known, so they are attached
        // once the node exists.
        d->attributes = std::move(attrs);
        prog_.globals.push_back(d);
    }

    Decl* ConstAssert() {
        const Token& t = Next();
        Decl* d = NewDecl(DeclKind::ConstAssert, t.pos);
        d->keywordPos = t.pos;
        // The asserted condition is stored in init, the same field that holds an initializer for
        // other declarations. The ';' is left for the caller, both at module scope and inside a
        // function.
        d->init = Expression();
        return d;
    }

    // var [<space[, access]>] name [: type] [= init]
    Decl* VarDecl() {
        const Token& kw = Expect(TokenKind::KwVar);
        Decl* d = NewDecl(DeclKind::Var, Peek().pos);
        d->keywordPos = kw.pos;
        // TemplateStart and TemplateEnd are kinds of their own, distinct from Less and Greater, so
        // whether a '<' opens a list is already settled in the tokens. The address space and
        // access mode are kept as ordinary expressions.
        if (Accept(TokenKind::TemplateStart)) {
            while (!Is(TokenKind::TemplateEnd)) {
                d->varTemplate.push_back(Expression());
                if (!Accept(TokenKind::Comma)) break;
            }
            Expect(TokenKind::TemplateEnd, "'>' to end the address space");
        }
        // The position is taken again because the template list moved the cursor: in 'var<private>
        // x' the node was made at '<' but should point at 'x'.
        d->pos = Peek().pos;
        d->name = Ident("variable name");
        if (Accept(TokenKind::Colon)) d->typeExpr = TypeSpecifier();
        if (Accept(TokenKind::Equal)) d->init = Expression();
        return d;
    }

    // Shared by 'override', 'const' and 'let'. An override may lack an initializer, which leaves
    // init unset; the other two must have one. The closing ';' belongs to the caller.
    Decl* ValueDecl(DeclKind kind) {
        const Token& kw = Next();
        Decl* d = NewDecl(kind, Peek().pos);
        d->keywordPos = kw.pos;
        d->name = Ident();
        if (Accept(TokenKind::Colon)) d->typeExpr = TypeSpecifier();
        if (kind == DeclKind::Override) {
            if (Accept(TokenKind::Equal)) d->init = Expression();
        } else {
            Expect(TokenKind::Equal, kind == DeclKind::Const ? "'=' for the const initializer" : "'='");
            d->init = Expression();
        }
        return d;
    }

    Decl* Struct() {
        const Token& kw = Next();
        Decl* d = NewDecl(DeclKind::Struct, Peek().pos);
        d->keywordPos = kw.pos;
        d->name = Ident("struct name");
        Expect(TokenKind::LBrace);
        // An end of file inside the body needs no test here, since Ident fails on it.
        while (!Is(TokenKind::RBrace)) {
            StructMember m;
            m.attributes = Attributes();
            m.pos = Peek().pos;
            m.name = Ident("member name");
            Expect(TokenKind::Colon);
            m.typeExpr = TypeSpecifier();
            d->members.push_back(std::move(m));
            if (!Accept(TokenKind::Comma)) break;
        }
        Expect(TokenKind::RBrace, "'}' or ',' in the struct body");
        return d;
    }

    Decl* Function() {
        const Token& kw = Next();
        Decl* d = NewDecl(DeclKind::Function, Peek().pos);
        d->keywordPos = kw.pos;
        d->name = Ident("function name");
        Expect(TokenKind::LParen);
        while (!Is(TokenKind::RParen)) {
            std::vector<Attribute*> attrs = Attributes();
            Decl* p = NewDecl(DeclKind::Param, Peek().pos);
            // A parameter has no keyword, so both positions point at its name.
            p->keywordPos = p->pos;
            p->attributes = std::move(attrs);
            p->name = Ident("parameter name");
            Expect(TokenKind::Colon);
            p->typeExpr = TypeSpecifier();
            d->params.push_back(p);
            if (!Accept(TokenKind::Comma)) break;
        }
        Expect(TokenKind::RParen, "')' or ',' after the parameter");
        if (Accept(TokenKind::Arrow)) {
            d->returnAttributes = Attributes();
            // For a function, typeExpr is the return type. It stays unset when there is no '->'.
            d->typeExpr = TypeSpecifier();
        }
        Attributes();  // attributes before the body (diagnostic) are accepted and ignored
        d->body = Block();
        return d;
    }

    // A type is a (possibly templated) identifier; the checker decides what it names.
    Expr* TypeSpecifier() {
        const Token& t = Peek();
        // Testing here makes the message say "expected type", also for a keyword, where Ident
        // would speak of an identifier or a keyword.
        if (t.kind != TokenKind::Ident) Unexpected("type");
        return IdentExpr();
    }

    // Serves both types and expressions, as 'vec3<f32>' looks the same in each. Template arguments
    // are full expressions, so they can be nested types or values, as in 'array<vec2<f32>, 4>'.
    Expr* IdentExpr() {
        DepthGuard guard(*this);
        const Token& t = Peek();
        Expr* e = NewExpr(ExprKind::Ident, t.pos);
        e->name = Ident();
        if (Accept(TokenKind::TemplateStart)) {
            while (!Is(TokenKind::TemplateEnd)) {
                e->templateArgs.push_back(Expression());
                if (!Accept(TokenKind::Comma)) break;
            }
            Expect(TokenKind::TemplateEnd, "'>' to end the template list");
            // The arguments are part of the tree below this node, so its depth must rise above the
            // deepest of them for SetDepth to count them in an enclosing expression.
            uint32_t d = 0;
            for (Expr* a : e->templateArgs) d = std::max(d, a->depth);
            e->depth = d + 1;
        }
        return e;
    }

    Stmt* Block() {
        DepthGuard guard(*this);
        Stmt* s = NewStmt(StmtKind::Block, Peek().pos);
        Expect(TokenKind::LBrace);
        while (!Is(TokenKind::RBrace)) {
            // Statement would fail on End as well, but by asking for an expression; this names the
            // missing brace.
            if (Is(TokenKind::End)) Unexpected("'}'");
            if (Stmt* st = Statement()) s->body.push_back(st);
        }
        // The loop stopped on '}', so this consumes it and records where the block ends.
        s->endPos = Next().pos;
        return s;
    }

    // Returns null for an empty statement ';', so callers must test the result before storing it.
    // Compound statements end with their own '}', while the simple ones consume their ';' here.
    Stmt* Statement() {
        DepthGuard guard(*this);
        if (Is(TokenKind::At)) Attributes();  // statement attributes (diagnostic) are accepted and ignored
        const Token& t = Peek();
        switch (t.kind) {
            case TokenKind::Semicolon: Next(); return nullptr;
            case TokenKind::LBrace: return Block();
            case TokenKind::KwReturn: {
                Next();
                Stmt* s = NewStmt(StmtKind::Return, t.pos);
                if (!Is(TokenKind::Semicolon)) s->expr = Expression();
                Expect(TokenKind::Semicolon);
                return s;
            }
            case TokenKind::KwIf: return If();
            case TokenKind::KwSwitch: return Switch();
            case TokenKind::KwLoop: return Loop();
            case TokenKind::KwFor: return For();
            case TokenKind::KwWhile: {
                Next();
                Stmt* s = NewStmt(StmtKind::While, t.pos);
                s->expr = Expression();
                s->then = Block();
                return s;
            }
            case TokenKind::KwBreak: {
                Next();
                // Continuing looks for 'break if' before it calls Statement, so meeting it here
                // means it stands elsewhere, for instance in a plain loop body or in a block
                // nested within a continuing block.
                if (Is(TokenKind::KwIf)) Fail(Peek().pos, "'break if' must be the last statement of a continuing block");
                Expect(TokenKind::Semicolon);
                return NewStmt(StmtKind::Break, t.pos);
            }
            case TokenKind::KwContinue:
                Next();
                Expect(TokenKind::Semicolon);
                return NewStmt(StmtKind::Continue, t.pos);
            case TokenKind::KwDiscard:
                Next();
                Expect(TokenKind::Semicolon);
                return NewStmt(StmtKind::Discard, t.pos);
            case TokenKind::KwConstAssert: {
                Stmt* s = NewStmt(StmtKind::ConstAssert, t.pos);
                s->decl = ConstAssert();
                Expect(TokenKind::Semicolon);
                return s;
            }
            default: break;
        }
        Stmt* s = SimpleStatement();
        Expect(TokenKind::Semicolon);
        return s;
    }

    // Declarations, assignments, increments and calls: what may also sit in a for header.
    Stmt* SimpleStatement() {
        // The trailing ';' or ')' is left unread, because a for header and a normal statement end
        // differently.
        const Token& t = Peek();
        switch (t.kind) {
            case TokenKind::KwVar: {
                Stmt* s = NewStmt(StmtKind::Decl, t.pos);
                s->decl = VarDecl();
                return s;
            }
            case TokenKind::KwLet:
            case TokenKind::KwConst: {
                Stmt* s = NewStmt(StmtKind::Decl, t.pos);
                s->decl = ValueDecl(t.kind == TokenKind::KwLet ? DeclKind::Let : DeclKind::Const);
                return s;
            }
            // '_ = f();' evaluates a value and drops it. It becomes an Assign whose lhs is not set
            // here, which is how it differs from a real assignment.
            case TokenKind::Underscore: {
                Next();
                Stmt* s = NewStmt(StmtKind::Assign, t.pos);
                Expect(TokenKind::Equal);
                s->expr = Expression();
                return s;
            }
            default: break;
        }
        // The target is read as a unary expression, which covers '*p', 'a.b[i]' and a call, and
        // stops before '=' or '++'. In 'i--' the '--' is likewise left over and becomes a
        // decrement below, though before an operand Unary takes it as a double negation.
        Expr* lhs = Unary();
        const Token& op = Peek();
        switch (op.kind) {
            case TokenKind::Equal: {
                Next();
                Stmt* s = NewStmt(StmtKind::Assign, op.pos);
                s->lhs = lhs;
                s->expr = Expression();
                return s;
            }
            case TokenKind::PlusEqual:
            case TokenKind::MinusEqual:
            case TokenKind::StarEqual:
            case TokenKind::SlashEqual:
            case TokenKind::PercentEqual:
            case TokenKind::AndEqual:
            case TokenKind::OrEqual:
            case TokenKind::XorEqual:
            case TokenKind::ShiftLeftEqual:
            case TokenKind::ShiftRightEqual: {
                Next();
                Stmt* s = NewStmt(StmtKind::CompoundAssign, op.pos);
                s->lhs = lhs;
                s->op = op.kind;
                s->expr = Expression();
                return s;
            }
            case TokenKind::PlusPlus:
            case TokenKind::MinusMinus: {
                Next();
                Stmt* s = NewStmt(op.kind == TokenKind::PlusPlus ? StmtKind::Increment : StmtKind::Decrement, op.pos);
                s->lhs = lhs;
                return s;
            }
            default: break;
        }
        // An expression with no assignment after it is a statement only when it is a call; 'a;'
        // falls through to the error.
        if (lhs->kind == ExprKind::Call) {
            Stmt* s = NewStmt(StmtKind::Call, lhs->pos);
            s->expr = lhs;
            return s;
        }
        Unexpected("'=' or a statement");
    }

    Stmt* If() {
        const Token& t = Next();
        Stmt* s = NewStmt(StmtKind::If, t.pos);
        s->expr = Expression();
        s->then = Block();
        if (Accept(TokenKind::KwElse)) {
            if (Is(TokenKind::KwIf)) {
                // If holds no guard of its own, so a long 'else if' chain, which recurses once per
                // link, is counted here. The result in otherwise is either another If or a Block.
                DepthGuard guard(*this);
                s->otherwise = If();
            } else {
                s->otherwise = Block();
            }
        }
        return s;
    }

    Stmt* Switch() {
        const Token& t = Next();
        Stmt* s = NewStmt(StmtKind::Switch, t.pos);
        s->expr = Expression();
        Attributes();
        Expect(TokenKind::LBrace);
        while (!Is(TokenKind::RBrace)) {
            SwitchCase c;
            if (Accept(TokenKind::KwDefault)) {
                // A null selector marks the place of 'default' in the list, so 'case 1, default'
                // gives two entries, the second null. Code that walks the selectors must expect
                // it.
                c.selectors.push_back(nullptr);
                c.hasDefault = true;
            } else {
                Expect(TokenKind::KwCase, "'case', 'default' or '}'");
                while (!Is(TokenKind::Colon) && !Is(TokenKind::LBrace)) {
                    if (Accept(TokenKind::KwDefault)) {
                        c.selectors.push_back(nullptr);
                        c.hasDefault = true;
                    } else {
                        c.selectors.push_back(Expression());
                    }
                    if (!Accept(TokenKind::Comma)) break;
                }
                // Catches 'case {' and 'case :', where the selector loop ends at once.
                if (c.selectors.empty()) Unexpected("case selector");
            }
            Accept(TokenKind::Colon);
            c.body = Block();
            s->cases.push_back(std::move(c));
        }
        Next();
        return s;
    }

    // The body is read here and not by Block, because 'continuing' is recognised only directly
    // inside a loop. It is stored apart from the body, in s->continuing.
    Stmt* Loop() {
        const Token& t = Next();
        DepthGuard guard(*this);
        Stmt* s = NewStmt(StmtKind::Loop, t.pos);
        Stmt* body = NewStmt(StmtKind::Block, Peek().pos);
        Expect(TokenKind::LBrace);
        while (!Is(TokenKind::RBrace)) {
            if (Is(TokenKind::End)) Unexpected("'}'");
            if (Is(TokenKind::KwContinuing)) {
                s->continuing = Continuing();
                if (!Is(TokenKind::RBrace)) Fail(Peek().pos, "'continuing' must be the last statement of a loop");
                break;
            }
            if (Stmt* st = Statement()) body->body.push_back(st);
        }
        Expect(TokenKind::RBrace);
        s->then = body;
        return s;
    }

    Stmt* Continuing() {
        Next();
        DepthGuard guard(*this);
        Stmt* s = NewStmt(StmtKind::Block, Peek().pos);
        Expect(TokenKind::LBrace);
        while (!Is(TokenKind::RBrace)) {
            if (Is(TokenKind::End)) Unexpected("'}'");
            // Two tokens are needed: a plain 'break' must go on to Statement. 'break if' ends the
            // block, so the loop stops after it and a further statement is reported.
            if (Is(TokenKind::KwBreak) && Peek(1).kind == TokenKind::KwIf) {
                const Token& b = Next();
                Next();
                Stmt* bi = NewStmt(StmtKind::BreakIf, b.pos);
                bi->expr = Expression();
                Expect(TokenKind::Semicolon);
                s->body.push_back(bi);
                if (!Is(TokenKind::RBrace)) Fail(Peek().pos, "'break if' must be the last statement of a continuing block");
                break;
            }
            if (Stmt* st = Statement()) s->body.push_back(st);
        }
        Expect(TokenKind::RBrace);
        return s;
    }

    // Each of the three header parts may be missing, so 'for (;;) {}' parses and leaves init, expr
    // and update unset.
    Stmt* For() {
        const Token& t = Next();
        Stmt* s = NewStmt(StmtKind::For, t.pos);
        Expect(TokenKind::LParen);
        if (!Is(TokenKind::Semicolon)) s->init = SimpleStatement();
        Expect(TokenKind::Semicolon);
        if (!Is(TokenKind::Semicolon)) s->expr = Expression();
        Expect(TokenKind::Semicolon);
        if (!Is(TokenKind::RParen)) {
            s->update = SimpleStatement();
            // SimpleStatement also accepts declarations, which suit the init part but not the
            // update, so they are turned away afterwards.
            if (s->update->kind == StmtKind::Decl) Fail(s->update->pos, "a for loop's update cannot declare");
        }
        Expect(TokenKind::RParen);
        s->then = Block();
        return s;
    }

    // expression: relational, a chain of && or || over relationals, or a bitwise chain.
    Expr* Expression() {
        DepthGuard guard(*this);
        // The first operand must be read before the form of the expression is known. If '&', '|'
        // or '^' follows, this is a bitwise chain of unary operands; otherwise the operand is
        // handed to the ...Rest methods, which continue from it without going back. So 'a & b + c'
        // stops before '+', and the caller then reports the unexpected token.
        Expr* lhs = Unary();
        TokenKind k = Peek().kind;
        if (k == TokenKind::And || k == TokenKind::Or || k == TokenKind::Xor) {
            const Token& first = Peek();
            while (Is(k)) {
                const Token& op = Next();
                Expr* rhs = Unary();
                lhs = MakeBinary(op, lhs, rhs);
            }
            // The loop took one operator kind only, so a different one of the family standing here
            // means mixing: 'a & b | c' stops at '|' and fails. '(a & b) | c' passes, because the
            // inner chain ends at ')'.
            MixingCheck(first, {TokenKind::And, TokenKind::Or, TokenKind::Xor});
            return lhs;
        }
        lhs = RelationalRest(lhs);
        k = Peek().kind;
        if (k == TokenKind::AndAnd || k == TokenKind::OrOr) {
            const Token& first = Peek();
            while (Is(k)) {
                const Token& op = Next();
                Expr* rhs = RelationalRest(Unary());
                lhs = MakeBinary(op, lhs, rhs);
            }
            MixingCheck(first, {TokenKind::AndAnd, TokenKind::OrOr});
        }
        return lhs;
    }

    // A chain of one operator followed by another of its family needs parentheses.
    void MixingCheck(const Token& first, std::initializer_list<TokenKind> family) {
        for (TokenKind k : family)
            if (Is(k) && k != first.kind)
                Fail(first.pos, std::string("mixing '") + TokenText(first.kind) + "' and '" + TokenText(k) +
                                    "' requires parenthesis");
    }

    // An operator node sits where its left operand starts and spans to the end of its right one.
    Expr* MakeBinary(const Token& op, Expr* lhs, Expr* rhs) {
        SourcePos pos = lhs->pos;
        // For 'a + bc' with 'a' at offset 0, '+' at 2 and 'bc' at 4, the end is 6 and the length
        // 6. The guard on the next line keeps the unsigned subtraction from wrapping.
        uint32_t end = std::max(rhs->pos.offset + rhs->pos.length, op.pos.offset + op.pos.length);
        pos.length = end > pos.offset ? end - pos.offset : 0;
        Expr* e = NewExpr(ExprKind::Binary, pos);
        e->op = op.kind;
        e->lhs = lhs;
        e->rhs = rhs;
        SetDepth(e, {lhs, rhs});
        return e;
    }

    // Continues a relational expression whose first unary operand is parsed.
    Expr* RelationalRest(Expr* first) {
        Expr* lhs = ShiftRest(first);
        TokenKind k = Peek().kind;
        // An 'if' and not a loop, so comparisons do not chain: 'a < b < c' leaves the second '<'
        // unread for the caller to reject.
        if (k == TokenKind::Less || k == TokenKind::LessEqual || k == TokenKind::Greater ||
            k == TokenKind::GreaterEqual || k == TokenKind::EqualEqual || k == TokenKind::NotEqual) {
            const Token& op = Next();
            Expr* rhs = ShiftRest(Unary());
            lhs = MakeBinary(op, lhs, rhs);
        }
        return lhs;
    }

    Expr* ShiftRest(Expr* first) {
        TokenKind k = Peek().kind;
        // Both shift operands are unary, so 'a << b + c' and 'a + b << c' need parentheses; the
        // operator left over fails in the caller.
        if (k == TokenKind::ShiftLeft || k == TokenKind::ShiftRight) {
            const Token& op = Next();
            return MakeBinary(op, first, Unary());
        }
        return AdditiveRest(first);
    }

    Expr* AdditiveRest(Expr* first) {
        Expr* lhs = MultiplicativeRest(first);
        while (Is(TokenKind::Plus) || Is(TokenKind::Minus)) {
            const Token& op = Next();
            // The right operand takes its '*', '/' and '%' first, so 'a - b * c' is a - (b * c),
            // while the loop makes 'a - b - c' into (a - b) - c.
            lhs = MakeBinary(op, lhs, MultiplicativeRest(Unary()));
        }
        return lhs;
    }

    Expr* MultiplicativeRest(Expr* first) {
        Expr* lhs = first;
        while (Is(TokenKind::Star) || Is(TokenKind::Slash) || Is(TokenKind::Percent)) {
            const Token& op = Next();
            lhs = MakeBinary(op, lhs, Unary());
        }
        return lhs;
    }

    // Prefix operators recurse and the innermost call ends in Postfix, so postfix binds tighter:
    // '-a.b' negates a.b, and '&a[0]' is the address of the element.
    Expr* Unary() {
        DepthGuard guard(*this);
        const Token& t = Peek();
        switch (t.kind) {
            case TokenKind::Minus:
            case TokenKind::Bang:
            case TokenKind::Tilde:
            case TokenKind::Star:
            case TokenKind::And: {
                Next();
                Expr* e = NewExpr(ExprKind::Unary, t.pos);
                e->op = t.kind;
                e->lhs = Unary();
                SetDepth(e, {e->lhs});
                return e;
            }
            case TokenKind::AndAnd: {
                // '&&x' is the address of the address of x.
                Next();
                // One token stands for two operators, so two nodes are built from the inside out,
                // both at the token's position. The inner depth must be set first, as the outer
                // one is derived from it.
                Expr* inner = NewExpr(ExprKind::Unary, t.pos);
                inner->op = TokenKind::And;
                inner->lhs = Unary();
                SetDepth(inner, {inner->lhs});
                Expr* e = NewExpr(ExprKind::Unary, t.pos);
                e->op = TokenKind::And;
                e->lhs = inner;
                SetDepth(e, {inner});
                return e;
            }
            case TokenKind::MinusMinus: {
                // '--x' in an expression is the negation of the negation of x.
                Next();
                Expr* inner = NewExpr(ExprKind::Unary, t.pos);
                inner->op = TokenKind::Minus;
                inner->lhs = Unary();
                SetDepth(inner, {inner->lhs});
                Expr* e = NewExpr(ExprKind::Unary, t.pos);
                e->op = TokenKind::Minus;
                e->lhs = inner;
                SetDepth(e, {inner});
                return e;
            }
            default: break;
        }
        return Postfix(Primary());
    }

    Expr* Primary() {
        const Token& t = Peek();
        switch (t.kind) {
            case TokenKind::IntLiteral: {
                Next();
                Expr* e = NewExpr(ExprKind::IntLiteral, t.pos);
                e->intValue = t.intValue;
                e->suffix = t.suffix;
                return e;
            }
            case TokenKind::FloatLiteral: {
                Next();
                Expr* e = NewExpr(ExprKind::FloatLiteral, t.pos);
                e->floatValue = t.floatValue;
                e->suffix = t.suffix;
                return e;
            }
            case TokenKind::KwTrue:
            case TokenKind::KwFalse: {
                Next();
                Expr* e = NewExpr(ExprKind::BoolLiteral, t.pos);
                e->intValue = t.kind == TokenKind::KwTrue;
                return e;
            }
            case TokenKind::LParen: {
                Next();
                // Parentheses leave no node: the inner expression is returned as it is, with its
                // own position.
                Expr* e = Expression();
                Expect(TokenKind::RParen);
                return e;
            }
            case TokenKind::Ident: {
                Expr* e = IdentExpr();
                if (Is(TokenKind::LParen)) {
                    DepthGuard guard(*this);
                    Next();
                    // The identifier node is turned into the call itself, so it keeps its name,
                    // position and template arguments: 'vec2<f32>(1, 2)' is one Call node with one
                    // template argument and two args. Its depth starts from the one the template
                    // list gave it.
                    e->kind = ExprKind::Call;
                    uint32_t d = e->depth;
                    while (!Is(TokenKind::RParen)) {
                        Expr* a = Expression();
                        d = std::max(d, a->depth);
                        e->args.push_back(a);
                        if (!Accept(TokenKind::Comma)) break;
                    }
                    Expect(TokenKind::RParen, "')' or ',' in the argument list");
                    e->depth = d + 1;
                    if (e->depth > kMaxExprDepth) Fail(e->pos, "the expression is nested too deeply");
                }
                return e;
            }
            default: Unexpected("expression");
        }
    }

    // Wraps the operand from left to right: 'a.b[1]' becomes an Index over a Member over 'a'. Each
    // new node takes the base's position; the member name's own position is in namePos.
    Expr* Postfix(Expr* e) {
        for (;;) {
            const Token& t = Peek();
            if (t.kind == TokenKind::LBracket) {
                Next();
                Expr* idx = NewExpr(ExprKind::Index, e->pos);
                idx->lhs = e;
                idx->rhs = Expression();
                Expect(TokenKind::RBracket);
                SetDepth(idx, {e, idx->rhs});
                e = idx;
            } else if (t.kind == TokenKind::Period) {
                Next();
                Expr* m = NewExpr(ExprKind::Member, e->pos);
                const Token& name = Peek();
                m->namePos = name.pos;
                if (name.kind != TokenKind::Ident) Unexpected("member name");
                // The name is taken as spelled, without checking that such a member exists or that
                // the word is reserved.
                m->name = std::string(Text(name));
                Next();
                m->lhs = e;
                SetDepth(m, {e});
                e = m;
            } else {
                return e;
            }
        }
    }

    std::string_view src_;
    const std::vector<Token>& toks_;
    Program& prog_;
    size_t at_ = 0;
    int depth_ = 0;
};

}  // namespace

// Fills 'program' in place. Declarations are appended to globals as they are completed, so after a
// failure part of the source may already be in it.
void Parse(std::string_view source, const std::vector<Token>& tokens, Program& program) {
    Parser(source, tokens, program).Run();
}

}  // namespace tw::wgsl
