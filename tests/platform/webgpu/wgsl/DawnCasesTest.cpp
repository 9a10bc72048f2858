// The differential test of the WGSL front end: every module of the case table is accepted or
// refused as Dawn does it, a refused one has its first error at Dawn's line:column, and structs get
// the offsets and strides a shader run by Dawn writes. Dawn's results are committed
// (cases/dawn_results.json, made by tools/dawn/wgsl_cases.mjs from the table make_cases.py writes).
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ReflectJson.h"
#include "wgsl/Program.h"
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

TEST(WgslDawnCases, StructLayoutsAreDawns) {
    rapidjson::Document cases = ReadJson(WGSL_CASES_JSON);
    rapidjson::Document results = ReadJson(WGSL_DAWN_RESULTS_JSON);
    std::map<std::string, const rapidjson::Value*> dawn;
    for (const auto& r : results["layouts"].GetArray()) dawn[r["name"].GetString()] = &r;
    for (const auto& l : cases["layouts"].GetArray()) {
        std::string name = l["name"].GetString();
        ASSERT_TRUE(dawn.count(name)) << name << " has no layout from Dawn: regenerate cases/dawn_results.json";
        const rapidjson::Value& d = *dawn[name];
        ASSERT_FALSE(d.HasMember("error")) << name << ": " << d["error"].GetString();
        // Our own check of the layout shader must pass too.
        CheckResult shader = Check(l["shader"].GetString());
        EXPECT_TRUE(shader.ok()) << name << ": " << shader.FirstError();
        CheckResult r = Check(l["structs"].GetString());
        ASSERT_TRUE(r.ok()) << name << ": " << r.FirstError();
        const Decl* s = nullptr;
        for (const Decl* g : r.program->globals)
            if (g->name == "S") s = g;
        ASSERT_NE(s, nullptr) << name;
        // An array's stride is the element's size rounded up to its alignment, which for a struct is its size.
        EXPECT_EQ(s->structType->size, d["stride"].GetUint()) << name;
        const auto& offsets = d["offsets"].GetArray();
        ASSERT_EQ(s->members.size(), offsets.Size()) << name;
        for (size_t i = 0; i < s->members.size(); ++i)
            EXPECT_EQ(s->members[i].offset, offsets[rapidjson::SizeType(i)].GetUint()) << name << " member " << i;
    }
}

// Dawn took pipelines whose explicit layouts are our reflection; the reflection must still be that.
TEST(WgslDawnCases, ReflectedLayoutsAreTheOnesDawnAccepted) {
    rapidjson::Document cases = ReadJson(WGSL_CASES_JSON);
    rapidjson::Document results = ReadJson(WGSL_DAWN_RESULTS_JSON);
    std::map<std::string, std::string> sources;
    for (const auto& c : cases["cases"].GetArray()) sources[c["name"].GetString()] = c["source"].GetString();
    ASSERT_TRUE(results.HasMember("reflection"));
    for (const auto& r : results["reflection"].GetArray()) {
        std::string name = r["name"].GetString();
        for (const auto& v : r["verdicts"].GetArray())
            EXPECT_TRUE(v["accepted"].GetBool()) << name << ": " << v["message"].GetString();
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        r["pipelines"].Accept(writer);
        ASSERT_TRUE(sources.count(name)) << name;
        CheckResult ours = Check(sources[name]);
        ASSERT_TRUE(ours.ok()) << name << ": " << ours.FirstError();
        EXPECT_EQ(twtest::PipelinesJson(*ours.program), text.GetString())
            << name << ": our reflection changed; regenerate cases/dawn_results.json with tools/dawn/wgsl_cases.mjs";
    }
}

}  // namespace
}  // namespace tw::wgsl
