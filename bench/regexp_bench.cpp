// A global replace and a split over 1 MB of text through RegExp.prototype's symbol methods, against
// a direct pcre_exec loop doing the same search and copy over the same text in the same run.
#include <benchmark/benchmark.h>

#include <pcre.h>

#include <string>
#include <vector>

#include "twvm/Calls.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

using namespace tw;

namespace {

void StartVm() {
    static bool started = false;
    if (!started) VMInit(0, false);  // collections run only where the benchmarks ask, untimed
    started = true;
}

// About 1 MB of words separated by commas, with a multi-byte character now and then.
const std::string& Text() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; t.size() < (1u << 20); i++) t += (i % 7 == 0) ? "caf\xc3\xa9," : "word" + std::to_string(i % 100) + ",";
        return t;
    }();
    return text;
}

twval NewRegExp(const char* pattern, const char* flags) {
    twval ctor = CurrentThread().globalObject->GetPropertyByName("RegExp");
    twval args[2] = {BoxCString(pattern), BoxCString(flags)};
    return JS_Construct(ctor, ctor, 2, args);
}

twval CallSymbol(const twval& rx, uint32_t symbol, int32_t argc, twval* argv) {
    return InvokeFunction(rx, ValueToObjectOrNull(rx)->OpGet(symbol), argc, argv);
}

void BM_RegExpReplace(benchmark::State& state) {
    StartVm();
    twval rx = NewRegExp("o(r)d", "g");
    GCAddRoot(ValueToObjectOrNull(rx));
    twval args[2] = {BoxLeaf(VXString::FromBytes(Text().data(), Text().size())), BoxCString("<$1>")};
    GCAddRoot(static_cast<TracedGCBase*>(ValuePointer(args[0])));
    for (auto _ : state) benchmark::DoNotOptimize(CallSymbol(rx, gSymbols.replace, 2, args));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

// The same replace written straight against PCRE: one pcre_exec per match, the copy in a string.
void BM_PcreReplaceLoop(benchmark::State& state) {
    const char* error = nullptr;
    int offset = 0;
    pcre* code = pcre_compile("o(r)d", PCRE_UTF8 | PCRE_JAVASCRIPT_COMPAT, &error, &offset, nullptr);
    pcre_extra* study = pcre_study(code, 0, &error);
    const std::string& text = Text();
    for (auto _ : state) {
        std::string out;
        int ov[6];
        int start = 0, copied = 0, options = 0;
        while (pcre_exec(code, study, text.data(), static_cast<int>(text.size()), start, options, ov, 6) >= 0) {
            out.append(text, copied, ov[0] - copied);
            out += '<';
            out.append(text, ov[2], ov[3] - ov[2]);
            out += '>';
            copied = ov[1];
            start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
            options = PCRE_NO_UTF8_CHECK;
        }
        out.append(text, copied, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    pcre_free_study(study);
    pcre_free(code);
}

void BM_RegExpSplit(benchmark::State& state) {
    StartVm();
    twval rx = NewRegExp(",", "");
    GCAddRoot(ValueToObjectOrNull(rx));
    twval text = BoxLeaf(VXString::FromBytes(Text().data(), Text().size()));
    GCAddRoot(static_cast<TracedGCBase*>(ValuePointer(text)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CallSymbol(rx, gSymbols.split, 1, &text));
        state.PauseTiming();
        GCCollectFull();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

}  // namespace

BENCHMARK(BM_RegExpReplace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcreReplaceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegExpSplit)->Unit(benchmark::kMillisecond);
