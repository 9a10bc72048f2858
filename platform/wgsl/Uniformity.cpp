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

using Notes = std::vector<std::pair<SourcePos, std::string>>;

// Where control flow came to depend on a value: the statement or operator that branched on it.
struct Branch {
    SourcePos pos;
    const Expr* condition = nullptr;
};

struct Summary {
    bool requiresUniformFlow = false;
    // The built-in call that needs it, where errors are reported.
    SourcePos rootPos;
    std::string rootName;
    bool rootIndirect = false;  // inside a function this one calls
    Branch requiredBranch;  // the branch on a parameter that the call is under
    Taint requiredParams = 0;  // parameter bits that callers must pass uniform values for
    std::vector<Taint> pointerOut;  // per parameter: what the function stores through it, if a pointer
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
        varWhy_.clear();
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
        summary_.pointerOut.assign(f->params.size(), 0);
        cf_ = 0;
        returned_ = 0;
        cfWhy_ = returnedWhy_ = Branch{};
        loopExit_.clear();
        loopExitWhy_.clear();
        Block(f->body);
        summaries_[f] = summary_;
    }

    [[noreturn]] void NotUniform(const SourcePos& pos, const std::string& what, Notes notes) {
        throw CompileError{pos, "'" + what + "' must only be called from uniform control flow", std::move(notes)};
    }

    // Makes control flow depend on `taint`, branching at `pos` on `condition`; returns the flow before.
    Taint BranchOn(Taint taint, const SourcePos& pos, const Expr* condition) {
        Taint before = cf_;
        bool newlyNonUniform = (taint & kNonUniform) && !(cf_ & kNonUniform);
        if (newlyNonUniform || (cf_ == 0 && taint != 0)) cfWhy_ = Branch{pos, condition};
        cf_ |= taint;
        return before;
    }

    // The branch that made the current control flow depend on `bits`.
    Branch FlowWhy(Taint bits) const {
        if (cf_ & bits) return cfWhy_;
        return returnedWhy_;
    }

    // The notes of a branch on a non-uniform value: where it branched and where the value came from.
    // A condition that is non-uniform only because a variable was stored under an earlier branch is
    // explained by that branch instead.
    void BranchNotes(const Branch& b, Notes& notes, int depth = 0) const {
        Notes source;
        bool viaFlow = false;
        SourceNotes(b.condition, source, depth, &viaFlow);
        if (!viaFlow) notes.push_back({b.pos, "control flow depends on possibly non-uniform value"});
        notes.insert(notes.end(), source.begin(), source.end());
    }

    // Where a non-uniform value comes from: the first non-uniform source found in the expression.
    bool SourceNotes(const Expr* e, Notes& notes, int depth, bool* viaFlow = nullptr) const {
        if (!e || depth > 32 || e->stage != EvalStage::Runtime) return false;
        switch (e->kind) {
            case ExprKind::Ident: {
                const Decl* d = e->decl;
                if (!d || !(Ident(e) & kNonUniform)) return false;
                if (d->kind == DeclKind::Param) {
                    const char* what = d->builtin >= 0                    ? "builtin"
                                       : d->type->kind == TypeKind::Struct ? "parameter"
                                                                           : "user-defined input";
                    notes.push_back({e->pos, std::string(what) + " '" + d->name + "' of '" + fn_->name +
                                                 "' may be non-uniform"});
                    return true;
                }
                if (d->kind == DeclKind::Var && d->space != AddressSpace::Function) {
                    const char* what = d->space == AddressSpace::Storage     ? "read_write storage buffer"
                                       : d->space == AddressSpace::Workgroup ? "workgroup storage variable"
                                                                             : "module-scope private variable";
                    notes.push_back({e->pos, std::string("reading from ") + what + " '" + d->name +
                                                 "' may result in a non-uniform value"});
                    return true;
                }
                const Decl* key = IsPointerLet(d) ? PointeeRoot(d->init) : d;
                auto it = varWhy_.find(key ? key : d);
                if (it == varWhy_.end()) return false;
                if (SourceNotes(it->second.value, notes, depth + 1, viaFlow)) return true;
                if (it->second.flow.condition) {
                    BranchNotes(it->second.flow, notes, depth + 1);
                    if (viaFlow) *viaFlow = true;
                    return true;
                }
                return false;
            }
            case ExprKind::Call: {
                if (e->ref == IdentRef::Builtin && e->name.compare(0, 6, "atomic") == 0) {
                    notes.push_back({e->pos, "return value of '" + e->name + "' may be non-uniform"});
                    return true;
                }
                if (e->ref == IdentRef::Decl && e->decl && e->decl->kind == DeclKind::Function) {
                    auto it = summaries_.find(e->decl);
                    if (it != summaries_.end() && (it->second.result & kNonUniform)) {
                        notes.push_back({e->pos, "return value of '" + e->name + "' may be non-uniform"});
                        return true;
                    }
                }
                for (const Expr* a : e->args)
                    if (SourceNotes(a, notes, depth + 1, viaFlow)) return true;
                return false;
            }
            default:
                return SourceNotes(e->lhs, notes, depth + 1, viaFlow) || SourceNotes(e->rhs, notes, depth + 1, viaFlow);
        }
    }

    // A call of the built-in `what` at `pos` (maybe inside a callee, called at `via`) needs uniform
    // control flow.
    void NeedUniformFlow(const SourcePos& pos, const std::string& what, const Expr* via = nullptr) {
        Taint flow = cf_ | returned_;
        if (flow & kNonUniform) {
            if (!reporting_) return;
            Notes notes;
            if (via) {
                bool indirect = summaries_.at(via->decl).rootIndirect;
                notes.push_back({via->pos, std::string(indirect ? "called indirectly by '" : "called by '") + via->name +
                                               "' from '" + fn_->name + "'"});
            }
            BranchNotes(FlowWhy(kNonUniform), notes);
            NotUniform(pos, what, std::move(notes));
        }
        if (!summary_.requiresUniformFlow) {
            summary_.rootPos = pos;
            summary_.rootName = what;
            summary_.rootIndirect = via != nullptr;
        }
        if (flow && !summary_.requiredBranch.condition) summary_.requiredBranch = FlowWhy(flow);
        summary_.requiresUniformFlow = true;
        summary_.requiredParams |= flow;
    }

    static Taint EntryParam(const Decl* p) {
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

    Taint ParamTaint(const Decl* d) const {
        if (fn_->stage != Stage::None) return EntryParam(d);
        int i = ParamIndex(d);
        return i >= 0 ? ParamBit(size_t(i)) : 0;
    }

    Taint Ident(const Expr* e) const {
        const Decl* d = e->decl;
        if (!d || !fn_) return 0;
        switch (d->kind) {
            case DeclKind::Param: return ParamTaint(d);
            case DeclKind::Let: {
                auto it = vars_.find(d);
                Taint t = it == vars_.end() ? 0 : it->second;
                // reading through a pointer reads the variable it points into as it is now
                if (IsPointerLet(d)) {
                    const Decl* r = PointeeRoot(d->init);
                    if (r && r->kind == DeclKind::Var && r->space == AddressSpace::Function) {
                        auto v = vars_.find(r);
                        if (v != vars_.end()) t |= v->second;
                    } else if (r && r->kind == DeclKind::Param && r->kind != d->kind) {
                        t |= ParamTaint(r);
                    }
                }
                return t;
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
                Branch savedWhy = cfWhy_;
                BranchOn(l, Start(e), e->lhs);
                Taint r = E(e->rhs);
                cf_ = saved;
                cfWhy_ = savedWhy;
                return l | r;
            }
            case ExprKind::Index: return E(e->lhs) | E(e->rhs);
            case ExprKind::Member: return E(e->lhs);
            case ExprKind::Call: return Call(e);
            default: return 0;
        }
    }

    // Where an expression's text starts (an operator's position is its operator's).
    static SourcePos Start(const Expr* e) {
        while ((e->kind == ExprKind::Binary || e->kind == ExprKind::Index || e->kind == ExprKind::Member) && e->lhs)
            e = e->lhs;
        return e->pos;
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
            if (s.requiresUniformFlow) NeedUniformFlow(s.rootPos, s.rootName, e);
            Taint result = s.result & kNonUniform;
            for (size_t i = 0; i < args.size(); ++i) {
                if (s.requiredParams & ParamBit(i)) {
                    if (args[i] & kNonUniform) {
                        if (reporting_) {
                            const Decl* param = e->decl->params[i];
                            Notes notes;
                            if (s.requiredBranch.condition)
                                notes.push_back({s.requiredBranch.pos, "control flow depends on possibly non-uniform value"});
                            bool pointer = param->type->kind == TypeKind::Pointer;
                            notes.push_back({param->pos, "parameter '" + param->name + "' of '" + e->decl->name +
                                                             (pointer ? "' may point to a non-uniform value" : "' may be non-uniform")});
                            notes.push_back({Start(e->args[i]), pointer ? "possibly non-uniform value passed via pointer here"
                                                                        : "possibly non-uniform value passed here"});
                            SourceNotes(e->args[i], notes, 0);
                            NotUniform(s.rootPos, s.rootName, std::move(notes));
                        }
                    } else {
                        summary_.requiredParams |= args[i];
                    }
                }
                if (s.result & ParamBit(i)) result |= args[i];
            }
            // What the callee stored through its pointer parameters, the caller's variables now hold.
            for (size_t i = 0; i < s.pointerOut.size() && i < e->args.size(); ++i) {
                Taint out = s.pointerOut[i];
                if (!out) continue;
                Taint t = (out & kNonUniform) | cf_ | returned_;
                const Expr* from = nullptr;
                for (size_t j = 0; j < args.size(); ++j)
                    if (out & ParamBit(j)) {
                        t |= args[j];
                        if (!from && (args[j] & kNonUniform)) from = e->args[j];
                    }
                Store(PointeeRoot(e->args[i]), t, false, from);
            }
            return result;
        }
        return all;  // constructors
    }

    static bool IsPointerLet(const Decl* d) {
        return d && d->kind == DeclKind::Let && d->type && d->type->kind == TypeKind::Pointer;
    }

    // The variable (or pointer parameter) a pointer expression points into: &v..., a let holding such
    // a pointer, or a pointer parameter.
    static const Decl* PointeeRoot(const Expr* p, int depth = 0) {
        if (!p || depth > 64) return nullptr;
        if (p->kind == ExprKind::Unary && p->op == TokenKind::And) return Root(p->lhs, depth + 1);
        if (p->kind == ExprKind::Ident && p->decl) {
            if (IsPointerLet(p->decl)) return PointeeRoot(p->decl->init, depth + 1);
            if (p->decl->kind == DeclKind::Param) return p->decl;
        }
        return nullptr;
    }

    // The variable (or pointer parameter) an assignment target writes, if any.
    static const Decl* Root(const Expr* e, int depth = 0) {
        while (e) {
            if (e->kind == ExprKind::Ident) return IsPointerLet(e->decl) ? PointeeRoot(e->decl->init, depth + 1) : e->decl;
            if (e->kind == ExprKind::Unary && e->op == TokenKind::Star) return PointeeRoot(e->lhs, depth + 1);
            e = e->lhs;
        }
        return nullptr;
    }

    int ParamIndex(const Decl* d) const {
        for (size_t i = 0; i < fn_->params.size(); ++i)
            if (fn_->params[i] == d) return int(i);
        return -1;
    }

    // Stores `t` into what `root` names: a function-scope variable, or the pointee of a pointer
    // parameter (which the caller's variable takes on after the call).
    void Store(const Decl* root, Taint t, bool whole, const Expr* from) {
        if (!root) return;
        if (root->kind == DeclKind::Param && root->type->kind == TypeKind::Pointer && fn_->stage == Stage::None) {
            int i = ParamIndex(root);
            if (i >= 0) summary_.pointerOut[size_t(i)] |= t;
            return;
        }
        if (root->kind != DeclKind::Var || root->space != AddressSpace::Function) return;
        // a whole-variable store replaces the value; a partial one keeps the rest of it
        if (whole) vars_[root] = t;
        else vars_[root] |= t;
        // The first non-uniform store explains the variable until a uniform one replaces it whole.
        if (t & kNonUniform) varWhy_.emplace(root, VarWhy{from, FlowWhy(kNonUniform)});
        else if (whole) varWhy_.erase(root);
    }

    void Assign(const Expr* lhs, Taint value, const Expr* from) {
        Taint index = 0;
        for (const Expr* e = lhs; e; e = e->lhs)
            if (e->kind == ExprKind::Index) index |= E(e->rhs);
        bool whole = lhs->kind == ExprKind::Ident && !IsPointerLet(lhs->decl);
        const Expr* source = (value & kNonUniform) ? from : (index & kNonUniform) ? lhs : nullptr;
        Store(Root(lhs), value | cf_ | returned_ | index, whole, source);
    }

    void Block(const Stmt* s) {
        for (const Stmt* c : s->body) Statement(c);
    }

    void Loop(const Stmt* loop, const Stmt* body, const Stmt* continuing, const Expr* cond, const Stmt* update) {
        Taint saved = cf_;
        Branch savedWhy = cfWhy_;
        loopExit_.push_back(0);
        loopExitWhy_.push_back(Branch{});
        VarTaints entry = vars_;
        for (int round = 0; round < 16; ++round) {
            Taint exits = loopExit_.back();
            cf_ = saved;
            cfWhy_ = savedWhy;
            if (exits) {
                // later iterations run only for the invocations that did not leave
                Branch why = loopExitWhy_.back();
                BranchOn(exits, why.pos, why.condition);
            }
            if (cond) BranchOn(E(cond), loop->pos, cond);
            Block(body);
            if (update) Statement(update);
            if (continuing) Block(continuing);
            // the next iteration starts from what this one left, joined with the entry state
            Merge(vars_, entry);
            if (vars_ == entry && exits == loopExit_.back()) break;
            entry = vars_;
        }
        loopExit_.pop_back();
        loopExitWhy_.pop_back();
        cf_ = saved;
        cfWhy_ = savedWhy;
    }

    // An exit from the loop or switch being analysed under the current control flow, plus `extra`.
    void Exit(Taint extra, const SourcePos& pos, const Expr* condition) {
        if (loopExit_.empty()) return;
        Taint added = cf_ | extra;
        Taint& exits = loopExit_.back();
        if ((added & kNonUniform) && !(exits & kNonUniform))
            loopExitWhy_.back() = (cf_ & kNonUniform) ? cfWhy_ : Branch{pos, condition};
        else if (!exits && added)
            loopExitWhy_.back() = cf_ ? cfWhy_ : Branch{pos, condition};
        exits |= added;
    }

    void Statement(const Stmt* s) {
        switch (s->kind) {
            case StmtKind::Block: Block(s); return;
            case StmtKind::Return: {
                Taint t = s->expr ? E(s->expr) : 0;
                summary_.result |= t | cf_ | returned_;
                if ((cf_ & kNonUniform) && !(returned_ & kNonUniform)) returnedWhy_ = cfWhy_;
                else if (!returned_ && cf_) returnedWhy_ = cfWhy_;
                returned_ |= cf_;
                return;
            }
            case StmtKind::If: {
                Taint saved = cf_;
                Branch savedWhy = cfWhy_;
                Taint c = E(s->expr);
                BranchOn(c, s->pos, s->expr);
                VarTaints before = vars_;
                Block(s->then);
                VarTaints afterThen = std::move(vars_);
                vars_ = before;
                if (s->otherwise) Statement(s->otherwise);
                Merge(vars_, afterThen);
                cf_ = saved;
                cfWhy_ = savedWhy;
                return;
            }
            case StmtKind::Switch: {
                Taint saved = cf_;
                Branch savedWhy = cfWhy_;
                BranchOn(E(s->expr), s->pos, s->expr);
                loopExit_.push_back(0);
                loopExitWhy_.push_back(Branch{});
                VarTaints before = vars_, merged = vars_;
                for (const auto& c : s->cases) {
                    vars_ = before;
                    Block(c.body);
                    Merge(merged, vars_);
                }
                vars_ = std::move(merged);
                loopExit_.pop_back();
                loopExitWhy_.pop_back();
                cf_ = saved;
                cfWhy_ = savedWhy;
                return;
            }
            case StmtKind::Loop: Loop(s, s->then, s->continuing, nullptr, nullptr); return;
            case StmtKind::For: {
                if (s->init) Statement(s->init);
                Loop(s, s->then, nullptr, s->expr, s->update);
                return;
            }
            case StmtKind::While: Loop(s, s->then, nullptr, s->expr, nullptr); return;
            case StmtKind::Break:
            case StmtKind::Continue: Exit(0, s->pos, nullptr); return;
            case StmtKind::BreakIf: Exit(E(s->expr), s->pos, s->expr); return;
            case StmtKind::Decl: {
                const Decl* d = s->decl;
                if (d->kind == DeclKind::Const) return;
                Taint t = d->init ? E(d->init) : 0;
                // a let of a pointer carries the taint of its index expressions only
                vars_[d] = t;
                if (t & kNonUniform) varWhy_[d] = VarWhy{d->init, Branch{}};
                else varWhy_.erase(d);
                return;
            }
            case StmtKind::Assign:
                if (s->lhs) Assign(s->lhs, E(s->expr), s->expr);
                else E(s->expr);
                return;
            case StmtKind::CompoundAssign: {
                Taint rhs = E(s->expr);
                Assign(s->lhs, rhs | E(s->lhs), (rhs & kNonUniform) ? s->expr : s->lhs);
                return;
            }
            case StmtKind::Increment:
            case StmtKind::Decrement: Assign(s->lhs, E(s->lhs), s->lhs); return;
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
    // Why each of those depends on what it does (for the notes of an error).
    Branch cfWhy_, returnedWhy_;
    std::vector<Branch> loopExitWhy_;
    // For a variable that may hold a non-uniform value: the value stored, or the branch it was stored under.
    struct VarWhy {
        const Expr* value = nullptr;
        Branch flow;
    };
    std::unordered_map<const Decl*, VarWhy> varWhy_;
    std::unordered_map<const Decl*, Taint> vars_;
    std::unordered_map<const Decl*, Summary> summaries_;
};

}  // namespace

void AnalyseUniformity(Program& program) { Analysis(program).Run(); }

}  // namespace tw::wgsl
