/*
 * Turns shader entries of a project description into values in memory, then into the records of
 * the SHDR chunk. ReadShader checks an entry and has ReadStage load the vertex file and then the
 * fragment file; a stage's metadata comes from ReadMetadata when the entry holds it, or from
 * ReflectWgsl for WGSL text. WriteShaders later lays out the loaded code and takes each metadata
 * blob from ShaderMetadata::Bytes. Problems in the description leave through Fault as a
 * ShaderDescriptionError, so a half-read shader is not returned.
 */
#include "ShaderWriter.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

#include "wgsl/Program.h"
#include "wgsl/Wgsl.h"

namespace wadtool {

namespace {

namespace wg = tw::wgsl;

// Must not return: callers use a pointer or value right after the check that ends here.
[[noreturn]] void Fault(const std::string& message) { throw ShaderDescriptionError{message}; }

// A JSON null counts as an absent key, so it gets the same default or "is missing" message. The
// value must already be known to be an object.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

// Run before the keys are read, so a misspelt optional key is reported and does not silently fall
// back to its default. An unknown key is refused even when its value is null.
void CheckKeys(const rapidjson::Value& object, const std::string& where, std::initializer_list<const char*> known) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        if (std::find_if(known.begin(), known.end(), [&](const char* k) { return key == k; }) == known.end())
            Fault(where + "." + key + ": unknown key");
    }
}

// Names are written with a length and also a closing zero (see Bytes), so a zero inside the text
// would make the two disagree about where it ends.
std::string Text(const rapidjson::Value& v, const std::string& where) {
    if (!v.IsString()) Fault(where + " must be a string");
    std::string text(v.GetString(), v.GetStringLength());
    if (text.find('\0') != std::string::npos) Fault(where + " must not hold a zero character");
    return text;
}

// An absent key reads as 0. IsUint refuses negative numbers, anything above 32 bits and numbers
// written with a fraction, so no value is wrapped or cut.
uint32_t Word(const rapidjson::Value& object, const char* key, const std::string& where) {
    const rapidjson::Value* v = Member(object, key);
    if (!v) return 0;
    if (!v->IsUint()) Fault(where + "." + key + " must be a whole number from 0 to 4294967295");
    return v->GetUint();
}

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char above 127 may be, hence
    // the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keys are lower case and must stay so, because the lookup goes through Lower. Usages without a
// name here, such as 10 and 11, can still be given as numbers.
const std::map<std::string, uint32_t> kUsages = {
    {"position", 1}, {"colour", 2},       {"color", 2}, {"normal", 3},  {"texcoord", 4}, {"blendweight", 5},
    {"blendindices", 6}, {"psize", 7},    {"tangent", 8}, {"binormal", 9}, {"fog", 12},  {"depth", 13},
    {"sample", 14},
};

// The usage a vertex input's name suggests.
uint32_t UsageOfName(const std::string& name) {
    const std::string n = Lower(name);
    // The first hint found anywhere in the name wins, so the order matters: "binormal" holds
    // "normal" and has to come before it. "in_Binormal" gives 9; with "normal" first it would give
    // 3.
    const std::pair<const char*, uint32_t> hints[] = {
        {"blendweight", 5}, {"blendindices", 6}, {"binormal", 9}, {"tangent", 8}, {"position", 1}, {"pos", 1},
        {"colour", 2},      {"color", 2},        {"normal", 3},   {"texcoord", 4}, {"uv", 4},
    };
    for (const auto& [hint, usage] : hints)
        if (n.find(hint) != std::string::npos) return usage;
    return 4;
}

// The GL enumerant of a checked WGSL type: scalars, vectors and matrices of 32-bit types.
uint32_t EnumerantOf(const wg::Type* t) {
    // 0 means "no enumerant" throughout: for a missing type here, and below for arrays, structs
    // and other kinds. UniformTypeOf passes it on and ReadMetadata turns it into a fault.
    if (!t) return 0;
    // The row of the type in the tables below, or -1 for other kinds, which must be caught before
    // indexing.
    auto scalar = [](const wg::Type* s) -> int {
        switch (s->kind) {
            case wg::TypeKind::F32: return 0;
            case wg::TypeKind::I32: return 1;
            case wg::TypeKind::U32: return 2;
            case wg::TypeKind::Bool: return 3;
            default: return -1;
        }
    };
    static const uint32_t kScalars[4] = {0x1406, 0x1404, 0x1405, 0x8B56};
    // Rows follow the scalar order float, int, unsigned, bool; columns are widths 2 to 4. A
    // vec3<i32> has row 1 and column 3 - 2 = 1, which gives 0x8B54.
    static const uint32_t kVectors[4][3] = {{0x8B50, 0x8B51, 0x8B52},
                                           {0x8B53, 0x8B54, 0x8B55},
                                           {0x8DC6, 0x8DC7, 0x8DC8},
                                           {0x8B57, 0x8B58, 0x8B59}};
    // Columns 2..4 by rows 2..4.
    static const uint32_t kMatrices[3][3] = {{0x8B5A, 0x8B65, 0x8B66}, {0x8B67, 0x8B5B, 0x8B68}, {0x8B69, 0x8B6A, 0x8B5C}};
    if (t->IsScalar()) {
        const int s = scalar(t);
        return s < 0 ? 0 : kScalars[s];
    }
    if (t->kind == wg::TypeKind::Vector && t->width >= 2 && t->width <= 4) {
        const int s = scalar(t->elem);
        return s < 0 ? 0 : kVectors[s][t->width - 2];
    }
    // width is the number of columns and rows the number of rows, as in WGSL's matCxR. A
    // mat4x3<f32> reads kMatrices[2][1], 0x8B6A; swapping the indices would give the enumerant of
    // mat3x4.
    if (t->kind == wg::TypeKind::Matrix && t->width >= 2 && t->width <= 4 && t->rows >= 2 && t->rows <= 4 &&
        t->elem && t->elem->kind == wg::TypeKind::F32)
        return kMatrices[t->width - 2][t->rows - 2];
    return 0;
}

// Binary mode keeps line ends and code words as they are on disk. An empty file gives an empty
// vector and no fault; ReadStage relies on that.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fault(where + ": cannot read " + path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is the normal way out of the loop, so only bad(), a real read
    // error, counts as a failure.
    if (in.bad()) Fault(where + ": cannot read " + path.string());
    return bytes;
}

// Reads metadata written by hand. The six lists are each optional, and absent numbers become 0;
// values are checked for their type but not against each other, so a uniform's block index may
// name a block that is not listed.
ShaderMetadata ReadMetadata(const rapidjson::Value& v, const std::string& where) {
    if (!v.IsObject()) Fault(where + " must be an object");
    CheckKeys(v, where, {"blocks", "uniforms", "textures", "samplers", "inputs", "outputs"});
    ShaderMetadata m;
    // Walks one list and does what all six share: each element must be an object with a name. The
    // callback gets the name by value so that it can move it into its record.
    auto each = [&](const char* key, auto&& read) {
        const rapidjson::Value* list = Member(v, key);
        if (!list) return;
        if (!list->IsArray()) Fault(where + "." + key + " must be an array");
        for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
            const std::string at = where + "." + key + "[" + std::to_string(i) + "]";
            const rapidjson::Value& e = (*list)[i];
            if (!e.IsObject()) Fault(at + " must be an object");
            const rapidjson::Value* name = Member(e, "name");
            if (!name) Fault(at + ".name is missing");
            read(e, at, Text(*name, at + ".name"));
        }
    };
    each("blocks", [&](const rapidjson::Value& e, const std::string& at, std::string name) {
        CheckKeys(e, at, {"name", "group", "binding", "extra", "size"});
        m.blocks.push_back({std::move(name), Word(e, "group", at), Word(e, "binding", at), Word(e, "extra", at),
                            Word(e, "size", at)});
    });
    each("uniforms", [&](const rapidjson::Value& e, const std::string& at, std::string name) {
        CheckKeys(e, at, {"name", "block", "offset", "type", "count"});
        uint32_t type = 0;
        if (const rapidjson::Value* t = Member(e, "type")) {
            if (t->IsString()) {
                // A type given as text goes through the WGSL front end, where 0 means it has no
                // enumerant. A type given as a number is stored unchecked.
                type = UniformTypeOf(Text(*t, at + ".type"));
                if (type == 0) Fault(at + ".type: no uniform type " + Text(*t, at + ".type"));
            } else {
                type = Word(e, "type", at);
            }
        }
        m.uniforms.push_back({std::move(name), Word(e, "block", at), Word(e, "offset", at), type, Word(e, "count", at)});
    });
    // Both lists have the same record layout; the key's first letter picks the target.
    for (const char* key : {"textures", "samplers"})
        each(key, [&](const rapidjson::Value& e, const std::string& at, std::string name) {
            CheckKeys(e, at, {"name", "group", "binding"});
            (key[0] == 't' ? m.textures : m.samplers)
                .push_back({std::move(name), Word(e, "group", at), Word(e, "binding", at)});
        });
    each("inputs", [&](const rapidjson::Value& e, const std::string& at, std::string name) {
        CheckKeys(e, at, {"name", "usage", "index", "location"});
        // The guess from the name is made before the name is moved into the record below, and
        // holds unless "usage" is given.
        uint32_t usage = UsageOfName(name);
        if (const rapidjson::Value* u = Member(e, "usage")) {
            if (u->IsString()) {
                // Usage names match in any letter case, as the table is searched with the lowered
                // text.
                auto it = kUsages.find(Lower(Text(*u, at + ".usage")));
                if (it == kUsages.end()) Fault(at + ".usage: no vertex usage " + Text(*u, at + ".usage"));
                usage = it->second;
            } else {
                usage = Word(e, "usage", at);
            }
        }
        m.inputs.push_back({std::move(name), {usage, Word(e, "index", at), Word(e, "location", at), 0}});
    });
    each("outputs", [&](const rapidjson::Value& e, const std::string& at, std::string name) {
        CheckKeys(e, at, {"name", "location"});
        // An output uses the first of the four words; an input above uses the first three.
        m.outputs.push_back({std::move(name), {Word(e, "location", at), 0, 0, 0}});
    });
    return m;
}

// Loads one stage: file name, format by extension, bytes, then metadata. The keys are passed in so
// that both stages share this code; `fragment` matters only for reflection.
ShaderStageDescription ReadStage(const rapidjson::Value& shader, const char* fileKey, const char* metadataKey,
                                 bool fragment, const std::filesystem::path& base, const std::string& where) {
    ShaderStageDescription stage;
    const rapidjson::Value* file = Member(shader, fileKey);
    const std::string at = where + "." + fileKey;
    if (!file) Fault(at + " is missing");
    stage.file = Text(*file, at);
    stage.format = ShaderFormatOf(stage.file);
    // The path operator takes an absolute file name as it is, so `base` applies to relative names
    // only.
    stage.code = ReadBytes(base / stage.file, at);
    // A file of unknown extension passes when it is empty; the stage then keeps format 0 and is
    // written with a code length of 0.
    if (stage.format == 0 && !stage.code.empty())
        Fault(at + ": Shader format unknown and cannot be infered from file extension");
    // Metadata in the description wins even for WGSL, and the text is then not parsed at all. An
    // empty object counts as given and yields a header with zero counts, which differs from having
    // no metadata.
    if (const rapidjson::Value* m = Member(shader, metadataKey)) {
        stage.metadata = ReadMetadata(*m, where + "." + metadataKey);
        stage.hasMetadata = true;
    } else if (stage.format == 1) {
        // Cut at the first zero byte, the same place where WriteShaders ends the text, so the
        // metadata describes exactly the code that is stored.
        const std::string text(stage.code.begin(), std::find(stage.code.begin(), stage.code.end(), uint8_t{0}));
        stage.metadata = ReflectWgsl(text, fragment, at + " (" + stage.file + ")");
        stage.hasMetadata = true;
    }
    return stage;
}

// Appends the low byte first whatever the host's byte order: 0x1406 becomes 06 14 00 00.
void Put(std::vector<uint8_t>& out, uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

}  // namespace

// Looks at the last extension only ("wave.vert.wgsl" gives 1) and is case-sensitive, so ".WGSL"
// gives 0.
int32_t ShaderFormatOf(const std::string& file) {
    const std::string ext = std::filesystem::path(file).extension().string();
    if (ext == ".wgsl") return 1;
    if (ext == ".spv" || ext == ".shdata") return 2;
    return 0;
}

// Builds a tiny complete program around the type and reads back what the checker made of it.
// "vec4f" comes back as a float vector of width 4, so 0x8B52; a type the checker refuses gives 0,
// and so does an array, whose length belongs in the uniform's count.
uint32_t UniformTypeOf(const std::string& wgslType) {
    // Checked as the type of a uniform member, which gives the front end's own reading of the name.
    const std::string text = "struct S { m: " + wgslType + ", }\n@group(0) @binding(0) var<uniform> s: S;\n"
                             "@fragment fn main() -> @location(0) vec4f { _ = s; return vec4f(); }\n";
    wg::CheckResult checked = wg::Check(text);
    if (!checked.ok()) return 0;
    for (const wg::Decl* d : checked.program->globals)
        if (d->kind == wg::DeclKind::Struct && !d->members.empty()) return EnumerantOf(d->members[0].type);
    return 0;
}

// Builds metadata from the checked program: pick an entry point, sort its resources by group and
// binding, sort them into blocks, textures and samplers, then list the inputs of a vertex stage or
// the outputs of a fragment stage.
ShaderMetadata ReflectWgsl(const std::string& text, bool fragment, const std::string& where) {
    wg::CheckResult checked = wg::Check(text);
    if (!checked.ok()) Fault(where + ": " + checked.FirstError());
    const wg::Stage wanted = fragment ? wg::Stage::Fragment : wg::Stage::Vertex;
    const wg::EntryPoint* entry = nullptr;
    // The first entry point of the stage is taken and replaced only by one called "main". The
    // pointer refers into `checked`, which therefore has to live until the end of the function.
    for (const wg::EntryPoint& e : checked.program->entryPoints)
        if (e.stage == wanted && (!entry || (e.function->name == "main" && entry->function->name != "main"))) entry = &e;
    if (!entry) Fault(where + ": no " + (fragment ? "fragment" : "vertex") + " entry point");

    ShaderMetadata m;
    // A copy, since the program is read-only here. The stable sort leaves resources with equal
    // group and binding in the order the front end listed them.
    std::vector<wg::ResourceBinding> resources = entry->resources;
    std::stable_sort(resources.begin(), resources.end(), [](const wg::ResourceBinding& a, const wg::ResourceBinding& b) {
        return a.group != b.group ? a.group < b.group : a.binding < b.binding;
    });
    // Collected in a pass of its own because a sampler may be bound before its texture; the main
    // loop needs all the names when it meets the sampler.
    std::vector<std::string> textureNames;
    for (const wg::ResourceBinding& r : resources) {
        const wg::Type* t = r.var->type;
        if (t && (t->kind == wg::TypeKind::Texture || t->kind == wg::TypeKind::StorageTexture))
            textureNames.push_back(r.var->name);
    }
    for (const wg::ResourceBinding& r : resources) {
        const wg::Decl* var = r.var;
        const wg::Type* t = var->type;
        if (!t) continue;
        const auto group = static_cast<uint32_t>(r.group), binding = static_cast<uint32_t>(r.binding);
        // A resource that is neither a uniform variable, a texture nor a sampler, such as a
        // storage buffer, matches no branch and is not listed.
        if (var->space == wg::AddressSpace::Uniform) {
            const bool global = var->name == "globals";
            // Taken before the push, so it is the index the new block is about to get, and its
            // uniforms refer to it.
            const auto block = static_cast<uint32_t>(m.blocks.size());
            m.blocks.push_back({global ? "$Global" : var->name, group, binding, 0, t->size});
            if (global && t->kind == wg::TypeKind::Struct && t->structDecl)
                for (const wg::StructMember& member : t->structDecl->members) {
                    // An array is stored as its element type plus a count, anything else with
                    // count 0: array<vec4f, 8> gives type 0x8B52 and count 8, a plain vec4f the
                    // same type and count 0.
                    const wg::Type* mt = member.type;
                    const bool array = mt && mt->kind == wg::TypeKind::Array;
                    m.uniforms.push_back({member.name, block, member.offset, EnumerantOf(array ? mt->elem : mt),
                                          array ? mt->count : 0});
                }
        } else if (t->kind == wg::TypeKind::Texture || t->kind == wg::TypeKind::StorageTexture) {
            m.textures.push_back({var->name, group, binding});
        } else if (t->kind == wg::TypeKind::Sampler || t->kind == wg::TypeKind::SamplerComparison) {
            std::string name = var->name;
            const std::string suffix = "Sampler";
            // "u_noiseSampler" becomes "u_noise" if a texture of that name exists, and otherwise
            // keeps its full name. The size test leaves a variable called just "Sampler" alone.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                const std::string texture = name.substr(0, name.size() - suffix.size());
                if (std::find(textureNames.begin(), textureNames.end(), texture) != textureNames.end()) name = texture;
            }
            m.samplers.push_back({name, group, binding});
        }
    }
    if (fragment) {
        // A negative location marks an entry without one; it gets no record. The same holds for
        // inputs below.
        for (const wg::StageIO& out : entry->outputs)
            if (out.location >= 0) m.outputs.push_back({out.name, {static_cast<uint32_t>(out.location), 0, 0, 0}});
    } else {
        std::vector<const wg::StageIO*> inputs;
        for (const wg::StageIO& in : entry->inputs)
            if (in.location >= 0) inputs.push_back(&in);
        // Sorted before numbering, so that the index within a usage follows the location and not
        // the order of declaration.
        std::stable_sort(inputs.begin(), inputs.end(),
                         [](const wg::StageIO* a, const wg::StageIO* b) { return a->location < b->location; });
        std::map<uint32_t, uint32_t> perUsage;
        for (const wg::StageIO* in : inputs) {
            const uint32_t usage = UsageOfName(in->name);
            // The map starts each usage at 0 and counts up: "uv" at location 1 and "uv2" at
            // location 2 are both usage 4 and get index 0 and 1.
            m.inputs.push_back({in->name, {usage, perUsage[usage]++, static_cast<uint32_t>(in->location), 0}});
        }
    }
    return m;
}

// Layout: a header of 13 words (version, six counts, six table offsets, so 52 bytes), the six
// tables, then the names. Offsets count from the start of these bytes.
std::vector<uint8_t> ShaderMetadata::Bytes() const {
    constexpr uint32_t kHeader = 52;
    // Needed before any table is written, because name offsets lie behind all tables. The record
    // sizes must match the loops below: 5 words for blocks, inputs and outputs, 7 for uniforms, 3
    // for textures and samplers.
    const uint32_t tableBytes = static_cast<uint32_t>(blocks.size() * 20 + uniforms.size() * 28 +
                                                      (textures.size() + samplers.size()) * 12 +
                                                      (inputs.size() + outputs.size()) * 20);
    std::vector<uint8_t> names;
    // Adds a name and returns the offset of its length word. "uv" takes 4 + 2 + 1 = 7 bytes,
    // padded to 8, so the next length word is aligned too. Equal names are stored again.
    auto name = [&](const std::string& text) {
        const uint32_t at = kHeader + tableBytes + static_cast<uint32_t>(names.size());
        Put(names, static_cast<uint32_t>(text.size()));
        names.insert(names.end(), text.begin(), text.end());
        names.push_back(0);
        while (names.size() % 4) names.push_back(0);
        return at;
    };
    std::vector<uint8_t> tables;
    // With one block and one uniform, the tables start at 52, 72 and, for the four empty ones,
    // 100, which is also where the first name lies.
    uint32_t offsets[6];
    auto mark = [&](int i) { offsets[i] = kHeader + static_cast<uint32_t>(tables.size()); };
    mark(0);
    for (const Block& b : blocks)
        for (uint32_t w : {name(b.name), b.group, b.binding, b.extra, b.size}) Put(tables, w);
    mark(1);
    // The two closing zeros fill the record up to the 28 bytes counted above.
    for (const Uniform& u : uniforms)
        for (uint32_t w : {name(u.name), u.block, u.offset, u.type, u.count, 0u, 0u}) Put(tables, w);
    mark(2);
    for (const Binding& t : textures)
        for (uint32_t w : {name(t.name), t.group, t.binding}) Put(tables, w);
    mark(3);
    for (const Binding& s : samplers)
        for (uint32_t w : {name(s.name), s.group, s.binding}) Put(tables, w);
    mark(4);
    for (const Entry& e : inputs)
        for (uint32_t w : {name(e.name), e.words[0], e.words[1], e.words[2], e.words[3]}) Put(tables, w);
    mark(5);
    for (const Entry& e : outputs)
        for (uint32_t w : {name(e.name), e.words[0], e.words[1], e.words[2], e.words[3]}) Put(tables, w);

    std::vector<uint8_t> out;
    Put(out, 1);  // the layout's version; readers skip it
    // Counts and offsets use the same table order; a change to one needs the same change in the
    // other.
    for (size_t count : {blocks.size(), uniforms.size(), textures.size(), samplers.size(), inputs.size(), outputs.size()})
        Put(out, static_cast<uint32_t>(count));
    for (uint32_t offset : offsets) Put(out, offset);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

// Both stages are required. The vertex stage is read first, so its fault is the one reported when
// both are wrong.
ShaderDescription ReadShader(const rapidjson::Value& v, const std::filesystem::path& base, const std::string& where) {
    if (!v.IsObject()) Fault(where + " must be an object");
    CheckKeys(v, where, {"name", "vertexFilename", "fragmentFilename", "vertexMetadata", "fragmentMetadata"});
    ShaderDescription shader;
    const rapidjson::Value* name = Member(v, "name");
    if (!name) Fault(where + ".name is missing");
    shader.name = Text(*name, where + ".name");
    shader.vertex = ReadStage(v, "vertexFilename", "vertexMetadata", false, base, where);
    shader.fragment = ReadStage(v, "fragmentFilename", "fragmentMetadata", true, base, where);
    return shader;
}

// No shaders means no chunk at all, not an empty one.
void WriteShaders(tw::WAD& wad, const std::vector<ShaderDescription>& shaders) {
    if (shaders.empty()) return;
    wad.BeginChunk("SHDR", 1, 16);
    tw::WriteRecordList(wad, shaders.size(), [&](size_t i) {
        const ShaderDescription& s = shaders[i];
        wad.WriteStringRef(s.name);
        // Positions of the reserved words, by stage and then code or metadata. The blobs follow
        // the fixed part of the record, so their places are not known until they are written.
        uint64_t places[2][2];
        for (const ShaderStageDescription* stage : {&s.vertex, &s.fragment}) {
            const int k = stage == &s.vertex ? 0 : 1;
            places[k][0] = wad.Position();
            wad.WriteUInt32(0);
            places[k][1] = wad.Position();
            wad.WriteUInt32(0);
            wad.WriteUInt32(static_cast<uint32_t>(stage->format));
        }
        for (const ShaderStageDescription* stage : {&s.vertex, &s.fragment}) {
            const int k = stage == &s.vertex ? 0 : 1;
            // Padding comes before the patch, so that the stored offset points at the aligned
            // length word and not at the padding.
            wad.PadTo(4);
            wad.PatchOffset(places[k][0]);
            if (stage->format == 1) {
                // Text up to its first zero byte, then a zero byte counted in the length.
                const auto end = std::find(stage->code.begin(), stage->code.end(), uint8_t{0});
                const auto length = static_cast<size_t>(end - stage->code.begin());
                // An empty text still has length 1, for its closing zero.
                wad.WriteUInt32(static_cast<uint32_t>(length + 1));
                wad.WriteBytes(stage->code.data(), length);
                wad.WriteByte(0);
            } else {
                // Binary code is stored whole, as zero bytes are ordinary content there.
                wad.WriteUInt32(static_cast<uint32_t>(stage->code.size()));
                wad.WriteBytes(stage->code.data(), stage->code.size());
            }
            wad.PadTo(4);
            wad.PatchOffset(places[k][1]);
            // Without metadata the blob is just a length word of 0, so the offset still points at
            // something readable.
            const std::vector<uint8_t> metadata = stage->hasMetadata ? stage->metadata.Bytes() : std::vector<uint8_t>{};
            wad.WriteUInt32(static_cast<uint32_t>(metadata.size()));
            wad.WriteBytes(metadata.data(), metadata.size());
        }
    });
}

}  // namespace wadtool
