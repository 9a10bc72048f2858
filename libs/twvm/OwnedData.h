// Native objects that scripts can see through a script wrapper.
//
// Each such native object is paired with at most one script object, its wrapper, whose native
// slot points back at it. The wrapper is made on first use and cached, so scripts see one
// identity per native object. It holds the native object in one of two forms:
//  - traced (a leaf value): the wrapper keeps the native object alive;
//  - untraced (a raw pointer): the native object's owner (a resource or instance table) decides
//    its lifetime and clears the wrapper's native slot when it drops the object.
// Marking is fixed: the wrapper first, then the class's own TraceChildren.
#pragma once

#include <cstdint>

#include "twvm/Tagged.h"

namespace tw {

class VXObjectBase;

class OwnedData : public TaggedInherit<OwnedData, TaggedGC> {
public:
    static constexpr const char* kTypeName = "RuntimeObject";

    // Most native objects exist before any script sees them and get their wrapper on first use.
    OwnedData();
    // For objects whose script side exists first: `wrapper` (not null) becomes the wrapper and
    // holds this object in the traced form.
    explicit OwnedData(VXObjectBase* wrapper);

    // The wrapper, made on first use; a wrapper made here holds this object traced. An existing
    // wrapper is returned unchanged, in whichever form it was made.
    VXObjectBase* GetWrapper();
    // The same, but a wrapper made here holds this object untraced.
    VXObjectBase* GetWrapperUntraced();
    // Makes `w` the wrapper (untraced form); the previous wrapper, if any, stops standing for
    // this object. Lets a replacement object take over the script references to the old one.
    void AdoptWrapper(VXObjectBase* w);

    // Makes the script side of a new wrapper: a plain object by default.
    virtual VXObjectBase* CreateWrapper();
    // Marks what the native object itself references.
    virtual void TraceChildren() = 0;
    // Marks the wrapper, then the children. Classes put their tracing in TraceChildren.
    void Trace() final;

    VXObjectBase* wrapper = nullptr;
};

// Script-visible engine objects: instances, audio buses and effects, sequence objects, GPU wrappers.
class TWInstance : public TaggedInherit<TWInstance, OwnedData> {
public:
    static constexpr const char* kTypeName = "TWInstance";
    using TaggedInherit::TaggedInherit;
    // The number scripts know the object by (for an instance, its instance id); -1 for none.
    virtual int32_t ScriptId() const { return -1; }
};

// Base of loaded resources. It sits beside OwnedData in the class tree but follows the same
// wrapper convention, with the same field and operations.
class ResourceGC : public TaggedInherit<ResourceGC, TracedGCBase> {
public:
    ResourceGC();

    VXObjectBase* GetWrapper();
    VXObjectBase* GetWrapperUntraced();
    void AdoptWrapper(VXObjectBase* w);

    virtual VXObjectBase* CreateWrapper();
    virtual void TraceChildren() = 0;
    void Trace() final;

    VXObjectBase* wrapper = nullptr;
    int32_t tableIndex = -1;  // position in its kind's table; -1 once dropped from it
};

class TWResource : public TaggedInherit<TWResource, ResourceGC> {
public:
    static constexpr const char* kTypeName = "TWResource";
    using TaggedInherit::TaggedInherit;
};

}  // namespace tw
