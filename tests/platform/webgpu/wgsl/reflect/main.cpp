// Writes our reflection of every valid module of the WGSL case table, one JSON line per module, for
// the Dawn harness (tools/dawn/wgsl_cases.mjs) to build pipelines with explicit layouts from.
//   wgsl_reflect cases.json > reflection.jsonl
#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ReflectJson.h"
#include "wgsl/Wgsl.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wgsl_reflect cases.json\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    if (!doc.IsObject() || !doc.HasMember("cases")) return 1;
    for (const auto& c : doc["cases"].GetArray()) {
        if (c.HasMember("pipeline") && !c["pipeline"].GetBool()) continue;  // past the limits on purpose
        tw::wgsl::CheckResult r = tw::wgsl::Check(c["source"].GetString());
        if (!r.ok()) continue;
        std::string pipelines = twtest::PipelinesJson(*r.program);
        if (pipelines.empty()) continue;
        std::printf("{\"name\":\"%s\",\"pipelines\":%s}\n", c["name"].GetString(), pipelines.c_str());
    }
    return 0;
}
