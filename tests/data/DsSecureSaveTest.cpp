// ds_map_secure_save and ds_map_secure_load: maps saved to the save area behind this machine's
// header, loaded back, and refused when the header differs; bad files never read out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../base/SaveAreaFixture.h"
#include "DsTestCalls.h"
#include "base/Base64.h"
#include "data/BufferTable.h"
#include "data/DsMap.h"
#include "data/SecureSave.h"

using namespace tw;
using tw::dstest::Call;
using tw::dstest::Num;
using tw::dstest::Str;
using tw::dstest::Text;

namespace {

// The load built-ins convert the calling self: call them as a script's top level does.
twval Load(const char* name) {
    const ThreadContext& thread = CurrentThread();
    const twval f = thread.globalObject->GetPropertyByName("ds_map_secure_load");
    twval args[] = {Str(name)};
    return InvokeFunction(BoxObject(thread.globalObject), f, 1, args);
}

twval LoadBuffer(int32_t index) {
    const ThreadContext& thread = CurrentThread();
    const twval f = thread.globalObject->GetPropertyByName("ds_map_secure_load_buffer");
    twval args[] = {Num(index)};
    return InvokeFunction(BoxObject(thread.globalObject), f, 1, args);
}

std::string JsonOf(const twval& map) { return Text(Call("json_encode", {map})); }

// A map of every kind of value JSON keeps, with a nested list and map.
twval SampleMap() {
    const twval map = Call("ds_map_create");
    Call("ds_map_add", {map, Str("name"), Str("Ada \xC3\xA9")});
    Call("ds_map_add", {map, Str("score"), Num(1234.5)});
    Call("ds_map_add", {map, Str("alive"), kTrue});
    const twval list = Call("ds_list_create");
    Call("ds_list_add", {list, Num(1), Str("two")});
    Call("ds_map_add_list", {map, Str("items"), list});
    const twval inner = Call("ds_map_create");
    Call("ds_map_add", {inner, Str("x"), Num(-3)});
    Call("ds_map_add_map", {map, Str("pos"), inner});
    return map;
}

class SecureSave : public tw::testing::SaveAreaTest {};

TEST_F(SecureSave, AMapLoadsBackEqualFromTheHeaderAndItsBase64Json) {
    const twval map = SampleMap();
    EXPECT_EQ(Call("ds_map_secure_save", {map, Str("save.dat")}), Num(0));
    const std::string file = Saved("save.dat");
    const std::string json = JsonOf(map);

    // 80 header characters, then the base64 form of the JSON text and its zero byte.
    ASSERT_GE(file.size(), kSecureHeaderLength);
    EXPECT_EQ(file.substr(0, kSecureHeaderLength), SecureSaveHeader());
    EXPECT_EQ(file.size(), kSecureHeaderLength + 4 * ((json.size() + 1 + 2) / 3));
    std::string decoded(file.size(), '\x7f');
    Base64Decode(file.c_str() + kSecureHeaderLength, decoded.size(), reinterpret_cast<unsigned char*>(decoded.data()),
                 false);
    EXPECT_EQ(decoded.substr(0, json.size() + 1), json + std::string(1, '\0'));

    const twval loaded = Load("save.dat");
    ASSERT_NE(ValueToDSMap(loaded), nullptr);
    EXPECT_NE(ValueToDSMap(loaded), ValueToDSMap(map));  // a new map
    // The walk order follows the bucket count, which the decoder chooses: compare by key.
    EXPECT_EQ(Call("ds_map_size", {loaded}), Num(5));
    for (const char* key : {"name", "score", "alive"})
        EXPECT_EQ(Text(Call("ds_map_find_value", {loaded, Str(key)})), Text(Call("ds_map_find_value", {map, Str(key)})))
            << key;
    ASSERT_EQ(Call("ds_map_is_list", {loaded, Str("items")}), kTrue);
    ASSERT_EQ(Call("ds_map_is_map", {loaded, Str("pos")}), kTrue);
    const twval items = Call("ds_map_find_value", {loaded, Str("items")});
    EXPECT_EQ(Text(Call("ds_list_find_value", {items, Num(1)})), "two");
    const twval pos = Call("ds_map_find_value", {loaded, Str("pos")});
    EXPECT_EQ(Call("ds_map_find_value", {pos, Str("x")}), Num(-3));
}

TEST_F(SecureSave, TheHeaderIsEightyHexDigitsOfTheMachine) {
    const std::string header = SecureSaveHeader();
    ASSERT_EQ(header.size(), kSecureHeaderLength);
    EXPECT_EQ(header.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(SecureSaveHeader(), header);
    EXPECT_NE(SecureSaveHeaderFor("machine-a"), SecureSaveHeaderFor("machine-b"));
    EXPECT_EQ(SecureSaveHeaderFor("machine-a"), SecureSaveHeaderFor("machine-a"));
}

TEST_F(SecureSave, ForeignOrDamagedFiles) {
    Call("ds_map_secure_save", {SampleMap(), Str("good.dat")});
    const std::string good = Saved("good.dat");
    const std::string body = good.substr(kSecureHeaderLength);
    std::string firstChanged = good;
    firstChanged[0] = firstChanged[0] == 'a' ? 'b' : 'a';
    const std::string otherMachine = SecureSaveHeaderFor("another machine") + body;

    struct Case {
        const char* name;
        std::string content;
    };
    const Case refused[] = {
        {"first.dat", firstChanged},
        {"other.dat", otherMachine},
        {"short.dat", good.substr(0, 40)},
        {"empty.dat", ""},
    };
    for (const Case& c : refused) {
        PutSave(c.name, c.content);
        EXPECT_EQ(Load(c.name), Num(-1)) << c.name;
    }
    EXPECT_EQ(Load("missing.dat"), Num(-1));

    // After the header, damage only changes the text that decodes: here none does, and the JSON
    // decoder's map of invalid text holds null under "default".
    PutSave("body.dat", good.substr(0, kSecureHeaderLength) + "*" + body);
    const twval damaged = Load("body.dat");
    ASSERT_NE(ValueToDSMap(damaged), nullptr);
    EXPECT_EQ(JsonOf(damaged), "{\"default\":null}");
}

TEST_F(SecureSave, AFailedWriteReportsMinusOne) {
    std::filesystem::create_directories(root / "proj" / "folder.dat");
    EXPECT_EQ(Call("ds_map_secure_save", {SampleMap(), Str("folder.dat")}), Num(-1));
    EXPECT_EQ(Call("ds_map_secure_save", {SampleMap(), Str("/proc/no/such/place.dat")}), Num(-1));
}

// Truncated and bit-flipped files load as -1 or as some map, reading nothing outside the file
// (AddressSanitizer watches the reads).
TEST_F(SecureSave, TruncatedAndBitFlippedFilesLoadSafely) {
    Call("ds_map_secure_save", {SampleMap(), Str("fuzz.dat")});
    const std::string good = Saved("fuzz.dat");
    std::mt19937 random(55);
    for (size_t length = 0; length <= good.size(); length += 1 + length / 16) {
        PutSave("cut.dat", good.substr(0, length));
        const twval loaded = Load("cut.dat");
        EXPECT_TRUE(loaded == Num(-1) || ValueToDSMap(loaded)) << length;
    }
    for (int round = 0; round < 300; ++round) {
        std::string flipped = good;
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
            flipped[random() % flipped.size()] ^= static_cast<char>(1 << (random() % 8));
        // Most rounds keep the header, so the damage reaches the decoders.
        if (round % 4 != 0) flipped.replace(0, kSecureHeaderLength, good, 0, kSecureHeaderLength);
        PutSave("flip.dat", flipped);
        const twval loaded = Load("flip.dat");
        EXPECT_TRUE(loaded == Num(-1) || ValueToDSMap(loaded)) << round;
    }
}

// A buffer of the type holding exactly these bytes, its cursor at 0.
int32_t BufferOf(const std::string& bytes, int32_t type) {
    const int32_t index = CreateBuffer(static_cast<int32_t>(bytes.size()), type, 1);
    IBuffer* buffer = GetBuffer(index);
    buffer->WriteBlock(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    buffer->Seek(kBufferSeekStart, 0);
    return index;
}

TEST_F(SecureSave, BuffersHoldTheSameTextAtTheirCursor) {
    const twval map = SampleMap();
    Call("ds_map_secure_save", {map, Str("file.dat")});
    const twval grow = Call("buffer_create", {Num(1), Num(kBufferGrow), Num(1)});
    const int32_t index = ArgToInt32(grow);
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {map, grow}), Num(0));
    IBuffer* buffer = GetBuffer(index);
    const std::string file = Saved("file.dat");
    ASSERT_EQ(buffer->cursor, static_cast<int32_t>(file.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data), file.size()), file);

    // The text must start at the cursor: at its end there is none.
    EXPECT_EQ(LoadBuffer(index), Num(-1));
    buffer->Seek(kBufferSeekStart, 0);
    const twval loaded = LoadBuffer(index);
    ASSERT_NE(ValueToDSMap(loaded), nullptr);
    EXPECT_EQ(Text(Call("ds_map_find_value", {loaded, Str("name")})), "Ada \xC3\xA9");
    EXPECT_EQ(buffer->cursor, buffer->size);
    DeleteBuffer(index);
}

TEST_F(SecureSave, BufferKindsAndTheirLimits) {
    const twval map = SampleMap();
    Call("ds_map_secure_save", {map, Str("file.dat")});
    const std::string text = Saved("file.dat");

    // A wrap buffer just the text's size reads the text once, not round into the header again.
    for (int32_t type : {kBufferFixed, kBufferGrow, kBufferWrap}) {
        const int32_t index = BufferOf(text, type);
        const twval loaded = LoadBuffer(index);
        ASSERT_NE(ValueToDSMap(loaded), nullptr) << type;
        EXPECT_EQ(Call("ds_map_find_value", {loaded, Str("score")}), Num(1234.5)) << type;
        DeleteBuffer(index);
    }
    // A fixed buffer without room refuses the write with the write's code.
    const int32_t small = CreateBuffer(10, kBufferFixed, 1);
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {map, Num(small)}), Num(kBufferWriteNoRoom));
    EXPECT_EQ(LoadBuffer(small), Num(-1));
    DeleteBuffer(small);

    EXPECT_EQ(LoadBuffer(999), Num(-1));
    EXPECT_EQ(LoadBuffer(-1), Num(-1));
    EXPECT_EQ(tw::dstest::Raised("ds_map_secure_save_buffer", {map, Num(999)}), "Error: Illegal Buffer Index 999");
}

// Truncated and bit-flipped buffer contents of every kind load as -1 or as some map.
TEST_F(SecureSave, DamagedBuffersLoadSafely) {
    Call("ds_map_secure_save", {SampleMap(), Str("fuzz.dat")});
    const std::string good = Saved("fuzz.dat");
    std::mt19937 random(72);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = good.substr(0, random() % (good.size() + 1));
        if (!bytes.empty() && round % 2 == 0) bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
        const int32_t type = static_cast<int32_t>(random() % 3);  // fixed, grow, wrap
        const int32_t index = BufferOf(bytes, type);
        GetBuffer(index)->Seek(kBufferSeekStart, static_cast<int32_t>(random() % 8));
        const twval loaded = LoadBuffer(index);
        EXPECT_TRUE(loaded == Num(-1) || ValueToDSMap(loaded)) << round;
        DeleteBuffer(index);
    }
}

}  // namespace
