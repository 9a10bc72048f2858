// The differential test of the WGSL front end: every module of the case table is accepted or
// refused as Dawn does it, a refused one has its first error at Dawn's line:column, and structs get
// the offsets and strides a shader run by Dawn writes. Dawn's results are committed
// (cases/dawn_results.json, made by tools/dawn/wgsl_cases.mjs from the table make_cases.py writes).
// Where we are known to judge differently, cases/known_disagreements.json names the case, what
// differs (the verdict or only the position of the first error) and why; such a case does not fail,
// and one that agrees again is printed so that its entry can go.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "ReflectJson.h"
#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace tw::wgsl {
namespace {

rapidjson::Document ReadJson(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    return doc;
}

std::string KnownDisagreementsPath() {
    std::string results = WGSL_DAWN_RESULTS_JSON;
    return results.substr(0, results.rfind('/') + 1) + "known_disagreements.json";
}

// name -> what is known to differ: "verdict" or "position"
std::map<std::string, std::string> KnownDisagreements() {
    rapidjson::Document doc = ReadJson(KnownDisagreementsPath());
    std::map<std::string, std::string> out;
    if (!doc.IsObject()) {
        ADD_FAILURE() << KnownDisagreementsPath() << " is not a JSON object";
        return out;
    }
    for (const char* kind : {"verdict", "position"}) {
        if (!doc.HasMember(kind)) continue;
        for (const auto& e : doc[kind].GetObject()) {
            EXPECT_TRUE(e.value.IsString() && e.value.GetStringLength() > 0) << e.name.GetString() << ": no reason given";
            out[e.name.GetString()] = kind;
        }
    }
    return out;
}

TEST(WgslDawnCases, EveryCaseIsJudgedAsDawnJudgesIt) {
    rapidjson::Document cases = ReadJson(WGSL_CASES_JSON);
    rapidjson::Document results = ReadJson(WGSL_DAWN_RESULTS_JSON);
    ASSERT_TRUE(cases.IsObject() && cases.HasMember("cases"));
    ASSERT_TRUE(results.IsObject() && results.HasMember("results"));
    std::map<std::string, std::string> known = KnownDisagreements();
    std::map<std::string, const rapidjson::Value*> dawn;
    for (const auto& r : results["results"].GetArray()) dawn[r["name"].GetString()] = &r;
    std::map<std::string, bool> names;
    std::string agreeing;
    for (const auto& c : cases["cases"].GetArray()) {
        std::string name = c["name"].GetString();
        names[name] = true;
        auto it = dawn.find(name);
        ASSERT_NE(it, dawn.end()) << name << " has no result from Dawn: regenerate cases/dawn_results.json";
        const rapidjson::Value& d = *it->second;
        CheckResult ours = Check(c["source"].GetString());
        const bool accepted = d["accepted"].GetBool();
        const std::string dawnSays = d.HasMember("message") ? d["message"].GetString() : "accepted";
        auto k = known.find(name);
        const std::string knownKind = k == known.end() ? "" : k->second;
        if (ours.ok() != accepted) {
            EXPECT_EQ(knownKind, "verdict") << name << ": ours " << (ours.ok() ? "accepted" : ours.FirstError())
                                            << "; Dawn " << dawnSays;
            continue;
        }
        if (accepted || ours.ok() || !d.HasMember("line")) {
            if (!knownKind.empty()) agreeing += "\n  " + name;
            continue;
        }
        const std::string at = std::to_string(ours.diagnostics[0].line) + ":" +
                               std::to_string(ours.diagnostics[0].column);
        const std::string dawnAt = std::to_string(d["line"].GetUint()) + ":" + std::to_string(d["column"].GetUint());
        if (at != dawnAt) {
            EXPECT_FALSE(knownKind.empty()) << name << ": ours at " << at << " " << ours.FirstError() << "; Dawn at "
                                            << dawnAt << " " << dawnSays;
        } else if (!knownKind.empty()) {
            agreeing += "\n  " + name;
        }
        std::string part = c.HasMember("message") ? c["message"].GetString() : "";
        EXPECT_NE(ours.diagnostics[0].message.find(part), std::string::npos) << name << ": " << ours.FirstError();
    }
    for (const auto& [name, kind] : known) EXPECT_TRUE(names.count(name)) << name << " is listed but not in the table";
    if (!agreeing.empty()) std::cout << "agreeing with Dawn now, drop from known_disagreements.json:" << agreeing << "\n";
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
