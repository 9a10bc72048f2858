// The differential test of the WGSL front end: every module of the case table is accepted or
// refused as Dawn does it, and a refused one has its first error at Dawn's line:column. Dawn's
// results are committed (cases/dawn_results.json, made by tools/dawn/wgsl_cases.mjs).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "wgsl/Wgsl.h"

namespace tw::wgsl {
namespace {

rapidjson::Document ReadJson(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    return doc;
}

TEST(WgslDawnCases, EveryCaseIsJudgedAsDawnJudgesIt) {
    rapidjson::Document cases = ReadJson(WGSL_CASES_JSON);
    rapidjson::Document results = ReadJson(WGSL_DAWN_RESULTS_JSON);
    ASSERT_TRUE(cases.IsObject() && cases.HasMember("cases"));
    ASSERT_TRUE(results.IsObject() && results.HasMember("results"));
    std::map<std::string, const rapidjson::Value*> dawn;
    for (const auto& r : results["results"].GetArray()) dawn[r["name"].GetString()] = &r;
    for (const auto& c : cases["cases"].GetArray()) {
        std::string name = c["name"].GetString();
        auto it = dawn.find(name);
        ASSERT_NE(it, dawn.end()) << name << " has no result from Dawn: regenerate cases/dawn_results.json";
        const rapidjson::Value& d = *it->second;
        CheckResult ours = Check(c["source"].GetString());
        bool accepted = d["accepted"].GetBool();
        EXPECT_EQ(ours.ok(), accepted) << name << ": ours " << (ours.ok() ? "accepted" : ours.FirstError())
                                       << "; Dawn " << (d.HasMember("message") ? d["message"].GetString() : "accepted");
        if (accepted || ours.ok() || !d.HasMember("line")) continue;
        EXPECT_EQ(std::to_string(ours.diagnostics[0].line) + ":" + std::to_string(ours.diagnostics[0].column),
                  std::to_string(d["line"].GetUint()) + ":" + std::to_string(d["column"].GetUint()))
            << name << ": ours " << ours.FirstError() << "; Dawn " << d["message"].GetString();
        std::string part = c.HasMember("message") ? c["message"].GetString() : "";
        EXPECT_NE(ours.diagnostics[0].message.find(part), std::string::npos) << name << ": " << ours.FirstError();
    }
}

}  // namespace
}  // namespace tw::wgsl
