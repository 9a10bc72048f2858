// A compute shader's description of one of its bindings, as a script gave it: where it binds
// (group, binding), which bytes of that binding's data block it occupies (offset, size) and what
// kind of value it takes (type, subtype).
#pragma once

#include <cstdint>
#include <string>

#include "twvm/OwnedData.h"

namespace tw {

class VXObjectBase;

// Kind codes of a uniform as the setters check them.
enum ShaderUniformKind : int32_t {
    kUniformInt = 2,
    kUniformFloat = 3,
    kUniformArray = 4,
    kUniformTexture = 5,
    kUniformBuffer = 6,
};

class ShaderUniform : public TaggedInherit<ShaderUniform, TWInstance> {
public:
    static constexpr const char* kTypeName = "ShaderUniform";
    static constexpr const char* kCastMessage = "Not a ShaderUniform!";
    // "[[ShaderUniform]]", set by the compute module's registration.
    static VXObjectBase* prototype;

    explicit ShaderUniform(std::string name) : name(std::move(name)) {}
    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}

    std::string name;
    int32_t group = -1;  // -1: not bound
    int32_t binding = -1;
    int64_t size = 0;
    int64_t offset = 0;
    int32_t type = 0;
    int32_t subtype = 1;
};

}  // namespace tw
