// The JSON module: json_encode and json_decode over ds_map structures, json_stringify and
// json_parse over script values (data/Json.h).
#include "data/ArrayCallbacks.h"
#include "data/DsMap.h"
#include "data/Json.h"
#include "modules/ModuleInits.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// An optional function: left out or undefined (so that later arguments can be given without it)
// is none; any other value must be a function.
twval OptionalFunction(const Optional<twval>& f, const char* builtin, const char* argument) {
    if (!f.present || f.value == kUndefined) return kUndefined;
    try {
        return ArgumentConverter<ScriptFunctionArg>::Convert(f.value).value;
    } catch (const ScriptException& e) {
        ArgumentInvalidError(builtin, argument, e.value);
    }
}

VXString* Impl_json_encode(CDS_Map* map, Optional<bool> pretty) { return F_JsonEncode(map, pretty.Or(false)); }

twval Impl_json_decode(twval text) { return F_JsonDecode(text); }

twval Impl_json_stringify(twval value, Optional<bool> pretty, Optional<twval> filter) {
    return F_JsonStringify(value, pretty.Or(false), OptionalFunction(filter, "json_stringify", "replacer"));
}

twval Impl_json_parse(SelfArg self, VXString* text, Optional<twval> reviver, Optional<bool> inhibit) {
    return F_JsonParse(self.object, text, OptionalFunction(reviver, "json_parse", "reviver"), inhibit.Or(false));
}

}  // namespace

void JsonModuleInit() {
    // Getters met on the way and the filter or reviver run script code.
    DefineBuiltin<Impl_json_encode, "json_encode", "val", "pretty">({.length = 1, .runsScripts = true});
    DefineBuiltin<Impl_json_decode, "json_decode", "str">({.length = 1});
    DefineBuiltin<Impl_json_stringify, "json_stringify", "val", "pretty", "replacer">(
        {.length = 1, .runsScripts = true});
    DefineBuiltin<Impl_json_parse, "json_parse", "str", "reviver", "inhibit_string_convert">(
        {.length = 1, .runsScripts = true});
}

}  // namespace tw
