// What the modules' instance-variable accessors share: the instance a getter or setter runs on
// and a setter's converted value.
#pragma once

#include <cstdint>

#include "base/StoredFloat.h"
#include "instances/Instance.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Registration.h"

namespace tw {

// The accessor's receiver as an instance; anything else is a "type error".
inline CInstance* ReceiverInstance(twval self) {
    CInstance* instance = ValueAsInstance(self);
    if (!instance) RaiseScriptError(kTypeError, "type error");
    return instance;
}

// A setter's argument, converted as the generated wrappers do: the count checked, the conversion
// inside a native frame, a failure reported as the argument "v" of "SET_<name>".
template <class T, NameLiteral Name>
T SetterValue(int32_t argc, const twval* argv) {
    if (argc < 1) ArgumentCountError(Name.text, argc, 1);
    const char* argument = "v";
    return detail::ConvertInNativeFrame(Name.text, &argument, [&] { return ArgumentConverter<T>::Convert(argv[0]); });
}

}  // namespace tw
