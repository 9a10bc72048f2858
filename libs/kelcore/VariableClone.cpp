#include "kelcore/VariableClone.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Calls.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// One struct or array whose copy is being filled, element by element.
struct CopyFrame {
    // A struct: its source and copy, and where the source's own names, as they were when the copy
    // began, start in the cloner's name stack.
    VXObjectBase* source = nullptr;
    VXObjectBase* copy = nullptr;
    size_t atoms = 0;
    // An array: its source storage and the copy's.
    VXArray* sourceArray = nullptr;
    VXArray* copyArray = nullptr;

    uint64_t next = 0;   // the element to copy next
    uint64_t count = 0;  // names or array length
    int32_t depth = 0;   // what the elements are copied with
};

// Nothing in a copy lets the collector run (getters called from here do not collect), so the
// record and the frames hold plain pointers.
class Cloner {
public:
    twval Run(twval value, int32_t depth) {
        if (std::optional<twval> done = Start(value, depth, nullptr, nullptr)) return *done;
        for (;;) {
            CopyFrame& top = stack_.back();
            if (top.sourceArray) SkipMissingElements(top);
            if (top.next < top.count) {
                const twval element =
                    top.sourceArray ? top.sourceArray->Get(top.next) : top.source->OpGet(atoms_[top.atoms + top.next]);
                // Array elements are copied with no owner: only a struct's own methods rebind.
                VXObjectBase* ownerSource = top.source;
                VXObjectBase* ownerCopy = top.copy;
                if (std::optional<twval> done = Start(element, top.depth, ownerSource, ownerCopy))
                    Store(stack_.back(), *done);
                continue;
            }
            const twval result = Finish(top);
            if (!top.sourceArray) atoms_.resize(top.atoms);
            stack_.pop_back();
            if (stack_.empty()) return result;
            Store(stack_.back(), result);
        }
    }

private:
    // A sparse array (one made long by its length alone, say) is walked by the elements it holds:
    // its missing positions stay missing in the copy instead of becoming billions of undefined.
    static void SkipMissingElements(CopyFrame& frame) {
        if (!frame.sourceArray->IsSparse() || frame.next >= frame.count) return;
        uint64_t index = 0;
        frame.next = frame.sourceArray->sparse.NextAtOrAbove(frame.next, &index) ? index : frame.count;
    }

    // The copy of a value that needs no walk of its own; otherwise a new frame and no value.
    std::optional<twval> Start(twval value, int32_t depth, VXObjectBase* ownerSource, VXObjectBase* ownerCopy) {
        if (ValueIsString(value)) return value;
        if (CScriptRef* function = ValueToFunction(value)) {
            if (ownerSource && ValueToObjectOrNull(function->boundThis) == ownerSource)
                return BoxObject(NewBoundMethod(BoxObject(ownerCopy), function));
            if (depth <= 0) return value;
            if (const twval* recorded = Recorded(function)) return *recorded;
            const twval copy = BoxObject(CScriptRef::Clone(function));
            record_.emplace(function, copy);
            return copy;
        }
        if (VXArray* array = ValueAs<VXArray>(value)) {
            if (depth <= 0) return value;
            if (const twval* recorded = Recorded(array)) return *recorded;
            CopyFrame frame;
            frame.sourceArray = array;
            frame.copyArray = VXArray::Create(static_cast<int64_t>(array->Length()));
            frame.count = array->Length();
            frame.depth = depth - 1;
            stack_.push_back(frame);
            return std::nullopt;
        }
        VXObjectBase* object = ValueToObjectOrNull(value);
        if (!object || depth <= 0) return value;
        if (const twval* recorded = Recorded(object)) return *recorded;
        CopyFrame frame;
        frame.source = object;
        frame.copy = NewEmptyObject();
        const std::vector<uint32_t>& own = object->OwnAtoms();
        frame.atoms = atoms_.size();
        atoms_.insert(atoms_.end(), own.begin(), own.end());
        frame.count = own.size();
        frame.depth = depth - 1;
        stack_.push_back(frame);
        return std::nullopt;
    }

    void Store(CopyFrame& frame, twval value) {
        if (frame.copyArray)
            frame.copyArray->SetElement(frame.next, value);
        else
            frame.copy->OpSet(atoms_[frame.atoms + frame.next], value);
        frame.next++;
    }

    // Complete: later paths to the same source share the copy.
    twval Finish(const CopyFrame& frame) {
        if (frame.copyArray) {
            const twval copy = BoxObject(frame.copyArray->GetWrapper());
            record_.emplace(frame.sourceArray, copy);
            return copy;
        }
        const twval copy = BoxObject(frame.copy);
        record_.emplace(frame.source, copy);
        return copy;
    }

    const twval* Recorded(const void* source) const {
        auto it = record_.find(source);
        return it == record_.end() ? nullptr : &it->second;
    }

    std::unordered_map<const void*, twval> record_;
    std::vector<CopyFrame> stack_;
    std::vector<uint32_t> atoms_;  // the names of the structs on the stack, innermost last
};

}  // namespace

twval CloneValue(twval value, int32_t maxDepth) { return Cloner().Run(value, maxDepth < 0 ? 0 : maxDepth); }

}  // namespace tw
