/*
 * Writes small games chunk by chunk, loads them and checks what the readers of project settings,
 * options, resource names and scripts leave behind. The chunk helpers turn plain records into file
 * data, and some records can carry a wrong count or length to provoke a refusal. Load passes such
 * a body through the writer and the loader and returns the printed text, while LoadError returns
 * the text of a script error raised on the way. The results live in process-wide state such as the
 * options, the script table and the handler registries, so tests clear it or measure from its
 * current size where earlier loads would show.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "GameFileFixture.h"
#include "QuickExit.h"
#include "base/LoadSave.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/TwirLoader.h"
#include "twvm/VM.h"
#include "wad/ComponentRegistry.h"
#include "core/CoreChunks.h"
#include "wad/ResourceRefs.h"
#include "assets/Tags.h"

namespace tw {
namespace {

using test::LoadGame;
using test::WriteGame;
using ::testing::HasSubstr;

// A file that cannot be opened gives an empty vector, which ScriptChunk would write as a record
// without a block.
std::vector<uint8_t> ReadScript(const char* stem) {
    std::ifstream in(std::string(WAD_TEST_SCRIPTS) + "/" + stem + ".twir", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RefRecord {
    std::string name;
    int32_t index;
};

// The index is written with its bits unchanged, so a test can store -1 as 0xFFFFFFFF and see how
// the reader takes it.
void RrefChunk(WAD& wad, const std::vector<RefRecord>& records) {
    wad.BeginChunk("RREF");
    WriteRecordList(wad, records.size(), [&](size_t i) {
        wad.WriteStringRef(records[i].name);
        wad.WriteByte(0);
        wad.WriteByte(0);
        wad.WriteUInt32(static_cast<uint32_t>(records[i].index));
    });
}

struct ProjectRecord {
    std::string name;
    int32_t width, height;
    std::vector<int32_t> rooms;
    // UINT32_MAX stands for "not set", so that value itself cannot be written as a count.
    uint32_t roomCount = UINT32_MAX;  // written instead of the rooms' count when set
};

void ProjectChunk(WAD& wad, const std::vector<ProjectRecord>& records) {
    wad.BeginChunk("PRJT");
    WriteRecordList(wad, records.size(), [&](size_t i) {
        const ProjectRecord& r = records[i];
        wad.WriteStringRef(r.name);
        // Width and height are the second and third of these five words; the last, 100000, is what
        // the settings test reads back as lastInstanceId.
        for (int32_t word : {0, r.width, r.height, 0, 100000}) wad.WriteUInt32(static_cast<uint32_t>(word));
        // The count comes before the rooms and may disagree with them: the loop below still writes
        // just the rooms that are listed.
        wad.WriteUInt32(r.roomCount != UINT32_MAX ? r.roomCount : static_cast<uint32_t>(r.rooms.size()));
        for (int32_t room : r.rooms) wad.WriteUInt32(static_cast<uint32_t>(room));
    });
}

struct OptionsRecord {
    uint32_t version;
    uint32_t flags;
    std::vector<std::string> components;  // IDs, each with four data bytes "data"
};

void OptionsChunk(WAD& wad, const std::vector<OptionsRecord>& records) {
    wad.BeginChunk("OPTN");
    WriteRecordList(wad, records.size(), [&](size_t i) {
        const OptionsRecord& r = records[i];
        wad.WriteUInt32(r.version);
        wad.WriteUInt32(r.flags);
        for (int k = 0; k < 4; ++k) wad.WriteUInt32(0);
        // This size covers the component count and one offset per component, not the components'
        // own bytes: two components give 4 + 4 * 2 = 12.
        wad.WriteUInt32(static_cast<uint32_t>(4 + 4 * r.components.size()));
        WriteRecordList(wad, r.components.size(), [&](size_t c) {
            wad.WriteStringRef(r.components[c]);
            wad.WriteBytes("data", 4);
        });
    });
}

struct ScriptRecord {
    std::string name;
    std::vector<uint8_t> block;    // empty: block offset 0
    uint32_t length = UINT32_MAX;  // written instead of the block's length when set
};

// The chunk is written in two passes: first the records with a name and a pointer to their block,
// then the blocks themselves, which resolve those pointers.
void ScriptChunk(WAD& wad, const std::vector<ScriptRecord>& records) {
    wad.BeginChunk("SCPT");
    WriteRecordList(wad, records.size(), [&](size_t i) {
        wad.WriteStringRef(records[i].name);
        if (records[i].block.empty())
            wad.WriteUInt32(0);
        else
            wad.WritePointerRef(&records[i]);
    });
    // The record's address is the key that joins a pointer to its block, so this loop must go by
    // reference; a copy would have another address.
    for (const ScriptRecord& r : records) {
        if (r.block.empty()) continue;
        wad.MarkPointer(&r);
        // The length word sits where the pointer leads, directly before the block's bytes.
        wad.WriteUInt32(r.length != UINT32_MAX ? r.length : static_cast<uint32_t>(r.block.size()));
        wad.WriteBytes(r.block.data(), r.block.size());
    }
}

// An error's message, or the text of any other thrown value.
std::string ThrownText(const twval& value) {
    // Scripts can throw error objects as well as plain values; an object is shown through its
    // "message" property and anything else is converted directly.
    if (VXObjectBase* object = ValueToObjectOrNull(value))
        return ValueToDebugText(object->GetPropertyByName("message"));
    return ValueToDebugText(value);
}

// Writes the game, loads it and returns what the load printed after its first line.
std::string Load(const std::function<void(WAD&)>& body, bool* result = nullptr) {
    const auto outcome = LoadGame(WriteGame("core", body));
    // A script error leaves LoadGame as an exception, so this line is skipped and the caller's
    // flag keeps its old value.
    if (result) *result = outcome.ok;
    return outcome.output;
}

// The text of the script error that loading the game raised.
std::string LoadError(const std::function<void(WAD&)>& body) {
    try {
        Load(body);
    } catch (const ScriptException& e) {
        return ThrownText(e.value);
    }
    // An empty text means that no script error was raised, which fails the callers' substring
    // checks.
    return "";
}

// ---- project settings ----

TEST(ProjectChunkTest, TheLastRecordSetsTheProjectSettings) {
    // The two records differ in each value that is checked, and the first has more rooms, so rooms
    // left over from it would show in the order.
    Load([](WAD& wad) { ProjectChunk(wad, {{"First", 320, 200, {0, 1, 2, 3}}, {"My Game", 640, 480, {2, 0}}}); });
    const ProjectSettings& project = GetProjectSettings();
    EXPECT_EQ(project.name, "My Game");
    EXPECT_EQ(LoadSave::GameProjectName, "My Game");
    EXPECT_EQ(project.width, 640);
    EXPECT_EQ(project.height, 480);
    EXPECT_EQ(project.lastInstanceId, 100000);
    EXPECT_EQ(project.roomOrder, (std::vector<int32_t>{2, 0}));
}

TEST(ProjectChunkTest, ARoomOrderPastTheFileIsRefused) {
    bool ok = true;
    EXPECT_EQ(Load(
                  [](WAD& wad) {
                      // At four bytes a room, 0x40000000 rooms take 2^32 bytes, which is 0 in
                      // 32-bit arithmetic; a bounds check done in 32 bits would let this count
                      // pass.
                      ProjectChunk(wad, {{"Big", 1, 1, {0}, 0x40000000}});
                  },
                  &ok),
              "Handler failed to parse chunk with ID: PRJT\n");
    EXPECT_FALSE(ok);
}

// ---- options ----

std::vector<std::string> gComponentsSeen;
// Notes the component's four data bytes and checks that the reader passed the options themselves
// as the host. Returning true lets the walk go on to the next component.
bool RecordComponent(const uint8_t* data, LoadedWad*, void* host, void*) {
    // The data has no terminating zero, so the length is given explicitly.
    gComponentsSeen.push_back(std::string(reinterpret_cast<const char*>(data), 4));
    EXPECT_EQ(host, &GetOptions());
    return true;
}
bool FailComponent(const uint8_t*, LoadedWad*, void*, void*) { return false; }

class OptionsChunkTest : public ::testing::Test {
protected:
    // Registration happens once for the suite and not in SetUp, because registering an ID a second
    // time in the same registry ends the process.
    static void SetUpTestSuite() {
        RegisterComponentHandler("Test.Component", RecordComponent);
        RegisterComponentHandler("Test.Fails", FailComponent);
        RegisterObjectComponentHandler("Test.ObjectOnly", RecordComponent);
    }
    void SetUp() override {
        gComponentsSeen.clear();
        // The sandbox flag outlives a load, so without this reset one test's setting would reach
        // the next.
        LoadSave_SandboxOff = false;
    }
};

TEST_F(OptionsChunkTest, FlagsAndTheSandboxBitComeFromEachRecord) {
    // Bit 28 switches the sandbox off, and bits 15 and 22 show up as flags 0 and 4. Bit 19, used
    // in the second load, is flag 1.
    Load([](WAD& wad) { OptionsChunk(wad, {{2, 1u << 28 | 1u << 15 | 1u << 22, {}}}); });
    EXPECT_TRUE(LoadSave_SandboxOff);
    EXPECT_TRUE(GetOptions().flags[0]);
    EXPECT_FALSE(GetOptions().flags[1]);
    EXPECT_TRUE(GetOptions().flags[4]);

    // A later record with bit 28 clear turns the sandbox back on.
    Load([](WAD& wad) { OptionsChunk(wad, {{2, 1u << 28, {}}, {2, 1u << 19, {}}}); });
    EXPECT_FALSE(LoadSave_SandboxOff);
    EXPECT_TRUE(GetOptions().flags[1]);
}

TEST_F(OptionsChunkTest, OnlyVersionTwoIsRead) {
    EXPECT_THAT(LoadError([](WAD& wad) {
                    OptionsChunk(wad, {{3, 1u << 28, {}}});
                }),
                HasSubstr("any WAD version other than V2 not supported"));
    // The refused record had bit 28 set, so a flag that is still false shows that the version is
    // checked before the flags are applied.
    EXPECT_FALSE(LoadSave_SandboxOff);
}

TEST_F(OptionsChunkTest, ComponentsReachOnlyTheHandlersOfTheirRegistry) {
    bool ok = false;
    EXPECT_EQ(Load(
                  [](WAD& wad) {
                      OptionsChunk(wad, {{2,
                                          0,
                                          {"Test.Component", "test.component", "Test.ObjectOnly",
                                           "TW.Resources.embeddedImages", "Unknown.Id", "Test.Component"}}});
                  },
                  &ok),
              "");
    EXPECT_TRUE(ok);
    // Two of the six components arrive. The lower-case ID does not match, as IDs are
    // case-sensitive, "Test.ObjectOnly" is registered for objects only, and an unknown ID is
    // passed over without failing the load.
    EXPECT_EQ(gComponentsSeen, (std::vector<std::string>{"data", "data"}));
}

// The message names the component's ID in place of the chunk's, and the walk stops there:
// "Test.Component" comes second in the list and is not handed to its handler.
TEST_F(OptionsChunkTest, AFailingComponentEndsTheLoadUnderItsId) {
    bool ok = true;
    EXPECT_EQ(Load(
                  [](WAD& wad) {
                      OptionsChunk(wad, {{2, 0, {"Test.Fails", "Test.Component"}}});
                  },
                  &ok),
              "Handler failed to parse chunk with ID: Test.Fails\n");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(gComponentsSeen.empty());
}

TEST_F(OptionsChunkTest, ListWalkBoundsAndResult) {
    // count 0 returns S + 4; a list or component outside the file gives -1.
    uint64_t list = 0, badList = 0, longList = 0;
    // The body notes the file position of each list as it writes it; after the load the same
    // numbers serve as offsets into the loaded data.
    Load([&](WAD& wad) {
        wad.BeginChunk("ZZZZ");
        list = wad.Position();
        for (uint32_t word : {12u, 0u, 0u, 0u}) wad.WriteUInt32(word);  // S covers unused words too
        badList = wad.Position();
        // The list itself is well formed, with size 8 for the count and one offset; it is the
        // offset that leads out of the file.
        for (uint32_t word : {8u, 1u, 0x7FFFFFF0u}) wad.WriteUInt32(word);  // a component past the end
        longList = wad.Position();
        // A size of 4 has room for the count alone, yet the count claims 1000 offsets.
        for (uint32_t word : {4u, 1000u}) wad.WriteUInt32(word);  // more offsets than the list holds
    });
    // The newest entry is the game just loaded. Its data stays readable although the file on disk
    // has been removed.
    LoadedWad* wad = GetLoadedWad(LoadedWadCount() - 1);
    // The size word is 12, so the result is 12 + 4 = 16, the distance to the end of the list. With
    // no components no handler runs, and the null host is not used.
    EXPECT_EQ(ParseOptionsComponents(wad->data + list, wad, nullptr, nullptr), 16);
    EXPECT_EQ(ParseOptionsComponents(wad->data + badList, wad, nullptr, nullptr), -1);
    EXPECT_EQ(ParseOptionsComponents(wad->data + longList, wad, nullptr, nullptr), -1);
    // Two bytes before the end, not even the four-byte size word fits.
    EXPECT_EQ(ParseOptionsComponents(wad->data + wad->size - 2, wad, nullptr, nullptr), -1);
}

bool WriteNothing(VXObjectBase*, WAD*) { return true; }

TEST(ComponentRegistryDeathTest, AnIdIsRegisteredOnceAsHandlerAndOnceAsWriter) {
    // The writer is registered in the parent process, so the child of the second death test starts
    // with it and its own attempt collides.
    RegisterComponentWriter("TW.Resources.embeddedImages", WriteNothing);
    // A death test matches against standard error alone, so the child sends its standard output
    // there before it triggers the message.
    EXPECT_EXIT(
        {
            test::QuickExitInChild();
            dup2(2, 1);
            RegisterComponentHandler("TW.Resources.embeddedImages", FailComponent);
        },
        testing::ExitedWithCode(1), "Handler already exists for component with ID: TW.Resources.embeddedImages");
    EXPECT_EXIT(
        {
            test::QuickExitInChild();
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
    // The test resource refers to no other objects, so there is nothing to trace.
    void TraceChildren() override {}
};

// The names of one load, filled by its RREF chunk through the reader.
ResourceRefs* gRefs = nullptr;
// Filled by NameResources during a load and inspected by the tests afterwards.
ResourceTable gTable;
// Passes the wanted names to the chunk handler, which has no parameter for them; LoadNames sets it
// before each load.
std::vector<std::string> gNames;
// Handler for the made-up TRES chunk: it ignores the chunk's bytes and adds one new resource per
// name in gNames, with the refs that the load hands it.
bool NameResources(ResourceRefs* refs, const int32_t*, uint32_t, LoadedWad*) {
    for (const std::string& name : gNames) AddResourceByName(gTable, refs, new TestResource, name.c_str());
    gRefs = refs;
    return true;
}

class ResourceNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterChunkHandler(ChunkTag("TRES"), NameResources); }
    // An empty table for each test keeps the indices and counts of earlier loads out of the
    // checks.
    void SetUp() override { gTable = {}; }

    static bool LoadNames(const std::vector<RefRecord>& refs, const std::vector<std::string>& names) {
        gNames = names;
        bool ok = false;
        Load(
            [&](WAD& wad) {
                // RREF is written ahead of TRES because the TRES handler looks its names up in
                // those records.
                RrefChunk(wad, refs);
                wad.BeginChunk("TRES");
                wad.WriteUInt32(0);
            },
            &ok);
        return ok;
    }
};

TEST_F(ResourceNamesTest, ResourcesTakeTheirIndexAndGlobal) {
    // Four resources meet three records: "res_b" takes index 2 and "res_a" index 1, while the
    // second "res_b" and "res_unnamed" find no record left for them.
    ASSERT_TRUE(LoadNames({{"res_a", 1}, {"res_b", 0}, {"res_b", 2}}, {"res_b", "res_a", "res_b", "res_unnamed"}));
    // The table reaches up to the highest index used, 2, so it has three slots. Slot 0 stays null,
    // since its record was replaced by the later one for "res_b", and count covers just the two
    // filled slots.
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
    ASSERT_TRUE(LoadNames({{"show_debug_message", 0}}, {"show_debug_message"}));
    EXPECT_EQ(global->GetPropertyByName("show_debug_message"), before);
    // The resource still takes its slot in the table; only the global of that name is left as it
    // was.
    ASSERT_EQ(gTable.count, 1);
    EXPECT_EQ(gTable.items[0]->tableIndex, 0);
}

TEST_F(ResourceNamesTest, AResourceReadTwiceKeepsItsIndex) {
    ASSERT_TRUE(LoadNames({{"res_twice", 0}}, {"res_twice"}));
    TWResource* resource = gTable.items[0];
    ResourceRefs refs;
    refs.Add("res_twice_again", 0);
    AddResourceByName(gTable, &refs, resource, "res_twice_again");
    EXPECT_EQ(resource->tableIndex, 0);
    // The record is still there, so adding a resource that already has an index does not use up a
    // name.
    EXPECT_EQ(refs.Count(), 1u);
}

TEST_F(ResourceNamesTest, RrefIndicesMustLieWithinTheFilesNames) {
    struct Case {
        std::vector<RefRecord> refs;
        bool ok;
    };
    // Valid indices run from 0 to one less than the number of records: with two names, 1 is
    // accepted and 2 refused.
    const std::vector<Case> cases = {
        {{{"a", 0}, {"b", 1}}, true},
        {{{"a", -1}}, false},
        {{{"a", 2}, {"b", 0}}, false},
        {{{"a", INT32_MIN}}, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected value makes a load that never sets the flag
        // fail the check.
        bool ok = !c.ok;
        const std::string out = Load([&](WAD& wad) { RrefChunk(wad, c.refs); }, &ok);
        EXPECT_EQ(ok, c.ok) << c.refs[0].index;
        if (!c.ok) {
            EXPECT_EQ(out, "Handler failed to parse chunk with ID: RREF\n");
        }
    }
}

// ---- scripts ----

TEST(ScriptChunkTest, AScriptBindsItsFunctionAndRunsItsTopLevelWithTheGame) {
    // The script table keeps the entries of earlier loads, so positions are counted from its
    // length before this one.
    const int32_t first = ScriptTableLength();
    bool ok = false;
    Load([](WAD& wad) { ScriptChunk(wad, {{"scr_greet", ReadScript("scr_greet")}}); }, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ScriptTableLength(), first + 1);
    CScriptRef* function = GetScriptFunction(first);
    EXPECT_EQ(ValueToFunction(GetGlobalObject()->GetPropertyByName("scr_greet")), function);
    EXPECT_EQ(GetAssetType(GetScript(first)), kAssetScript);
    EXPECT_EQ(FindAssetByName("scr_greet"), GetScript(first));
    EXPECT_EQ(GetAssetByKey(MakeAssetKey(0, kAssetScript, first)), GetScript(first));

    testing::internal::CaptureStdout();
    // Output is captured around this call, so the script's top-level code has to run here;
    // printing it during the load would not satisfy the check.
    RunTwirTopLevel();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello from the top level\n");

    // A record without a block binds a function that already exists.
    Load([](WAD& wad) { ScriptChunk(wad, {{"scr_greet", {}}}); }, &ok);
    ASSERT_TRUE(ok);
    // The second record gets a new slot at first + 1, but it holds the very same function object
    // as the first.
    EXPECT_EQ(GetScriptFunction(first + 1), function);
}

TEST(ScriptChunkTest, AScriptWithoutItsFunctionStopsTheLoad) {
    EXPECT_THAT(LoadError([](WAD& wad) {
                    // The block comes from another script, so loading it does not supply a
                    // function called "scr_x".
                    ScriptChunk(wad, {{"scr_x", ReadScript("scr_other")}});
                }),
                HasSubstr("Failed to load script scr_x from wad"));
    // The error cut the load short, so the loader is reset before later tests use it.
    ResetTwirLoader();
}

TEST(ScriptChunkTest, MissingScriptsAreNotFound) {
    // Tries the index just below the table, the one just past its end and the largest possible.
    // ADD_FAILURE is reached when no error is thrown.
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
    bool ok = true;
    EXPECT_EQ(Load(
                  [](WAD& wad) {
                      // The claimed length is the largest signed 32-bit number, far beyond the
                      // real block; adding even the four bytes of the length word would overflow a
                      // signed 32-bit sum.
                      ScriptChunk(wad, {{"scr_greet", ReadScript("scr_greet"), 0x7FFFFFFF}});
                  },
                  &ok),
              "Handler failed to parse chunk with ID: SCPT\n");
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace tw
