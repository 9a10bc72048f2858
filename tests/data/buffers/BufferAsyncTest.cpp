// Asynchronous saves and loads over a save area and a bundle in a temporary folder, with the event
// queue processed by hand.
#include <map>
#include <string>
#include <vector>

#include "../../base/SaveAreaFixture.h"
#include "BufferTestCalls.h"
#include "base/LoadSave.h"
#include "data/DsMap.h"

namespace tw::buftest {
namespace {

// One delivered save/load event: its number and the numbers of its map.
struct Delivered {
    // Stands for one call of Record, so the length of gDelivered is the number of events
    // delivered.
    int32_t eventNumber;
    std::map<std::string, double> fields;
};
std::vector<Delivered> gDelivered;

// Handed to the queue's Process as the callback. The map is looked up while the event is being
// delivered, and its numbers are copied out so that tests can compare them afterwards. A key that
// the map lacks gets no field, so comparing whole maps also notices a missing key.
void Record(int32_t eventNumber) {
    Delivered d{eventNumber, {}};
    if (CDS_Map* map = ValueToDSMap(GetAsyncLoad())) {
        for (const char* key : {"id", "status", "error"})
            if (CDS_Map::Entry* e = map->FindEntry(BoxCString(key))) d.fields[key] = ArgToReal(e->value);
    }
    gDelivered.push_back(d);
}

// Buffers, queued events and the save allow list are shared by the whole process, so the fixture
// clears them on both sides of a test and puts the allow list back; the temprloc option adds to
// that list.
class BufferAsyncTest : public testing::SaveAreaTest {
protected:
    void SetUp() override {
        SaveAreaTest::SetUp();
        ClearBuffersAndEvents();
        gDelivered.clear();
        savedAllowList_ = SaveAllowList;
    }
    void TearDown() override {
        // The clearing comes before the base class takes its save area down, the reverse of the
        // order in SetUp.
        ClearBuffersAndEvents();
        SaveAllowList = savedAllowList_;
        SaveAreaTest::TearDown();
    }
    // Nothing is delivered until a test calls this, which lets a test look at buffers and files
    // while a request is still pending.
    static void Process() { GetAsyncEventQueue()->Process(Record); }
    // The bytes go straight into data, which leaves usedSize and the cursor as CreateBuffer set
    // them. Tests of calls that go by the used range set usedSize themselves.
    static int32_t Buffer(const std::string& bytes, int32_t type = kBufferFixed) {
        const int32_t b = CreateBuffer(static_cast<int32_t>(bytes.size()), type, 1);
        for (size_t i = 0; i < bytes.size(); ++i) GetBuffer(b)->data[i] = static_cast<unsigned char>(bytes[i]);
        return b;
    }
    // Takes the whole size, not the used range, so untouched bytes show up in the comparison too.
    static std::string Bytes(int32_t b) {
        const IBuffer* buffer = GetBuffer(b);
        return std::string(reinterpret_cast<const char*>(buffer->data), static_cast<size_t>(buffer->size));
    }

    AllowList savedAllowList_;
};

TEST_F(BufferAsyncTest, ASaveOutsideAGroupWritesIntoDefaultAndReportsItsId) {
    const int32_t b = Buffer("0123456789");
    const int32_t id = CallInt("buffer_save_async", {I(b), S("slot.bin"), I(2), I(5)});
    EXPECT_GT(id, 0);
    GetBuffer(b)->data[2] = 'X';  // the request took its bytes when it was made
    // The file is not there yet: the request only queued the write, and Process carries it out.
    EXPECT_EQ(Saved("default/slot.bin"), "<missing>");
    Process();
    EXPECT_EQ(Saved("default/slot.bin"), "23456");
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].eventNumber, kEventAsyncSaveLoad);
    EXPECT_EQ(gDelivered[0].fields, (std::map<std::string, double>{{"id", id}, {"status", 1}, {"error", 0}}));
}

TEST_F(BufferAsyncTest, SaveRangesAreKeptInsideTheBuffer) {
    const int32_t b = Buffer("0123456789");
    // The offset is brought into the buffer first and the size is then cut to what follows it; a
    // negative size means the rest. With offset 8 and size -1 the bytes 8 and 9 are saved. Offset
    // 3 with INT32_MAX would overflow an int32 sum, yet must give the seven bytes from 3 on.
    const struct {
        int32_t offset, size;
        const char* saved;
    } cases[] = {{-5, 1000, "0123456789"}, {8, -1, "89"}, {INT32_MAX, 4, ""}, {3, INT32_MAX, "3456789"},
                 {INT32_MIN, INT32_MIN, "0123456789"}};
    for (const auto& c : cases) {
        Call("buffer_save_async", {I(b), S("r.bin"), I(c.offset), I(c.size)});
        Process();
        // All cases share one file name, so the empty save has to replace the 89 of the case
        // before it with an empty file, not skip the write.
        EXPECT_EQ(Saved("default/r.bin"), c.saved) << c.offset << " " << c.size;
    }
}

TEST_F(BufferAsyncTest, APendingLoadHoldsItsBufferUntilItsEventAndFillsIt) {
    std::filesystem::create_directories(root / "proj" / "default");
    PutSave("default/in.bin", "abcdef");
    const int32_t b = Buffer("......", kBufferGrow);
    // For a load the offset is the place in the buffer and the size limits what is taken from the
    // start of the file: abc lands on bytes 2 to 4 and the other dots stay.
    const int32_t id = CallInt("buffer_load_async", {I(b), S("in.bin"), I(2), I(3)});
    EXPECT_EQ(Raised("buffer_delete", {I(b)}), "Cannot delete buffer, it's in use by 1 others");
    Process();
    EXPECT_EQ(Bytes(b), "..abc.");
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].fields["id"], id);
    EXPECT_EQ(gDelivered[0].fields["status"], 1);
    // The hold ends with the event, so the delete that was refused above now goes through.
    EXPECT_EQ(Raised("buffer_delete", {I(b)}), "<nothing raised>");
}

TEST_F(BufferAsyncTest, LoadsLookInTheGroupFolderThenTheBundleThenTheBareName) {
    PutBundle("shipped.bin", "SHIP");
    PutSave("bare.bin", "BARE");
    const struct {
        const char* file;
        const char* bytes;
        double status;
    } cases[] = {{"shipped.bin", "SHIP", 1}, {"bare.bin", "BARE", 1}, {"missing.bin", "", 0}};
    // The bundle case and the bare-name case have no file in the default folder, so each is found
    // only by a later place in the search.
    for (const auto& c : cases) {
        gDelivered.clear();
        const int32_t b = CreateBuffer(0, kBufferGrow, 1);
        Call("buffer_load_async", {I(b), S(c.file), I(0), I(-1)});
        Process();
        EXPECT_EQ(Bytes(b), c.bytes) << c.file;
        // The missing file is still answered with one event; only its status of 0 tells the
        // failure.
        ASSERT_EQ(gDelivered.size(), 1u);
        EXPECT_EQ(gDelivered[0].fields["status"], c.status) << c.file;
        // A buffer still held would make this delete raise, so it also checks that a failed load
        // lets go of its buffer.
        Call("buffer_delete", {I(b)});
    }
}

TEST_F(BufferAsyncTest, AGroupGathersItsRequestsIntoOneFolderAndOneEvent) {
    const int32_t a = Buffer("AAAA");
    const int32_t b = Buffer("BB");
    Call("buffer_async_group_begin", {S("slot1")});
    // Inside a group a request has no id of its own and gives -1; the one id comes from the call
    // that ends the group.
    EXPECT_EQ(CallInt("buffer_save_async", {I(a), S("a.bin"), I(0), I(-1)}), -1);
    EXPECT_EQ(CallInt("buffer_save_async", {I(b), S("b.bin"), I(0), I(-1)}), -1);
    // The refused load must not harm the group: both saves made before it are still written when
    // the group ends.
    EXPECT_EQ(Raised("buffer_load_async", {I(a), S("a.bin"), I(0), I(-1)}),
              "mixing async save and loads in the same group");
    const int32_t saved = CallInt("buffer_async_group_end");
    Process();
    EXPECT_EQ(Saved("slot1/a.bin"), "AAAA");
    EXPECT_EQ(Saved("slot1/b.bin"), "BB");
    ASSERT_EQ(gDelivered.size(), 1u);
    EXPECT_EQ(gDelivered[0].fields["id"], saved);

    const int32_t into = CreateBuffer(0, kBufferGrow, 1);
    Call("buffer_async_group_begin", {S("slot1")});
    EXPECT_EQ(CallInt("buffer_load_async", {I(into), S("b.bin"), I(0), I(-1)}), -1);
    // The offset 2 puts AAAA behind the BB of the first request, so the empty grow buffer ends up
    // six bytes long.
    EXPECT_EQ(CallInt("buffer_load_async", {I(into), S("a.bin"), I(2), I(-1)}), -1);
    EXPECT_EQ(Raised("buffer_save_async", {I(a), S("c.bin"), I(0), I(-1)}),
              "mixing async save and loads in the same group");
    // Each pending request holds the buffer once, even when two of them fill the same one.
    EXPECT_EQ(GetBuffer(into)->refCount, 2);
    CallInt("buffer_async_group_end");
    Process();
    EXPECT_EQ(Bytes(into), "BBAAAA");
    EXPECT_EQ(GetBuffer(into)->refCount, 0);
}

TEST_F(BufferAsyncTest, GroupMisuseIsRefusedAndARefusedGroupLetsGoOfItsBuffers) {
    EXPECT_EQ(Raised("buffer_async_group_end"), "no matching buffer_group_begin");
    for (const char* name : {"a/b", "a b", "a\\b", "tab\there", "line\n"})
        EXPECT_EQ(Raised("buffer_async_group_begin", {S(name)}),
                  "Group name should not contain whitespace or slash characters.")
            << name;
    Call("buffer_async_group_begin", {S("g")});
    EXPECT_EQ(Raised("buffer_async_group_begin", {S("h")}), "only one buffer group at a time");
    // Ending an empty group raises and leaves it open, so the next begin is refused, and the loads
    // further down still join the group g.
    EXPECT_EQ(Raised("buffer_async_group_end"), "no content in group to save");
    EXPECT_EQ(Raised("buffer_async_group_begin", {S("h")}), "only one buffer group at a time");  // still open

    // One file ships with the game and one does not: the group is refused, and its buffers are
    // free again.
    PutBundle("ships.bin", "S");
    const int32_t a = CreateBuffer(0, kBufferGrow, 1);
    const int32_t b = CreateBuffer(0, kBufferGrow, 1);
    Call("buffer_load_async", {I(a), S("ships.bin"), I(0), I(-1)});
    Call("buffer_load_async", {I(b), S("saved.bin"), I(0), I(-1)});
    EXPECT_EQ(Raised("buffer_async_group_end"), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_EQ(GetBuffer(a)->refCount, 0);
    EXPECT_EQ(Raised("buffer_delete", {I(b)}), "<nothing raised>");
    // The mixed group has let its buffers go, but it too stays open after the refusal.
    EXPECT_EQ(Raised("buffer_async_group_begin", {S("h")}), "only one buffer group at a time");
}

TEST_F(BufferAsyncTest, GroupOptionsAndTheTemporarySaveLocation) {
    EXPECT_EQ(CallInt("buffer_async_group_option", {S("accountindex"), I(3)}), 1);
    EXPECT_EQ(CallInt("buffer_async_group_option", {S("showdialog"), kTrue}), 1);
    EXPECT_EQ(CallInt("buffer_async_group_option", {S("nosuchoption"), I(3)}), 0);
    // Only the fact that a text is refused for this option matters here, not the wording of the
    // error.
    EXPECT_NE(Raised("buffer_async_group_option", {S("saveslotsize"), S("big")}), "<nothing raised>");

    // Folders outside the save area are accepted as an option but never opened to saves.
    const size_t before = SaveAllowList.size();
    // The option call answers 1 even for these, so the unchanged length of SaveAllowList is the
    // only sign that the folder was not taken.
    for (const char* outside : {"/", "/tmp", "..", "/etc/"})
        EXPECT_EQ(CallInt("buffer_async_group_option", {S("temprloc"), S(outside)}), 1) << outside;
    EXPECT_EQ(SaveAllowList.size(), before);
    const std::string inside = LoadSave_GetSavePrefix() + "temp";
    EXPECT_EQ(CallInt("buffer_async_group_option", {S("temprloc"), S(inside.c_str())}), 1);
    ASSERT_EQ(SaveAllowList.size(), before + 1);
    // The accepted folder is placed at the front of the list.
    EXPECT_EQ(SaveAllowList.front().text, inside);
    // This path begins with the save prefix but climbs out of it, so a comparison of the leading
    // text alone would let it through; the list must not grow.
    const std::string climbing = LoadSave_GetSavePrefix() + "temp/../../..";
    EXPECT_EQ(CallInt("buffer_async_group_option", {S("temprloc"), S(climbing.c_str())}), 1);
    EXPECT_EQ(SaveAllowList.size(), before + 1);
}

}  // namespace
}  // namespace tw::buftest

namespace tw::buftest {
namespace {

using BufferFilesTest = BufferAsyncTest;

// Runs on the same fixture under another suite name, here with the calls that finish at once and
// need no Process.
TEST_F(BufferFilesTest, FilesThroughTheBuiltins) {
    const int32_t b = CreateBuffer(16, kBufferFixed, 1);
    // The text type writes no ending zero, so exactly five of the 16 bytes count as used.
    Call("buffer_write", {I(b), I(kBufferText), S("hello")});
    Call("buffer_save", {I(b), S("out/h.bin")});
    EXPECT_EQ(Saved("out/h.bin"), "hello");  // the used range only
    Call("buffer_save_ext", {I(b), S("part.bin"), I(1), I(3)});
    EXPECT_EQ(Saved("part.bin"), "ell");

    const int32_t loaded = CallInt("buffer_load", {S("out/h.bin")});
    // Handles count from 0 and -1 is the failure value, so 0 is a valid result here.
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Bytes(loaded), "hello");
    EXPECT_EQ(GetBuffer(loaded)->type, kBufferGrow);
    EXPECT_EQ(GetBuffer(loaded)->usedSize, 5);
    EXPECT_EQ(CallInt("buffer_load", {S("missing.bin")}), -1);
    EXPECT_EQ(CallInt("buffer_load", {S("https://example.com/x.bin")}), -1);
    PutSave("empty.bin", "");
    // An empty file is not a failed load: it gives a real buffer of size 0.
    const int32_t empty = CallInt("buffer_load", {S("empty.bin")});
    ASSERT_GE(empty, 0);
    EXPECT_EQ(CallInt("buffer_get_size", {I(empty)}), 0);
    EXPECT_EQ(CallInt("buffer_get_alignment", {I(empty)}), 1);

    PutSave("digits.bin", "0123456789");
    const int32_t into = Buffer("........");
    // The numbers after the name are the place in the file, the count and the place in the buffer:
    // digits 4 to 7 go to byte 0.
    Call("buffer_load_partial", {I(into), S("digits.bin"), I(4), I(4), I(0)});
    EXPECT_EQ(Bytes(into), "4567....");
    // Ten digits are offered at byte 6 of an eight-byte buffer, so only 0 and 1 are stored.
    Call("buffer_load_ext", {I(into), S("digits.bin"), I(6)});
    EXPECT_EQ(Bytes(into), "4567..01");  // a fixed buffer takes what fits
}

TEST_F(BufferFilesTest, DigestsBase64AndCompressionThroughTheBuiltins) {
    const int32_t abc = Buffer("abc");
    // The result is the complement of the usual CRC-32 of abc, 891568578: the two add up to
    // 4294967295. The empty range accordingly gives the starting value with all bits set.
    EXPECT_EQ(CallReal("buffer_crc32", {I(abc), I(0), I(-1)}), 3403398717.0);
    EXPECT_EQ(CallReal("buffer_crc32", {I(abc), I(0), I(0)}), 4294967295.0);
    EXPECT_EQ(CallText("buffer_sha1", {I(abc), I(0), I(-1)}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A wrap buffer's range runs on from byte 0: bytes 6 to 9 and then 0 to 3.
    const int32_t wrap = Buffer("0123456789", kBufferWrap);
    const int32_t plain = Buffer("67890123");
    EXPECT_EQ(CallText("buffer_md5", {I(wrap), I(6), I(8)}), CallText("buffer_md5", {I(plain), I(0), I(-1)}));

    // Set by hand because the Buffer helper does not move usedSize.
    GetBuffer(abc)->usedSize = 3;
    EXPECT_EQ(CallText("buffer_base64_encode", {I(abc), I(0), I(-1)}), "YWJj");
    const int32_t decoded = CallInt("buffer_base64_decode", {S("aGVsbG8=")});
    EXPECT_EQ(Bytes(decoded), "hello");
    EXPECT_EQ(CallInt("buffer_base64_decode", {S("")}), -1);
    // The two decoded bytes xy go in at byte 1, keep the a before them and just fill the
    // three-byte fixed buffer.
    Call("buffer_base64_decode_ext", {I(abc), S("eHk="), I(1)});
    EXPECT_EQ(Bytes(abc), "axy");

    const std::string text = "a fairly repetitive text, a fairly repetitive text, a fairly repetitive text";
    for (int32_t type : {kBufferFixed, kBufferGrow, kBufferFast}) {
        const int32_t source = Buffer(text, type);
        // Compression works on the used range, so without this line the source would count as
        // empty and the call would give -1.
        GetBuffer(source)->usedSize = static_cast<int32_t>(text.size());
        const int32_t packed = CallInt("buffer_compress", {I(source), I(0), I(-1)});
        ASSERT_GE(packed, 0);
        EXPECT_LT(CallInt("buffer_get_size", {I(packed)}), static_cast<int32_t>(text.size()));
        // The packed buffer takes on the type of its source, and the unpacked one follows in turn,
        // as the cursor check below relies on.
        EXPECT_EQ(CallInt("buffer_get_type", {I(packed)}), type);
        const int32_t unpacked = CallInt("buffer_decompress", {I(packed)});
        ASSERT_GE(unpacked, 0);
        EXPECT_EQ(Bytes(unpacked), text);
        // A fast buffer made from bytes stands at their end, any other at 0.
        EXPECT_EQ(CallInt("buffer_tell", {I(unpacked)}), type == kBufferFast ? static_cast<int32_t>(text.size()) : 0);
    }
    EXPECT_EQ(CallInt("buffer_compress", {I(CreateBuffer(8, kBufferFixed, 1)), I(0), I(-1)}), -1);  // nothing used
    EXPECT_EQ(CallInt("buffer_decompress", {I(abc)}), -1);  // not a zlib stream
}

}  // namespace
}  // namespace tw::buftest
