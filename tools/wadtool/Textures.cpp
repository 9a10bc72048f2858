/*
 * Turns the JSON lists of texture pages and texture groups into a TextureSet, then writes that set
 * as the TXTR and TGIN chunks. Reading is strict: an unknown key, a wrong type or a repeated page
 * id ends it with an exception thrown by Fault, so ReadTextures returns a complete set or none.
 * Image files are loaded whole while reading and their bytes are later written unchanged.
 * WriteTextures does no checking of its own and uses addresses inside the set as pointer keys, so
 * the set must stay in place while it runs.
 */
#include "Textures.h"

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>

#include "wad/Wad.h"

namespace wadtool {

namespace {

namespace fs = std::filesystem;
using rapidjson::Value;

// The chunk and every image in it start on 128 bytes, as the game's loaders expect of pages.
constexpr int kPageAlignment = 128;

// Callers rely on this not returning: they dereference a member right after testing it for null
// and calling Fault.
[[noreturn]] void Fault(const std::string& message, const std::string& file = {}) {
    throw TextureDescriptionError{file, message};
}

std::string Index(const std::string& where, size_t i) { return where + "[" + std::to_string(i) + "]"; }

// Comes before the Member calls on the same value, because FindMember needs a JSON object and
// other types are turned away here. Keys are compared over their full length, so one with a zero
// character inside does not pass as its shorter prefix.
void CheckKeys(const Value& object, const std::string& where, std::initializer_list<const char*> known) {
    if (!object.IsObject()) Fault(where + " must be an object");
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        std::string key(it->name.GetString(), it->name.GetStringLength());
        bool found = false;
        for (const char* k : known) found = found || key == k;
        if (!found) Fault(where + "." + key + ": unknown key");
    }
}

// An explicit null counts as absent, so an "id" of null passes CheckKeys and leaves the default in
// place.
const Value* Member(const Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

std::string Text(const Value& v, const std::string& where) {
    if (!v.IsString()) Fault(where + " must be a string");
    std::string text(v.GetString(), v.GetStringLength());
    if (text.find('\0') != std::string::npos) Fault(where + " must not hold a zero character");
    return text;
}

// Both bounds are inclusive, and the 64-bit type lets one check serve signed fields as well as ids
// up to UINT32_MAX. A number written as 3.0 is rejected, since the parser holds it as a double.
int64_t Integer(const Value& v, const std::string& where, int64_t low, int64_t high) {
    if (!v.IsInt64() || v.GetInt64() < low || v.GetInt64() > high)
        Fault(where + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
    return v.GetInt64();
}

const Value& List(const Value& v, const std::string& where) {
    if (!v.IsArray()) Fault(where + " must be an array");
    return v;
}

// Binary mode keeps the bytes exact; text mode would alter line ends on Windows, and the PNG
// signature itself contains some.
std::vector<uint8_t> ReadImage(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fault(std::string("cannot read: ") + std::strerror(errno), path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fault("cannot read", path.string());
    return bytes;
}

// The size test comes first, so a file shorter than the magic is a mismatch and not a read past
// its end. The length comes from strlen, so a magic cannot contain a zero byte.
bool StartsWith(const std::vector<uint8_t>& bytes, const char* magic) {
    const size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// The format a file's first bytes name, or -1.
int32_t FormatOf(const std::vector<uint8_t>& bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return 0;
    if (StartsWith(bytes, "qoif")) return 1;
    if (StartsWith(bytes, "qoz2")) return 2;
    return -1;
}

TexturePage ReadPage(const Value& v, const std::string& where, size_t index, const fs::path& base) {
    CheckKeys(v, where, {"id", "file", "format"});
    TexturePage page;
    page.id = static_cast<uint32_t>(index);
    if (const Value* id = Member(v, "id")) page.id = static_cast<uint32_t>(Integer(*id, where + ".id", 0, UINT32_MAX));
    const Value* format = Member(v, "format");
    if (format) {
        if (format->IsString()) {
            const std::string name = Text(*format, where + ".format");
            page.format = name == "png" ? 0 : name == "qoi" ? 1 : name == "qoz2" ? 2 : -1;
            if (page.format < 0) Fault(where + ".format: no image format named " + name + " (png, qoi, qoz2)");
        } else {
            // A numeric format is stored as given, even outside 0 to 2; just the names are limited
            // to the three known ones.
            page.format = static_cast<int32_t>(Integer(*format, where + ".format", INT32_MIN, INT32_MAX));
        }
    }
    if (const Value* file = Member(v, "file")) {
        const std::string name = Text(*file, where + ".file");
        const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : base / name;
        page.image = ReadImage(path);
        page.inFile = true;
        if (page.image.empty()) Fault("the image is empty", path.string());
        const int32_t found = FormatOf(page.image);
        // A given format wins over the detected one: a file starting with "qoif" under "format":
        // "qoz2" is written with 2, not 1. Detection decides, and can fail, when the key is
        // absent.
        if (!format) {
            if (found < 0) Fault("no PNG, QOI or qoz2 image (give the record's format to write it anyway)", path.string());
            page.format = found;
        }
    }
    return page;
}

TextureGroup ReadGroup(const Value& v, const std::string& where) {
    CheckKeys(v, where, {"name", "directory", "extension", "loadType", "textures", "resources"});
    TextureGroup group;
    const Value* name = Member(v, "name");
    if (!name) Fault(where + ".name is missing");
    group.name = Text(*name, where + ".name");
    if (const Value* x = Member(v, "directory")) group.directory = Text(*x, where + ".directory");
    if (const Value* x = Member(v, "extension")) group.extension = Text(*x, where + ".extension");
    if (const Value* x = Member(v, "loadType"))
        group.loadType = static_cast<int32_t>(Integer(*x, where + ".loadType", INT32_MIN, INT32_MAX));
    if (const Value* list = Member(v, "textures")) {
        // List checks the type in the loop condition, so a value that is not an array faults
        // before the first element is indexed. The ids are not compared with the pages that were
        // read.
        for (rapidjson::SizeType i = 0; i < List(*list, where + ".textures").Size(); ++i)
            group.textures.push_back(
                static_cast<uint32_t>(Integer((*list)[i], Index(where + ".textures", i), 0, UINT32_MAX)));
    }
    if (const Value* list = Member(v, "resources")) {
        for (rapidjson::SizeType i = 0; i < List(*list, where + ".resources").Size(); ++i) {
            const std::string at = Index(where + ".resources", i);
            const Value& entry = (*list)[i];
            CheckKeys(entry, at, {"kind", "names"});
            TextureGroupResourceList resources;
            const Value* kind = Member(entry, "kind");
            if (!kind) Fault(at + ".kind is missing");
            resources.kind = Text(*kind, at + ".kind");
            // "names" may be left out, which gives a resource list with a count of zero, while
            // "kind" is required.
            if (const Value* names = Member(entry, "names")) {
                for (rapidjson::SizeType k = 0; k < List(*names, at + ".names").Size(); ++k)
                    resources.names.push_back(Text((*names)[k], Index(at + ".names", k)));
            }
            group.resources.push_back(std::move(resources));
        }
    }
    return group;
}

}  // namespace

TextureSet ReadTextures(const Value* textures, const Value* groups, const fs::path& base) {
    TextureSet set;
    if (textures) {
        std::set<uint32_t> ids;
        for (rapidjson::SizeType i = 0; i < List(*textures, "textures").Size(); ++i) {
            const std::string where = Index("textures", i);
            set.pages.push_back(ReadPage((*textures)[i], where, i, base));
            // Default ids take part in this check too. If page 0 has "id": 1 and page 1 has none,
            // page 1 falls back to its position, 1, and is reported as the duplicate.
            if (!ids.insert(set.pages.back().id).second)
                Fault(where + ".id: the texture id " + std::to_string(set.pages.back().id) + " is used twice");
        }
    }
    if (groups) {
        for (rapidjson::SizeType i = 0; i < List(*groups, "textureGroups").Size(); ++i)
            set.groups.push_back(ReadGroup((*groups)[i], Index("textureGroups", i)));
    }
    return set;
}

void WriteTextures(tw::WAD& wad, const TextureSet& set) {
    if (!set.pages.empty()) {
        wad.BeginChunk("TXTR", 1, kPageAlignment);
        tw::WriteRecordList(wad, set.pages.size(), [&](size_t i) {
            const TexturePage& page = set.pages[i];
            wad.WriteUInt32(page.id);
            wad.WriteUInt32(0);  // flags
            wad.WriteUInt32(0);
            wad.WriteUInt32(static_cast<uint32_t>(page.format));
            // The address of the page is the key that the image loop below marks. A page without a
            // file gets a plain zero word in the same place, which keeps the records equal in
            // length.
            if (page.inFile)
                wad.WritePointerRef(&page);
            else
                wad.WriteUInt32(0);
        });
        // Must iterate by reference: a copy of the page would have another address, and its mark
        // would not match the key used in the record.
        for (const TexturePage& page : set.pages) {
            if (!page.inFile) continue;
            // Padding goes before the mark, so that the pointer lands on the image and not on the
            // filler. An image of 200 bytes at offset 1280 ends at 1480, and the next one starts
            // at 1536.
            wad.PadTo(kPageAlignment);
            wad.MarkPointer(&page);
            wad.WriteBytes(page.image.data(), page.image.size());
        }
    }
    if (!set.groups.empty()) {
        wad.BeginChunk("TGIN");
        wad.WriteUInt32(1);  // the chunk's version
        tw::WriteRecordList(wad, set.groups.size(), [&](size_t i) {
            const TextureGroup& g = set.groups[i];
            wad.WriteStringRef(g.name);
            wad.WriteStringRef(g.directory);
            wad.WriteStringRef(g.extension);
            wad.WriteUInt32(static_cast<uint32_t>(g.loadType));
            // The two member addresses differ from each other and from group to group, so each
            // list has a key of its own. Both lists are written right behind these pointers,
            // inside the callback of the group's record.
            wad.WritePointerRef(&g.textures);
            wad.WritePointerRef(&g.resources);
            wad.MarkPointer(&g.textures);
            // An empty id list is still marked and written as a zero count, so its pointer has a
            // target.
            wad.WriteUInt32(static_cast<uint32_t>(g.textures.size()));
            for (uint32_t id : g.textures) wad.WriteUInt32(id);
            wad.MarkPointer(&g.resources);
            tw::WriteRecordList(wad, g.resources.size(), [&](size_t k) {
                const TextureGroupResourceList& list = g.resources[k];
                wad.WriteStringRef(list.kind);
                wad.WriteUInt32(static_cast<uint32_t>(list.names.size()));
                for (const std::string& n : list.names) wad.WriteStringRef(n);
            });
        });
    }
}

}  // namespace wadtool
