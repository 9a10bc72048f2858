// Checking WGSL: the default vertex program, a 4.8 KB module (the size of a typical game shader) and a
// 50 KB one, both in the style machine translators write (private globals, pointer parameters, matrices,
// loop/continuing, many small functions).
#include <benchmark/benchmark.h>

#include <string>

#include "render/DefaultProgram.h"
#include "wgsl/Wgsl.h"

namespace {

// Generates WGSL text in memory and times tw::wgsl::Check on it and on the default vertex program.
// MachineWrittenWith writes a module with a given number of helper functions, and MachineWritten
// raises that number until the text is long enough. Each benchmark has its source ready before Run
// enters the timed loop, so building the text is not measured. Run gives up at the first failed
// check, so the generated text must stay valid WGSL.
std::string MachineWrittenWith(int functions) {
    std::string s =
        "struct buf0 { injectionSwitch : vec2<f32>, resolution : vec2<f32>, transform : mat4x4<f32>, }\n"
        "@group(0) @binding(0) var<uniform> x_8 : buf0;\n"
        "var<private> gl_FragCoord : vec4<f32>;\n"
        "var<private> x_GLF_color : vec4<f32>;\n";
    int n = 0;
    while (n < functions) {
        std::string i = std::to_string(n);
        // The index goes into the function's name because module-scope names must be unique; k and
        // the x_ names may repeat, being local. The loop bound cycles from 2 to 6: n = 7 writes
        // "x_40 < 4i".
        s += "fn func_" + i + "_(x : ptr<function, f32>, y : ptr<function, vec2<f32>>) -> f32 {\n"
             "  var a_" + i + " : f32;\n"
             "  var k : i32;\n"
             "  a_" + i + " = *(x);\n"
             "  k = 0i;\n"
             "  loop {\n"
             "    let x_40 : i32 = k;\n"
             "    if ((x_40 < " + std::to_string(2 + n % 5) + "i)) { } else { break; }\n"
             "    let x_45 : vec2<f32> = *(y);\n"
             "    let x_47 : mat4x4<f32> = x_8.transform;\n"
             "    a_" + i + " = (a_" + i + " + dot(x_45, x_8.injectionSwitch) + (x_47 * gl_FragCoord).x);\n"
             "    continuing { k = (k + 1i); }\n"
             "  }\n"
             "  let x_52 : f32 = a_" + i + ";\n"
             "  return clamp(x_52, 0.0f, 1.0f);\n"
             "}\n";
        ++n;
    }
    s += "fn main_1() {\n  var p : f32;\n  var q : vec2<f32>;\n  var acc : f32;\n  q = x_8.resolution;\n";
    for (int k = 0; k < n; ++k) s += "  p = f32(" + std::to_string(k) + "i);\n  acc = (acc + func_" + std::to_string(k) + "_(&(p), &(q)));\n";
    s += "  x_GLF_color = vec4<f32>(acc, 0.0f, 0.0f, 1.0f);\n  return;\n}\n"
         "struct main_out { @location(0) x_GLF_color_1 : vec4<f32>, }\n"
         "@fragment fn main(@builtin(position) gl_FragCoord_param : vec4<f32>) -> main_out {\n"
         "  gl_FragCoord = gl_FragCoord_param;\n  main_1();\n  return main_out(x_GLF_color);\n}\n";
    return s;
}

// The smallest module of that style with at least `minBytes` bytes.
std::string MachineWritten(size_t minBytes) {
    // The text is rebuilt whole because main_1, near its end, calls each function. It grows with
    // every step, so the loop ends.
    for (int functions = 1;; ++functions) {
        std::string s = MachineWrittenWith(functions);
        if (s.size() >= minBytes) return s;
    }
}

void Run(benchmark::State& state, const std::string& source) {
    for (auto _ : state) {
        tw::wgsl::CheckResult r = tw::wgsl::Check(source);
        if (!r.ok()) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError(r.FirstError().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.counters["bytes"] = double(source.size());
    // Total bytes over all passes, from which the library derives a rate: 1000 passes over 4800
    // bytes count as 4,800,000.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_CheckDefaultVertexProgram(benchmark::State& state) { Run(state, tw::DefaultVertexShaderText()); }
BENCHMARK(BM_CheckDefaultVertexProgram)->Unit(benchmark::kMicrosecond);

void BM_CheckMachineWritten4_8KB(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the number
    // of iterations.
    static const std::string source = MachineWritten(4800);
    Run(state, source);
}
BENCHMARK(BM_CheckMachineWritten4_8KB)->Unit(benchmark::kMicrosecond);

void BM_CheckMachineWritten50KB(benchmark::State& state) {
    static const std::string source = MachineWritten(50 * 1024);
    Run(state, source);
}
BENCHMARK(BM_CheckMachineWritten50KB)->Unit(benchmark::kMicrosecond);

}  // namespace
