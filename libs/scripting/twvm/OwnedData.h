// Native objects that scripts can see through a script wrapper.
#pragma once

#include "twvm/Tagged.h"

namespace tw {

class VXObjectBase;

class OwnedData : public TaggedInherit<OwnedData, TaggedGC> {
public:
    static constexpr const char* kTypeName = "RuntimeObject";
    OwnedData() : TaggedInherit(kTracedNativeData) {}

    VXObjectBase* GetWrapper() const { return wrapper; }
    VXObjectBase* wrapper = nullptr;
};

// Script-visible engine objects: instances, audio buses and effects, sequence objects, GPU wrappers.
class TWInstance : public TaggedInherit<TWInstance, OwnedData> {
public:
    static constexpr const char* kTypeName = "TWInstance";
    using TaggedInherit::TaggedInherit;
};

}  // namespace tw
