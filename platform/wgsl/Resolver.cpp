// Name resolution, type checking and constant evaluation of a parsed module.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "wgsl/Builtins.h"
#include "wgsl/Front.h"
#include "wgsl/Types.h"

namespace tw::wgsl {
namespace {

// Constant values past this many scalars are not materialised (huge zero-filled arrays).
constexpr uint32_t kMaxConstLeaves = 1u << 16;

// A set of bits telling how control can leave a statement; Statement and Block return it and
// combine it with `|`. For `if (c) { return; }` the result is kReturn | kNext = 3, because the
// missing else path falls through. Function refuses a body whose result still holds kNext when a
// return value is due.
enum Behavior : uint8_t { kNext = 1, kReturn = 2, kBreak = 4, kContinue = 8 };

// The position of a name here is the numeric value of the matching BuiltinValue: IoAttributes
// stores the index it finds, and BuiltinFits casts it back. "position" is at index 2, as is
// BuiltinValue::Position. Reordering either list without the other would silently swap meanings.
const char* const kBuiltinValueNames[] = {
    "vertex_index",           "instance_index",        "position",     "front_facing",
    "frag_depth",             "sample_index",          "sample_mask",  "local_invocation_id",
    "local_invocation_index", "global_invocation_id",  "workgroup_id", "num_workgroups",
};


// Linear search giving the first match or -1. Callers keep the result in int fields such as
// `builtin` and `interpolation`, where a negative number already means "not given", and they
// report -1 as an unresolved name straight away.
int FindName(const char* const* names, size_t count, std::string_view name) {
    for (size_t i = 0; i < count; ++i)
        if (name == names[i]) return int(i);
    return -1;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Checks one program in one pass over its tree, writing types, stages, values and declarations
// into the nodes. Errors are thrown by Fail and turned into diagnostics by Guard. The methods
// share some state: `scopes_` holds the visible local names, `fn_` the function being checked and
// `ctx_` the loops, switches and continuing blocks around the current statement.
class Resolver {
public:
    Resolver(Program& program, std::vector<Diagnostic>& diagnostics)
        : prog_(program), types_(program), diags_(diagnostics) {}

    // The phases build on one another: names are registered first so that a declaration may refer
    // to a later one, then declarations are resolved in dependency order, then module-scope
    // assertions, entry points and uniformity. A phase that added diagnostics ends the run before
    // the next one relies on incomplete nodes.
    bool Run() {
        // The caller's list may already hold entries, so success is judged by whether the count
        // has grown and not by whether the list is empty.
        size_t before = diags_.size();
        for (Decl* d : prog_.globals) {
            if (d->kind == DeclKind::ConstAssert) continue;
            // One Guard per declaration lets a single run report several redeclarations. The first
            // declaration of a name stays in the map.
            Guard([&] {
                if (globals_.count(d->name)) Fail(d->keywordPos, "redeclaration of " + Quote(d->name));
                globals_.emplace(d->name, d);
            });
        }
        if (diags_.size() != before) return false;
        std::vector<Decl*> order;
        // A cycle leaves no usable order, so nothing can be resolved after it.
        if (!Guard([&] { order = DependencyOrder(); })) return false;
        for (Decl* d : order) {
            bool ok = Guard([&] { ResolveGlobal(d); });
            // Remembered so that Lookup can stop users of this declaration without a second
            // message about the same cause.
            if (!ok) failed_.insert(d);
        }
        // Assertions declare no name, so nothing can depend on them and they are left out of the
        // ordering. Checked here, they find the constants they use already evaluated, wherever in
        // the source these stand.
        for (Decl* d : prog_.globals)
            if (d->kind == DeclKind::ConstAssert) Guard([&] { ConstAssert(d); });
        if (diags_.size() != before) return false;
        // Works from what checking the function bodies recorded: return types, calls, globals used
        // and the first derivative, barrier and discard. One Guard covers the whole phase, so it
        // ends at the first error in any entry point.
        Guard([&] { EntryPoints(); });
        if (diags_.size() != before) return false;
        Guard([&] { AnalyseUniformity(prog_); });
        return diags_.size() == before;
    }

private:
    // Runs one unit of work and turns a thrown CompileError into diagnostics. The throw abandons
    // the rest of that unit, so the size of what is passed in decides how many errors one run can
    // show. It returns false for a silent error as well, which is how such a declaration still
    // gets into `failed_`.
    template <typename F>
    bool Guard(F&& f) {
        try {
            f();
            return true;
        } catch (const CompileError& e) {
            // An empty message is the signal Lookup throws when a name refers to a declaration
            // that failed earlier; it is dropped here so that one mistake gives one report.
            if (!e.message.empty()) {
                Diagnostic d;
                d.line = e.pos.line;
                d.column = e.pos.column;
                d.offset = e.pos.offset;
                d.length = e.pos.length;
                d.message = e.message;
                diags_.push_back(std::move(d));
                // Notes become separate Info entries directly after their error, so the order in
                // the list is what ties them together.
                for (const auto& [pos, text] : e.notes) {
                    Diagnostic n;
                    n.severity = Diagnostic::Severity::Info;
                    n.line = pos.line;
                    n.column = pos.column;
                    n.offset = pos.offset;
                    n.length = pos.length;
                    n.message = text;
                    diags_.push_back(std::move(n));
                }
            }
            return false;
        }
    }

    // ---- ordering of module-scope declarations ----

    struct RefCollector {
        // Used for `globals_`, which Run must have filled completely before any collector walks a
        // tree.
        Resolver& r;
        // Names declared in the enclosing blocks, innermost last; a block's names start at its mark.
        std::vector<std::string_view> locals;
        // Each entry is the size `locals` had when a block was opened, so closing a block is a
        // plain truncation.
        std::vector<size_t> marks;
        // References in the order they are met, with repeats kept. A repeat costs little, since
        // the search in DependencyOrder finds the target already done and moves on.
        std::vector<std::pair<Decl*, SourcePos>> out;

        void Open() { marks.push_back(locals.size()); }
        // Drops the names declared since the matching Open. With 3 names at Open and two declared
        // inside, `locals` shrinks from 5 back to 3. Each Close needs its own earlier Open, as it
        // reads `marks.back()`.
        void Close() {
            locals.resize(marks.back());
            marks.pop_back();
        }
        // Only presence matters here, not which declaration is meant: any local of that name hides
        // the global one.
        bool Local(std::string_view n) const {
            for (size_t i = locals.size(); i-- > 0;)
                if (locals[i] == n) return true;
            return false;
        }
        // Records a dependency only for a name that reaches module scope. Predeclared types,
        // built-in functions and misspelled names are not in `globals_` and are passed over
        // without an error; checking the expression later reports the unresolved ones.
        void Name(const std::string& n, const SourcePos& pos) {
            if (Local(n)) return;
            auto it = r.globals_.find(n);
            if (it != r.globals_.end()) out.emplace_back(it->second, pos);
        }
        // Walks an expression without typing it, so it can run before anything is resolved. Null
        // is accepted because optional parts such as a missing type or initializer are passed in
        // directly.
        void E(const Expr* e) {
            if (!e) return;
            // A call keeps its callee in `name` just as an identifier does, so both can point at a
            // global. A member access also fills `name`, but with a field: `s.color` depends on
            // `s` and not on a global called `color`.
            if (e->kind == ExprKind::Ident || e->kind == ExprKind::Call) Name(e->name, e->pos);
            for (const Expr* a : e->templateArgs) E(a);
            for (const Expr* a : e->args) E(a);
            E(e->lhs);
            if (e->kind != ExprKind::Member) E(e->rhs);
        }
        // The arguments of these two attributes are fixed words such as `position` or `flat`.
        // Following them would invent a dependency, and perhaps a false cycle, when a global
        // happens to have the same name.
        void Attrs(const std::vector<Attribute*>& attrs) {
            for (const Attribute* a : attrs)
                if (a->name != "builtin" && a->name != "interpolate")
                    for (const Expr* x : a->args) E(x);
        }
        // Mirrors the scoping that Block, Statement and Switch apply when the body is checked. If
        // the two disagreed about where a local is visible, a dependency could be missed and a
        // global would be used before it was resolved.
        void S(const Stmt* s) {
            if (!s) return;
            switch (s->kind) {
                case StmtKind::Block:
                    Open();
                    for (const Stmt* c : s->body) S(c);
                    Close();
                    break;
                // The name is pushed after its type and initializer have been walked, so in `let x
                // = x + 1;` the right-hand `x` still refers to an outer or global declaration.
                case StmtKind::Decl:
                    for (const Expr* t : s->decl->varTemplate) E(t);
                    E(s->decl->typeExpr);
                    E(s->decl->init);
                    locals.push_back(s->decl->name);
                    break;
                case StmtKind::ConstAssert: E(s->decl->init); break;
                // The body's statements are walked directly and not as a Block, which would close
                // its scope at the end: names declared in the body must still hide globals inside
                // the continuing block.
                case StmtKind::Loop:
                    Open();
                    for (const Stmt* c : s->then->body) S(c);
                    if (s->continuing) S(s->continuing);
                    Close();
                    break;
                // One scope spans the whole statement, so a variable declared in the init part is
                // visible in the condition, the update and the body, and is gone afterwards.
                case StmtKind::For:
                    Open();
                    S(s->init);
                    E(s->expr);
                    S(s->update);
                    S(s->then);
                    Close();
                    break;
                case StmtKind::Switch:
                    E(s->expr);
                    for (const auto& c : s->cases) {
                        for (const Expr* x : c.selectors) E(x);
                        S(c.body);
                    }
                    break;
                // Covers the kinds that use only these four fields, among them return, if, while,
                // assignments and calls. Fields a kind does not use are null and are skipped by E
                // and S.
                default:
                    E(s->expr);
                    E(s->lhs);
                    S(s->then);
                    S(s->otherwise);
                    break;
            }
        }
    };

    // Orders the declarations so that each comes after all it names. It collects the references of
    // every declaration, then does a depth-first search that emits a declaration once its
    // references are done. With `const a = b; const b = 1;` the order is b, a. Functions take part
    // too, so recursion between them is refused as a cycle.
    std::vector<Decl*> DependencyOrder() {
        std::unordered_map<Decl*, std::vector<std::pair<Decl*, SourcePos>>> deps;
        for (Decl* d : prog_.globals) {
            if (d->kind == DeclKind::ConstAssert) continue;
            // A fresh collector per declaration, so no local name leaks from one into the next.
            RefCollector c{*this, {}, {}, {}};
            c.Open();
            c.Attrs(d->attributes);
            for (const Expr* t : d->varTemplate) c.E(t);
            c.E(d->typeExpr);
            c.E(d->init);
            for (const auto& m : d->members) {
                c.E(m.typeExpr);
                c.Attrs(m.attributes);
            }
            // Parameter types are walked before any parameter name is pushed: in `a: T` the type
            // is looked up at module scope even if a parameter is called `T`.
            for (Decl* p : d->params) {
                c.E(p->typeExpr);
                c.Attrs(p->attributes);
            }
            c.Attrs(d->returnAttributes);
            if (d->body) {
                // From here the parameters hide globals of the same name throughout the body.
                for (Decl* p : d->params) c.locals.push_back(p->name);
                c.S(d->body);
            }
            deps[d] = std::move(c.out);
        }
        // Iterative depth-first search: 0 unvisited, 1 on the stack, 2 done.
        std::unordered_map<Decl*, int> state;
        std::vector<Decl*> order;
        for (Decl* root : prog_.globals) {
            // Reading `state[root]` creates a missing entry with the value 0, which is the
            // unvisited state. A root already reached through an earlier one is skipped.
            if (root->kind == DeclKind::ConstAssert || state[root]) continue;
            // `next` is the position in the reference list to go on from when the search comes
            // back to this declaration; an explicit stack keeps long dependency chains off the
            // call stack.
            struct Frame {
                Decl* d;
                size_t next;
            };
            std::vector<Frame> stack{{root, 0}};
            state[root] = 1;
            while (!stack.empty()) {
                Frame& f = stack.back();
                auto& list = deps[f.d];
                if (f.next < list.size()) {
                    // The position is advanced before anything is pushed. The push below can move
                    // the stack's storage, after which `f` would no longer refer to this frame.
                    auto [dep, pos] = list[f.next++];
                    int s = state[dep];
                    // State 1 means the target is still on the current path, so following it would
                    // close a loop.
                    if (s == 1) {
                        std::string path;
                        bool in = false;
                        // Only the loop itself is printed, from the first frame that is the
                        // target. With a, b, c on the stack and c naming b, the text is 'b' -> 'c'
                        // -> 'b', and a is left out.
                        for (const Frame& g : stack) {
                            if (g.d == dep) in = true;
                            if (in) path += Quote(g.d->name) + " -> ";
                        }
                        (void)pos;
                        Fail(dep->keywordPos, "cyclic dependency found: " + path + Quote(dep->name));
                    }
                    if (s == 0) {
                        state[dep] = 1;
                        stack.push_back({dep, 0});
                    }
                } else {
                    // All references are done, so the declaration can follow them in `order`.
                    state[f.d] = 2;
                    order.push_back(f.d);
                    stack.pop_back();
                }
            }
        }
        return order;
    }

    // ---- scopes ----

    Decl* Lookup(const std::string& name) {
        // Locals are searched first, which is what lets them hide globals.
        if (Decl* local = scopes_.Find(name)) return local;
        auto g = globals_.find(name);
        // Null means the name is neither local nor global. It is no error yet: the caller goes on
        // to try predeclared types or built-in functions.
        if (g == globals_.end()) return nullptr;
        // The target has no usable type or value. The empty error ends the current unit, which Run
        // then marks as failed too, so the silence carries on along the chain of users.
        if (failed_.count(g->second)) throw CompileError{};  // already reported
        return g->second;
    }

    // Enters a local into the innermost block. The same name in an outer block is fine and is
    // hidden, but twice in one block is an error.
    void Declare(Decl* d) {
        if (scopes_.InInnermost(d->name)) Fail(d->keywordPos, "redeclaration of " + Quote(d->name));
        // Function opens one scope for the parameters and Block a second one for the body, so a
        // size of 2 identifies the body's outermost block. `fn f(a: i32) { let a = 1; }` is
        // refused, while the same `let` inside a nested block is accepted.
        if (scopes_.size() == 2 && fn_) {
            // the function body's outermost block shares the parameters' scope
            for (Decl* p : fn_->params)
                if (p->name == d->name) Fail(d->keywordPos, "redeclaration of " + Quote(d->name));
        }
        scopes_.Add(d->name, d);
    }

    // ---- values ----

    const Value* NewValue(Value&& v) { return prog_.nodes.Make<Value>(std::move(v)); }

    // A leaf has one field for integers and booleans and one for floats. The type decides which is
    // read, so callers pass 0 for the other.
    const Value* ScalarValue(const Type* t, int64_t i, double f) {
        Value v;
        v.type = t;
        Scalar s;
        s.i = i;
        s.f = f;
        v.leaves.push_back(s);
        return NewValue(std::move(v));
    }

    // Text of one leaf for messages. Nine significant digits are enough to tell any two f32 values
    // apart.
    static std::string LeafText(const Type* s, const Scalar& x) {
        if (IsFloat(s)) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.9g", x.f);
            return buf;
        }
        if (s->kind == TypeKind::Bool) return x.i ? "true" : "false";
        return std::to_string(x.i);
    }

    static const Type* LeafScalar(const Type* t) {
        while (t->kind == TypeKind::Array || t->kind == TypeKind::Vector || t->kind == TypeKind::Matrix) t = t->elem;
        // Stops at the first type that is not an array, vector or matrix. A struct is returned as
        // it is, because its leaves need not share one scalar type.
        return t;
    }

    // Automatic conversion of a constant (abstract to concrete, or the same type).
    const Value* ConvertValue(const Value* v, const Type* to, const SourcePos& pos) {
        // Types are compared by address here and throughout, which relies on the type table
        // handing out one object per distinct type.
        if (v->type == to) return v;
        Value out;
        out.type = to;
        out.leaves.reserve(v->leaves.size());
        // The leaf types are found once, since all leaves of an array, vector or matrix convert in
        // the same way.
        const Type* from = LeafScalar(v->type);
        const Type* toS = LeafScalar(to);
        for (const Scalar& x : v->leaves) {
            Scalar y;
            if (from->kind == TypeKind::AbstractInt && IsInteger(toS)) {
                // 3000000000 fits u32 but not i32, so the same literal is accepted for one and
                // refused for the other.
                if (!RepresentableInt(toS, x.i))
                    Fail(pos, "value " + std::to_string(x.i) + " cannot be represented as " + Quote(toS->name));
                y.i = x.i;
            } else if (from->kind == TypeKind::AbstractInt && IsFloat(toS)) {
                y.f = double(x.i);
                // Any 64-bit integer lies within the range of f32, so no range check is needed,
                // only rounding: 16777217 becomes 16777216.
                if (toS->kind == TypeKind::F32) y.f = double(float(y.f));
            } else if (from->kind == TypeKind::AbstractFloat && toS->kind == TypeKind::F32) {
                // 1e39 lies beyond f32 and is an error here. Digits that f32 cannot hold are no
                // error; the line below rounds them away.
                if (!Representable(toS, x.f))
                    Fail(pos, "value " + LeafText(from, x) + " cannot be represented as 'f32'");
                y.f = double(float(x.f));
            } else {
                y = x;
            }
            out.leaves.push_back(y);
        }
        return NewValue(std::move(out));
    }

    // Value conversion of a constructor call such as i32(x) or vec3<u32>(v).
    const Value* ExplicitValue(const Value* v, const Type* to) {
        Value out;
        out.type = to;
        // Scalars, vectors and matrices are all handled leaf by leaf, so source and target must
        // have the same shape. Construct sees to that before it calls.
        const Type* from = v->type->Scalar();
        const Type* toS = to->Scalar();
        for (const Scalar& x : v->leaves) {
            Scalar y;
            bool fromF = IsFloat(from);
            switch (toS->kind) {
                case TypeKind::Bool: y.i = fromF ? x.f != 0.0 : x.i != 0; break;
                case TypeKind::F32:
                case TypeKind::AbstractFloat: {
                    double d = fromF ? x.f : double(x.i);
                    // Clamping to the finite f32 range first means the narrowing cast cannot yield
                    // an infinity from a large finite double.
                    if (toS->kind == TypeKind::F32) d = double(float(std::clamp(d, -double(FLT_MAX), double(FLT_MAX))));
                    y.f = d;
                    break;
                }
                case TypeKind::I32:
                case TypeKind::U32:
                case TypeKind::AbstractInt: {
                    // The limits a float source is clamped to. The upper ones are the largest
                    // values below 2^32 and 2^31 that f32 holds exactly and the largest double
                    // below 2^63, so the casts that follow stay in range. i32(3e9f) gives
                    // 2147483520 and u32(-1.5f) gives 0.
                    double lo = toS->kind == TypeKind::U32 ? 0.0 : toS->kind == TypeKind::I32 ? -2147483648.0 : -9223372036854775808.0;
                    double hi = toS->kind == TypeKind::U32 ? 4294967040.0 : toS->kind == TypeKind::I32 ? 2147483520.0 : 9223372036854774784.0;
                    if (fromF) {
                        double d = std::trunc(x.f);
                        y.i = d <= lo ? int64_t(lo) : d >= hi ? int64_t(hi) : int64_t(d);
                    } else if (toS->kind == TypeKind::I32) {
                        // Between integers the low 32 bits are kept and read again in the new
                        // type: u32 4294967295 becomes -1. The branch below does the reverse and
                        // turns -1 into 4294967295.
                        y.i = int64_t(int32_t(uint32_t(uint64_t(x.i))));
                    } else if (toS->kind == TypeKind::U32) {
                        y.i = int64_t(uint32_t(uint64_t(x.i)));
                    } else {
                        y.i = x.i;
                    }
                    break;
                }
                default: y = x;
            }
            out.leaves.push_back(y);
        }
        return NewValue(std::move(out));
    }

    // Returns null for a type with more than kMaxConstLeaves scalars, such as `array<f32, 65537>`.
    // Construct then marks the expression as a runtime one instead of storing the zeros.
    const Value* ZeroValue(const Type* t) {
        uint32_t n = LeafCount(t);
        if (n > kMaxConstLeaves) return nullptr;
        Value v;
        v.type = t;
        // A default Scalar holds 0 in both fields, so resizing is enough to produce the zero value
        // of any leaf type.
        v.leaves.resize(n);
        return NewValue(std::move(v));
    }

    // The scalar a storage texture's texels are read and written as.
    const Type* TexelChannel(const Type* t) {
        // `texelFormat` is the index PredeclaredType found in this same table, so it needs no
        // range check.
        std::string_view format = kTexelFormats[t->texelFormat];
        // Decided by the format's spelling: "rgba8uint" gives u32 and "rgba8sint" i32, while
        // "rgba8unorm" contains neither word and gives f32.
        if (format.find("uint") != std::string_view::npos) return types_.U32();
        if (format.find("sint") != std::string_view::npos) return types_.I32();
        return types_.F32();
    }

    // ---- expressions ----

    static const Type* Unref(const Type* t) { return t->kind == TypeKind::Reference ? t->elem : t; }

    // The type an expression has when its value is read (the load rule).
    const Type* ValueOf(Expr* e) {
        // Answers with the type after a load but leaves `e->type` alone. An expression naming a
        // variable therefore keeps its Reference type, and code that wants the value's type has to
        // ask here instead of reading the field.
        const Type* t = e->type;
        if (t->kind == TypeKind::Reference) {
            const Type* s = t->elem;
            // Tested ahead of the other rules so that a struct or array holding an atomic is
            // refused as a whole too; its atomics can be read through atomicLoad.
            if (ContainsAtomic(s)) Fail(e->pos, "cannot read an atomic value directly, use atomicLoad");
            if (HasRuntimeArray(s) || (s->kind == TypeKind::Array && s->countOverride && false))
                Fail(e->pos, "cannot load a runtime-sized array");
            if (t->access == Access::Write) Fail(e->pos, "cannot read from a write-only reference");
            return s;
        }
        // The only place a Void type reaches an expression is a call that returns nothing, hence
        // the wording.
        if (t->kind == TypeKind::Void) Fail(e->pos, "function call has no value");
        return t;
    }

    // Converts an expression's value to `to` where the language converts automatically.
    void ConvertTo(Expr* e, const Type* to, const char* what = nullptr) {
        const Type* from = ValueOf(e);
        // No conversion is needed, and the node is left as it is: for a variable `e->type` remains
        // a Reference even though its value has type `to`.
        if (from == to) return;
        // A negative rank means the language has no automatic conversion from one type to the
        // other.
        if (ConversionRank(from, to) < 0) {
            std::string ctx = what ? std::string(" ") + what : "";
            Fail(e->pos, "cannot convert value of type " + Quote(TypeName(from)) + " to type " + Quote(TypeName(to)) + ctx);
        }
        // The node gets a new converted Value and the old one is not modified. That matters
        // because an identifier shares the Value of the `const` it names, which other uses may
        // need in its abstract form.
        if (e->value) e->value = ConvertValue(e->value, to, e->pos);
        e->type = to;
    }

    // Gives an abstract value its default concrete type, so `let x = 1;` makes an i32. Concrete
    // values pass through untouched.
    void Materialize(Expr* e) {
        const Type* t = ValueOf(e);
        if (t->IsAbstract()) ConvertTo(e, Concretize(types_, t));
    }

    const Type* CheckValue(Expr* e) {
        Check(e);
        return ValueOf(e);
    }

    // Both conditions are needed: callers read `e->value->leaves` directly afterwards, so a
    // missing value has to be refused here as well.
    void NeedConst(Expr* e, const char* what) {
        if (e->stage != EvalStage::Const || !e->value) Fail(e->pos, std::string(what) + " must be a const-expression");
    }

    // Checks the expression itself, so the caller must not have done so before. The result is the
    // plain 64-bit value; limits belong to the caller, since each use has its own.
    int64_t ConstInt(Expr* e, const char* what) {
        Check(e);
        NeedConst(e, what);
        const Type* t = ValueOf(e);
        if (t->kind != TypeKind::AbstractInt && t->kind != TypeKind::I32 && t->kind != TypeKind::U32)
            Fail(e->pos, std::string(what) + " must be an integer scalar");
        return e->value->leaves[0].i;
    }

    // Fills in type, stage and, for constants, the value of a node, children first. Run it once
    // per node: MemberOp appends to `swizzle`, so a second pass over `v.xy` would leave four
    // components. Callers that may meet a checked node test `type` first or work on a copy.
    void Check(Expr* e) {
        switch (e->kind) {
            case ExprKind::IntLiteral:
                e->type = e->suffix == 'i' ? types_.I32() : e->suffix == 'u' ? types_.U32() : types_.AbstractInt();
                e->stage = EvalStage::Const;
                e->value = ScalarValue(e->type, e->intValue, 0);
                return;
            case ExprKind::FloatLiteral:
                e->type = e->suffix == 'f' ? types_.F32() : types_.AbstractFloat();
                e->stage = EvalStage::Const;
                e->value = ScalarValue(e->type, 0, e->floatValue);
                return;
            case ExprKind::BoolLiteral:
                e->type = types_.Bool();
                e->stage = EvalStage::Const;
                // The truth value of a boolean literal is held in `intValue`, as booleans use the
                // integer field of a leaf.
                e->value = ScalarValue(e->type, e->intValue, 0);
                return;
            case ExprKind::Ident: return Identifier(e);
            case ExprKind::Call: return Call(e);
            case ExprKind::Unary: return UnaryOp(e);
            case ExprKind::Binary: return BinaryOp(e);
            case ExprKind::Index: return IndexOp(e);
            case ExprKind::Member: return MemberOp(e);
        }
    }

    // Notes which module-scope variables and overrides the current function touches directly;
    // EntryPoints later gathers them over the call tree. `globals` and `globalUses` are parallel
    // lists, so both grow together, and only the first use is kept.
    void UseGlobal(Decl* d, const SourcePos& at) {
        // LocalDecl gives function-scope variables the Function address space, and that is what
        // keeps them out of this list. At module scope `fn_` is null and only `used` is set.
        if (fn_ && ((d->kind == DeclKind::Var && d->space != AddressSpace::Function) || d->kind == DeclKind::Override) &&
            std::find(fn_->globals.begin(), fn_->globals.end(), d) == fn_->globals.end()) {
            fn_->globals.push_back(d);
            fn_->globalUses.push_back(at);
        }
        d->used = true;
    }

    // Turns a name into what it stands for. A variable yields a memory view, a `let` or parameter
    // a runtime value, a `const` its stored value and an override a value known at pipeline
    // creation.
    void Identifier(Expr* e) {
        Decl* d = Lookup(e->name);
        if (!d) {
            // The name is unknown as a value. These tests only pick the message that fits best,
            // such as pointing out a missing call after a built-in's name.
            if (IsTypeName(e->name)) Fail(e->pos, "cannot use type " + Quote(e->name) + " as a value");
            if (FindBuiltin(e->name) >= 0) Fail(e->pos, "missing '(' for call of built-in " + Quote(e->name));
            Fail(e->pos, "unresolved value " + Quote(e->name));
        }
        if (!e->templateArgs.empty() && d->kind != DeclKind::Struct && d->kind != DeclKind::Alias)
            Fail(e->pos, Quote(e->name) + " does not take template arguments");
        e->ref = IdentRef::Decl;
        e->decl = d;
        switch (d->kind) {
            case DeclKind::Var:
                UseGlobal(d, e->pos);
                // The view carries the variable's address space and access. The load is left to
                // ValueOf, so the same kind of node can serve as a value, an assignment target or
                // the operand of `&`.
                e->type = types_.Reference(d->space, d->type, d->access);
                e->stage = EvalStage::Runtime;
                return;
            case DeclKind::Let:
            case DeclKind::Param:
                e->type = d->type;
                e->stage = EvalStage::Runtime;
                return;
            case DeclKind::Const:
                e->type = d->type;
                e->stage = EvalStage::Const;
                // Shared with the declaration and not copied; conversions replace the pointer in
                // this node only.
                e->value = d->value;
                // Keeps the rule that an expression in the Const stage has a value behind it.
                if (!e->value) e->stage = EvalStage::Runtime;
                return;
            case DeclKind::Override:
                UseGlobal(d, e->pos);
                e->type = d->type;
                e->stage = EvalStage::Override;
                return;
            case DeclKind::Function: Fail(e->pos, "missing '(' for call of function " + Quote(e->name));
            case DeclKind::Struct:
            case DeclKind::Alias: Fail(e->pos, "cannot use type " + Quote(e->name) + " as a value");
            default: Fail(e->pos, "unresolved value " + Quote(e->name));
        }
    }

    // Used to choose an error message in Identifier and for nothing else. Which type a name stands
    // for is decided by PredeclaredType.
    static bool IsTypeName(std::string_view n) {
        static const char* const names[] = {
            "bool", "i32", "u32", "f32", "f16", "vec2", "vec3", "vec4", "mat2x2", "mat2x3", "mat2x4", "mat3x2",
            "mat3x3", "mat3x4", "mat4x2", "mat4x3", "mat4x4", "array", "atomic", "ptr", "sampler",
            "sampler_comparison", "texture_1d", "texture_2d", "texture_2d_array", "texture_3d", "texture_cube",
            "texture_cube_array", "texture_multisampled_2d", "texture_depth_2d", "texture_depth_2d_array",
            "texture_depth_cube", "texture_depth_cube_array", "texture_depth_multisampled_2d",
            "texture_storage_1d", "texture_storage_2d", "texture_storage_2d_array", "texture_storage_3d",
            "texture_external", "vec2f", "vec3f", "vec4f", "vec2i", "vec3i", "vec4i", "vec2u", "vec3u", "vec4u",
            "vec2h", "vec3h", "vec4h", "mat2x2f", "mat2x3f", "mat2x4f", "mat3x2f", "mat3x3f", "mat3x4f",
            "mat4x2f", "mat4x3f", "mat4x4f", "mat2x2h", "mat2x3h", "mat2x4h", "mat3x2h", "mat3x3h", "mat3x4h",
            "mat4x2h", "mat4x3h", "mat4x4h",
        };
        for (const char* x : names)
            if (n == x) return true;
        return false;
    }

    // ---- types ----

    std::string EnumerantName(Expr* e, const char* what) {
        // Takes the word as written without looking it up, so a user declaration named `read` or
        // `storage` does not change what it means in a template list. Such an argument is not
        // passed to Check.
        if (e->kind != ExprKind::Ident || !e->templateArgs.empty()) Fail(e->pos, std::string("expected ") + what);
        return e->name;
    }

    // The address space as the source spells it. Handle cannot be written; GlobalVar gives it to
    // textures and samplers that are declared without a space.
    AddressSpace SpaceOf(Expr* e) {
        std::string n = EnumerantName(e, "address space");
        if (n == "function") return AddressSpace::Function;
        if (n == "private") return AddressSpace::Private;
        if (n == "workgroup") return AddressSpace::Workgroup;
        if (n == "uniform") return AddressSpace::Uniform;
        if (n == "storage") return AddressSpace::Storage;
        if (n == "handle") Fail(e->pos, "'handle' cannot be spelled in WGSL");
        Fail(e->pos, "unresolved address space " + Quote(n));
    }

    Access AccessOf(Expr* e) {
        std::string n = EnumerantName(e, "access mode");
        if (n == "read") return Access::Read;
        if (n == "write") return Access::Write;
        if (n == "read_write") return Access::ReadWrite;
        Fail(e->pos, "unresolved access mode " + Quote(n));
    }

    // Tells a missing template list apart from one of the wrong length, as the two need different
    // messages.
    void Templates(Expr* e, size_t min, size_t max) {
        size_t n = e->templateArgs.size();
        if (n < min || n > max) {
            if (n == 0) Fail(e->pos, Quote(e->name) + " requires template arguments");
            Fail(e->pos, Quote(e->name) + " has the wrong number of template arguments");
        }
    }

    // Vectors accept bool, i32, u32 and f32 elements, matrices f32 alone. Fail does not return, so
    // the result is one of these.
    const Type* ScalarForComposite(Expr* arg, bool floatOnly) {
        const Type* t = ResolveType(arg);
        bool ok = floatOnly ? t->kind == TypeKind::F32 : (t->kind == TypeKind::Bool || t->kind == TypeKind::I32 || t->kind == TypeKind::U32 || t->kind == TypeKind::F32);
        if (!ok) Fail(arg->pos, floatOnly ? "matrix element type must be 'f32'" : "vector element type must be a scalar");
        return t;
    }

    // A type named by an identifier with its template list; nullptr when the name is not a type and
    // `optional` is set (for constructor calls that infer their template).
    const Type* ResolveType(Expr* e, bool inferOk = false) {
        // A call node is accepted because in `vec3<f32>(1, 2, 3)` the type's name and its template
        // list sit on the call itself.
        if (e->kind != ExprKind::Ident && e->kind != ExprKind::Call) Fail(e->pos, "expected a type");
        // User declarations come before predeclared names, so a module may define its own struct
        // called `vec2f`.
        if (Decl* d = Lookup(e->name)) {
            if (d->kind == DeclKind::Struct || d->kind == DeclKind::Alias) {
                if (!e->templateArgs.empty()) Fail(e->pos, Quote(e->name) + " does not take template arguments");
                // An alias is replaced by its target at once, so later code sees the target type
                // itself and two aliases of one type compare equal. DependencyOrder has placed the
                // declaration earlier, so the field is already filled.
                e->namedType = d->kind == DeclKind::Struct ? d->structType : d->type;
                e->ref = IdentRef::Type;
                return e->namedType;
            }
            Fail(e->pos, Quote(e->name) + " is not a type");
        }
        // Null comes back only with `inferOk` set, for a bare `vec3`, `mat2x2` or `array` whose
        // element type has to be inferred from arguments.
        const Type* t = PredeclaredType(e, inferOk);
        if (t) {
            e->namedType = t;
            e->ref = IdentRef::Type;
        }
        return t;
    }

    // Decodes a predeclared type from its spelling, cheapest tests first. Each path that finds no
    // type ends in Fail, apart from the ones `inferOk` allows.
    const Type* PredeclaredType(Expr* e, bool inferOk) {
        const std::string& n = e->name;
        // For complete names: `f32<i32>` or `vec3f<f32>` is an error.
        auto plain = [&](const Type* t) {
            if (!e->templateArgs.empty()) Fail(e->pos, Quote(n) + " does not take template arguments");
            return t;
        };
        if (n == "bool") return plain(types_.Bool());
        if (n == "i32") return plain(types_.I32());
        if (n == "u32") return plain(types_.U32());
        if (n == "f32") return plain(types_.F32());
        // Half-float names are caught before the vector and matrix patterns; otherwise `vec3h`
        // would fall through to the general "unresolved type" message.
        if (n == "f16" || (n.size() == 5 && n.compare(0, 3, "vec") == 0 && n[4] == 'h') ||
            (n.size() == 7 && n.compare(0, 3, "mat") == 0 && n[6] == 'h'))
            Fail(e->pos, "'f16' requires the 'f16' extension, which this device does not offer");
        // The fourth character is the component count, 2 to 4, so "vec3" gives 3.
        if (n.size() == 4 && n.compare(0, 3, "vec") == 0 && n[3] >= '2' && n[3] <= '4') {
            if (e->templateArgs.empty()) {
                if (inferOk) return nullptr;
                Fail(e->pos, Quote(n) + " requires template arguments");
            }
            Templates(e, 1, 1);
            return types_.Vec(uint32_t(n[3] - '0'), ScalarForComposite(e->templateArgs[0], false));
        }
        if (n.size() == 5 && n.compare(0, 3, "vec") == 0 && n[3] >= '2' && n[3] <= '4') {
            // Any other last letter gives null and falls through to the tests below, which end in
            // an unresolved type.
            const Type* s = n[4] == 'f' ? types_.F32() : n[4] == 'i' ? types_.I32() : n[4] == 'u' ? types_.U32() : nullptr;
            if (s) return plain(types_.Vec(uint32_t(n[3] - '0'), s));
        }
        if ((n.size() == 6 || (n.size() == 7 && n[6] == 'f')) && n.compare(0, 3, "mat") == 0 && n[4] == 'x' &&
            n[3] >= '2' && n[3] <= '4' && n[5] >= '2' && n[5] <= '4') {
            // The first digit is the number of columns and the second the number of rows:
            // `mat3x4f` has 3 columns of 4 components.
            uint32_t c = uint32_t(n[3] - '0'), r = uint32_t(n[5] - '0');
            if (n.size() == 7) return plain(types_.Mat(c, r, types_.F32()));
            if (e->templateArgs.empty()) {
                if (inferOk) return nullptr;
                Fail(e->pos, Quote(n) + " requires template arguments");
            }
            Templates(e, 1, 1);
            return types_.Mat(c, r, ScalarForComposite(e->templateArgs[0], true));
        }
        if (n == "array") {
            if (e->templateArgs.empty()) {
                if (inferOk) return nullptr;
                Fail(e->pos, "'array' requires template arguments");
            }
            Templates(e, 1, 2);
            const Type* elem = ResolveType(e->templateArgs[0]);
            // A nested array must have a fixed count, which shuts out both runtime-sized and
            // override-sized inner arrays, as both have a count of 0.
            bool fixed = elem->IsScalar() || elem->kind == TypeKind::Vector || elem->kind == TypeKind::Matrix ||
                         elem->kind == TypeKind::Atomic || (elem->kind == TypeKind::Array && elem->count) ||
                         elem->kind == TypeKind::Struct;
            if (!fixed || elem->IsAbstract())
                Fail(e->templateArgs[0]->pos, "array element type " + Quote(elem->name) + " is not valid");
            if (HasRuntimeArray(elem)) Fail(e->templateArgs[0]->pos, "an array element cannot hold a runtime-sized array");
            // Without a count the array is runtime-sized, recorded as count 0 with no
            // `countOverride`. Code that needs to recognise one has to test both fields.
            if (e->templateArgs.size() == 1) return types_.Array(elem, 0);
            Expr* countExpr = e->templateArgs[1];
            Check(countExpr);
            const Type* ct = ValueOf(countExpr);
            if (ct->kind != TypeKind::AbstractInt && ct->kind != TypeKind::I32 && ct->kind != TypeKind::U32)
                Fail(countExpr->pos, "array count must be a const-expression of type i32 or u32");
            if (countExpr->stage == EvalStage::Override) {
                // The type can remember only the override's declaration, not an expression around
                // it, so `array<f32, n * 2>` is refused when `n` is an override.
                if (countExpr->kind != ExprKind::Ident)
                    Fail(countExpr->pos, "array count must be a const-expression or an override name");
                return types_.Array(elem, 0, countExpr->decl);
            }
            NeedConst(countExpr, "array count");
            int64_t count = countExpr->value->leaves[0].i;
            if (count <= 0) Fail(countExpr->pos, "array count (" + std::to_string(count) + ") must be greater than 0");
            if (count > 0xFFFFFFFFll) Fail(countExpr->pos, "array count (" + std::to_string(count) + ") is too large");
            // The element size rounded up to its alignment is the stride. For `vec3<f32>` that is
            // 12 rounded up to 16, so a count of 268435456 gives 4294967296 bytes and is refused,
            // while one less passes. Elements without a layout have size 0 and are skipped, which
            // also avoids dividing by an alignment of 0.
            if (elem->size && uint64_t(count) * ((uint64_t(elem->size) + elem->align - 1) / elem->align * elem->align) > 0xFFFFFFFFull)
                Fail(countExpr->pos, "array byte size exceeds the 4 GiB limit");
            return types_.Array(elem, uint32_t(count));
        }
        if (n == "atomic") {
            Templates(e, 1, 1);
            const Type* s = ResolveType(e->templateArgs[0]);
            if (s->kind != TypeKind::I32 && s->kind != TypeKind::U32)
                Fail(e->templateArgs[0]->pos, "atomic only supports i32 or u32 types");
            // The scalar stays reachable as the atomic's `elem`, where AtomicPointer reads it.
            return types_.Atomic(s);
        }
        if (n == "ptr") {
            Templates(e, 2, 3);
            AddressSpace space = SpaceOf(e->templateArgs[0]);
            const Type* store = ResolveType(e->templateArgs[1]);
            // The access a pointer has when none is written: read for uniform and storage,
            // read_write for the rest. Only a storage pointer may then state its own.
            Access access = space == AddressSpace::Uniform ? Access::Read
                            : space == AddressSpace::Storage ? Access::Read
                                                             : Access::ReadWrite;
            if (e->templateArgs.size() == 3) {
                if (space != AddressSpace::Storage)
                    Fail(e->templateArgs[2]->pos, "only pointers in the storage address space may specify an access mode");
                access = AccessOf(e->templateArgs[2]);
                if (access == Access::Write) Fail(e->templateArgs[2]->pos, "storage pointers cannot be write-only");
            }
            return types_.Pointer(space, store, access);
        }
        if (n == "sampler") return plain(types_.Sampler(false));
        if (n == "sampler_comparison") return plain(types_.Sampler(true));
        static const std::pair<const char*, TextureDim> sampled[] = {
            {"texture_1d", TextureDim::D1},   {"texture_2d", TextureDim::D2},     {"texture_2d_array", TextureDim::D2Array},
            {"texture_3d", TextureDim::D3},   {"texture_cube", TextureDim::Cube}, {"texture_cube_array", TextureDim::CubeArray},
        };
        for (const auto& [name, dim] : sampled)
            if (n == name) {
                Templates(e, 1, 1);
                const Type* s = ResolveType(e->templateArgs[0]);
                if (s->kind != TypeKind::F32 && s->kind != TypeKind::I32 && s->kind != TypeKind::U32)
                    Fail(e->templateArgs[0]->pos, "texture sample type must be f32, i32 or u32");
                // The sample type is kept in `elem`; TextureBuiltin builds the vec4 result of a
                // sample or load from it.
                return types_.Texture(TextureKind::Sampled, dim, s);
            }
        if (n == "texture_multisampled_2d") {
            Templates(e, 1, 1);
            const Type* s = ResolveType(e->templateArgs[0]);
            if (s->kind != TypeKind::F32 && s->kind != TypeKind::I32 && s->kind != TypeKind::U32)
                Fail(e->templateArgs[0]->pos, "texture sample type must be f32, i32 or u32");
            return types_.Texture(TextureKind::Multisampled, TextureDim::D2, s);
        }
        static const std::pair<const char*, TextureDim> depth[] = {
            {"texture_depth_2d", TextureDim::D2}, {"texture_depth_2d_array", TextureDim::D2Array},
            {"texture_depth_cube", TextureDim::Cube}, {"texture_depth_cube_array", TextureDim::CubeArray},
        };
        for (const auto& [name, dim] : depth)
            if (n == name) return plain(types_.Texture(TextureKind::Depth, dim, types_.F32()));
        if (n == "texture_depth_multisampled_2d")
            return plain(types_.Texture(TextureKind::DepthMultisampled, TextureDim::D2, types_.F32()));
        static const std::pair<const char*, TextureDim> storage[] = {
            {"texture_storage_1d", TextureDim::D1}, {"texture_storage_2d", TextureDim::D2},
            {"texture_storage_2d_array", TextureDim::D2Array}, {"texture_storage_3d", TextureDim::D3},
        };
        for (const auto& [name, dim] : storage)
            if (n == name) {
                Templates(e, 2, 2);
                std::string f = EnumerantName(e->templateArgs[0], "texel format");
                // The format is stored as its index in kTexelFormats, from which TexelChannel
                // recovers the channel type.
                int format = FindName(kTexelFormats, kTexelFormatCount, f);
                if (format < 0) Fail(e->templateArgs[0]->pos, "unresolved texel format " + Quote(f));
                Access a = AccessOf(e->templateArgs[1]);
                return types_.StorageTexture(dim, uint32_t(format), a);
            }
        if (n == "texture_external") Fail(e->pos, "'texture_external' is not supported by this device");
        if (FindBuiltin(n) >= 0) Fail(e->pos, Quote(n) + " is a function, not a type");
        Fail(e->pos, "unresolved type " + Quote(n));
    }

    // ---- operators ----

    // The common type two operands convert to (scalars or same-width vectors), or nullptr.
    const Type* CommonScalar(const Type* a, const Type* b) {
        // Tries both directions, as the operands have no fixed order: an abstract integer and a
        // u32 meet at u32 whichever comes first. i32 and u32 convert neither way and give null.
        if (a == b) return a;
        if (ConversionRank(a, b) >= 0) return b;
        if (ConversionRank(b, a) >= 0) return a;
        return nullptr;
    }

    // Callers go on to use a type that would be null on this path, so it matters that this does
    // not return.
    [[noreturn]] void NoOverload(Expr* e, const Type* l, const Type* r) {
        Fail(e->pos, std::string("no matching overload for operator ") + TokenText(e->op) + " (" + TypeName(l) + ", " + TypeName(r) + ")");
    }

    // `&` and `*` work on memory views and are settled before the operand is read. The other
    // operators load the operand and keep its type.
    void UnaryOp(Expr* e) {
        Expr* x = e->lhs;
        Check(x);
        switch (e->op) {
            case TokenKind::And: {
                if (x->type->kind != TypeKind::Reference) Fail(e->pos, "cannot take the address of a value");
                if (x->type->space == AddressSpace::Handle) Fail(e->pos, "cannot take the address of a texture or sampler");
                // A single vector component is not a memory location a pointer may refer to,
                // whether it was selected by name or by index.
                if (x->kind == ExprKind::Member && !x->swizzle.empty()) Fail(x->pos, "cannot take the address of a vector component");
                if (x->kind == ExprKind::Index && Unref(x->lhs->type)->kind == TypeKind::Vector)
                    Fail(x->pos, "cannot take the address of a vector component");
                // Address space, stored type and access go over unchanged, and `*` below does the
                // reverse, so `*&x` has the same type as `x`.
                e->type = types_.Pointer(x->type->space, x->type->elem, x->type->access);
                e->stage = EvalStage::Runtime;
                return;
            }
            case TokenKind::Star: {
                if (x->type->kind != TypeKind::Pointer) Fail(e->pos, "cannot dereference a value of type " + Quote(TypeName(Unref(x->type))));
                e->type = types_.Reference(x->type->space, x->type->elem, x->type->access);
                e->stage = EvalStage::Runtime;
                return;
            }
            default: break;
        }
        const Type* t = ValueOf(x);
        const Type* s = t->Scalar();
        bool ok = false;
        // Negation is for floats and signed or abstract integers; `-1u` has no overload.
        if (e->op == TokenKind::Minus) ok = (t->IsScalar() || t->kind == TypeKind::Vector) && (IsFloat(s) || s->kind == TypeKind::I32 || s->kind == TypeKind::AbstractInt);
        if (e->op == TokenKind::Bang) ok = (t->IsScalar() || t->kind == TypeKind::Vector) && s->kind == TypeKind::Bool;
        if (e->op == TokenKind::Tilde) ok = (t->IsScalar() || t->kind == TypeKind::Vector) && IsInteger(s);
        if (!ok) Fail(e->pos, std::string("no matching overload for operator ") + TokenText(e->op) + " (" + TypeName(t) + ")");
        e->type = t;
        e->stage = x->stage;
        if (x->stage == EvalStage::Const && x->value) {
            Value v;
            v.type = t;
            for (const Scalar& a : x->value->leaves) {
                Scalar r;
                // A leaf holds its integer within the range of its type. The complement of a u32
                // is therefore taken in 32 bits, so `~1u` becomes 4294967294; on the full 64 bits
                // it would be -2.
                if (e->op == TokenKind::Bang) r.i = !a.i;
                else if (e->op == TokenKind::Tilde) r.i = s->kind == TypeKind::U32 ? int64_t(~uint32_t(a.i)) : ~a.i;
                else if (IsFloat(s)) r.f = -a.f;
                else {
                    // negation wraps, the smallest abstract int included
                    r.i = s->kind == TypeKind::I32 ? int64_t(int32_t(0u - uint32_t(a.i)))
                                                   : int64_t(0ull - uint64_t(a.i));
                }
                v.leaves.push_back(r);
            }
            e->value = NewValue(std::move(v));
        }
    }

    // Relies on EvalStage being declared in the order Const, Override, Runtime: the result of
    // several operands is known only when the latest of them is.
    static EvalStage Later(EvalStage a, EvalStage b) { return a > b ? a : b; }

    // Types both operands first, then takes one of four routes: logical operators, shifts,
    // matrices, and the componentwise rest, which converts both sides to one scalar type. Constant
    // operands are folded at the end of each route.
    void BinaryOp(Expr* e) {
        TokenKind op = e->op;
        Check(e->lhs);
        Check(e->rhs);
        const Type* l = ValueOf(e->lhs);
        const Type* r = ValueOf(e->rhs);
        e->stage = Later(e->lhs->stage, e->rhs->stage);
        // The number of components: 1 for a scalar, the width for a vector and 0 for anything
        // else, which has no componentwise operators.
        auto shape = [](const Type* t) { return t->kind == TypeKind::Vector ? t->width : t->IsScalar() ? 1u : 0u; };
        if (op == TokenKind::AndAnd || op == TokenKind::OrOr) {
            if (l->kind != TypeKind::Bool || r->kind != TypeKind::Bool) NoOverload(e, l, r);
            e->type = l;
            if (e->lhs->value && e->stage == EvalStage::Const && e->rhs->value) {
                bool a = e->lhs->value->leaves[0].i, b = e->rhs->value->leaves[0].i;
                e->value = ScalarValue(l, op == TokenKind::AndAnd ? (a && b) : (a || b), 0);
            } else if (e->lhs->value && e->lhs->stage == EvalStage::Const) {
                // short-circuit: a constant left side decides without the right
                bool a = e->lhs->value->leaves[0].i;
                // `false && f()` becomes the constant false although the right side is known only
                // at run time. The right side has been checked already, so a type error in it is
                // still reported.
                if ((op == TokenKind::AndAnd && !a) || (op == TokenKind::OrOr && a)) {
                    e->value = ScalarValue(l, a, 0);
                    e->stage = EvalStage::Const;
                }
            }
            return;
        }
        if (op == TokenKind::ShiftLeft || op == TokenKind::ShiftRight) {
            if (!IsInteger(l->Scalar()) || shape(l) == 0) NoOverload(e, l, r);
            // The amount is a u32 with as many components as the left side. It does not share a
            // common type with it, so `1i << 2` keeps the type i32.
            const Type* want = types_.WithScalar(l, types_.U32());
            if (shape(r) != shape(l) || ConversionRank(r, want) < 0) NoOverload(e, l, r);
            ConvertTo(e->rhs, want);
            // An abstract value cannot exist at run time. In `1 << n` with a runtime `n`, the left
            // side takes its concrete default type first, and `l` has to be read again.
            if (l->IsAbstract() && e->rhs->stage != EvalStage::Const) Materialize(e->lhs), l = ValueOf(e->lhs);
            e->type = l;
            if (e->stage == EvalStage::Const && e->lhs->value && e->rhs->value) ConstShift(e);
            return;
        }
        bool compare = op == TokenKind::EqualEqual || op == TokenKind::NotEqual || op == TokenKind::Less ||
                       op == TokenKind::LessEqual || op == TokenKind::Greater || op == TokenKind::GreaterEqual;
        // matrices
        if (l->kind == TypeKind::Matrix || r->kind == TypeKind::Matrix) return MatrixOp(e, l, r);
        uint32_t ln = shape(l), rn = shape(r);
        if (!ln || !rn) NoOverload(e, l, r);
        const Type* s = CommonScalar(l->Scalar(), r->Scalar());
        if (!s) NoOverload(e, l, r);
        bool arith = op == TokenKind::Plus || op == TokenKind::Minus || op == TokenKind::Star || op == TokenKind::Slash || op == TokenKind::Percent;
        // A scalar may be paired with a vector in arithmetic only: `v * 2.0` is fine, but `v ==
        // 2.0` needs a vector on both sides.
        if (ln != rn && !(arith && (ln == 1 || rn == 1))) NoOverload(e, l, r);
        if (arith && !IsNumeric(s)) NoOverload(e, l, r);
        if ((op == TokenKind::Less || op == TokenKind::LessEqual || op == TokenKind::Greater || op == TokenKind::GreaterEqual) && !IsNumeric(s))
            NoOverload(e, l, r);
        if (op == TokenKind::Xor && !IsInteger(s)) NoOverload(e, l, r);
        if ((op == TokenKind::And || op == TokenKind::Or) && !IsInteger(s) && s->kind != TypeKind::Bool) NoOverload(e, l, r);
        // Only the element type changes here. A scalar operand stays a scalar and is spread over
        // the components when the operation is evaluated.
        ConvertTo(e->lhs, ln == 1 ? s : types_.Vec(ln, s));
        ConvertTo(e->rhs, rn == 1 ? s : types_.Vec(rn, s));
        uint32_t n = std::max(ln, rn);
        // Comparisons give bool, one per component, so two `vec3<f32>` compared with `<` give a
        // `vec3<bool>`.
        e->type = compare ? (n == 1 ? types_.Bool() : types_.Vec(n, types_.Bool())) : (n == 1 ? s : types_.Vec(n, s));
        if (e->stage == EvalStage::Const && e->lhs->value && e->rhs->value) ConstBinary(e, s, ln, rn, n);
        // a runtime integer division by a constant zero is still an error
        if ((op == TokenKind::Slash || op == TokenKind::Percent) && IsInteger(s) && e->rhs->value && e->rhs->stage == EvalStage::Const)
            for (const Scalar& x : e->rhs->value->leaves)
                if (x.i == 0) Fail(e->pos, "integer division by zero is invalid");
    }

    [[noreturn]] void Unrepresentable(Expr* e, const std::string& text, const Type* s) {
        Fail(e->pos, Quote(text) + " cannot be represented as " + Quote(s->name));
    }

    // Evaluates a componentwise operator on constant operands that already share the scalar type
    // `s`. `ln` and `rn` are the operand widths and `n` the larger one. BinaryOp has ruled out the
    // operators that `s` does not support.
    void ConstBinary(Expr* e, const Type* s, uint32_t ln, uint32_t rn, uint32_t n) {
        Value v;
        v.type = e->type;
        TokenKind op = e->op;
        const auto& a = e->lhs->value->leaves;
        const auto& b = e->rhs->value->leaves;
        for (uint32_t i = 0; i < n; ++i) {
            // A scalar operand supplies its one leaf for each component: in `vec3(1, 2, 3) * 2`
            // the left index runs 0, 1, 2 while the right stays 0, giving 2, 4, 6.
            const Scalar& x = a[ln == 1 ? 0 : i];
            const Scalar& y = b[rn == 1 ? 0 : i];
            Scalar out;
            if (IsFloat(s)) {
                switch (op) {
                    case TokenKind::EqualEqual: out.i = x.f == y.f; break;
                    case TokenKind::NotEqual: out.i = x.f != y.f; break;
                    case TokenKind::Less: out.i = x.f < y.f; break;
                    case TokenKind::LessEqual: out.i = x.f <= y.f; break;
                    case TokenKind::Greater: out.i = x.f > y.f; break;
                    case TokenKind::GreaterEqual: out.i = x.f >= y.f; break;
                    default: {
                        double r = 0;
                        if (op == TokenKind::Plus) r = x.f + y.f;
                        else if (op == TokenKind::Minus) r = x.f - y.f;
                        else if (op == TokenKind::Star) r = x.f * y.f;
                        else if (op == TokenKind::Slash) {
                            if (y.f == 0) Fail(e->pos, "division by zero in a const-expression");
                            r = x.f / y.f;
                        } else {
                            if (y.f == 0) Fail(e->pos, "remainder by zero in a const-expression");
                            // Truncating the quotient gives the remainder the sign of the left
                            // operand: -7.5 % 2 is -7.5 - 2 * -3 = -1.5.
                            r = x.f - y.f * std::trunc(x.f / y.f);
                        }
                        // Rounded to f32 before the range check, so the stored constant is a value
                        // that an f32 can actually hold.
                        if (s->kind == TypeKind::F32) r = double(float(r));
                        if (!Representable(s, r))
                            Unrepresentable(e, LeafText(s, x) + " " + TokenText(op) + " " + LeafText(s, y), s);
                        out.f = r;
                    }
                }
            } else if (s->kind == TypeKind::Bool) {
                switch (op) {
                    case TokenKind::EqualEqual: out.i = x.i == y.i; break;
                    case TokenKind::NotEqual: out.i = x.i != y.i; break;
                    case TokenKind::And: out.i = x.i & y.i; break;
                    case TokenKind::Or: out.i = x.i | y.i; break;
                    default: break;
                }
            } else {
                // 128 bits hold the exact result of each operation on two 64-bit values, the
                // product included, so overflow can be judged afterwards instead of happening in
                // the calculation.
                __int128 X = x.i, Y = y.i, r = 0;
                bool cmp = true;
                switch (op) {
                    case TokenKind::EqualEqual: out.i = X == Y; break;
                    case TokenKind::NotEqual: out.i = X != Y; break;
                    case TokenKind::Less: out.i = X < Y; break;
                    case TokenKind::LessEqual: out.i = X <= Y; break;
                    case TokenKind::Greater: out.i = X > Y; break;
                    case TokenKind::GreaterEqual: out.i = X >= Y; break;
                    default: cmp = false;
                }
                if (!cmp) {
                    switch (op) {
                        case TokenKind::Plus: r = X + Y; break;
                        case TokenKind::Minus: r = X - Y; break;
                        case TokenKind::Star: r = X * Y; break;
                        case TokenKind::Slash:
                        case TokenKind::Percent:
                            // Found here at evaluation, before the division itself would stop the
                            // compiler.
                            if (Y == 0) Fail(e->pos, "integer division by zero is invalid");
                            r = op == TokenKind::Slash ? X / Y : X % Y;
                            break;
                        case TokenKind::And: r = X & Y; break;
                        case TokenKind::Or: r = X | Y; break;
                        case TokenKind::Xor: r = X ^ Y; break;
                        default: break;
                    }
                    // Concrete integers wrap; only abstract ones refuse to overflow.
                    if (s->kind == TypeKind::I32) r = int32_t(uint32_t(uint64_t(int64_t(r))));
                    else if (s->kind == TypeKind::U32) r = uint32_t(uint64_t(int64_t(r)));
                    else if (!RepresentableInt(s, r))
                        Unrepresentable(e, LeafText(s, x) + " " + TokenText(op) + " " + LeafText(s, y), s);
                    // `r` is now within the range of the type. For u32, 4000000000 + 1000000000 is
                    // 5000000000, which wraps to 705032704.
                    out.i = int64_t(r);
                }
            }
            v.leaves.push_back(out);
        }
        e->value = NewValue(std::move(v));
    }

    // Shifts constants one component at a time. Unlike the other integer operators, a left shift
    // that loses significant bits is an error for concrete types too.
    void ConstShift(Expr* e) {
        const Type* s = e->type->Scalar();
        uint32_t bits = s->kind == TypeKind::AbstractInt ? 64 : 32;
        Value v;
        v.type = e->type;
        const auto& a = e->lhs->value->leaves;
        const auto& b = e->rhs->value->leaves;
        for (size_t i = 0; i < a.size(); ++i) {
            uint64_t k = uint64_t(b[i].i);
            // An amount of the full width or more is refused, which also keeps the C++ shifts
            // below defined.
            if (k >= bits) Fail(e->pos, "shift amount " + std::to_string(k) + " is not less than the bit width " + std::to_string(bits) + " of " + Quote(s->name));
            Scalar out;
            // The left operand as a bit pattern of its own width. A negative i32 is stored
            // sign-extended, so its upper 32 bits have to be cleared first.
            uint64_t x = uint64_t(a[i].i) & (bits == 64 ? ~0ull : 0xFFFFFFFFull);
            if (e->op == TokenKind::ShiftLeft) {
                if (k > 0) {
                    // the bits shifted out must all equal the sign of the result
                    bool isSigned = s->kind != TypeKind::U32;
                    // `top` holds the k bits that leave the value and, for signed types, the bit
                    // that becomes the new sign. For i32 1073741824 << 1 that is x >> 30 = 1,
                    // neither 0 nor 3, so the result would change sign and is refused. For -1 << 1
                    // it is 3, all ones, and the result is -2.
                    uint64_t top = bits == 64 ? x >> (64 - k - (isSigned ? 1 : 0)) : x >> (32 - k - (isSigned ? 1 : 0));
                    uint64_t width = k + (isSigned ? 1 : 0);
                    // With a 64-bit value shifted by 63 the width is 64, and `1ull << 64` is
                    // undefined in C++, so that case is spelled out.
                    uint64_t all = width >= 64 ? ~0ull : (1ull << width) - 1;
                    top &= all;
                    if (top != 0 && !(isSigned && top == all))
                        Unrepresentable(e, LeafText(s, a[i]) + " << " + std::to_string(k), s);
                }
                uint64_t r = (x << k) & (bits == 64 ? ~0ull : 0xFFFFFFFFull);
                // The low 32 bits are sign-extended for i32, so the pattern 0xFFFFFFFE is stored
                // as -2 and not as 4294967294.
                out.i = s->kind == TypeKind::I32 ? int64_t(int32_t(uint32_t(r))) : int64_t(r);
            } else {
                // Unsigned values shift in zeros and signed ones copies of the sign: -8 >> 1 is
                // -4, while 4294967288u >> 1 is 2147483644.
                if (s->kind == TypeKind::U32) out.i = int64_t(x >> k);
                else out.i = s->kind == TypeKind::I32 ? int64_t(int32_t(uint32_t(x)) >> k) : (a[i].i >> k);
            }
            v.leaves.push_back(out);
        }
        e->value = NewValue(std::move(v));
    }

    // Types and, for constants, evaluates `+`, `-` and `*` where at least one side is a matrix.
    // `width` counts columns and `rows` the components of a column, and leaves are stored column
    // by column. BinaryTyped also calls this for compound assignments.
    void MatrixOp(Expr* e, const Type* l, const Type* r) {
        TokenKind op = e->op;
        // Abstract integers are let through so that `m * 2` works; they become floats below.
        auto floatish = [](const Type* t) { return IsFloat(t->Scalar()) || t->Scalar()->kind == TypeKind::AbstractInt; };
        if (!floatish(l) || !floatish(r)) NoOverload(e, l, r);
        const Type* s = CommonScalar(l->Scalar(), r->Scalar());
        // If both sides are still abstract integers, the result is an abstract float, since matrix
        // elements are floats. A missing common type stays null and ends in the error on the next
        // line.
        if (!s || !IsFloat(s)) s = s && s->kind == TypeKind::AbstractInt ? types_.AbstractFloat() : s;
        if (!s) NoOverload(e, l, r);
        const Type* result = nullptr;
        if (op == TokenKind::Plus || op == TokenKind::Minus) {
            if (l->kind != TypeKind::Matrix || r->kind != TypeKind::Matrix || l->width != r->width || l->rows != r->rows)
                NoOverload(e, l, r);
            result = types_.Mat(l->width, l->rows, s);
        } else if (op == TokenKind::Star) {
            // The inner sizes have to agree. A `mat2x3` times a `vec2` gives a `vec3`, a `vec3`
            // times a `mat2x3` gives a `vec2`, and a product of two matrices takes its columns
            // from the right and its rows from the left.
            if (l->kind == TypeKind::Matrix && r->IsScalar()) result = types_.Mat(l->width, l->rows, s);
            else if (r->kind == TypeKind::Matrix && l->IsScalar()) result = types_.Mat(r->width, r->rows, s);
            else if (l->kind == TypeKind::Matrix && r->kind == TypeKind::Vector && r->width == l->width) result = types_.Vec(l->rows, s);
            else if (r->kind == TypeKind::Matrix && l->kind == TypeKind::Vector && l->width == r->rows) result = types_.Vec(r->width, s);
            else if (l->kind == TypeKind::Matrix && r->kind == TypeKind::Matrix && l->width == r->rows) result = types_.Mat(r->width, l->rows, s);
            else NoOverload(e, l, r);
        } else {
            NoOverload(e, l, r);
        }
        // Each side keeps its own shape and changes only its element type.
        ConvertTo(e->lhs, types_.WithScalar(l, s));
        ConvertTo(e->rhs, types_.WithScalar(r, s));
        e->type = result;
        if (e->stage != EvalStage::Const || !e->lhs->value || !e->rhs->value) return;
        // Taken after the conversions, because ConvertTo replaces `value` with a new object.
        const auto& a = e->lhs->value->leaves;
        const auto& b = e->rhs->value->leaves;
        Value v;
        v.type = result;
        // Sums are built up in double and rounded to f32 once per finished component, and only
        // then checked for range.
        auto push = [&](double x) {
            if (s->kind == TypeKind::F32) x = double(float(x));
            if (!Representable(s, x)) Unrepresentable(e, "matrix expression", s);
            Scalar sc;
            sc.f = x;
            v.leaves.push_back(sc);
        };
        if (op != TokenKind::Star) {
            for (size_t i = 0; i < a.size(); ++i) push(op == TokenKind::Plus ? a[i].f + b[i].f : a[i].f - b[i].f);
        } else if (l->IsScalar() || r->IsScalar()) {
            // The matrix may stand on either side of the scalar, so the two roles are sorted out
            // first.
            const auto& m = l->IsScalar() ? b : a;
            double k = l->IsScalar() ? a[0].f : b[0].f;
            for (const Scalar& x : m) push(x.f * k);
        } else if (l->kind == TypeKind::Matrix && r->kind == TypeKind::Vector) {
            // Component `row` of column `c` is at `c * rows + row`. For a `mat2x3` and row 1 the
            // sum is a[1] * b[0] + a[4] * b[1].
            for (uint32_t row = 0; row < l->rows; ++row) {
                double acc = 0;
                for (uint32_t c = 0; c < l->width; ++c) acc += a[c * l->rows + row].f * b[c].f;
                push(acc);
            }
        } else if (l->kind == TypeKind::Vector) {
            // With the vector on the left, each result component is the dot product of the vector
            // with one column of the matrix.
            for (uint32_t c = 0; c < r->width; ++c) {
                double acc = 0;
                for (uint32_t row = 0; row < r->rows; ++row) acc += a[row].f * b[c * r->rows + row].f;
                push(acc);
            }
        } else {
            // The outer loop runs over columns, because the results are appended and the value
            // must come out column by column.
            for (uint32_t c = 0; c < r->width; ++c)
                for (uint32_t row = 0; row < l->rows; ++row) {
                    double acc = 0;
                    for (uint32_t k = 0; k < l->width; ++k) acc += a[k * l->rows + row].f * b[c * r->rows + k].f;
                    push(acc);
                }
        }
        e->value = NewValue(std::move(v));
    }

    // Leaf range of element `i` of a composite value.
    static void ElementRange(const Type* t, uint32_t i, uint32_t& first, uint32_t& count, const Type*& elem,
                             TypeTable& types) {
        // A matrix element is a whole column, so element 2 of a `mat3x2` starts at leaf 4 and has
        // 2 leaves. For a struct the leaves of all earlier members are added up: after a
        // `vec3<f32>`, the second member starts at leaf 3. The caller makes sure that `i` is in
        // range.
        switch (t->kind) {
            case TypeKind::Vector: elem = t->elem; count = 1; first = i; return;
            case TypeKind::Matrix: elem = types.Vec(t->rows, t->elem); count = t->rows; first = i * t->rows; return;
            case TypeKind::Array: elem = t->elem; count = LeafCount(t->elem); first = i * count; return;
            case TypeKind::Struct: {
                first = 0;
                for (uint32_t k = 0; k < i; ++k) first += LeafCount(t->structDecl->members[k].type);
                elem = t->structDecl->members[i].type;
                count = LeafCount(elem);
                return;
            }
            default: elem = t; first = 0; count = 1;
        }
    }

    // Copies the leaves out, so the part is a value of its own and does not depend on the
    // composite it came from.
    const Value* SubValue(const Value* v, uint32_t first, uint32_t count, const Type* t) {
        Value out;
        out.type = t;
        out.leaves.assign(v->leaves.begin() + first, v->leaves.begin() + first + count);
        return NewValue(std::move(out));
    }

    // The reference or value a postfix expression applies to, seen through a pointer.
    const Type* Base(Expr* e, Expr* base, bool& isRef) {
        // Lets `p.x` and `p[i]` stand for `(*p).x` and `(*p)[i]`. The base node keeps its pointer
        // type; `derefPointer` on the accessing node records the implied dereference for those who
        // read the tree later.
        Check(base);
        const Type* t = base->type;
        if (t->kind == TypeKind::Pointer) {
            e->derefPointer = true;
            isRef = true;
            return types_.Reference(t->space, t->elem, t->access);
        }
        isRef = t->kind == TypeKind::Reference;
        return t;
    }

    // Indexing a memory view gives a view of the element, with the same address space and access.
    // Indexing a value gives a value, which is folded when both parts are constant.
    void IndexOp(Expr* e) {
        bool isRef = false;
        const Type* bt = Base(e, e->lhs, isRef);
        const Type* ct = isRef ? bt->elem : bt;
        if (ct->kind != TypeKind::Vector && ct->kind != TypeKind::Matrix && ct->kind != TypeKind::Array)
            Fail(e->pos, "cannot index a value of type " + Quote(TypeName(ct)));
        const Type* it = CheckValue(e->rhs);
        if (it->kind != TypeKind::I32 && it->kind != TypeKind::U32 && it->kind != TypeKind::AbstractInt)
            Fail(e->rhs->pos, "index must be of type 'i32' or 'u32', found " + Quote(TypeName(it)));
        // An abstract composite picked by a runtime index has to exist at run time, so it becomes
        // concrete first: in `array(1, 2, 3)[i]` the elements turn into i32. Both type variables
        // are then read again.
        if (!isRef && ct->IsAbstract() && e->rhs->stage != EvalStage::Const) {
            Materialize(e->lhs);
            ct = bt = ValueOf(e->lhs);
        }
        // Zero for runtime-sized and override-sized arrays, whose length is not known yet. For
        // those, a constant index is refused only if it is negative.
        uint32_t count = ct->kind == TypeKind::Array ? ct->count : ct->width;
        uint32_t first = 0, leaves = 0;
        const Type* elem = nullptr;
        // Element 0 is asked for just to learn the element type; the leaf range is worked out
        // again below once the real index is known.
        ElementRange(ct, 0, first, leaves, elem, types_);
        if (e->rhs->stage == EvalStage::Const && e->rhs->value) {
            int64_t i = e->rhs->value->leaves[0].i;
            if (i < 0 || (count && uint64_t(i) >= count))
                Fail(e->rhs->pos, "index " + std::to_string(i) + " out of bounds [0.." + std::to_string(count ? count - 1 : 0) + "]");
        }
        // Done after the bounds test, so an oversized literal index into a fixed array is reported
        // as out of bounds and not as a failed conversion.
        if (it->kind == TypeKind::AbstractInt) ConvertTo(e->rhs, types_.I32());
        if (isRef) {
            e->type = types_.Reference(bt->space, elem, bt->access);
            e->stage = EvalStage::Runtime;
            return;
        }
        if (!IsConstructible(ct) && ct->kind != TypeKind::Vector && ct->kind != TypeKind::Matrix)
            Fail(e->pos, "cannot index a value of type " + Quote(TypeName(ct)));
        e->type = elem;
        e->stage = Later(e->lhs->stage, e->rhs->stage);
        if (e->stage == EvalStage::Const && e->lhs->value && e->rhs->value) {
            // For `vec3(4, 5, 6)[1]` this finds leaf 1 with a count of 1, and the result is 5.
            ElementRange(ct, uint32_t(e->rhs->value->leaves[0].i), first, leaves, elem, types_);
            e->value = SubValue(e->lhs->value, first, leaves, elem);
        }
    }

    // A name after a dot is a field if the base is a struct and a swizzle if it is a vector. As
    // with indexing, a memory view gives a view and a value gives a value.
    void MemberOp(Expr* e) {
        bool isRef = false;
        const Type* bt = Base(e, e->lhs, isRef);
        const Type* ct = isRef ? bt->elem : bt;
        if (ct->kind == TypeKind::Struct) {
            const auto& members = ct->structDecl->members;
            for (size_t i = 0; i < members.size(); ++i)
                if (members[i].name == e->name) {
                    e->memberIndex = int(i);
                    if (isRef) {
                        e->type = types_.Reference(bt->space, members[i].type, bt->access);
                        e->stage = EvalStage::Runtime;
                    } else {
                        e->type = members[i].type;
                        e->stage = e->lhs->stage;
                        if (e->lhs->value) {
                            uint32_t first, count;
                            const Type* elem;
                            // Turns the member number into a range of leaves, which is then copied
                            // out as the member's constant value.
                            ElementRange(ct, uint32_t(i), first, count, elem, types_);
                            e->value = SubValue(e->lhs->value, first, count, elem);
                        }
                    }
                    return;
                }
            Fail(e->pos, "struct member " + Quote(e->name) + " not found");
        }
        if (ct->kind != TypeKind::Vector) Fail(e->pos, "invalid member accessor expression on type " + Quote(TypeName(ct)));
        // The position in either string is the component number, so `z` and `b` both mean 2.
        static const char* const sets[] = {"xyzw", "rgba"};
        int set = -1;
        if (e->name.size() > 4) Fail(e->namePos, "invalid vector swizzle size");
        for (char c : e->name) {
            int found = -1;
            for (int s = 0; s < 2; ++s) {
                const char* p = std::strchr(sets[s], c);
                // strchr also finds the terminating zero of a string, so a zero character has to
                // be ruled out separately.
                if (p && c) {
                    // `set` remembers the spelling used by the first letter; `v.xg` fails at the
                    // second.
                    if (set >= 0 && set != s) Fail(e->namePos, "invalid mixing of vector swizzle characters rgba with xyzw");
                    set = s;
                    found = int(p - sets[s]);
                }
            }
            if (found < 0) Fail(e->namePos, "invalid vector swizzle character");
            // The letter is valid but the vector is too short, as with `.z` on a `vec2`.
            if (uint32_t(found) >= ct->width) Fail(e->namePos, "invalid vector swizzle member");
            // Appended to the node, which is why a member access may be checked only once.
            e->swizzle.push_back(uint8_t(found));
        }
        if (isRef) {
            // A swizzle of a memory view is a view of those components: stores write them in its order.
            const Type* vt = e->swizzle.size() == 1 ? ct->elem : types_.Vec(uint32_t(e->swizzle.size()), ct->elem);
            e->type = types_.Reference(bt->space, vt, bt->access);
            e->stage = EvalStage::Runtime;
            return;
        }
        const Type* vt = e->swizzle.size() == 1 ? ct->elem : types_.Vec(uint32_t(e->swizzle.size()), ct->elem);
        e->type = vt;
        e->stage = isRef ? EvalStage::Runtime : e->lhs->stage;
        if (!isRef && e->lhs->value) {
            Value v;
            v.type = vt;
            // Components are picked in the order written and may repeat: `.zx` of vec3(1, 2, 3)
            // gives (3, 1).
            for (uint8_t k : e->swizzle) v.leaves.push_back(e->lhs->value->leaves[k]);
            e->value = NewValue(std::move(v));
        }
    }

    // ---- calls ----

    void Call(Expr* e) {
        // One syntax covers four things, tried in this order: a user function, a user struct or
        // alias, a built-in function, and a predeclared type constructor. A module's own function
        // therefore wins over a built-in of the same name.
        Decl* d = Lookup(e->name);
        if (d && d->kind == DeclKind::Function) return UserCall(e, d);
        if (d && d->kind != DeclKind::Struct && d->kind != DeclKind::Alias)
            Fail(e->pos, "cannot call variable " + Quote(e->name));
        if (!d) {
            int b = FindBuiltin(e->name);
            if (b >= 0) {
                if (!e->templateArgs.empty() && e->name != "bitcast") Fail(e->pos, Quote(e->name) + " does not take template arguments");
                return BuiltinCall(e, b);
            }
        }
        // Null means a bare `vec3(...)` or the like, whose element type has to wait until the
        // arguments have been typed.
        const Type* t = ResolveType(e, true);
        std::vector<const Type*> args;
        EvalStage stage = EvalStage::Const;
        for (Expr* a : e->args) {
            // These are the argument types before any conversion. Construct decides by them while
            // it converts the nodes, so the two can differ afterwards.
            args.push_back(CheckValue(a));
            stage = Later(stage, a->stage);
        }
        if (!t) t = InferConstructor(e, args);
        Construct(e, t, args, stage);
    }

    // Finds the element type for a constructor written without a template list. It only picks the
    // type; whether the number of arguments fits and their conversion are left to Construct.
    const Type* InferConstructor(Expr* e, const std::vector<const Type*>& args) {
        const std::string& n = e->name;
        if (args.empty()) Fail(e->pos, "cannot infer the template arguments of " + Quote(n) + " without arguments");
        const Type* s = nullptr;
        // Keeps a running common scalar type. In `vec3(1, 2.5, 3)` it goes from abstract integer
        // to abstract float and stays there; in `vec2(1, 2u)` it ends as u32.
        auto unify = [&](const Type* a, Expr* at) {
            const Type* c = s ? CommonScalar(s, a) : a;
            if (!c) Fail(at->pos, "cannot infer the element type of " + Quote(n) + ": mixed " + Quote(s->name) + " and " + Quote(a->name));
            s = c;
        };
        if (n == "array") {
            const Type* elem = nullptr;
            for (size_t i = 0; i < args.size(); ++i) {
                // The first argument sets the type, and a later one replaces it only if the type
                // so far converts to the newcomer. `array(1, 2.5)` thus has abstract float
                // elements, while i32 next to u32 is an error.
                if (!elem) elem = args[i];
                else if (ConversionRank(args[i], elem) >= 0) {
                } else if (ConversionRank(elem, args[i]) >= 0) elem = args[i];
                else Fail(e->args[i]->pos, "cannot infer the element type of 'array': mixed " + Quote(elem->name) + " and " + Quote(args[i]->name));
            }
            if (!IsConstructible(elem)) Fail(e->pos, "array element type " + Quote(elem->name) + " is not constructible");
            return types_.Array(elem, uint32_t(args.size()));
        }
        if (n.compare(0, 3, "vec") == 0) {
            for (size_t i = 0; i < args.size(); ++i) {
                if (!args[i]->IsScalar() && args[i]->kind != TypeKind::Vector)
                    Fail(e->args[i]->pos, "vector constructor arguments must be scalars or vectors");
                unify(args[i]->Scalar(), e->args[i]);
            }
            // The size comes from the name and not from the arguments: `vec3(1)` is a splat with
            // three components.
            return types_.Vec(uint32_t(n[3] - '0'), s);
        }
        // matrices
        for (size_t i = 0; i < args.size(); ++i) {
            if (!args[i]->IsScalar() && args[i]->kind != TypeKind::Vector && args[i]->kind != TypeKind::Matrix)
                Fail(e->args[i]->pos, "matrix constructor arguments must be scalars, vectors or matrices");
            unify(args[i]->Scalar(), e->args[i]);
        }
        // Matrix elements are floats, so `mat2x2(1, 0, 0, 1)` is inferred as abstract float and
        // not as abstract integer.
        if (s->kind == TypeKind::AbstractInt) s = types_.AbstractFloat();
        if (!IsFloat(s)) Fail(e->pos, "matrix element type must be a float type");
        return types_.Mat(uint32_t(n[3] - '0'), uint32_t(n[5] - '0'), s);
    }

    // Checks the arguments against the type, converts them in place and builds the value if all
    // are constant. `args` holds the types found before conversion and has one entry per argument
    // node.
    void Construct(Expr* e, const Type* t, const std::vector<const Type*>& args, EvalStage stage) {
        e->namedType = t;
        e->ref = IdentRef::Type;
        e->type = t;
        if (!IsConstructible(t)) Fail(e->pos, "type " + Quote(TypeName(t)) + " is not constructible");
        e->stage = stage;
        if (args.empty()) {
            // Without arguments the result is the zero value, a constant whatever the type. One
            // too large to store is treated as a runtime value instead.
            e->stage = EvalStage::Const;
            e->value = ZeroValue(t);
            if (!e->value) e->stage = EvalStage::Runtime;
            return;
        }
        // Called after the arguments have been converted, so it judges the values that will
        // actually be gathered.
        auto argsConst = [&] {
            for (Expr* a : e->args)
                if (a->stage != EvalStage::Const || !a->value) return false;
            return true;
        };
        if (t->IsScalar()) {
            if (args.size() != 1 || !args[0]->IsScalar())
                Fail(e->pos, "no matching constructor for " + Quote(TypeName(t)));
            // A fitting abstract argument goes straight to the target type. `u32(3000000000)`
            // works because of this; taking the concrete default i32 first would fail. Otherwise
            // the argument becomes concrete and is then converted explicitly, so `i32(2.7)` gives
            // 2.
            if (args[0]->IsAbstract() && ConversionRank(args[0], t) >= 0) ConvertTo(e->args[0], t);
            else Materialize(e->args[0]);
            if (e->stage == EvalStage::Const && argsConst()) e->value = ExplicitValue(e->args[0]->value, t);
            return;
        }
        if (t->kind == TypeKind::Vector) {
            // One vector of equal width is a conversion and not a list of components, so
            // `vec3<u32>(v)` may change the element type in ways that ConvertTo alone would
            // refuse.
            if (args.size() == 1 && args[0]->kind == TypeKind::Vector && args[0]->width == t->width) {
                // conversion between vector types
                if (ConversionRank(args[0], t) >= 0) ConvertTo(e->args[0], t);
                else Materialize(e->args[0]);
                if (e->stage == EvalStage::Const && argsConst()) e->value = ExplicitValue(e->args[0]->value, t);
                return;
            }
            if (args.size() == 1 && args[0]->IsScalar()) {
                // A splat takes only an automatic conversion: `vec3<f32>(1)` is fine, but
                // `vec3<f32>(1u)` is not.
                ConvertTo(e->args[0], t->elem, "in a vector splat");
                if (e->stage == EvalStage::Const && argsConst()) {
                    Value v;
                    v.type = t;
                    v.leaves.assign(t->width, e->args[0]->value->leaves[0]);
                    e->value = NewValue(std::move(v));
                }
                return;
            }
            // Scalars and vectors can be mixed as long as the components add up: in `vec4(v.xy, 0,
            // 1)` they come to 2 + 1 + 1 = 4.
            uint32_t total = 0;
            for (size_t i = 0; i < args.size(); ++i) {
                if (args[i]->IsScalar()) {
                    ConvertTo(e->args[i], t->elem);
                    total += 1;
                } else if (args[i]->kind == TypeKind::Vector) {
                    ConvertTo(e->args[i], types_.Vec(args[i]->width, t->elem));
                    total += args[i]->width;
                } else {
                    Fail(e->args[i]->pos, "no matching constructor for " + Quote(TypeName(t)));
                }
            }
            if (total != t->width) Fail(e->pos, "no matching constructor for " + Quote(TypeName(t)) + ": " + std::to_string(total) + " components given");
            return Gather(e, t, argsConst());
        }
        if (t->kind == TypeKind::Matrix) {
            if (args.size() == 1 && args[0]->kind == TypeKind::Matrix && args[0]->width == t->width && args[0]->rows == t->rows) {
                if (ConversionRank(args[0], t) >= 0) ConvertTo(e->args[0], t);
                if (e->stage == EvalStage::Const && argsConst()) e->value = ExplicitValue(e->args[0]->value, t);
                return;
            }
            const Type* column = types_.Vec(t->rows, t->elem);
            // Either one vector per column or one scalar per element. `mat2x3` takes 2 vectors of
            // 3 components or 6 scalars, and the scalars fill the first column before the second.
            if (args.size() == t->width && args[0]->kind == TypeKind::Vector) {
                for (Expr* a : e->args) ConvertTo(a, column, "as a matrix column");
            } else if (args.size() == t->width * t->rows) {
                for (Expr* a : e->args) ConvertTo(a, t->elem, "as a matrix element");
            } else {
                Fail(e->pos, "no matching constructor for " + Quote(TypeName(t)));
            }
            return Gather(e, t, argsConst());
        }
        if (t->kind == TypeKind::Array) {
            // A runtime-sized array, whose count is 0, does not get this far, as it is not
            // constructible.
            if (args.size() != t->count)
                Fail(e->pos, "array constructor has " + std::to_string(args.size()) + " elements, " + Quote(TypeName(t)) + " needs " + std::to_string(t->count));
            for (Expr* a : e->args) ConvertTo(a, t->elem, "as an array element");
            return Gather(e, t, argsConst());
        }
        if (t->kind == TypeKind::Struct) {
            const auto& members = t->structDecl->members;
            if (args.size() != members.size())
                Fail(e->pos, "structure constructor has " + std::to_string(args.size()) + " arguments, " + Quote(TypeName(t)) + " has " + std::to_string(members.size()) + " members");
            for (size_t i = 0; i < args.size(); ++i) ConvertTo(e->args[i], members[i].type, "as a structure member");
            return Gather(e, t, argsConst());
        }
        Fail(e->pos, "type " + Quote(TypeName(t)) + " is not constructible");
    }

    // Joins the leaves of all arguments in order. That is the finished value for vectors,
    // matrices, arrays and structs alike, because each stores its parts one after another. The
    // arguments must have been converted to the element or member types before.
    void Gather(Expr* e, const Type* t, bool constant) {
        if (e->stage != EvalStage::Const || !constant) return;
        if (LeafCount(t) > kMaxConstLeaves) {
            // Too many leaves to keep as a constant, so the expression is left to be built at run
            // time.
            e->stage = EvalStage::Runtime;
            return;
        }
        Value v;
        v.type = t;
        for (Expr* a : e->args) v.leaves.insert(v.leaves.end(), a->value->leaves.begin(), a->value->leaves.end());
        e->value = NewValue(std::move(v));
    }

    // Relies on DependencyOrder: the callee has been resolved before its callers, so its parameter
    // types, return type and stage are known here.
    void UserCall(Expr* e, Decl* f) {
        if (!e->templateArgs.empty()) Fail(e->pos, "function calls take no template arguments");
        if (f->stage != Stage::None) Fail(e->pos, "entry point functions cannot be called");
        // Such a call is a runtime expression, which a module-scope initializer cannot use.
        if (!fn_) Fail(e->pos, "user-defined functions cannot be called outside a function");
        if (e->args.size() != f->params.size())
            Fail(e->pos, "too " + std::string(e->args.size() < f->params.size() ? "few" : "many") + " arguments in call to " + Quote(f->name) + ", expected " + std::to_string(f->params.size()) + ", got " + std::to_string(e->args.size()));
        for (size_t i = 0; i < e->args.size(); ++i) {
            Expr* a = e->args[i];
            Check(a);
            const Type* p = f->params[i]->type;
            // Pointers have no automatic conversions, so address space, pointed-to type and access
            // must all match. The type is read directly, without the load rule.
            if (p->kind == TypeKind::Pointer) {
                if (a->type != p) Fail(a->pos, "type mismatch for argument " + std::to_string(i + 1) + " in call to " + Quote(f->name) + ", expected " + Quote(TypeName(p)) + ", got " + Quote(TypeName(Unref(a->type))));
                continue;
            }
            // The temporary string lives until the end of this statement, which is as long as
            // ConvertTo needs the characters.
            ConvertTo(a, p, ("for argument " + std::to_string(i + 1) + " in call to " + Quote(f->name)).c_str());
        }
        e->ref = IdentRef::Decl;
        e->decl = f;
        e->type = f->returnType;
        e->stage = EvalStage::Runtime;
        // Each callee is listed once however often it is called; CollectCallTree follows these
        // lists from an entry point.
        if (std::find(fn_->calls.begin(), fn_->calls.end(), f) == fn_->calls.end()) fn_->calls.push_back(f);
        f->used = true;
    }

    // Notes the stage-limited uses, hands the irregular built-ins to SpecialBuiltin and matches
    // the others against their overloads.
    void BuiltinCall(Expr* e, int b) {
        e->ref = IdentRef::Builtin;
        e->builtin = b;
        const BuiltinInfo& info = Builtin(b);
        // Outside a function only built-ins that can be evaluated at compile time make sense.
        if (!(info.flags & kBuiltinConst) && !fn_)
            Fail(e->pos, "built-in " + Quote(e->name) + " cannot be called outside a function");
        // A function does not know from which stages it will be called, so the first use is merely
        // noted with its position. EntryPoints judges it once the call tree is known. Barriers are
        // handled in the same way below.
        if (fn_ && (info.flags & kBuiltinDerivative) && !fn_->usesDerivative) {
            fn_->usesDerivative = true;
            fn_->derivativePos = e->pos;
        }
        if (fn_ && (info.flags & kBuiltinBarrier) && !fn_->usesBarrier) {
            fn_->usesBarrier = true;
            fn_->barrierPos = e->pos;
        }
        if (info.flags & kBuiltinSpecial) return SpecialBuiltin(e, b);
        std::vector<const Type*> args;
        EvalStage stage = EvalStage::Const;
        for (Expr* a : e->args) {
            Check(a);
            args.push_back(a->type->kind == TypeKind::Pointer ? a->type : ValueOf(a));
            stage = Later(stage, a->stage);
        }
        BuiltinMatch m;
        // On success `m` holds the chosen overload: one parameter type per argument, to which each
        // is converted, and the result type.
        if (!MatchBuiltin(types_, b, args, m)) {
            std::string list;
            for (size_t i = 0; i < args.size(); ++i) list += (i ? ", " : "") + TypeName(args[i]);
            Fail(e->pos, "no matching call to " + e->name + "(" + list + ")");
        }
        for (size_t i = 0; i < e->args.size(); ++i) ConvertTo(e->args[i], m.params[i]);
        e->type = m.result;
        // A built-in that cannot be evaluated at compile time gives a runtime value even if all
        // its arguments are constant.
        if (!(info.flags & kBuiltinConst)) stage = EvalStage::Runtime;
        e->stage = stage;
        if (stage == EvalStage::Const) ConstCall(e, b);
    }

    // Tries to evaluate a built-in on constant arguments. An argument without a value, or a
    // function the evaluator does not cover, is no error: the call merely becomes a runtime
    // expression, and a place that demands a constant will then refuse it.
    void ConstCall(Expr* e, int b) {
        std::vector<const Value*> vals;
        for (Expr* a : e->args) {
            if (!a->value) {
                e->stage = EvalStage::Runtime;
                return;
            }
            vals.push_back(a->value);
        }
        Value out;
        std::string error;
        bool supported = true;
        // False is an error in the module, such as an argument outside the function's domain, and
        // is reported at the call. Lack of support is signalled separately.
        if (!EvalBuiltin(types_, b, vals, e->type, out, error, supported)) Fail(e->pos, error);
        if (!supported) {
            e->stage = EvalStage::Runtime;
            return;
        }
        e->value = NewValue(std::move(out));
    }

    // Checks and types one argument. It must be called once per argument, for the reason given at
    // Check.
    const Type* ArgValue(Expr* e, size_t i) {
        if (i >= e->args.size()) Fail(e->pos, "too few arguments in call to " + Quote(e->name));
        return CheckValue(e->args[i]);
    }

    void ArgCount(Expr* e, size_t min, size_t max) {
        if (e->args.size() < min || e->args.size() > max)
            Fail(e->pos, "no matching call to " + e->name + " with " + std::to_string(e->args.size()) + " arguments");
    }

    // Checks the first argument of an atomic built-in and returns the scalar behind it: for a
    // pointer to `atomic<u32>`, the first `elem` is the atomic and the second is u32.
    const Type* AtomicPointer(Expr* e) {
        if (e->args.empty()) Fail(e->pos, "no matching call to " + e->name + "()");
        Check(e->args[0]);
        const Type* p = e->args[0]->type;
        if (p->kind != TypeKind::Pointer || p->elem->kind != TypeKind::Atomic)
            Fail(e->args[0]->pos, "no matching call to " + e->name + ": the first argument must be a pointer to an atomic");
        if (p->space != AddressSpace::Storage && p->space != AddressSpace::Workgroup)
            Fail(e->args[0]->pos, "atomics must be in the storage or workgroup address space");
        if (p->space == AddressSpace::Storage && p->access != Access::ReadWrite && e->name != "atomicLoad")
            Fail(e->args[0]->pos, "atomic operations need read_write access");
        return p->elem->elem;
    }

    // Handles the built-ins whose rules do not fit the overload tables, told apart by name. The
    // stage starts as Runtime, and the few branches that can be evaluated early lower it again. A
    // name no branch claims goes on to TextureBuiltin.
    void SpecialBuiltin(Expr* e, int b) {
        const std::string& n = e->name;
        e->stage = EvalStage::Runtime;
        if (n == "bitcast") {
            if (e->templateArgs.size() != 1) Fail(e->pos, "'bitcast' requires one template argument");
            const Type* to = ResolveType(e->templateArgs[0]);
            ArgCount(e, 1, 1);
            Check(e->args[0]);
            // An abstract number has no 32-bit pattern, so it takes its concrete type first.
            Materialize(e->args[0]);
            const Type* from = ValueOf(e->args[0]);
            auto numeric32 = [](const Type* t) {
                const Type* s = t->Scalar();
                return (t->IsScalar() || t->kind == TypeKind::Vector) &&
                       (s->kind == TypeKind::I32 || s->kind == TypeKind::U32 || s->kind == TypeKind::F32);
            };
            uint32_t fw = from->kind == TypeKind::Vector ? from->width : 1, tw = to->kind == TypeKind::Vector ? to->width : 1;
            if (!numeric32(from) || !numeric32(to) || fw != tw) Fail(e->pos, "cannot bitcast from " + Quote(TypeName(from)) + " to " + Quote(TypeName(to)));
            e->type = to;
            e->stage = e->args[0]->stage;
            if (e->stage == EvalStage::Const && e->args[0]->value) {
                Value v;
                v.type = to;
                for (const Scalar& x : e->args[0]->value->leaves) {
                    uint32_t bits;
                    if (from->Scalar()->kind == TypeKind::F32) {
                        float f = float(x.f);
                        // Copying the bytes reads the bit pattern without an aliasing violation:
                        // `bitcast<u32>(1.0)` gives 1065353216.
                        std::memcpy(&bits, &f, 4);
                    } else {
                        bits = uint32_t(uint64_t(x.i));
                    }
                    Scalar y;
                    if (to->Scalar()->kind == TypeKind::F32) {
                        float f;
                        std::memcpy(&f, &bits, 4);
                        // A constant may not be an infinity or NaN, so a pattern such as
                        // 0x7F800000 is refused here. At run time this test does not apply.
                        if (!std::isfinite(f)) Fail(e->pos, "bitcast result is not a finite f32");
                        y.f = f;
                    } else {
                        // The same bits are stored within the range of the target type: 0xFFFFFFFF
                        // becomes -1 as i32 and 4294967295 as u32.
                        y.i = to->Scalar()->kind == TypeKind::I32 ? int64_t(int32_t(bits)) : int64_t(bits);
                    }
                    v.leaves.push_back(y);
                }
                e->value = NewValue(std::move(v));
            }
            return;
        }
        if (n == "transpose" || n == "determinant") {
            ArgCount(e, 1, 1);
            const Type* m = ArgValue(e, 0);
            if (m->kind != TypeKind::Matrix || (n == "determinant" && m->width != m->rows))
                Fail(e->pos, "no matching call to " + n + "(" + TypeName(m) + ")");
            // Transposing swaps columns and rows, so a `mat2x3` becomes a `mat3x2`. The
            // determinant has the element type.
            e->type = n == "transpose" ? types_.Mat(m->rows, m->width, m->elem) : m->elem;
            e->stage = e->args[0]->stage;
            if (e->stage == EvalStage::Const) ConstCall(e, b);
            return;
        }
        if (n == "modf" || n == "frexp") {
            ArgCount(e, 1, 1);
            const Type* t = ArgValue(e, 0);
            // Abstract integers are turned into abstract floats first. Made concrete directly,
            // they would become i32, which these functions do not take; the step after next then
            // makes the float concrete, since the result struct has concrete members.
            if (t->Scalar()->kind == TypeKind::AbstractInt) ConvertTo(e->args[0], types_.WithScalar(t, types_.AbstractFloat())), t = ValueOf(e->args[0]);
            if (!IsFloat(t->Scalar()) || (!t->IsScalar() && t->kind != TypeKind::Vector))
                Fail(e->pos, "no matching call to " + n + "(" + TypeName(t) + ")");
            if (t->IsAbstract()) ConvertTo(e->args[0], Concretize(types_, t)), t = ValueOf(e->args[0]);
            e->type = ResultStruct(n, t);
            e->stage = e->args[0]->stage;
            if (e->stage == EvalStage::Const && e->args[0]->value) {
                // the struct's leaves: the fractions, then the whole parts or exponents
                Value v;
                v.type = e->type;
                const auto& x = e->args[0]->value->leaves;
                // A struct's leaves go member by member, so the second member's leaves are set
                // aside until the first is complete. modf(vec2(1.5, -2.25)) gives 0.5, -0.25, then
                // 1, -2.
                std::vector<Scalar> second;
                for (const Scalar& a : x) {
                    Scalar f, w;
                    if (n == "modf") {
                        w.f = std::trunc(a.f);
                        f.f = a.f - w.f;
                    } else {
                        int exp = 0;
                        // frexp leaves the exponent unspecified for infinities and NaN, so those
                        // are passed through with exponent 0. For 8.0 the result is 0.5 and 4.
                        f.f = std::isfinite(a.f) ? std::frexp(a.f, &exp) : a.f;
                        w.i = exp;
                    }
                    v.leaves.push_back(f);
                    second.push_back(w);
                }
                v.leaves.insert(v.leaves.end(), second.begin(), second.end());
                e->value = NewValue(std::move(v));
            } else {
                e->stage = EvalStage::Runtime;
            }
            return;
        }
        if (n == "arrayLength") {
            ArgCount(e, 1, 1);
            Check(e->args[0]);
            const Type* p = e->args[0]->type;
            // A count of 0 alone is not enough, because an override-sized array has it too;
            // `countOverride` tells them apart.
            if (p->kind != TypeKind::Pointer || p->elem->kind != TypeKind::Array || p->elem->count != 0 || p->elem->countOverride)
                Fail(e->pos, "no matching call to arrayLength: the argument must be a pointer to a runtime-sized array");
            e->type = types_.U32();
            return;
        }
        if (n == "workgroupUniformLoad") {
            ArgCount(e, 1, 1);
            Check(e->args[0]);
            const Type* p = e->args[0]->type;
            if (p->kind != TypeKind::Pointer || p->space != AddressSpace::Workgroup)
                Fail(e->pos, "workgroupUniformLoad needs a pointer into the workgroup address space");
            // The load returns a plain copy of the pointed-to value, and an atomic can be read
            // only through atomicLoad.
            if (ContainsAtomic(p->elem)) Fail(e->pos, "workgroupUniformLoad cannot load atomics");
            e->type = p->elem;
            return;
        }
        if (n.compare(0, 6, "atomic") == 0) {
            const Type* s = AtomicPointer(e);
            // The pointer counts as one argument: a load takes nothing more, a compare-exchange
            // the expected and the new value, and the others one operand.
            size_t want = n == "atomicLoad" ? 1 : n == "atomicCompareExchangeWeak" ? 3 : 2;
            ArgCount(e, want, want);
            for (size_t i = 1; i < want; ++i) {
                ArgValue(e, i);
                // Operands are converted to the atomic's own scalar, so `atomicAdd(&a, 1)` works
                // for i32 and u32 alike.
                ConvertTo(e->args[i], s);
            }
            e->type = n == "atomicStore" ? types_.Void() : n == "atomicCompareExchangeWeak" ? ResultStruct(n, s) : s;
            return;
        }
        TextureBuiltin(e);
    }

    // The built-in result structs of modf, frexp and atomicCompareExchangeWeak.
    const Type* ResultStruct(const std::string& fn, const Type* t) {
        // One struct per function and argument type. Since types are compared by address, two
        // `modf` calls on f32 must get the same object for their results to be assignable to each
        // other.
        std::string key = fn + "|" + t->name;
        auto it = resultStructs_.find(key);
        if (it != resultStructs_.end()) return it->second;
        // Made in the program's arena, so its address stays fixed for the type that points to it.
        // It is put in neither the global list nor the name map, so source text cannot name it.
        Decl& d = *prog_.nodes.Make<Decl>();
        d.kind = DeclKind::Struct;
        // A scalar gives "_f32" and a vector "_vec3_f32", so the angle brackets of a vector's name
        // do not get into the struct's name.
        std::string suffix = t->kind == TypeKind::Vector ? "_vec" + std::to_string(t->width) + "_" + t->elem->name : "_" + t->name;
        StructMember a, b;
        if (fn == "modf") {
            d.name = "__modf_result" + suffix;
            a.name = "fract";
            a.type = t;
            b.name = "whole";
            b.type = t;
        } else if (fn == "frexp") {
            d.name = "__frexp_result" + suffix;
            a.name = "fract";
            a.type = t;
            b.name = "exp";
            // The exponents are i32 with the same width as the argument: a `vec3<f32>` has a
            // `vec3<i32>` of exponents.
            b.type = types_.WithScalar(t, types_.I32());
        } else {
            d.name = "__atomic_compare_exchange_result" + suffix;
            a.name = "old_value";
            a.type = t;
            b.name = "exchanged";
            b.type = types_.Bool();
        }
        // This order is the order of the leaves that SpecialBuiltin writes for constant results;
        // the two have to agree.
        d.members = {a, b};
        d.structType = types_.Struct(&d);
        resultStructs_[key] = d.structType;
        return d.structType;
    }

    // The width of a texture coordinate without the array layer, which is a separate argument.
    // Cubes are addressed by a direction and so take 3, as 3D textures do.
    static uint32_t CoordWidth(TextureDim dim) {
        switch (dim) {
            case TextureDim::D1: return 1;
            case TextureDim::D2:
            case TextureDim::D2Array: return 2;
            default: return 3;
        }
    }
    static bool Arrayed(TextureDim dim) { return dim == TextureDim::D2Array || dim == TextureDim::CubeArray; }

    // Reads the arguments from left to right through the small helpers below, each of which takes
    // the next argument and moves `at` forward. The branches therefore have to call them in the
    // order of the WGSL signature, and at the end `at` must have reached the last argument.
    void TextureBuiltin(Expr* e) {
        const std::string& n = e->name;
        size_t at = 0;
        // Types the arguments that have not been looked at yet, because the message lists the
        // types of all of them.
        auto fail = [&]() -> void {
            std::string list;
            for (size_t i = 0; i < e->args.size(); ++i) {
                Expr* a = e->args[i];
                if (!a->type) CheckValue(a);
                list += (i ? ", " : "") + TypeName(a->type->kind == TypeKind::Pointer ? a->type : ValueOf(a));
            }
            Fail(e->pos, "no matching call to " + n + "(" + list + ")");
        };
        auto arg = [&]() -> Expr* {
            if (at >= e->args.size()) fail();
            Expr* a = e->args[at++];
            // An argument may have been typed already, by the look at the first argument of
            // textureGather, and must not be checked again.
            if (!a->type) CheckValue(a);
            return a;
        };
        auto want = [&](const Type* t) {
            Expr* a = arg();
            // Tested before converting, so a mismatch is reported as an unmatched call and not as
            // a failed conversion of one argument.
            if (ConversionRank(ValueOf(a), t) < 0 && ValueOf(a) != t) fail();
            ConvertTo(a, t);
        };
        // Coordinates, layers and levels may be i32 or u32. Either is kept as written, and an
        // abstract integer becomes i32.
        auto wantInt = [&](uint32_t width) {
            Expr* a = arg();
            const Type* t = ValueOf(a);
            const Type* s = t->Scalar();
            uint32_t w = t->kind == TypeKind::Vector ? t->width : t->IsScalar() ? 1 : 0;
            if (w != width || !IsInteger(s)) fail();
            if (s->kind == TypeKind::AbstractInt) ConvertTo(a, width == 1 ? types_.I32() : types_.Vec(width, types_.I32()));
        };
        auto wantF = [&](uint32_t width) { want(width == 1 ? types_.F32() : types_.Vec(width, types_.F32())); };
        auto wantConstOffset = [&](uint32_t width) {
            want(width == 1 ? types_.I32() : types_.Vec(width, types_.I32()));
            // `want` has just moved past the offset, so it is the argument before `at`.
            Expr* o = e->args[at - 1];
            if (o->stage != EvalStage::Const) Fail(o->pos, "the offset argument must be a const-expression");
            if (o->value)
                for (const Scalar& x : o->value->leaves)
                    if (x.i < -8 || x.i > 7) Fail(o->pos, "each component of the offset must be between -8 and 7");
        };
        auto texture = [&]() -> const Type* {
            Expr* a = arg();
            const Type* t = ValueOf(a);
            if (t->kind != TypeKind::Texture && t->kind != TypeKind::StorageTexture) fail();
            return t;
        };
        auto sampler = [&](bool comparison) {
            Expr* a = arg();
            if (ValueOf(a) != types_.Sampler(comparison)) fail();
        };
        size_t gatherComponent = 0;
        if (n == "textureGather" && !e->args.empty()) {
            CheckValue(e->args[0]);
            if (e->args[0]->type->kind != TypeKind::Texture) {
                // the component comes first for non-depth textures
                const Type* ct = ValueOf(e->args[0]);
                if (!IsInteger(ct) || !ct->IsScalar()) fail();
                if (e->args[0]->stage != EvalStage::Const || !e->args[0]->value) Fail(e->args[0]->pos, "the component argument must be a const-expression");
                int64_t c = e->args[0]->value->leaves[0].i;
                if (c < 0 || c > 3) Fail(e->args[0]->pos, "the component argument must be at least 0 and at most 3");
                gatherComponent = 1;
                // The component has been taken, so the texture is expected as the second argument.
                at = 1;
            }
        }
        const Type* t = texture();
        bool depth = t->texture == TextureKind::Depth || t->texture == TextureKind::DepthMultisampled;
        uint32_t cw = CoordWidth(t->dim);
        // A depth texture yields a single f32, other textures four components of their sample
        // type.
        const Type* sampledVec = depth ? types_.F32() : t->elem ? types_.Vec(4, t->elem) : nullptr;
        // Reads the optional last offset. If arguments remain where no offset is allowed, the call
        // does not match; cube textures never take one.
        auto finishOffset = [&](bool allowed) {
            if (at < e->args.size()) {
                if (!allowed || t->dim == TextureDim::Cube || t->dim == TextureDim::CubeArray) fail();
                wantConstOffset(cw);
            }
        };
        if (n == "textureDimensions") {
            if (at < e->args.size()) {
                // Only textures with mip levels accept a level argument, which rules out storage
                // and multisampled ones.
                if (t->kind == TypeKind::StorageTexture || t->texture == TextureKind::Multisampled || t->texture == TextureKind::DepthMultisampled) fail();
                wantInt(1);
            }
            // A cube takes coordinates of 3 components, but its faces are two-dimensional, so its
            // size is a `vec2<u32>`.
            e->type = cw == 1 ? types_.U32() : types_.Vec(cw == 3 && (t->dim == TextureDim::Cube || t->dim == TextureDim::CubeArray) ? 2 : cw, types_.U32());
        } else if (n == "textureNumLayers") {
            if (!Arrayed(t->dim)) fail();
            e->type = types_.U32();
        } else if (n == "textureNumLevels") {
            if (t->kind == TypeKind::StorageTexture || t->texture == TextureKind::Multisampled || t->texture == TextureKind::DepthMultisampled) fail();
            e->type = types_.U32();
        } else if (n == "textureNumSamples") {
            if (t->texture != TextureKind::Multisampled && t->texture != TextureKind::DepthMultisampled) fail();
            e->type = types_.U32();
        } else if (n == "textureLoad") {
            if (t->dim == TextureDim::Cube || t->dim == TextureDim::CubeArray) fail();
            wantInt(cw);
            if (Arrayed(t->dim)) wantInt(1);
            // Sampled and depth textures take one more integer here, the mip level, or the sample
            // index for multisampled ones. Storage textures have neither.
            if (t->kind != TypeKind::StorageTexture) wantInt(1);
            if (t->kind == TypeKind::StorageTexture) {
                if (t->access == Access::Write) fail();
                e->type = types_.Vec(4, TexelChannel(t));
            } else {
                e->type = sampledVec;
            }
        } else if (n == "textureStore") {
            if (t->kind != TypeKind::StorageTexture || t->access == Access::Read) fail();
            wantInt(cw);
            if (Arrayed(t->dim)) wantInt(1);
            Expr* v = arg();
            const Type* want = types_.Vec(4, TexelChannel(t));
            // The texel is a vec4 of the channel type that the format implies: a "uint" format
            // takes `vec4<u32>` and refuses floats.
            if (ConversionRank(ValueOf(v), want) < 0) fail();
            ConvertTo(v, want);
            e->type = types_.Void();
        } else {
            // From here on come the functions that use a sampler. They share the texture, sampler,
            // coordinate and layer arguments, which are read once before the branches.
            if (t->kind != TypeKind::Texture || t->texture == TextureKind::Multisampled || t->texture == TextureKind::DepthMultisampled) fail();
            bool compare = n == "textureSampleCompare" || n == "textureSampleCompareLevel" || n == "textureGatherCompare";
            // A comparison needs a depth texture. The reverse is allowed: a depth texture can also
            // be sampled with an ordinary sampler.
            if (compare != depth && compare) fail();
            // Integer textures cannot be filtered, so only textureGather, which returns texels
            // unfiltered, accepts them.
            if (!depth && t->elem->kind != TypeKind::F32 && n != "textureGather") fail();
            sampler(compare);
            wantF(cw);
            if (Arrayed(t->dim)) wantInt(1);
            if (n == "textureSample") {
                if (t->dim == TextureDim::D3 && false) fail();
                finishOffset(t->dim != TextureDim::D1);
                e->type = sampledVec;
            } else if (n == "textureSampleBias") {
                if (depth) fail();
                wantF(1);
                finishOffset(true);
                e->type = sampledVec;
            } else if (n == "textureSampleLevel") {
                // The level is an integer for depth textures and an f32, which can lie between two
                // levels, for the others.
                if (depth) wantInt(1);
                else wantF(1);
                finishOffset(t->dim != TextureDim::D1);
                e->type = sampledVec;
            } else if (n == "textureSampleGrad") {
                if (depth) fail();
                wantF(cw);
                wantF(cw);
                finishOffset(true);
                e->type = sampledVec;
            } else if (n == "textureSampleCompare" || n == "textureSampleCompareLevel" || n == "textureGatherCompare") {
                wantF(1);
                finishOffset(true);
                e->type = types_.F32();
                if (n == "textureGatherCompare") e->type = types_.Vec(4, types_.F32());
            } else if (n == "textureGather") {
                // A component number must be given for colour textures and must not be given for
                // depth textures, which have a single channel.
                if (depth == (gatherComponent == 1)) fail();
                if (t->dim == TextureDim::D1 || t->dim == TextureDim::D3) fail();
                finishOffset(true);
                e->type = depth ? types_.Vec(4, types_.F32()) : types_.Vec(4, t->elem);
            } else if (n == "textureSampleBaseClampToEdge") {
                if (t->dim != TextureDim::D2 || depth || Arrayed(t->dim)) fail();
                e->type = sampledVec;
            } else {
                fail();
            }
        }
        // Catches surplus arguments in all branches at once.
        if (at != e->args.size()) fail();
    }

    // ---- statements ----

    uint8_t Block(Stmt* s, bool newScope = true) {
        // Returns how control can leave the block. The caller passes `newScope` as false if it has
        // opened the scope itself and needs the block's names afterwards, as Loop does for its
        // continuing part.
        if (newScope) scopes_.emplace_back();
        uint8_t b = kNext;
        // Statements after one that cannot continue are still checked; they add no behaviour.
        for (Stmt* c : s->body) {
            uint8_t cb = Statement(c);
            // While the end so far can be reached, the next statement's ways out replace kNext.
            // For `{ if (c) { return; } x = 1; }` the set goes 1, then 3, and stays 3. After a
            // plain `return;` it is 2, and later statements no longer change it.
            if (b & kNext) b = uint8_t((b & ~kNext) | cb);
        }
        if (newScope) scopes_.pop_back();
        return b;
    }

    void Condition(Expr* e, const char* what) {
        const Type* t = CheckValue(e);
        if (t->kind != TypeKind::Bool) Fail(e->pos, std::string(what) + " must be of type 'bool', found " + Quote(TypeName(t)));
    }

    // Checks one statement and returns its Behavior bits. Loops and switches use up the break and
    // continue bits that belong to them, so what gets through concerns the enclosing statement.
    uint8_t Statement(Stmt* s) {
        switch (s->kind) {
            case StmtKind::Block: return Block(s);
            case StmtKind::Empty: return kNext;
            case StmtKind::Return: {
                // Any enclosing continuing block forbids a return, even with another loop in
                // between, so the whole stack is searched.
                if (std::find(ctx_.begin(), ctx_.end(), 'C') != ctx_.end()) Fail(s->pos, "continuing blocks must not contain a return statement");
                if (s->expr) {
                    const Type* t = CheckValue(s->expr);
                    // A concrete value of the wrong type is the statement's fault; an abstract one the value's.
                    if (fn_->returnType->kind == TypeKind::Void) Fail(s->pos, "return statement type must match its function return type, returned " + Quote(TypeName(t)) + ", expected 'void'");
                    if (ConversionRank(t, fn_->returnType) < 0 && !t->IsAbstract())
                        Fail(s->pos, "return statement type must match its function return type, returned " + Quote(TypeName(t)) + ", expected " + Quote(TypeName(fn_->returnType)));
                    ConvertTo(s->expr, fn_->returnType);
                } else if (fn_->returnType->kind != TypeKind::Void) {
                    Fail(s->pos, "return statement type must match its function return type, returned 'void', expected " + Quote(TypeName(fn_->returnType)));
                }
                return kReturn;
            }
            case StmtKind::If: {
                Condition(s->expr, "if statement condition");
                // The two branches are joined, and a missing else counts as falling through. If
                // both branches return, kNext is absent, and a function may end there without a
                // further return.
                uint8_t b = Block(s->then);
                b |= s->otherwise ? Statement(s->otherwise) : uint8_t(kNext);
                return b;
            }
            case StmtKind::Switch: return Switch(s);
            case StmtKind::Loop: {
                ctx_.push_back('L');
                // The loop opens the scope itself and Block is told not to, because the continuing
                // block may use names declared in the body.
                scopes_.emplace_back();
                uint8_t b = Block(s->then, false);
                if (s->continuing) {
                    // Marks the continuing part, so that break, continue and return inside it can
                    // be refused.
                    ctx_.push_back('C');
                    b |= Block(s->continuing);
                    ctx_.pop_back();
                }
                scopes_.pop_back();
                ctx_.pop_back();
                // A break is the way past a loop, so it turns into kNext for the statement after
                // it. Without one, that point cannot be reached: `loop { return 1; }` gives just
                // kReturn, and the function needs no return after it.
                if (b & kBreak) return uint8_t((b & ~(kBreak | kContinue)) | kNext);
                return uint8_t(b & ~(kNext | kContinue));
            }
            case StmtKind::For: {
                // Holds the variable of the init part, which ends with the loop.
                scopes_.emplace_back();
                if (s->init) Statement(s->init);
                if (s->expr) Condition(s->expr, "for-loop condition");
                ctx_.push_back('L');
                if (s->update) Statement(s->update);
                uint8_t b = Block(s->then);
                ctx_.pop_back();
                scopes_.pop_back();
                // Without a condition and without a break the loop does not end by itself, so
                // kNext is dropped. With a condition it may stop before its first pass.
                if (!s->expr && !(b & kBreak)) return uint8_t(b & ~(kNext | kContinue));
                return uint8_t((b & ~(kBreak | kContinue)) | kNext);
            }
            case StmtKind::While: {
                Condition(s->expr, "while condition");
                ctx_.push_back('L');
                uint8_t b = Block(s->then);
                ctx_.pop_back();
                return uint8_t((b & ~(kBreak | kContinue)) | kNext);
            }
            case StmtKind::Break:
                // Searched from the inside out, so the nearest construct decides. A loop nested in
                // a continuing block may break out of itself, but a break that would leave the
                // continuing block is refused.
                for (auto it = ctx_.rbegin(); it != ctx_.rend(); ++it) {
                    if (*it == 'C') Fail(s->pos, "'break' must not be used to exit from a continuing block, use 'break if'");
                    if (*it == 'L' || *it == 'S') return kBreak;
                }
                Fail(s->pos, "break statement must be in a loop or switch case");
            // Either leaves the loop or goes on, hence both bits; the kBreak bit is what makes the
            // code after the loop reachable.
            case StmtKind::BreakIf: Condition(s->expr, "break-if condition"); return uint8_t(kBreak | kNext);
            case StmtKind::Continue:
                // A switch is passed over, since `continue` inside one belongs to the loop around
                // it.
                for (auto it = ctx_.rbegin(); it != ctx_.rend(); ++it) {
                    if (*it == 'C') Fail(s->pos, "continuing blocks must not contain a continue statement");
                    if (*it == 'L') return kContinue;
                }
                Fail(s->pos, "continue statement must be in a loop");
            case StmtKind::Discard:
                // Only the first use is noted. Whether it is allowed depends on the entry points
                // that reach this function, which EntryPoints decides.
                if (!fn_->usesDiscard) {
                    fn_->usesDiscard = true;
                    fn_->discardPos = s->pos;
                }
                return kNext;
            case StmtKind::ConstAssert: ConstAssert(s->decl); return kNext;
            case StmtKind::Decl: LocalDecl(s->decl); return kNext;
            case StmtKind::Assign: {
                if (!s->lhs) {
                    // `_ = e` accepts things that cannot be stored, such as a texture or a
                    // sampler, so the expression is checked without asking for its value at first.
                    Check(s->expr);
                    const Type* t = s->expr->type;
                    if (t->kind == TypeKind::Void) Fail(s->expr->pos, "function call has no value");
                    if (t->kind == TypeKind::Reference) {
                        const Type* st = t->elem;
                        if (!IsConstructible(st) && st->kind != TypeKind::Texture && st->kind != TypeKind::Sampler &&
                            st->kind != TypeKind::SamplerComparison && st->kind != TypeKind::StorageTexture)
                            Fail(s->expr->pos, "cannot assign a value of type " + Quote(TypeName(st)) + " to '_'");
                        // Called for its errors only: reading the expression must still be
                        // allowed, which a write-only reference or an atomic is not.
                        ValueOf(s->expr);
                    }
                    return kNext;
                }
                const Type* st = Target(s->lhs, s->pos);
                const Type* vt = CheckValue(s->expr);
                // A concrete value of the wrong type is reported at the statement. An abstract one
                // is left to ConvertTo, which reports it at the value itself.
                if (vt != st && !vt->IsAbstract() && ConversionRank(vt, st) < 0)
                    Fail(s->pos, "cannot assign " + Quote(TypeName(vt)) + " to " + Quote(s->lhs->swizzle.size() > 1 ? TargetName(s->lhs) : TypeName(st)));
                ConvertTo(s->expr, st);
                return kNext;
            }
            case StmtKind::CompoundAssign: {
                const Type* st = Target(s->lhs, s->pos);
                // type the operation as lhs op rhs
                Expr tmp;
                tmp.kind = ExprKind::Binary;
                tmp.pos = s->pos;
                tmp.op = CompoundAssignOperator(s->op);
                // The target has been checked by Target and must keep its Reference type, so the
                // operation is typed on a copy. The right side is the real node and keeps the
                // conversion made here.
                Expr lhsValue = *s->lhs;
                lhsValue.stage = EvalStage::Runtime;
                lhsValue.value = nullptr;
                tmp.lhs = &lhsValue;
                tmp.rhs = s->expr;
                BinaryTyped(&tmp);
                // The result has to go back into the target: `v *= m` with a `vec3` and a `mat2x3`
                // gives a `vec2` and is refused.
                if (ConversionRank(ValueOf(&tmp), st) < 0)
                    Fail(s->pos, "cannot assign the result of type " + Quote(TypeName(tmp.type)) + " to " + Quote(TypeName(st)));
                return kNext;
            }
            case StmtKind::Increment:
            case StmtKind::Decrement: {
                const Type* st = Target(s->lhs, s->pos);
                if (s->lhs->kind == ExprKind::Member && s->lhs->swizzle.size() > 1)
                    Fail(s->lhs->pos, "cannot modify value of type " + Quote(TargetName(s->lhs)));
                if (st->kind != TypeKind::I32 && st->kind != TypeKind::U32)
                    Fail(s->pos, std::string(s->kind == StmtKind::Increment ? "increment" : "decrement") + " statement can only be applied to an integer scalar");
                return kNext;
            }
            case StmtKind::Call: {
                Expr* c = s->expr;
                Check(c);
                bool mustUse = false;
                // A constructor call has no effect besides its value, so as a statement it is
                // refused just as a function marked @must_use is.
                if (c->ref == IdentRef::Type) mustUse = true;
                if (c->ref == IdentRef::Builtin && (Builtin(c->builtin).flags & kBuiltinValue)) mustUse = true;
                if (c->ref == IdentRef::Decl && c->decl->mustUse) mustUse = true;
                if (mustUse) Fail(c->pos, "ignoring return value of " + Quote(c->name) + " annotated with @must_use");
                return kNext;
            }
        }
        return kNext;
    }

    // Types a binary expression whose operands are already checked.
    void BinaryTyped(Expr* e) {
        Expr* lhs = e->lhs;
        Expr* rhs = e->rhs;
        // the right operand is checked now; the left is a copy of the (checked) target
        Check(rhs);
        const Type* savedType = lhs->type;
        // MatrixOp may convert its left operand and so write to the node. The copy takes that
        // change, and the caller's node stays as it was.
        Expr probe = *lhs;
        e->lhs = &probe;
        (void)savedType;
        // reuse BinaryOp without checking the left side again
        TokenKind op = e->op;
        const Type* l = ValueOf(&probe);
        const Type* r = ValueOf(rhs);
        if (op == TokenKind::ShiftLeft || op == TokenKind::ShiftRight) {
            if (!IsInteger(l->Scalar())) NoOverload(e, l, r);
            ConvertTo(rhs, types_.WithScalar(l, types_.U32()));
            e->type = l;
            return;
        }
        if (l->kind == TypeKind::Matrix || r->kind == TypeKind::Matrix) {
            e->stage = EvalStage::Runtime;
            MatrixOp(e, l, r);
            return;
        }
        uint32_t ln = l->kind == TypeKind::Vector ? l->width : 1, rn = r->kind == TypeKind::Vector ? r->width : 1;
        const Type* s = CommonScalar(l->Scalar(), r->Scalar());
        // The target cannot change its type, so the common type must be the target's own: `f += 1`
        // works, `i += 1.5` does not. A scalar on the right may be spread over a vector target,
        // but a vector cannot go into a scalar.
        if (!s || s != l->Scalar() || (ln != rn && rn != 1) || (!IsNumeric(s) && op != TokenKind::And && op != TokenKind::Or))
            NoOverload(e, l, r);
        if (op == TokenKind::Xor && !IsInteger(s)) NoOverload(e, l, r);
        // &= and |= take integers and booleans, never floats
        if ((op == TokenKind::And || op == TokenKind::Or) && !IsInteger(s) && s->kind != TypeKind::Bool) NoOverload(e, l, r);
        ConvertTo(rhs, rn == 1 ? s : types_.Vec(rn, s));
        if ((op == TokenKind::Slash || op == TokenKind::Percent) && IsInteger(s) && rhs->value && rhs->stage == EvalStage::Const)
            for (const Scalar& x : rhs->value->leaves)
                if (x.i == 0) Fail(e->pos, "integer division by zero is invalid");
        // The operation has the type of the target as a whole, also when the right side was a
        // scalar.
        e->type = l;
        e->lhs = lhs;
    }

    // Checks an assignment target; returns its store type.
    // The name of an assignment target's type in messages: a view of several vector components is
    // spelled with the vector it selects from and how many of its components it names.
    static std::string TargetName(const Expr* lhs) {
        // For `v.xy` of a four-component vector the name ends in "4, 2": four components to choose
        // from and two selected.
        const Type* t = lhs->type;
        if (lhs->kind != ExprKind::Member || lhs->swizzle.size() < 2) return TypeName(t);
        const Type* whole = Unref(lhs->lhs->type);
        // In `p.xy` the base is a pointer to the vector, so one more step leads to the vector.
        if (whole->kind == TypeKind::Pointer) whole = whole->elem;
        return std::string("swizzle<") + SpaceName(t->space) + ", " + TypeName(t->elem) + ", " + AccessName(t->access) +
               ", " + std::to_string(whole->width) + ", " + std::to_string(lhs->swizzle.size()) + ">";
    }

    // Types the left side of an assignment and makes sure that it can be written: it must be a
    // memory view, not read-only, and of a type that can be stored as a whole. It runs Check
    // itself, so callers must not check the node again.
    const Type* Target(Expr* lhs, const SourcePos& at) {
        Check(lhs);
        const Type* t = lhs->type;
        if (t->kind != TypeKind::Reference) {
            // Names such as `let`, `const` and parameters are values and not memory views; the
            // message says which of them was meant.
            if (lhs->kind == ExprKind::Ident && lhs->decl)
                Fail(lhs->pos, "cannot assign to " + std::string(lhs->decl->kind == DeclKind::Let ? "let" : lhs->decl->kind == DeclKind::Const ? "const" : lhs->decl->kind == DeclKind::Param ? "function parameter" : "value") + " " + Quote(lhs->name));
            Fail(lhs->pos, "cannot assign to value of type " + Quote(TypeName(t)));
        }
        // Every component a swizzle target names is written once.
        for (const Expr* x = lhs; x; x = x->lhs) {
            // The loop follows the chain down the left operands, so a repeated component is found
            // at any level. `v.xx = a;` is refused, as it would write one component twice.
            if (x->kind != ExprKind::Member || x->swizzle.size() < 2) continue;
            for (size_t i = 0; i < x->swizzle.size(); ++i)
                for (size_t j = i + 1; j < x->swizzle.size(); ++j)
                    if (x->swizzle[i] == x->swizzle[j]) Fail(lhs->pos, "cannot assign to vector swizzle with duplicate target components");
        }
        if (t->access == Access::Read) Fail(at, "cannot store into a read-only type " + Quote(TargetName(lhs)));
        // Keeps atomics and runtime-sized arrays from being assigned directly; an atomic is
        // written through atomicStore.
        if (!IsConstructible(t->elem)) Fail(lhs->pos, "storage type of assignment must be constructible, found " + Quote(TypeName(t->elem)));
        return t->elem;
    }

    // Works in two passes, because all selectors must be known before the common type is, and only
    // then can they be converted and compared.
    uint8_t Switch(Stmt* s) {
        const Type* t = CheckValue(s->expr);
        if (!t->IsScalar() || !IsInteger(t)) Fail(s->expr->pos, "switch statement selector expression must be of a scalar integer type");
        // the selector and all case values share one type
        const Type* common = t;
        for (auto& c : s->cases)
            for (Expr* x : c.selectors)
                if (x) {
                    const Type* xt = CheckValue(x);
                    NeedConst(x, "case selector");
                    // An abstract selector adapts to the others: with `switch 1` and `case 2u` the
                    // common type is u32, while i32 next to u32 has none.
                    const Type* k = CommonScalar(common, xt);
                    if (!k || !IsInteger(k)) Fail(x->pos, "the case selector values must have the same type as the selector expression");
                    common = k;
                }
        // If nothing fixed a concrete type, i32 is taken.
        if (common->kind == TypeKind::AbstractInt) common = types_.I32();
        ConvertTo(s->expr, common);
        int defaults = 0;
        std::unordered_set<int64_t> seen;
        // Starts empty and not as kNext: one of the clauses runs, since a default is required, so
        // there is no path around them.
        uint8_t b = 0;
        ctx_.push_back('S');
        for (auto& c : s->cases) {
            for (Expr* x : c.selectors) {
                if (!x) {
                    if (++defaults > 1) Fail(c.body->pos, "switch statement must have exactly one default clause");
                    continue;
                }
                ConvertTo(x, common);
                // NeedConst in the first pass has made sure that a value exists. Duplicates are
                // compared after conversion, so `1` and `1u` count as the same case.
                int64_t v = x->value->leaves[0].i;
                if (!seen.insert(v).second) Fail(x->pos, "duplicate switch case '" + std::to_string(v) + "'");
                c.values.push_back(v);
            }
            b |= Block(c.body);
        }
        ctx_.pop_back();
        if (defaults == 0) Fail(s->pos, "switch statement must have a default clause");
        // A break ends only the switch and so becomes kNext. A kContinue bit is left in the set
        // for the loop around it.
        if (b & kBreak) b = uint8_t((b & ~kBreak) | kNext);
        return b;
    }

    // Serves module-scope and local assertions alike. The type is tested before the value is
    // demanded, so a condition that is not a bool gets the more telling message.
    void ConstAssert(Decl* d) {
        Check(d->init);
        if (ValueOf(d->init)->kind != TypeKind::Bool) Fail(d->init->pos, "const assertion condition must be a bool");
        NeedConst(d->init, "const assertion condition");
        if (!d->init->value->leaves[0].i) Fail(d->pos, "const assertion failed");
    }

    void CheckDeclName(Decl* d) {
        if (IsReservedWord(d->name)) Fail(d->pos, Quote(d->name) + " is a reserved word");
    }

    // Converts a declaration's initializer to its declared type. A concrete value of another type is the
    // declaration's fault and is reported at `at`; an abstract one that does not fit is the value's own.
    void InitializeAs(Decl* d, const Type* t, const SourcePos& at) {
        const Type* from = ValueOf(d->init);
        if (from != t && !from->IsAbstract() && ConversionRank(from, t) < 0) {
            // Indexed by DeclKind, whose first four entries are Var, Let, Const and Override in
            // this order.
            static const char* const kKinds[] = {"var", "let", "const", "override"};
            const char* kind = size_t(d->kind) < 4 ? kKinds[size_t(d->kind)] : "value";
            Fail(at, std::string("cannot initialize '") + kind + "' of type " + Quote(TypeName(t)) +
                         " with value of type " + Quote(TypeName(from)));
        }
        ConvertTo(d->init, t);
    }

    // Resolves one local declaration. The declared type, if any, is settled before the initializer
    // is converted to it, and the name is entered last.
    void LocalDecl(Decl* d) {
        CheckDeclName(d);
        const Type* declared = d->typeExpr ? ResolveType(d->typeExpr) : nullptr;
        if (d->init) Check(d->init);
        switch (d->kind) {
            case DeclKind::Var: {
                AddressSpace space = AddressSpace::Function;
                Access access = Access::ReadWrite;
                if (!d->varTemplate.empty()) {
                    space = SpaceOf(d->varTemplate[0]);
                    if (space != AddressSpace::Function) Fail(d->varTemplate[0]->pos, "function-scope 'var' declaration must use 'function' address space");
                    if (d->varTemplate.size() > 1) Fail(d->varTemplate[1]->pos, "only 'storage' variables may specify an access mode");
                }
                const Type* t = declared;
                if (d->init) {
                    if (t) InitializeAs(d, t, d->keywordPos);
                    else {
                        // Without a declared type the variable takes that of its initializer, made
                        // concrete because memory cannot hold an abstract value.
                        Materialize(d->init);
                        t = ValueOf(d->init);
                    }
                }
                if (!t) Fail(d->pos, "var declaration requires a type or initializer");
                if (!IsConstructible(t))
                    Fail(d->typeExpr ? d->typeExpr->pos : d->keywordPos, "function-scope 'var' must have a constructible type, found " + Quote(TypeName(t)));
                d->type = t;
                d->space = space;
                d->access = access;
                break;
            }
            case DeclKind::Let: {
                const Type* t = declared;
                if (t) InitializeAs(d, t, d->pos);
                else {
                    // A pointer is taken as it is: `let p = &x;` names the memory, it does not
                    // load from it.
                    if (d->init->type->kind == TypeKind::Pointer) t = d->init->type;
                    else {
                        Materialize(d->init);
                        t = ValueOf(d->init);
                    }
                }
                if (!IsConstructible(t) && t->kind != TypeKind::Pointer) Fail(d->pos, "type " + Quote(TypeName(t)) + " cannot be used in a let declaration");
                d->type = t;
                break;
            }
            case DeclKind::Const: {
                NeedConst(d->init, "'const' initializer");
                // Without a declared type the constant may stay abstract. `const a = 1;` can then
                // be used as an i32, a u32 or an f32, each use converting its own node.
                const Type* t = ValueOf(d->init);
                if (declared) {
                    InitializeAs(d, declared, d->pos);
                    t = declared;
                }
                if (!IsConstructible(t)) Fail(d->pos, "type " + Quote(TypeName(t)) + " cannot be used in a const declaration");
                d->type = t;
                // Read after the conversion to the declared type, so the stored value has the type
                // recorded next to it.
                d->value = d->init->value;
                break;
            }
            default: break;
        }
        // Last, so that the initializer in `let x = x;` has been looked up before the new name
        // hides the old one.
        Declare(d);
    }

    // ---- module-scope declarations ----

    std::vector<Attribute*> TakeAttrs(const std::vector<Attribute*>& attrs, std::initializer_list<const char*> allowed) {
        // Refuses attributes that are unknown, misplaced or repeated, with separate messages. Only
        // @diagnostic may occur more than once. The list comes back unchanged, so the call is made
        // for its errors.
        std::unordered_set<std::string> seen;
        for (Attribute* a : attrs) {
            bool ok = false;
            for (const char* n : allowed) ok = ok || a->name == n;
            static const char* const known[] = {"align", "binding", "builtin", "const", "diagnostic", "group", "id",
                                                "interpolate", "invariant", "location", "must_use", "size",
                                                "workgroup_size", "vertex", "fragment", "compute", "blend_src"};
            bool isKnown = false;
            for (const char* k : known) isKnown = isKnown || a->name == k;
            if (!isKnown) Fail(a->pos, "unknown attribute " + Quote(a->name));
            if (a->name == "const") Fail(a->pos, "'@const' is reserved for built-in functions");
            if (!ok) Fail(a->pos, "attribute " + Quote(a->name) + " is not valid here");
            if (a->name != "diagnostic" && !seen.insert(a->name).second) Fail(a->pos, "duplicate " + Quote(a->name) + " attribute");
        }
        return attrs;
    }

    Attribute* FindAttr(const std::vector<Attribute*>& attrs, const char* name) {
        for (Attribute* a : attrs)
            if (a->name == name) return a;
        return nullptr;
    }

    // Reads an attribute's single constant integer and enforces the lower limit; upper limits are
    // up to the caller. The argument is checked on the way, so each attribute should be read once.
    int64_t AttrInt(Attribute* a, const char* what, int64_t min) {
        if (a->args.size() != 1) Fail(a->pos, Quote(a->name) + " attribute expects one argument");
        int64_t v = ConstInt(a->args[0], what);
        if (v < min) Fail(a->args[0]->pos, std::string(what) + " must be at least " + std::to_string(min));
        return v;
    }

    // Writes into the caller's fields, which start at -1 or false and stay so for attributes that
    // are absent. The rules that involve two attributes come after the loop, since attributes may
    // be written in any order.
    void IoAttributes(const std::vector<Attribute*>& attrs, int& location, int& builtin, int& interpolation,
                      int& sampling, bool& invariant, const SourcePos& pos) {
        for (Attribute* a : attrs) {
            if (a->name == "location") {
                int64_t v = AttrInt(a, "@location value", 0);
                // The value is stored in an int, and a negative result would read as "no
                // location".
                if (v > 0x7FFFFFFF) Fail(a->pos, "@location value is too large");
                location = int(v);
            } else if (a->name == "builtin") {
                if (a->args.size() != 1) Fail(a->pos, "'builtin' attribute expects one argument");
                std::string n = EnumerantName(a->args[0], "builtin value name");
                builtin = FindName(kBuiltinValueNames, sizeof kBuiltinValueNames / sizeof kBuiltinValueNames[0], n);
                if (builtin < 0) Fail(a->args[0]->pos, "unresolved builtin value " + Quote(n));
            } else if (a->name == "interpolate") {
                if (a->args.empty() || a->args.size() > 2) Fail(a->pos, "'interpolate' attribute expects one or two arguments");
                std::string t = EnumerantName(a->args[0], "interpolation type");
                static const char* const types[] = {"perspective", "linear", "flat"};
                // The index is stored as it is, so 2 means flat here and in AddIO. In the sampling
                // list below, 3 and 4 are the two choices that go with flat.
                interpolation = FindName(types, 3, t);
                if (interpolation < 0) Fail(a->args[0]->pos, "unresolved interpolation type " + Quote(t));
                if (a->args.size() == 2) {
                    std::string s = EnumerantName(a->args[1], "interpolation sampling");
                    static const char* const samplings[] = {"center", "centroid", "sample", "first", "either"};
                    sampling = FindName(samplings, 5, s);
                    if (sampling < 0) Fail(a->args[1]->pos, "unresolved interpolation sampling " + Quote(s));
                    if (interpolation == 2 && sampling < 3) Fail(a->args[1]->pos, "flat interpolation can only use 'first' or 'either' sampling");
                    if (interpolation != 2 && sampling >= 3) Fail(a->args[1]->pos, "'" + s + "' sampling is only valid with flat interpolation");
                }
            } else if (a->name == "invariant") {
                invariant = true;
            }
        }
        if (location >= 0 && builtin >= 0) Fail(pos, "a declaration cannot have both @location and @builtin");
        if (interpolation >= 0 && location < 0) Fail(pos, "@interpolate can only be used with @location");
        if (invariant && builtin != int(BuiltinValue::Position)) Fail(pos, "@invariant must be applied to a position builtin");
    }

    // Sends a declaration to the method for its kind. Run calls this in dependency order, so the
    // types and constants it refers to are complete.
    void ResolveGlobal(Decl* d) {
        CheckDeclName(d);
        if (FindBuiltin(d->name) >= 0 && d->kind != DeclKind::Function) {
            // shadowing built-in functions is allowed
        }
        switch (d->kind) {
            case DeclKind::Alias:
                TakeAttrs(d->attributes, {});
                d->type = ResolveType(d->typeExpr);
                return;
            case DeclKind::Struct: return StructDecl(d);
            case DeclKind::Const: {
                TakeAttrs(d->attributes, {});
                LocalDeclAtModule(d);
                return;
            }
            case DeclKind::Override: return OverrideDecl(d);
            case DeclKind::Var: return GlobalVar(d);
            case DeclKind::Function: return Function(d);
            default: return;
        }
    }

    // The module-scope counterpart of the const branch in LocalDecl. It does not call Declare,
    // because Run has already entered the name in `globals_`.
    void LocalDeclAtModule(Decl* d) {
        // Only globals are visible in a module-scope initializer.
        scopes_.clear();
        const Type* declared = d->typeExpr ? ResolveType(d->typeExpr) : nullptr;
        Check(d->init);
        NeedConst(d->init, "'const' initializer");
        const Type* t = ValueOf(d->init);
        if (declared) {
            InitializeAs(d, declared, d->keywordPos);
            t = declared;
        }
        if (!IsConstructible(t)) Fail(d->pos, "type " + Quote(TypeName(t)) + " cannot be used in a const declaration");
        d->type = t;
        d->value = d->init->value;
    }

    // Resolves the members and computes the memory layout along the way. Layout goes on as long as
    // each member has one; the first without it, such as a bool, leaves the whole struct without a
    // layout.
    void StructDecl(Decl* d) {
        TakeAttrs(d->attributes, {});
        if (d->members.empty()) Fail(d->pos, "structures must have at least one member");
        std::unordered_set<std::string> names;
        // Kept in 64 bits so that passing the 4 GiB limit can be seen, where 32 bits would wrap.
        uint64_t offset = 0;
        uint32_t align = 1;
        bool shareable = true;
        for (size_t i = 0; i < d->members.size(); ++i) {
            StructMember& m = d->members[i];
            if (IsReservedWord(m.name)) Fail(m.pos, Quote(m.name) + " is a reserved word");
            if (!names.insert(m.name).second) Fail(m.pos, "redefinition of " + Quote(m.name));
            m.type = ResolveType(m.typeExpr);
            const Type* t = m.type;
            if (HasRuntimeArray(t) && t->kind == TypeKind::Struct)
                Fail(m.pos, "a struct that contains a runtime array cannot be nested inside another struct");
            // The length of such an array is not known, so nothing could be given an offset after
            // it.
            if (t->kind == TypeKind::Array && t->count == 0 && !t->countOverride && i + 1 != d->members.size())
                Fail(m.pos, "runtime arrays may only appear as the last member of a struct");
            if (!IsConstructible(t) && t->kind != TypeKind::Atomic && !(t->kind == TypeKind::Array) &&
                !(t->kind == TypeKind::Struct))
                Fail(m.typeExpr->pos, "type " + Quote(TypeName(t)) + " cannot be used as the type of a structure member");
            if (t->kind == TypeKind::Array && t->countOverride) Fail(m.typeExpr->pos, "an override-sized array cannot be a structure member");
            TakeAttrs(m.attributes, {"align", "size", "location", "builtin", "interpolate", "invariant", "blend_src"});
            IoAttributes(m.attributes, m.location, m.builtin, m.interpolation, m.sampling, m.invariant, m.pos);
            uint32_t malign = t->align, msize = t->size;
            // An alignment of 0 marks a type without a memory layout.
            if (!t->align) shareable = false;
            if (Attribute* a = FindAttr(m.attributes, "align")) {
                int64_t v = AttrInt(a, "@align value", 1);
                // A power of two has a single bit set, so `v & (v - 1)` is 0 for 16 but 8 for 12.
                if (v & (v - 1)) Fail(a->pos, "@align value must be a positive power of two");
                if (v > 0x40000000) Fail(a->args[0]->pos, "@align value is too large");
                if (t->align && v < t->align && false) Fail(a->pos, "@align is smaller than the type's alignment");
                malign = uint32_t(v);
            }
            if (Attribute* a = FindAttr(m.attributes, "size")) {
                if (HasRuntimeArray(t)) Fail(a->pos, "@size can only be applied to members where the member's type size can be fully determined at shader creation time");
                int64_t v = AttrInt(a, "@size value", 1);
                if (v < msize) Fail(a->pos, "@size must be at least as big as the type's size (" + std::to_string(msize) + ")");
                if (v > 0xFFFFFFFFll) Fail(a->args[0]->pos, "@size value is too large");
                msize = uint32_t(v);
            }
            if (shareable) {
                // Rounds up to the member's alignment. For `a: f32, b: vec3<f32>`, a lies at 0 and
                // b, aligned to 16, at 16 and not at 4; its 12 bytes end at 28.
                offset = (offset + malign - 1) / malign * malign;
                m.offset = uint32_t(std::min<uint64_t>(offset, 0xFFFFFFFFu));
                m.align = malign;
                m.size = msize;
                offset += msize;
                align = std::max(align, malign);
                if (offset > 0xFFFFFFFFull) Fail(m.pos, "struct size exceeds the 4 GiB limit");
            }
        }
        // The table hands out const types, but the layout of this one has just been worked out and
        // is filled in here, before any other declaration can use the struct.
        Type* st = const_cast<Type*>(types_.Struct(d));
        d->structType = st;
        d->type = st;
        // Left at 0 otherwise, so a struct that contains this one finds no alignment and is
        // without a layout too.
        if (shareable) {
            st->align = align;
            // The size is rounded up to the largest member alignment: an end at 28 with alignment
            // 16 gives 32, so that elements of an array of these structs stay aligned.
            uint64_t size = (offset + align - 1) / align * align;
            if (size > 0xFFFFFFFFull) Fail(d->pos, "struct size exceeds the 4 GiB limit");
            st->size = uint32_t(size);
        }
    }

    void OverrideDecl(Decl* d) {
        TakeAttrs(d->attributes, {"id"});
        scopes_.clear();
        const Type* declared = d->typeExpr ? ResolveType(d->typeExpr) : nullptr;
        const Type* t = declared;
        if (d->init) {
            Check(d->init);
            // The value must be known when the pipeline is created; it may depend on constants and
            // on other overrides.
            if (d->init->stage == EvalStage::Runtime) Fail(d->init->pos, "'override' initializer must be an override-expression");
            if (t) InitializeAs(d, t, d->keywordPos);
            else {
                Materialize(d->init);
                t = ValueOf(d->init);
            }
            // Tells later code that the pipeline may be created without a value for this override.
            d->hasOverrideDefault = true;
        }
        if (!t) Fail(d->pos, "override declaration requires a type or initializer");
        if (!t->IsScalar() || t->IsAbstract()) Fail(d->pos, "'override' must be declared with a scalar type, found " + Quote(TypeName(t)));
        d->type = t;
        if (Attribute* a = FindAttr(d->attributes, "id")) {
            int64_t id = AttrInt(a, "@id value", 0);
            if (id > 65535) Fail(a->args[0]->pos, "@id value must be between 0 and 65535");
            // Overrides without an @id hold -1, which cannot equal an id of 0 or more. The new one
            // is added to the list only after this test.
            for (Decl* o : overrides_)
                if (o->overrideId == id) Fail(a->pos, "@id values must be unique");
            d->overrideId = int(id);
        }
        overrides_.push_back(d);
    }

    // Settles the variable's address space, then its access, then its binding, since each rule
    // depends on the one before.
    void GlobalVar(Decl* d) {
        TakeAttrs(d->attributes, {"group", "binding"});
        scopes_.clear();
        const Type* declared = d->typeExpr ? ResolveType(d->typeExpr) : nullptr;
        AddressSpace space = AddressSpace::None;
        Access access = Access::None;
        if (!d->varTemplate.empty()) {
            if (d->varTemplate.size() > 2) Fail(d->varTemplate[2]->pos, "too many template arguments for 'var'");
            space = SpaceOf(d->varTemplate[0]);
            if (space == AddressSpace::Function) Fail(d->varTemplate[0]->pos, "module-scope 'var' must not use the 'function' address space");
            if (d->varTemplate.size() == 2) {
                if (space != AddressSpace::Storage) Fail(d->varTemplate[1]->pos, "only variables in the storage address space may specify an access mode");
                access = AccessOf(d->varTemplate[1]);
                if (access == Access::Write) Fail(d->keywordPos, "access mode 'write' is not valid for the 'storage' address space");
            }
        }
        const Type* t = declared;
        if (d->init) {
            Check(d->init);
            // Private variables alone may have an initializer. A missing address space is printed
            // as the handle space, which is what it stands for.
            if (space != AddressSpace::Private)
                Fail(d->init->pos, "var of address space " + Quote(SpaceName(space == AddressSpace::None ? AddressSpace::Handle : space)) + " cannot have an initializer");
            if (d->init->stage == EvalStage::Runtime) Fail(d->init->pos, "module-scope 'var' initializer must be a const-expression or override-expression");
            if (t) InitializeAs(d, t, d->keywordPos);
            else {
                Materialize(d->init);
                t = ValueOf(d->init);
            }
        }
        if (!t) Fail(d->keywordPos, "var declaration requires a type");
        bool handle = t->kind == TypeKind::Sampler || t->kind == TypeKind::SamplerComparison ||
                      t->kind == TypeKind::Texture || t->kind == TypeKind::StorageTexture;
        // Textures and samplers are declared without an address space and get Handle here; for any
        // other type the space has to be written.
        if (space == AddressSpace::None) {
            if (!handle) Fail(d->keywordPos, "module-scope 'var' declarations that are not of texture or sampler types must provide an address space");
            space = AddressSpace::Handle;
        } else if (handle) {
            Fail(d->keywordPos, "variables of type " + Quote(TypeName(t)) + " must not specify an address space");
        }
        switch (space) {
            case AddressSpace::Private:
            case AddressSpace::Workgroup:
                access = Access::ReadWrite;
                if (space == AddressSpace::Private && !IsConstructible(t))
                    Fail(d->keywordPos, "private variables must have a constructible type, found " + Quote(TypeName(t)));
                // The size must be fixed at pipeline creation at the latest. Arrays sized by an
                // override and types with atomics are let in although they are not constructible.
                if (space == AddressSpace::Workgroup && (HasRuntimeArray(t) || (!IsConstructible(t) && !ContainsAtomic(t) && !t->countOverride)))
                    Fail(d->keywordPos, "workgroup variables must have a fixed-footprint type, found " + Quote(TypeName(t)));
                break;
            case AddressSpace::Uniform:
                access = Access::Read;
                if (!IsHostShareable(t) || !IsConstructible(t))
                    Fail(d->typeExpr ? d->typeExpr->pos : d->pos, "type " + Quote(TypeName(t)) + " cannot be used in address space 'uniform' as it is not host-shareable and constructible");
                break;
            case AddressSpace::Storage:
                // `var<storage>` without an access mode is read-only.
                if (access == Access::None) access = Access::Read;
                if (!IsHostShareable(t))
                    Fail(d->typeExpr ? d->typeExpr->pos : d->pos, "type " + Quote(TypeName(t)) + " cannot be used in address space 'storage' as it is not host-shareable");
                if (access == Access::Read && ContainsAtomic(t))
                    Fail(d->keywordPos, "atomic variables in the storage address space must have read_write access");
                break;
            case AddressSpace::Handle:
                // The handle itself is only ever read; what a storage texture lets the shader do to its
                // texels is the texture type's access.
                access = Access::Read;
                break;
            default: break;
        }
        if (t->kind != TypeKind::Array && ContainsAtomic(t) && space != AddressSpace::Storage && space != AddressSpace::Workgroup)
            Fail(d->keywordPos, "atomic variables must be in the storage or workgroup address space");
        if (t->kind == TypeKind::Array && ContainsAtomic(t) && space != AddressSpace::Storage && space != AddressSpace::Workgroup)
            Fail(d->keywordPos, "atomic variables must be in the storage or workgroup address space");
        if (t->countOverride && space != AddressSpace::Workgroup)
            Fail(d->keywordPos, "an override-sized array must be in the workgroup address space");
        d->type = t;
        d->space = space;
        d->access = access;
        Attribute* g = FindAttr(d->attributes, "group");
        Attribute* b = FindAttr(d->attributes, "binding");
        bool resource = space == AddressSpace::Uniform || space == AddressSpace::Storage || space == AddressSpace::Handle;
        if (resource) {
            if (!g || !b) Fail(d->keywordPos, "resource variables require @group and @binding attributes");
            // Clamped so that it fits the int. A value of 0 or more is also how EntryPoints tells
            // a bound resource from a private or workgroup variable, whose group stays -1.
            d->group = int(std::min<int64_t>(AttrInt(g, "@group value", 0), 0x7FFFFFFF));
            d->binding = int(std::min<int64_t>(AttrInt(b, "@binding value", 0), 0x7FFFFFFF));
        } else if (g || b) {
            Fail(d->keywordPos, "non-resource variables must not have @group or @binding attributes");
        }
    }

    // Checks the attributes, then the signature, then the body. The signature's types must be in
    // place before the body, as return statements and references to parameters read them.
    void Function(Decl* f) {
        TakeAttrs(f->attributes, {"vertex", "fragment", "compute", "workgroup_size", "must_use", "diagnostic"});
        int stages = 0;
        for (Attribute* a : f->attributes) {
            if (a->name == "vertex") f->stage = Stage::Vertex, ++stages;
            if (a->name == "fragment") f->stage = Stage::Fragment, ++stages;
            if (a->name == "compute") f->stage = Stage::Compute, ++stages;
            if ((a->name == "vertex" || a->name == "fragment" || a->name == "compute" || a->name == "must_use") && !a->args.empty())
                Fail(a->pos, Quote(a->name) + " attribute takes no arguments");
        }
        if (stages > 1) {
            // Found so that the error points at the second stage attribute and not at the
            // function.
            Attribute* second = nullptr;
            int seen = 0;
            for (Attribute* a : f->attributes)
                if ((a->name == "vertex" || a->name == "fragment" || a->name == "compute") && ++seen == 2) second = a;
            Fail(second->pos, "duplicate " + second->name + " attribute: a function can only have one pipeline stage");
        }
        // From here on, uses of globals, calls, derivatives, barriers and discards are recorded in
        // this function.
        fn_ = f;
        scopes_.clear();
        // The scope of the parameters. The body's block opens a second one, and Declare counts on
        // exactly these two.
        scopes_.emplace_back();
        if (Attribute* w = FindAttr(f->attributes, "workgroup_size")) {
            if (f->stage != Stage::Compute) Fail(w->pos, "@workgroup_size is only valid for compute stages");
            if (w->args.empty() || w->args.size() > 3) Fail(w->pos, "@workgroup_size expects one to three arguments");
            // Arguments with a concrete type must all agree, while abstract ones go with either:
            // `(8, 4u)` is fine and `(8i, 4u)` is not.
            const Type* kind = nullptr;
            for (size_t i = 0; i < w->args.size(); ++i) {
                Expr* x = w->args[i];
                Check(x);
                const Type* t = ValueOf(x);
                if (t->kind != TypeKind::AbstractInt && t->kind != TypeKind::I32 && t->kind != TypeKind::U32)
                    Fail(x->pos, "@workgroup_size arguments must be of type i32 or u32");
                if (t->kind != TypeKind::AbstractInt) {
                    if (kind && kind != t) Fail(x->pos, "@workgroup_size arguments must be of the same type, either i32 or u32");
                    kind = t;
                }
                if (x->stage == EvalStage::Runtime) Fail(x->pos, "@workgroup_size argument must be a constant or override-expression");
                if (x->stage == EvalStage::Const) {
                    int64_t v = x->value->leaves[0].i;
                    if (v < 1) Fail(x->pos, "@workgroup_size argument must be at least 1");
                    // Dimensions that are not written keep their initial 1, so
                    // `@workgroup_size(64)` means 64 by 1 by 1.
                    f->workgroupSizeValue[i] = uint32_t(std::min<int64_t>(v, 0xFFFFFFFF));
                } else {
                    f->workgroupSizeValue[i] = 0;  // set at pipeline creation
                }
                f->workgroupSize[i] = x;
            }
        } else if (f->stage == Stage::Compute) {
            Fail(f->keywordPos, "a compute shader must include '@workgroup_size' in its attributes");
        }
        f->mustUse = FindAttr(f->attributes, "must_use") != nullptr;
        for (Decl* p : f->params) {
            CheckDeclName(p);
            if (scopes_.InInnermost(p->name)) Fail(p->pos, "redefinition of parameter " + Quote(p->name));
            p->type = ResolveType(p->typeExpr);
            TakeAttrs(p->attributes, {"location", "builtin", "interpolate", "invariant"});
            // Parameters of ordinary functions are passed by callers and have no connection to the
            // pipeline's inputs.
            if (f->stage == Stage::None && !p->attributes.empty())
                Fail(p->attributes[0]->pos, "attribute " + Quote(p->attributes[0]->name) + " is not valid for non-entry point function parameters");
            IoAttributes(p->attributes, p->location, p->builtin, p->interpolation, p->sampling, p->invariant, p->pos);
            const Type* t = p->type;
            if (t->kind == TypeKind::Pointer) {
                if (t->space == AddressSpace::Handle) Fail(p->pos, "function parameter of pointer type cannot be in 'handle' address space");
            } else if (!IsConstructible(t) && t->kind != TypeKind::Texture && t->kind != TypeKind::StorageTexture &&
                       t->kind != TypeKind::Sampler && t->kind != TypeKind::SamplerComparison) {
                Fail(p->typeExpr->pos, "type of function parameter must be constructible");
            }
            scopes_.Add(p->name, p);
        }
        // Void stands for "returns nothing", so the field is set for every function checked and
        // needs no null test.
        f->returnType = types_.Void();
        if (f->typeExpr) {
            f->returnType = ResolveType(f->typeExpr);
            if (!IsConstructible(f->returnType)) Fail(f->typeExpr->pos, "function return type must be a constructible type");
            TakeAttrs(f->returnAttributes, {"location", "builtin", "interpolate", "invariant"});
            if (f->stage == Stage::None && !f->returnAttributes.empty())
                Fail(f->returnAttributes[0]->pos, "attribute " + Quote(f->returnAttributes[0]->name) + " is not valid for non-entry point function return types");
            int interp = -1, samp = -1;
            IoAttributes(f->returnAttributes, f->returnLocation, f->returnBuiltin, interp, samp, f->returnInvariant, f->typeExpr->pos);
        }
        if (f->mustUse && f->returnType->kind == TypeKind::Void) Fail(FindAttr(f->attributes, "must_use")->pos, "@must_use can only be applied to functions that return a value");
        uint8_t b = Block(f->body);
        // kNext left in the set means that some path reaches the closing brace. `if (c) { return
        // 1; }` alone gives 3 and is refused; with an else that returns as well it gives 2.
        if ((b & kNext) && f->returnType->kind != TypeKind::Void) {
            Fail(f->body->endPos, "missing return at end of function");
        }
        // Emptied for the module-scope declarations that follow: Lookup searches these scopes
        // first, and several checks ask `fn_` whether they are inside a function.
        scopes_.clear();
        fn_ = nullptr;
    }

    // ---- entry points ----

    static bool BuiltinFits(int builtin, Stage stage, bool input, const Type* t, TypeTable& types) {
        // Says whether a built-in value may appear at this stage, in this direction and with
        // exactly this type. Position is an output of the vertex stage and an input of the
        // fragment stage; the sample mask works both ways in the fragment stage.
        auto is = [&](const Type* want) { return t == want; };
        switch (BuiltinValue(builtin)) {
            case BuiltinValue::VertexIndex:
            case BuiltinValue::InstanceIndex: return stage == Stage::Vertex && input && is(types.U32());
            case BuiltinValue::Position:
                return ((stage == Stage::Vertex && !input) || (stage == Stage::Fragment && input)) && is(types.Vec(4, types.F32()));
            case BuiltinValue::FrontFacing: return stage == Stage::Fragment && input && is(types.Bool());
            case BuiltinValue::FragDepth: return stage == Stage::Fragment && !input && is(types.F32());
            case BuiltinValue::SampleIndex: return stage == Stage::Fragment && input && is(types.U32());
            case BuiltinValue::SampleMask: return stage == Stage::Fragment && is(types.U32());
            case BuiltinValue::LocalInvocationIndex: return stage == Stage::Compute && input && is(types.U32());
            case BuiltinValue::LocalInvocationId:
            case BuiltinValue::GlobalInvocationId:
            case BuiltinValue::WorkgroupId:
            case BuiltinValue::NumWorkgroups: return stage == Stage::Compute && input && is(types.Vec(3, types.U32()));
        }
        return false;
    }

    void AddIO(EntryPoint& ep, bool input, const std::string& name, const Type* t, int location, int builtin,
               int interpolation, int sampling, const SourcePos& at, const std::vector<Attribute*>* attrs) {
        // Validates one input or output that is not a struct and appends it to the entry point. A
        // built-in is looked at before a location, and having neither is an error.
        Stage stage = ep.stage;
        // errors of a builtin or a location sit at its attribute
        SourcePos pos = at;
        // Without an attribute list, as for a function's return value, the error stays at the
        // position passed in.
        if (attrs)
            if (Attribute* a = FindAttr(*attrs, builtin >= 0 ? "builtin" : "location")) pos = a->pos;
        if (builtin >= 0) {
            if (!BuiltinFits(builtin, stage, input, t, types_))
                Fail(pos, "builtin(" + std::string(kBuiltinValueNames[builtin]) + ") cannot be used for the " + (input ? "input" : "output") + " of a " + (stage == Stage::Vertex ? "vertex" : stage == Stage::Fragment ? "fragment" : "compute") + " shader with type " + Quote(TypeName(t)));
            // Inputs and outputs are separate lists, so the same built-in or location may occur
            // once in each.
            for (const StageIO& io : input ? ep.inputs : ep.outputs)
                if (io.builtin == builtin) Fail(pos, "builtin(" + std::string(kBuiltinValueNames[builtin]) + ") appears multiple times as pipeline " + (input ? "input" : "output"));
        } else if (location >= 0) {
            if (stage == Stage::Compute) Fail(pos, "@location is not valid for compute shader inputs");
            const Type* s = t->Scalar();
            if (!(t->IsScalar() || t->kind == TypeKind::Vector) || !(s->kind == TypeKind::I32 || s->kind == TypeKind::U32 || s->kind == TypeKind::F32))
                Fail(pos, "cannot apply @location to a declaration of type " + Quote(TypeName(t)));
            // Values passed from the vertex to the fragment stage are interpolated, which does not
            // work for integers, so those need flat interpolation, stored as 2. Vertex inputs and
            // fragment outputs are not affected.
            bool interStage = (stage == Stage::Vertex && !input) || (stage == Stage::Fragment && input);
            if (interStage && s->kind != TypeKind::F32 && interpolation != 2)
                Fail(pos, "integral user-defined " + std::string(input ? "fragment inputs" : "vertex outputs") + " must have a flat interpolation attribute");
            for (const StageIO& io : input ? ep.inputs : ep.outputs)
                if (io.location == location) Fail(pos, "@location(" + std::to_string(location) + ") appears multiple times");
        } else {
            Fail(pos, std::string("missing entry point IO attribute on ") + (input ? "parameter" : "return type"));
        }
        StageIO io;
        io.name = name;
        io.type = t;
        io.location = location;
        io.builtin = builtin;
        io.interpolation = interpolation;
        io.sampling = sampling;
        (input ? ep.inputs : ep.outputs).push_back(io);
    }

    void EntryIO(EntryPoint& ep, bool input, const std::string& name, const Type* t, int location, int builtin,
                 int interpolation, int sampling, bool hasAttrs, const SourcePos& pos,
                 const std::vector<Attribute*>* attrs) {
        // A struct is taken apart into its members, each of which carries its own attributes.
        // Nested structs are refused, so the recursion goes one level deep.
        if (t->kind == TypeKind::Struct) {
            if (hasAttrs) Fail(pos, "entry point IO attributes must not be used on structure " + std::string(input ? "parameters" : "return types"));
            for (const StructMember& m : t->structDecl->members) {
                if (m.type->kind == TypeKind::Struct) Fail(m.pos, "nested structures cannot be used for entry point IO");
                EntryIO(ep, input, m.name, m.type, m.location, m.builtin, m.interpolation, m.sampling,
                        false, m.pos, &m.attributes);
            }
            return;
        }
        AddIO(ep, input, name, t, location, builtin, interpolation, sampling, pos, attrs);
    }

    // Collects `f` and the functions it reaches, each once, with `f` first. The test against `fns`
    // keeps a helper shared by several callers from being visited again.
    void CollectCallTree(const Decl* f, std::vector<const Decl*>& fns) {
        std::vector<const Decl*> work{f};
        while (!work.empty()) {
            const Decl* d = work.back();
            work.pop_back();
            if (std::find(fns.begin(), fns.end(), d) != fns.end()) continue;
            fns.push_back(d);
            for (const Decl* c : d->calls) work.push_back(c);
        }
    }

    // Builds the interface of each entry point and applies the rules that depend on the stage.
    // These have to wait until now, because a helper may be called from several entry points with
    // different stages.
    void EntryPoints() {
        std::unordered_set<std::string> names;
        for (Decl* f : prog_.globals) {
            if (f->kind != DeclKind::Function || f->stage == Stage::None) continue;
            EntryPoint ep;
            ep.function = f;
            ep.stage = f->stage;
            for (Decl* p : f->params)
                EntryIO(ep, true, p->name, p->type, p->location, p->builtin, p->interpolation, p->sampling,
                        p->location >= 0 || p->builtin >= 0, p->pos, &p->attributes);
            if (f->returnType->kind != TypeKind::Void) {
                if (f->stage == Stage::Compute) Fail(f->typeExpr->pos, "compute entry point must not have a return type");
                EntryIO(ep, false, "", f->returnType, f->returnLocation, f->returnBuiltin, -1, -1,
                        f->returnLocation >= 0 || f->returnBuiltin >= 0, f->keywordPos, nullptr);
            }
            if (f->stage == Stage::Vertex) {
                bool position = false;
                // The rasterizer needs a position, so a vertex entry point without this output is
                // refused, one that returns nothing included.
                for (const StageIO& io : ep.outputs) position = position || io.builtin == int(BuiltinValue::Position);
                if (!position) Fail(f->keywordPos, "a vertex shader must include the 'position' builtin in its return type");
            }
            std::vector<const Decl*> fns;
            CollectCallTree(f, fns);
            const char* stageName = f->stage == Stage::Vertex ? "vertex" : f->stage == Stage::Fragment ? "fragment" : "compute";
            for (const Decl* fn : fns) {
                // The error is placed at the use inside the helper, not at the entry point that
                // reaches it.
                if (fn->usesDerivative && f->stage != Stage::Fragment)
                    Fail(fn->derivativePos, std::string("built-in cannot be used by ") + stageName + " pipeline stage");
                if (fn->usesBarrier && f->stage != Stage::Compute)
                    Fail(fn->barrierPos, std::string("built-in cannot be used by ") + stageName + " pipeline stage");
                if (fn->usesDiscard && f->stage != Stage::Fragment)
                    Fail(fn->discardPos, std::string("discard statement cannot be used in ") + stageName + " pipeline stage");
            }
            for (const Decl* fn : fns) {
                for (size_t gi = 0; gi < fn->globals.size(); ++gi) {
                    const Decl* g = fn->globals[gi];
                    // Same index as in `globals`: UseGlobal appends to the two lists together.
                    const SourcePos& use = fn->globalUses[gi];
                    if (g->kind == DeclKind::Override) {
                        if (std::find(ep.overrides.begin(), ep.overrides.end(), g) == ep.overrides.end()) ep.overrides.push_back(g);
                        continue;
                    }
                    if (g->space == AddressSpace::Workgroup && f->stage != Stage::Compute)
                        Fail(use, "var with 'workgroup' address space cannot be used by " + std::string(f->stage == Stage::Vertex ? "vertex" : "fragment") + " pipeline stage");
                    if (g->space == AddressSpace::Storage && g->access == Access::ReadWrite && f->stage == Stage::Vertex)
                        Fail(use, "var with 'storage' address space and 'read_write' access mode cannot be used by vertex pipeline stage");
                    // Private and workgroup variables have no binding and do not belong in the
                    // resource list.
                    if (g->group < 0) continue;
                    bool dup = false;
                    // Clashes are judged per entry point: two variables may share a group and
                    // binding as long as no single entry point reaches both.
                    for (const ResourceBinding& r : ep.resources) {
                        if (r.var == g) dup = true;
                        else if (r.group == g->group && r.binding == g->binding)
                            Fail(g->keywordPos, "entry point " + Quote(f->name) + " references multiple variables that use the same resource binding @group(" + std::to_string(g->group) + "), @binding(" + std::to_string(g->binding) + ")");
                    }
                    if (dup) continue;
                    ep.resources.push_back({g, g->group, g->binding});
                }
            }
            // Reached only when all rules held, so a finished entry in the program is a valid one.
            prog_.entryPoints.push_back(std::move(ep));
        }
    }

    Program& prog_;
    // Its types are compared by address, so all types of this program must come from this one
    // table.
    TypeTable types_;
    std::vector<Diagnostic>& diags_;
    // Module-scope declarations by name, filled by Run before anything is looked up. It takes no
    // assertions, which have no name.
    std::unordered_map<std::string, Decl*> globals_;
    std::unordered_set<Decl*> failed_;
    // Local names, innermost block last: one flat list with a mark where each block starts (blocks hold
    // few names, so scanning them beats hashing).
    struct Scopes {
        // The name is a view into the declaration's own string, so the declaration must outlive
        // the entry and must not be renamed while it is in scope.
        struct Entry {
            std::string_view name;
            Decl* decl;
        };
        std::vector<Entry> entries;
        std::vector<size_t> marks;

        // Opens a block. The names follow std::vector, so the code that opens and closes scopes
        // reads as if this were a vector of blocks.
        void emplace_back() { marks.push_back(entries.size()); }
        void pop_back() {
            entries.resize(marks.back());
            marks.pop_back();
        }
        void clear() {
            entries.clear();
            marks.clear();
        }
        // Counts open blocks and not names; Declare depends on that.
        size_t size() const { return marks.size(); }
        void Add(std::string_view name, Decl* d) { entries.push_back({name, d}); }
        bool InInnermost(std::string_view name) const {
            // Starts at the mark of the last block. With no block open it starts at 0.
            for (size_t i = marks.empty() ? 0 : marks.back(); i < entries.size(); ++i)
                if (entries[i].name == name) return true;
            return false;
        }
        Decl* Find(std::string_view name) const {
            // Runs backwards, so the innermost declaration of a name is found first.
            for (size_t i = entries.size(); i-- > 0;)
                if (entries[i].name == name) return entries[i].decl;
            return nullptr;
        }
    };
    Scopes scopes_;
    // The overrides resolved so far, kept to find a repeated @id.
    std::vector<Decl*> overrides_;
    // The structs made by ResultStruct, by function and argument type.
    std::unordered_map<std::string, const Type*> resultStructs_;
    // The function whose body is being checked, null at module scope. Uses are recorded in it, and
    // calls that need a function around them test it.
    Decl* fn_ = nullptr;
    std::vector<char> ctx_;  // enclosing constructs: L loop, S switch, C continuing block
};

}  // namespace

// True if this call added no diagnostics. The resolver itself lasts only for the call, while the
// values it makes are in the program's arena and stay valid as long as the program.
bool Resolve(Program& program, std::vector<Diagnostic>& diagnostics) {
    return Resolver(program, diagnostics).Run();
}

}  // namespace tw::wgsl
