#include "es/WebApi.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/SystemQueries.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/StringBuilder.h"
#include "twvm/ThreadContext.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

VXObjectBase* gConsole = nullptr;
VXObjectBase* gWindow = nullptr;

std::string MessageText(const twval& message, int32_t count, const twval* values) {
    std::string text = ES_ToString(message)->Copy();
    // Without values the message is never read as a format, so braces in it never fail.
    if (count <= 0) return text;

    // ToString may run script code, which may collect: the values become script strings only
    // once every one is converted, so none can be collected before the formatting reads it.
    std::vector<std::string> converted;
    converted.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) converted.push_back(ES_ToString(values[i])->Copy());
    std::vector<twval> texts;
    texts.reserve(converted.size());
    for (std::string& t : converted) texts.push_back(BoxStdString(std::move(t)));

    StringBuilder sb;
    sb.Init(16);
    struct Release {
        StringBuilder& sb;
        ~Release() { sb.Free(); }
    } release{sb};
    FormatScriptArgs(sb, text.c_str(), std::move(texts));
    return std::string(sb.CStr(), static_cast<size_t>(sb.length));
}

void WriteLine(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

twval Log(twval, twval, int32_t argc, twval* argv) {
    ConsoleLog(ArgOrUndefined(argc, argv, 0), argc > 1 ? argc - 1 : 0, argv + 1);
    return kUndefined;
}

twval Alert(twval, twval, int32_t argc, twval* argv) {
    AlertMessage(ArgOrUndefined(argc, argv, 0), argc > 1 ? argc - 1 : 0, argv + 1);
    return kUndefined;
}

VXObjectBase* MakeHidden(const char* hiddenName, const char* method, NativeFunction function) {
    VXObjectBase* hidden = FindOrMakeHiddenPrototype("Object", hiddenName, kAttrRegistration);
    DefineNativeFunction(hidden, InternAtom(method), function, 1, method, kAttrBuiltinMethod);
    return hidden;
}

// An empty object inheriting from the hidden prototype, which holds the one method.
VXObjectBase* MakeShim(const char* name, VXObjectBase* hidden) {
    VXObjectBase* shim = OrdinaryObjectCreate();
    shim->SetPrototypeRaw(BoxObject(hidden));
    GCAddPermanentRoot(shim);
    CurrentThread().globalObject->PutObjectPropertyByName(name, shim, kAttrDefault);
    return shim;
}

}  // namespace

void ConsoleLog(const twval& message, int32_t count, const twval* values) {
    // Straight to standard output, not through the logger.
    WriteLine(stdout, MessageText(message, count, values));
}

void AlertMessage(const twval& message, int32_t count, const twval* values) {
    const std::string text = MessageText(message, count, values);
    if (HasMessageBoxHook())
        ShowMessageBox(text.c_str());
    else
        WriteLine(stderr, text);
}

void WebApiModuleInit() {
    DefineNativeFunction(nullptr, InternAtom("alert"), Alert, 1, "alert", kAttrBuiltinMethod);
    VXObjectBase* consoleMethods = MakeHidden("[[WebAPIConsole]]", "log", Log);
    VXObjectBase* windowMethods = MakeHidden("[[WebAPIWindow]]", "alert", Alert);
    gConsole = MakeShim("console", consoleMethods);
    gWindow = MakeShim("window", windowMethods);
}

}  // namespace tw
