#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "WadTestSupport.h"
#include "base/LoadSave.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/TwirLoader.h"
#include "twvm/VM.h"
#include "wad/ComponentRegistry.h"
#include "wad/CoreChunks.h"
#include "wad/ResourceRefs.h"
#include "wad/Tags.h"

namespace tw {
namespace {

using test::LoadBytes;
using test::WadBytes;
using ::testing::HasSubstr;

std::vector<uint8_t> ReadScript(const char* stem) {
    std::ifstream in(std::string(WAD_TEST_SCRIPTS) + "/" + stem + ".twir", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RefRecord {
    std::string name;
    int32_t index;
};

void RrefChunk(WadBytes& w, const std::vector<RefRecord>& records) {
    const size_t at = w.BeginChunk("RREF");
    w.U32(static_cast<uint32_t>(records.size()));
    std::vector<size_t> refs;
    for (size_t i = 0; i < records.size(); ++i) refs.push_back(w.Ref());
    for (size_t i = 0; i < records.size(); ++i) {
        w.Mark(refs[i]);
        w.Str(records[i].name);
        w.U8(0);
        w.U8(0);
        w.I32(records[i].index);
    }
    w.EndChunk(at);
}

struct ProjectRecord {
    std::string name;
    int32_t width, height;
    std::vector<int32_t> rooms;
};

void ProjectChunk(WadBytes& w, const std::vector<ProjectRecord>& records) {
    const size_t at = w.BeginChunk("PRJT");
    w.U32(static_cast<uint32_t>(records.size()));
    std::vector<size_t> refs;
    for (size_t i = 0; i < records.size(); ++i) refs.push_back(w.Ref());
    for (size_t i = 0; i < records.size(); ++i) {
        const ProjectRecord& r = records[i];
        w.Mark(refs[i]);
        w.Str(r.name);
        w.I32(0);
        w.I32(r.width);
        w.I32(r.height);
        w.I32(0);
        w.I32(100000);
        w.U32(static_cast<uint32_t>(r.rooms.size()));
        for (int32_t room : r.rooms) w.I32(room);
    }
    w.EndChunk(at);
}

struct OptionsRecord {
    uint32_t version;
    uint32_t flags;
    std::vector<std::string> components;  // IDs, each with four data bytes "data"
};

void OptionsChunk(WadBytes& w, const std::vector<OptionsRecord>& records) {
    const size_t at = w.BeginChunk("OPTN");
    w.U32(static_cast<uint32_t>(records.size()));
    std::vector<size_t> refs;
    for (size_t i = 0; i < records.size(); ++i) refs.push_back(w.Ref());
    for (size_t i = 0; i < records.size(); ++i) {
        const OptionsRecord& r = records[i];
        w.Mark(refs[i]);
        w.U32(r.version);
        w.U32(r.flags);
        for (int k = 0; k < 4; ++k) w.U32(0);
        w.I32(static_cast<int32_t>(4 + 4 * r.components.size()));
        w.U32(static_cast<uint32_t>(r.components.size()));
        std::vector<size_t> componentRefs;
        for (size_t c = 0; c < r.components.size(); ++c) componentRefs.push_back(w.Ref());
        for (size_t c = 0; c < r.components.size(); ++c) {
            w.Mark(componentRefs[c]);
            w.Str(r.components[c]);
            w.Raw("data", 4);
        }
    }
    w.EndChunk(at);
}

struct ScriptRecord {
    std::string name;
    std::vector<uint8_t> block;  // empty: block offset 0
};

void ScriptChunk(WadBytes& w, const std::vector<ScriptRecord>& records) {
    const size_t at = w.BeginChunk("SCPT");
    w.U32(static_cast<uint32_t>(records.size()));
    std::vector<size_t> refs;
    for (size_t i = 0; i < records.size(); ++i) refs.push_back(w.Ref());
    std::vector<size_t> blocks;
    for (size_t i = 0; i < records.size(); ++i) {
        w.Mark(refs[i]);
        w.Str(records[i].name);
        blocks.push_back(records[i].block.empty() ? 0 : w.Ref());
        if (records[i].block.empty()) w.I32(0);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].block.empty()) continue;
        w.Mark(blocks[i]);
        w.U32(static_cast<uint32_t>(records[i].block.size()));
        w.Raw(records[i].block.data(), records[i].block.size());
    }
    w.EndChunk(at);
}

// Loads the file and returns what it printed; a script error passes through, after the
// capture has ended.
std::string Capture(const std::vector<uint8_t>& file, bool* result = nullptr) {
    testing::internal::CaptureStdout();
    bool ok = false;
    try {
        ok = LoadBytes(file);
    } catch (const ScriptException&) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    if (result) *result = ok;
    return testing::internal::GetCapturedStdout();
}

// An error's message, or the text of any other thrown value.
std::string ThrownText(const twval& value) {
    if (VXObjectBase* object = ValueToObjectOrNull(value)) return ValueToDebugText(object->GetPropertyByName("message"));
    return ValueToDebugText(value);
}

// The text of a script error that a load raised.
std::string LoadError(const std::vector<uint8_t>& file) {
    try {
        Capture(file);
    } catch (const ScriptException& e) {
        return ThrownText(e.value);
    }
    return "";
}

// ---- project settings ----

TEST(ProjectChunkTest, TheLastRecordSetsTheProjectSettings) {
    WadBytes w;
    ProjectChunk(w, {{"First", 320, 200, {0, 1, 2, 3}}, {"My Game", 640, 480, {2, 0}}});
    Capture(w.Finish());
    const ProjectSettings& project = GetProjectSettings();
    EXPECT_EQ(project.name, "My Game");
    EXPECT_EQ(LoadSave::GameProjectName, "My Game");
    EXPECT_EQ(project.width, 640);
    EXPECT_EQ(project.height, 480);
    EXPECT_EQ(project.lastInstanceId, 100000);
    EXPECT_EQ(project.roomOrder, (std::vector<int32_t>{2, 0}));
}

TEST(ProjectChunkTest, ARoomOrderPastTheFileIsRefused) {
    WadBytes w;
    ProjectChunk(w, {{"Big", 1, 1, {0}}});
    std::vector<uint8_t> file = w.Finish();
    // The room count of the only record: 28 bytes into it, which starts right after the table.
    const uint32_t count = 0x40000000;
    std::memcpy(&file[8 + 8 + 8 + 24], &count, 4);
    bool ok = true;
    EXPECT_EQ(Capture(file, &ok), "Handler failed to parse chunk with ID: PRJT\n");
    EXPECT_FALSE(ok);
}

// ---- options ----

std::vector<std::string> gComponentsSeen;
bool RecordComponent(const uint8_t* data, LoadedWad*, void* host, void*) {
    gComponentsSeen.push_back(std::string(reinterpret_cast<const char*>(data), 4));
    EXPECT_EQ(host, &GetOptions());
    return true;
}
bool FailComponent(const uint8_t*, LoadedWad*, void*, void*) { return false; }

class OptionsChunkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterComponentHandler("Test.Component", RecordComponent);
        RegisterComponentHandler("Test.Fails", FailComponent);
        RegisterObjectComponentHandler("Test.ObjectOnly", RecordComponent);
    }
    void SetUp() override {
        gComponentsSeen.clear();
        LoadSave_SandboxOff = false;
    }
};

TEST_F(OptionsChunkTest, FlagsAndTheSandboxBitComeFromEachRecord) {
    WadBytes w;
    OptionsChunk(w, {{2, 1u << 28 | 1u << 15 | 1u << 22, {}}});
    Capture(w.Finish());
    EXPECT_TRUE(LoadSave_SandboxOff);
    EXPECT_TRUE(GetOptions().flags[0]);
    EXPECT_FALSE(GetOptions().flags[1]);
    EXPECT_TRUE(GetOptions().flags[4]);

    // A later record with bit 28 clear turns the sandbox back on.
    WadBytes again;
    OptionsChunk(again, {{2, 1u << 28, {}}, {2, 1u << 19, {}}});
    Capture(again.Finish());
    EXPECT_FALSE(LoadSave_SandboxOff);
    EXPECT_TRUE(GetOptions().flags[1]);
}

TEST_F(OptionsChunkTest, OnlyVersionTwoIsRead) {
    WadBytes w;
    OptionsChunk(w, {{3, 1u << 28, {}}});
    EXPECT_THAT(LoadError(w.Finish()), HasSubstr("any WAD version other than V2 not supported"));
    EXPECT_FALSE(LoadSave_SandboxOff);
}

TEST_F(OptionsChunkTest, ComponentsReachOnlyTheHandlersOfTheirRegistry) {
    WadBytes w;
    OptionsChunk(w, {{2, 0,
                      {"Test.Component", "test.component", "Test.ObjectOnly", "TW.Resources.embeddedImages",
                       "Unknown.Id", "Test.Component"}}});
    bool ok = false;
    EXPECT_EQ(Capture(w.Finish(), &ok), "Warning: no handler found for chunk with ID: STRG\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(gComponentsSeen, (std::vector<std::string>{"data", "data"}));
}

TEST_F(OptionsChunkTest, AFailingComponentEndsTheLoadUnderItsId) {
    WadBytes w;
    OptionsChunk(w, {{2, 0, {"Test.Fails", "Test.Component"}}});
    bool ok = true;
    EXPECT_EQ(Capture(w.Finish(), &ok), "Handler failed to parse chunk with ID: Test.Fails\n");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(gComponentsSeen.empty());
}

TEST_F(OptionsChunkTest, ListWalkBoundsAndResult) {
    // count 0 returns S + 4; a list or component outside the file gives -1.
    WadBytes w;
    const size_t at = w.BeginChunk("ZZZZ");
    const size_t list = w.Size();
    w.I32(12);  // S covers the count word and two offsets that follow the usual layout
    w.U32(0);
    w.U32(0);
    w.U32(0);
    const size_t badList = w.Size();
    w.I32(8);
    w.U32(1);
    w.I32(0x7FFFFFF0);  // a component past the end
    const size_t longList = w.Size();
    w.I32(4);
    w.U32(1000);  // more offsets than the list holds
    w.EndChunk(at);
    testing::internal::CaptureStdout();
    LoadBytes(w.Finish(false));
    testing::internal::GetCapturedStdout();
    LoadedWad* wad = GetLoadedWad(LoadedWadCount() - 1);
    EXPECT_EQ(ParseOptionsComponents(wad->data + list, wad, nullptr, nullptr), 16);
    EXPECT_EQ(ParseOptionsComponents(wad->data + badList, wad, nullptr, nullptr), -1);
    EXPECT_EQ(ParseOptionsComponents(wad->data + longList, wad, nullptr, nullptr), -1);
    EXPECT_EQ(ParseOptionsComponents(wad->data + wad->size - 2, wad, nullptr, nullptr), -1);
}

bool WriteNothing(VXObjectBase*, WAD*) { return true; }

TEST(ComponentRegistryDeathTest, AnIdIsRegisteredOnceAsHandlerAndOnceAsWriter) {
    RegisterComponentWriter("TW.Resources.embeddedImages", WriteNothing);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            RegisterComponentHandler("TW.Resources.embeddedImages", FailComponent);
        },
        testing::ExitedWithCode(1), "Handler already exists for component with ID: TW.Resources.embeddedImages");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            RegisterComponentWriter("TW.Resources.embeddedImages", WriteNothing);
        },
        testing::ExitedWithCode(1), "Writer already exists for component with ID: TW.Resources.embeddedImages");
    // The same ID in another registry is a different entry.
    RegisterLayerComponentHandler("TW.Resources.embeddedImages", FailComponent);
}

// ---- resource names ----

class TestResource : public TaggedInherit<TestResource, TWResource> {
public:
    static constexpr const char* kTypeName = "TestResource";
    using TaggedInherit::TaggedInherit;
    void TraceChildren() override {}
};

// The names of one load, filled by its RREF chunk through the reader.
ResourceRefs* gRefs = nullptr;
ResourceTable gTable;
std::vector<std::string> gNames;
bool NameResources(ResourceRefs* refs, const int32_t*, uint32_t, LoadedWad*) {
    for (const std::string& name : gNames) AddResourceByName(gTable, refs, new TestResource, name.c_str());
    gRefs = refs;
    return true;
}

class ResourceNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterChunkHandler(ChunkTag("TRES"), NameResources); }
    void SetUp() override { gTable = {}; }

    static bool Load(const std::vector<RefRecord>& refs, const std::vector<std::string>& names) {
        gNames = names;
        WadBytes w;
        RrefChunk(w, refs);
        const size_t at = w.BeginChunk("TRES");
        w.U32(0);
        w.EndChunk(at);
        bool ok = false;
        Capture(w.Finish(), &ok);
        return ok;
    }
};

TEST_F(ResourceNamesTest, ResourcesTakeTheirIndexAndGlobal) {
    ASSERT_TRUE(Load({{"res_a", 1}, {"res_b", 0}, {"res_b", 2}}, {"res_b", "res_a", "res_b", "res_unnamed"}));
    ASSERT_EQ(gTable.items.size(), 3u);
    EXPECT_EQ(gTable.count, 2);
    EXPECT_EQ(gTable.items[0], nullptr);
    // The second record of a name wins; the first resource of that name takes it.
    ASSERT_NE(gTable.items[2], nullptr);
    EXPECT_EQ(gTable.items[2]->tableIndex, 2);
    EXPECT_EQ(gTable.items[1]->tableIndex, 1);
    // Every resource gets its global, found or not; the first of a name keeps it.
    VXObjectBase* global = GetGlobalObject();
    EXPECT_EQ(ValueToObjectOrNull(global->GetPropertyByName("res_b")), gTable.items[2]->wrapper);
    EXPECT_TRUE(global->HasOwnPropertyByName("res_unnamed"));
    EXPECT_EQ(global->OpGetOwnPropertyByName("res_a").attributes, 112);
}

TEST_F(ResourceNamesTest, AResourceNamedLikeAnExistingGlobalKeepsTheGlobal) {
    VXObjectBase* global = GetGlobalObject();
    const twval before = global->GetPropertyByName("show_debug_message");
    ASSERT_TRUE(ValueIsFunction(before));
    ASSERT_TRUE(Load({{"show_debug_message", 0}}, {"show_debug_message"}));
    EXPECT_EQ(global->GetPropertyByName("show_debug_message"), before);
    ASSERT_EQ(gTable.count, 1);
    EXPECT_EQ(gTable.items[0]->tableIndex, 0);
}

TEST_F(ResourceNamesTest, AResourceReadTwiceKeepsItsIndex) {
    ASSERT_TRUE(Load({{"res_twice", 0}}, {"res_twice"}));
    TWResource* resource = gTable.items[0];
    ResourceRefs refs;
    refs.Add("res_twice_again", 0);
    AddResourceByName(gTable, &refs, resource, "res_twice_again");
    EXPECT_EQ(resource->tableIndex, 0);
    EXPECT_EQ(refs.Count(), 1u);
}

TEST_F(ResourceNamesTest, RrefIndicesMustLieWithinTheFilesNames) {
    struct Case {
        std::vector<RefRecord> refs;
        bool ok;
    };
    const std::vector<Case> cases = {
        {{{"a", 0}, {"b", 1}}, true},
        {{{"a", -1}}, false},
        {{{"a", 2}, {"b", 0}}, false},
        {{{"a", INT32_MIN}}, false},
    };
    for (const Case& c : cases) {
        WadBytes w;
        RrefChunk(w, c.refs);
        bool ok = !c.ok;
        const std::string out = Capture(w.Finish(), &ok);
        EXPECT_EQ(ok, c.ok) << c.refs[0].index;
        if (!c.ok) {
            EXPECT_EQ(out, "Handler failed to parse chunk with ID: RREF\n");
        }
    }
}

// ---- scripts ----

TEST(ScriptChunkTest, AScriptBindsItsFunctionAndRunsItsTopLevelWithTheGame) {
    WadBytes w;
    ScriptChunk(w, {{"scr_greet", ReadScript("scr_greet")}});
    const int32_t first = ScriptTableLength();
    bool ok = false;
    Capture(w.Finish(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ScriptTableLength(), first + 1);
    CScriptRef* function = GetScriptFunction(first);
    EXPECT_EQ(ValueToFunction(GetGlobalObject()->GetPropertyByName("scr_greet")), function);
    EXPECT_EQ(GetAssetType(GetScript(first)), kAssetScript);
    EXPECT_EQ(FindAssetByName("scr_greet"), GetScript(first));
    EXPECT_EQ(GetAssetByKey(MakeAssetKey(0, kAssetScript, first)), GetScript(first));

    testing::internal::CaptureStdout();
    RunTwirTopLevel();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello from the top level\n");

    // A record without a block binds a function that already exists.
    WadBytes again;
    ScriptChunk(again, {{"scr_greet", {}}});
    Capture(again.Finish(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(GetScriptFunction(first + 1), function);
}

TEST(ScriptChunkTest, AScriptWithoutItsFunctionStopsTheLoad) {
    WadBytes w;
    ScriptChunk(w, {{"scr_x", ReadScript("scr_other")}});
    EXPECT_THAT(LoadError(w.Finish()), HasSubstr("Failed to load script scr_x from wad"));
    ResetTwirLoader();
}

TEST(ScriptChunkTest, MissingScriptsAreNotFound) {
    for (int32_t index : {-1, ScriptTableLength(), INT32_MAX}) {
        try {
            GetScriptFunction(index);
            ADD_FAILURE() << index;
        } catch (const ScriptException& e) {
            EXPECT_EQ(ThrownText(e.value), "asset not found");
        }
    }
}

TEST(ScriptChunkTest, BlocksOutsideTheFileAreRefused) {
    WadBytes w;
    ScriptChunk(w, {{"scr_greet", ReadScript("scr_greet")}});
    std::vector<uint8_t> file = w.Finish();
    // The block's length word follows the record (8 + 8 + 4 + 4 + 8).
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy(&file[8 + 8 + 8 + 8], &huge, 4);
    bool ok = true;
    EXPECT_EQ(Capture(file, &ok), "Handler failed to parse chunk with ID: SCPT\n");
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace tw
