/*
 * Reads the tileset descriptions from JSON and writes them as the records of the BGND chunk.
 * ReadTilesets checks each entry, resolves a sprite name to its index, fills in the animation
 * table and decodes the tileset's image, reporting faults through the two callbacks. WriteTilesets
 * then writes the fields without checking them again. It does not write the decoded image, just a
 * reference to pageEntry, which ReadTilesets does not set; a caller that wants a page reference
 * has to set it between the two calls.
 */
#include "TilesetWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "images/VexaImage.h"
#include "wad/Wad.h"

namespace wadtool {

namespace {

using rapidjson::Value;
namespace fs = std::filesystem;

// The unknown-key check goes by this table, so a new key must be added here as well as read below,
// or descriptions that use it are rejected.
const char* const kTilesetKeys[] = {
    "name",     "transparent", "smooth",  "preload", "textureGroups", "imagePaths",  "tileWidth",   "tileHeight",
    "tileHSep", "tileVSep",    "columns", "frames",  "tileCount",     "spriteIndex", "frameLength", "frameData"};

}  // namespace

std::vector<TilesetDescription> ReadTilesets(const Value& list, const fs::path& base,
                                             const std::map<std::string, int32_t>& sprites, const FaultReporter& fault,
                                             const FileFaultReporter& fileFault) {
    // A std::function cannot promise not to return, so the throw enforces it. The code after a
    // fail call depends on that, for example when it dereferences name.
    auto fail = [&](const std::string& message) {
        fault(message);
        throw std::logic_error("the fault reporter returned");
    };
    // Null and absent are the same here, so a key set to null keeps the field's default.
    auto member = [](const Value& o, const char* key) -> const Value* {
        auto it = o.FindMember(key);
        return it == o.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
    };
    auto text = [&](const Value& v, const std::string& where) {
        if (!v.IsString()) fail(where + " must be a string");
        std::string s(v.GetString(), v.GetStringLength());
        if (s.find('\0') != std::string::npos) fail(where + " must not hold a zero character");
        return s;
    };
    if (!list.IsArray()) fail("tilesets must be an array");
    std::vector<TilesetDescription> out;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const std::string where = "tilesets[" + std::to_string(i) + "]";
        const Value& o = list[i];
        if (!o.IsObject()) fail(where + " must be an object");
        for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            bool known = false;
            for (const char* k : kTilesetKeys) known = known || key == k;
            if (!known) fail(where + "." + key + ": unknown key");
        }
        TilesetDescription t;
        const Value* name = member(o, "name");
        if (!name) fail(where + ".name is missing");
        t.name = text(*name, where + ".name");
        // Integers are accepted as flags too: 0 is false and any other value, such as 2, is true.
        // An absent key leaves the value untouched.
        auto flag = [&](const char* key, bool& value) {
            if (const Value* v = member(o, key)) {
                if (v->IsBool())
                    value = v->GetBool();
                else if (v->IsInt())
                    value = v->GetInt() != 0;
                else
                    fail(where + "." + key + " must be true or false");
            }
        };
        auto integer = [&](const char* key, int32_t& value) {
            if (const Value* v = member(o, key)) {
                if (!v->IsInt()) fail(where + "." + key + " must be a 32-bit integer");
                value = v->GetInt();
            }
        };
        flag("transparent", t.transparent);
        flag("smooth", t.smooth);
        flag("preload", t.preload);
        integer("tileWidth", t.tileWidth);
        integer("tileHeight", t.tileHeight);
        integer("tileHSep", t.tileHSep);
        integer("tileVSep", t.tileVSep);
        integer("columns", t.columns);
        integer("frames", t.frames);
        integer("tileCount", t.tileCount);
        // A name must be found in the sprites map, whereas a number is stored as it stands,
        // without a check that such a sprite exists.
        if (const Value* v = member(o, "spriteIndex")) {
            if (v->IsString()) {
                auto found = sprites.find(text(*v, where + ".spriteIndex"));
                if (found == sprites.end()) fail(where + ".spriteIndex: no sprite named " + text(*v, ""));
                t.spriteIndex = found->second;
            } else {
                integer("spriteIndex", t.spriteIndex);
            }
        }
        if (const Value* v = member(o, "frameLength")) {
            if (!v->IsInt64()) fail(where + ".frameLength must be a 64-bit integer");
            t.frameLength = v->GetInt64();
        }
        // One factor is widened before multiplying, since 65536 x 65536 would overflow 32 bits.
        // The limit is inclusive: 4096 x 4096 is exactly 2^24 and passes, 4096 x 4097 does not.
        // Ruling out negative values here also makes the size_t casts below sound.
        if (t.frames < 0 || t.tileCount < 0 || int64_t{t.frames} * t.tileCount > (int64_t{1} << 24))
            fail(where + ": frames and tileCount must not be negative, nor make more than 2^24 entries");
        const size_t entries = static_cast<size_t>(t.frames) * static_cast<size_t>(t.tileCount);
        if (const Value* data = member(o, "frameData")) {
            if (!data->IsArray() || data->Size() != entries)
                fail(where + ".frameData must be an array of tileCount x frames integers");
            for (rapidjson::SizeType k = 0; k < data->Size(); ++k) {
                const Value& e = (*data)[k];
                // Values above INT32_MAX are accepted as unsigned and keep their 32 bits:
                // 4294967295 is stored as -1 and written out again as 0xFFFFFFFF.
                if (e.IsInt())
                    t.frameData.push_back(e.GetInt());
                else if (e.IsUint())
                    t.frameData.push_back(static_cast<int32_t>(e.GetUint()));
                else
                    fail(where + ".frameData[" + std::to_string(k) + "] must be a 32-bit integer");
            }
        } else {
            // Without "frameData" a tile shows itself in each of its frames. Entries are grouped
            // by tile, so 3 tiles with 2 frames give 0, 0, 1, 1, 2, 2, and frame f of a tile sits
            // at tile x frames + f.
            for (int32_t tile = 0; tile < t.tileCount; ++tile)
                for (int32_t f = 0; f < t.frames; ++f) t.frameData.push_back(tile);
        }
        if (const Value* groups = member(o, "textureGroups")) {
            if (!groups->IsArray()) fail(where + ".textureGroups must be an array");
            for (rapidjson::SizeType k = 0; k < groups->Size(); ++k) {
                const std::string at = where + ".textureGroups[" + std::to_string(k) + "]";
                // A reference carries either an index or a name; for a name the index stays at -1,
                // which is why negative indexes are refused. Whether the group exists is not
                // checked here.
                GroupReference ref;
                if ((*groups)[k].IsInt()) {
                    ref.index = (*groups)[k].GetInt();
                    if (ref.index < 0) fail(at + " must not be negative");
                } else {
                    ref.name = text((*groups)[k], at);
                }
                t.textureGroups.push_back(ref);
            }
        }
        if (const Value* paths = member(o, "imagePaths")) {
            if (!paths->IsArray()) fail(where + ".imagePaths must be an array");
            // Just the first path is read; further elements are not even checked for their type.
            // An empty array loads no image.
            if (paths->Size() > 0) {
                const std::string file = text((*paths)[0], where + ".imagePaths[0]");
                const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : base / file;
                std::ifstream in(path, std::ios::binary);
                // No throw follows the fileFault calls, so the reporter must not return: the code
                // below goes on to use the bytes and the decoded pointer.
                if (!in) fileFault(path.string(), std::string("cannot read: ") + std::strerror(errno));
                std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (tw::DetectImageFormat(bytes.data(), bytes.size()) != tw::ImageFormat::PNG)
                    fileFault(path.string(), "not a PNG image");
                tw::VexaImage* image = tw::VexaImage::DecodePNG(bytes.data(), bytes.size());
                if (!image) fileFault(path.string(), "the PNG image cannot be decoded");
                // The custom deleter hands the image back through VexaImage::Destroy when the last
                // owner lets go, where a plain shared_ptr would call delete.
                t.image = std::shared_ptr<tw::VexaImage>(image, [](tw::VexaImage* p) { tw::VexaImage::Destroy(p); });
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

// With no tilesets the chunk is left out altogether, not written empty.
void WriteTilesets(tw::WAD& wad, const std::vector<TilesetDescription>& tilesets) {
    if (tilesets.empty()) return;
    wad.BeginChunk("BGND");
    tw::WriteRecordList(wad, tilesets.size(), [&](size_t i) {
        const TilesetDescription& t = tilesets[i];
        wad.WriteStringRef(t.name);
        wad.WriteUInt32(t.transparent ? 1 : 0);
        wad.WriteUInt32(t.smooth ? 1 : 0);
        wad.WriteUInt32(t.preload ? 1 : 0);
        // The entry's address serves as the pointer key and is not marked in this function, so the
        // code that writes the page entries has to mark the same address. 0xFFFFFFFF stands for no
        // page.
        if (t.pageEntry)
            wad.WritePointerRef(t.pageEntry);
        else
            wad.WriteUInt32(0xFFFFFFFFu);
        wad.WriteUInt32(0);  // reserved
        // The order of this list is the order of the words in the record. The casts keep the bits,
        // so a spriteIndex of -1 becomes 0xFFFFFFFF.
        for (int32_t word :
             {t.tileWidth, t.tileHeight, t.tileHSep, t.tileVSep, t.columns, t.frames, t.tileCount, t.spriteIndex})
            wad.WriteUInt32(static_cast<uint32_t>(word));
        // The 64-bit length goes out as two words, low half first: 0x100000002 is written as 2,
        // then 1. Casting to unsigned before the shift keeps the sign of a negative value from
        // being smeared into the high word.
        wad.WriteUInt32(static_cast<uint32_t>(static_cast<uint64_t>(t.frameLength) & 0xFFFFFFFFu));
        wad.WriteUInt32(static_cast<uint32_t>(static_cast<uint64_t>(t.frameLength) >> 32));
        // No separate count precedes the entries; their number follows from the frames and
        // tileCount words above, which ReadTilesets guarantees by demanding exactly tileCount x
        // frames values.
        for (int32_t entry : t.frameData) wad.WriteUInt32(static_cast<uint32_t>(entry));
    });
}

}  // namespace wadtool
