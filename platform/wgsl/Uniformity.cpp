// Uniformity: barriers and derivatives must run in control flow that is the same for every invocation.
// A value's taint is a bit set: bit 0 marks a non-uniform source, bit i+1 a dependence on parameter i
// of the function being analysed. Each function gets a summary (does calling it need uniform control
// flow, which parameters must be uniform, what its result depends on), callees before callers.
#include <algorithm>
#include <unordered_map>

#include "wgsl/Builtins.h"
#include "wgsl/Front.h"

namespace tw::wgsl {
namespace {

using Taint = uint64_t;
constexpr Taint kNonUniform = 1;

Taint ParamBit(size_t i) { return i < 62 ? Taint(1) << (i + 1) : kNonUniform; }

struct Summary {
    bool requiresUniformFlow = false;
    // The built-in call that needs it, where errors are reported.
    SourcePos rootPos;
    std::string rootName;
    Taint requiredParams = 0;  // parameter bits that callers must pass uniform values for
    Taint result = 0;          // kNonUniform and parameter bits the returned value depends on
};

class Analysis {
public:
    explicit Analysis(Program& program) : prog_(program) {}

    void Run() {
        for (const Decl* f : CalleesFirst()) Function(const_cast<Decl*>(f));
    }

private:
    std::vector<const Decl*> CalleesFirst() {
        std::vector<const Decl*> order;
        std::unordered_map<const Decl*, int> state;
        for (const Decl* root : prog_.globals) {
            if (root->kind != DeclKind::Function || state[root]) continue;
            std::vector<std::pair<const Decl*, size_t>> stack{{root, 0}};
            state[root] = 1;
            while (!stack.empty()) {
                auto& [d, next] = stack.back();
                if (next < d->calls.size()) {
                    const Decl* c = d->calls[next++];
                    if (!state[c]) {
                        state[c] = 1;
                        stack.push_back({c, 0});
                    }
                } else {
                    order.push_back(d);
                    stack.pop_back();
                }
            }
        }
        return order;
    }

    // Variables' taints follow the statements in order; branches merge, loops run until they settle.
    // Taints only grow, so an error found on the way is an error of the settled state too.
    void Function(Decl* f) {
        fn_ = f;
        derivativesOff_ = false;
        for (const Attribute* a : f->attributes) derivativesOff_ = derivativesOff_ || a->derivativeUniformityOff;
        vars_.clear();
        Pass(f);
        f->requiresUniformity = summaries_[f].requiresUniformFlow;
    }

    using VarTaints = std::unordered_map<const Decl*, Taint>;

    static void Merge(VarTaints& into, const VarTaints& from) {
        for (const auto& [d, t] : from) into[d] |= t;
    }

    void Pass(Decl* f) {
        summary_ = Summary{};
        cf_ = 0;
        returned_ = 0;
        loopExit_.clear();
        Block(f->body);
        summaries_[f] = summary_;
    }

    [[noreturn]] void NotUniform(const SourcePos& pos, const std::string& what) {
        Fail(pos, "'" + what + "' must only be called from uniform control flow");
    }

    // A call of the built-in `what` at `pos` (maybe inside a callee) needs uniform control flow.
    void NeedUniformFlow(const SourcePos& pos, const std::string& what) {
        Taint flow = cf_ | returned_;
        if (flow & kNonUniform) {
            if (reporting_) NotUniform(pos, what);
            return;
        }
        if (!summary_.requiresUniformFlow) {
            summary_.rootPos = pos;
            summary_.rootName = what;
        }
        summary_.requiresUniformFlow = true;
        summary_.requiredParams |= flow;
    }

    Taint EntryParam(const Decl* p) const {
        auto uniformBuiltin = [](int b) {
            return b == int(BuiltinValue::WorkgroupId) || b == int(BuiltinValue::NumWorkgroups);
        };
        if (p->type->kind == TypeKind::Struct) {
            for (const StructMember& m : p->type->structDecl->members)
                if (!uniformBuiltin(m.builtin)) return kNonUniform;
            return 0;
        }
        return uniformBuiltin(p->builtin) ? 0 : kNonUniform;
    }

    Taint Ident(const Expr* e) {
        const Decl* d = e->decl;
        if (!d) return 0;
        switch (d->kind) {
            case DeclKind::Param: {
                if (fn_->stage != Stage::None) return EntryParam(d);
                for (size_t i = 0; i < fn_->params.size(); ++i)
                    if (fn_->params[i] == d) return ParamBit(i);
                return 0;
            }
            case DeclKind::Let: {
                auto it = vars_.find(d);
                return it == vars_.end() ? 0 : it->second;
            }
            case DeclKind::Var: {
                if (d->space == AddressSpace::Function) {
                    auto it = vars_.find(d);
                    return it == vars_.end() ? 0 : it->second;
                }
                bool mutableGlobal = d->space == AddressSpace::Private || d->space == AddressSpace::Workgroup ||
                                     (d->space == AddressSpace::Storage && d->access == Access::ReadWrite);
                return mutableGlobal ? kNonUniform : 0;
            }
            default: return 0;
        }
    }

    Taint E(const Expr* e) {
        if (!e) return 0;
        if (e->stage != EvalStage::Runtime) return 0;
        switch (e->kind) {
            case ExprKind::Ident: return Ident(e);
            case ExprKind::Unary: return E(e->lhs);
            case ExprKind::Binary: {
                Taint l = E(e->lhs);
                if (e->op != TokenKind::AndAnd && e->op != TokenKind::OrOr) return l | E(e->rhs);
                // The right operand only runs where the left one did not decide: a branch on the left.
                Taint saved = cf_;
                cf_ |= l;
                Taint r = E(e->rhs);
                cf_ = saved;
                return l | r;
            }
            case ExprKind::Index: return E(e->lhs) | E(e->rhs);
            case ExprKind::Member: return E(e->lhs);
            case ExprKind::Call: return Call(e);
            default: return 0;
        }
    }

    Taint Call(const Expr* e) {
        std::vector<Taint> args;
        Taint all = 0;
        for (const Expr* a : e->args) {
            args.push_back(E(a));
            all |= args.back();
        }
        if (e->ref == IdentRef::Builtin) {
            uint32_t flags = Builtin(e->builtin).flags;
            bool derivative = (flags & kBuiltinDerivative) && !prog_.derivativeUniformityOff && !derivativesOff_;
            if (derivative || (flags & kBuiltinBarrier)) NeedUniformFlow(e->pos, e->name);
            if (e->name == "workgroupUniformLoad") return 0;
            if (e->name.compare(0, 6, "atomic") == 0) return kNonUniform;
            return all;
        }
        if (e->ref == IdentRef::Decl && e->decl && e->decl->kind == DeclKind::Function) {
            const Summary& s = summaries_[e->decl];
            if (s.requiresUniformFlow) NeedUniformFlow(s.rootPos, s.rootName);
            Taint result = s.result & kNonUniform;
            for (size_t i = 0; i < args.size(); ++i) {
                if (s.requiredParams & ParamBit(i)) {
                    if (args[i] & kNonUniform) {
                        if (reporting_) NotUniform(s.rootPos, s.rootName);
                    } else {
                        summary_.requiredParams |= args[i];
                    }
                }
                if (s.result & ParamBit(i)) result |= args[i];
            }
            return result;
        }
        return all;  // constructors
    }

    // The function-scope variable an assignment target writes, if any.
    static const Decl* Root(const Expr* e) {
        while (e) {
            if (e->kind == ExprKind::Ident) return e->decl;
            if (e->kind == ExprKind::Unary && e->op == TokenKind::Star) return nullptr;  // through a pointer
            e = e->lhs;
        }
        return nullptr;
    }

    void Assign(const Expr* lhs, Taint value) {
        const Decl* d = Root(lhs);
        Taint index = 0;
        for (const Expr* e = lhs; e; e = e->lhs)
            if (e->kind == ExprKind::Index) index |= E(e->rhs);
        if (d && d->kind == DeclKind::Var && d->space == AddressSpace::Function) {
            // a whole-variable store replaces the value; a partial one keeps the rest of it
            Taint t = value | cf_ | returned_ | index;
            if (lhs->kind == ExprKind::Ident) vars_[d] = t;
            else vars_[d] |= t;
        }
    }

    void Block(const Stmt* s) {
        for (const Stmt* c : s->body) Statement(c);
    }

    void Loop(const Stmt* body, const Stmt* continuing, const Expr* cond, const Stmt* update) {
        Taint saved = cf_;
        loopExit_.push_back(0);
        VarTaints entry = vars_;
        for (int round = 0; round < 16; ++round) {
            Taint exits = loopExit_.back();
            cf_ = saved | exits;
            if (cond) cf_ |= E(cond);
            Block(body);
            if (update) Statement(update);
            if (continuing) Block(continuing);
            // the next iteration starts from what this one left, joined with the entry state
            Merge(vars_, entry);
            if (vars_ == entry && exits == loopExit_.back()) break;
            entry = vars_;
        }
        loopExit_.pop_back();
        cf_ = saved;
    }

    void Statement(const Stmt* s) {
        switch (s->kind) {
            case StmtKind::Block: Block(s); return;
            case StmtKind::Return: {
                Taint t = s->expr ? E(s->expr) : 0;
                summary_.result |= t | cf_ | returned_;
                returned_ |= cf_;
                return;
            }
            case StmtKind::If: {
                Taint saved = cf_;
                Taint c = E(s->expr);
                cf_ = saved | c;
                VarTaints before = vars_;
                Block(s->then);
                VarTaints afterThen = std::move(vars_);
                vars_ = before;
                if (s->otherwise) Statement(s->otherwise);
                Merge(vars_, afterThen);
                cf_ = saved;
                return;
            }
            case StmtKind::Switch: {
                Taint saved = cf_;
                cf_ = saved | E(s->expr);
                loopExit_.push_back(0);
                VarTaints before = vars_, merged = vars_;
                for (const auto& c : s->cases) {
                    vars_ = before;
                    Block(c.body);
                    Merge(merged, vars_);
                }
                vars_ = std::move(merged);
                loopExit_.pop_back();
                cf_ = saved;
                return;
            }
            case StmtKind::Loop: Loop(s->then, s->continuing, nullptr, nullptr); return;
            case StmtKind::For: {
                if (s->init) Statement(s->init);
                Loop(s->then, nullptr, s->expr, s->update);
                return;
            }
            case StmtKind::While: Loop(s->then, nullptr, s->expr, nullptr); return;
            case StmtKind::Break:
            case StmtKind::Continue:
                // later iterations only run for the invocations that did not leave
                if (!loopExit_.empty()) loopExit_.back() |= cf_;
                return;
            case StmtKind::BreakIf:
                if (!loopExit_.empty()) loopExit_.back() |= cf_ | E(s->expr);
                return;
            case StmtKind::Decl: {
                const Decl* d = s->decl;
                if (d->kind == DeclKind::Const) return;
                Taint t = d->init ? E(d->init) : 0;
                // a let of a pointer carries the taint of its index expressions only
                vars_[d] = t;
                return;
            }
            case StmtKind::Assign:
                if (s->lhs) Assign(s->lhs, E(s->expr));
                else E(s->expr);
                return;
            case StmtKind::CompoundAssign: Assign(s->lhs, E(s->expr) | E(s->lhs)); return;
            case StmtKind::Increment:
            case StmtKind::Decrement: Assign(s->lhs, E(s->lhs)); return;
            case StmtKind::Call: E(s->expr); return;
            default: return;
        }
    }

    Program& prog_;
    const Decl* fn_ = nullptr;
    bool reporting_ = true;
    bool derivativesOff_ = false;  // the function's own diagnostic attribute
    Summary summary_;
    Taint cf_ = 0;
    Taint returned_ = 0;
    std::vector<Taint> loopExit_;
    std::unordered_map<const Decl*, Taint> vars_;
    std::unordered_map<const Decl*, Summary> summaries_;
};

}  // namespace

void AnalyseUniformity(Program& program) { Analysis(program).Run(); }

}  // namespace tw::wgsl
