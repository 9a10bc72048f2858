// Proxy objects: function objects whose internal-method table asks a handler object's traps first,
// falls back to the target without one, and checks the trap's answer against the target.
#pragma once

#include "twvm/Function.h"

namespace tw {

// A proxy keeps its target and handler in its own "[[ProxyTarget]]" and "[[ProxyHandler]]" (null
// once revoked). It is a function object so that it can carry the call and construct hooks, which
// it has only when its target has them.
class VXProxyObject : public TaggedInherit<VXProxyObject, CScriptRef> {
public:
    static constexpr const char* kTypeName = "Proxy";
    VXProxyObject();
};

extern const ObjectOps kProxyObjectOps;

bool IsProxy(const twval& value);
// A new proxy over the target with the handler; raises the TypeErrors of a non-object or revoked
// target or handler.
VXObjectBase* ProxyCreate(const twval& target, const twval& handler);

// Registers Proxy (with Proxy.revocable) on the global object.
void EsProxyInit();

}  // namespace tw
