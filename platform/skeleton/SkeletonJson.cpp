// The JSON reader: setup data, skins with their attachments, and animations with every keyed
// property, from the 4.0 export format.
//
// Every refusal throws a Refusal inside the reader and comes back as null data with the
// reader's error set. What has been read so far always hangs off the data being built (bones,
// skins, timelines are attached as soon as they are made), so disposing that data frees it all.
// Allocations that the text does not pay for one to one (draw orders and deform keys expanded to
// full length, linked meshes taking their parent's geometry) draw on a budget proportional to the
// text's length, so a small text cannot ask for a huge allocation.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "skeleton/SkeletonKit.h"

namespace {
namespace skeleton_json {
using Value = rapidjson::Value;

// Deepest nesting of arrays and objects that is accepted: 256 levels pass, and the 257th opening
// bracket is refused before parsing starts.
constexpr int kMaxDepth = 256;

// The one exception type that the reading function at the end catches. Its message becomes the
// reader's error text.
struct Refusal {
    std::string message;
};

// Ends the read from any depth. Being noreturn, it lets the code after a check rely on the checked
// condition, with no failure result to hand back through each level.
[[noreturn]] void refuse(std::string message) { throw Refusal{std::move(message)}; }

// Nesting of arrays and objects, outside strings; true beyond kMaxDepth.
bool nestsTooDeep(const char* text, size_t length) {
    // Counts brackets in the raw text, ahead of the parser. It does not check that opening and
    // closing kinds match; a mismatch is left for the parser to report.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // An escape consumes the next character too, so an escaped quote does not end the
            // string, and an escaped backslash does not hide the quote that follows it.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Basis of the typed readers below: a missing key, an explicit JSON null and a parent that is not
// an object all give null, which those readers treat as absent. The pointer leads into the parsed
// document and is valid only as long as that is.
const Value* member(const Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto found = object.FindMember(key);
    if (found == object.MemberEnd() || found->value.IsNull()) return nullptr;
    return &found->value;
}

// Checks the range while the number is still a double, because converting one outside float's
// range would be undefined. 1e39 is refused, for example, as the largest float is about 3.4e38.
// The second argument only serves the message.
float toFloat(const Value& value, const char* what) {
    if (!value.IsNumber()) refuse(std::string("\"") + what + "\" is not a number");
    const double number = value.GetDouble();
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max())
        refuse(std::string("\"") + what + "\" is out of range");
    return static_cast<float>(number);
}

float number(const Value& object, const char* key, float fallback) {
    const Value* value = member(object, key);
    return value ? toFloat(*value, key) : fallback;
}

// Accepts a number by its value, not its spelling, so 2 and 2.0 both give 2 while 2.5 is refused.
int toInt(const Value& value, const char* what) {
    const float number = toFloat(value, what);
    // The upper bound is exclusive because 2147483647 has no exact float; the nearest is
    // 2147483648, one past the largest int. Testing before the cast keeps the conversion defined.
    if (number < -2147483648.0f || number >= 2147483648.0f || number != std::floor(number))
        refuse(std::string("\"") + what + "\" is not a whole number in range");
    return static_cast<int>(number);
}

int integer(const Value& object, const char* key, int fallback) {
    const Value* value = member(object, key);
    return value ? toInt(*value, key) : fallback;
}

// Takes true and false only; a 0 or 1 in the text is refused rather than converted.
bool boolean(const Value& object, const char* key, bool fallback) {
    const Value* value = member(object, key);
    if (!value) return fallback;
    if (!value->IsBool()) refuse(std::string("\"") + key + "\" is not true or false");
    return value->GetBool();
}

// Copies by length, so the result may contain zero characters and does not depend on the document
// staying alive.
std::string string(const Value& object, const char* key, const std::string& fallback) {
    const Value* value = member(object, key);
    if (!value) return fallback;
    if (!value->IsString()) refuse(std::string("\"") + key + "\" is not a string");
    return std::string(value->GetString(), value->GetStringLength());
}

// Null means the key is absent, which each caller may allow or refuse. A value of another type
// never comes back, so callers can go straight to GetArray.
const Value* array(const Value& object, const char* key) {
    const Value* value = member(object, key);
    if (value && !value->IsArray()) refuse(std::string("\"") + key + "\" is not a list");
    return value;
}

const Value* object(const Value& parent, const char* key) {
    const Value* value = member(parent, key);
    if (value && !value->IsObject()) refuse(std::string("\"") + key + "\" is not an object");
    return value;
}

// A value that is not a string becomes an empty name instead of being refused here. For bones and
// slots the lookup that follows then refuses, since neither can be registered with an empty name.
std::string name(const Value& value) {
    return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : std::string();
}

// -1 marks a character that is not a hex digit; parseColor tests for it before combining the two
// halves of a channel.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "RRGGBBAA" (alpha optional when `alpha` is false) into a colour; alpha stays 1 when not read.
spColor parseColor(const std::string& text, bool alpha, const char* what) {
    // Six or eight digits are accepted either way. With alpha false only the first six are read,
    // so a trailing alpha pair has no effect and is not checked for hex digits.
    const size_t digits = alpha ? 8 : 6;
    if (text.size() != digits && !(alpha && text.size() == 6) && !(!alpha && text.size() == 8))
        refuse(std::string("bad colour \"") + text + "\" in \"" + what + "\"");
    float channels[4] = {1, 1, 1, 1};
    // Two digits make a channel: "ff8000" gives 255, 128 and 0, stored as 1, about 0.502 and 0.
    // The fourth channel keeps its initial 1 when the text has six digits.
    for (size_t i = 0; i < std::min(text.size(), digits) / 2; ++i) {
        const int high = hexDigit(text[i * 2]), low = hexDigit(text[i * 2 + 1]);
        if (high < 0 || low < 0) refuse(std::string("bad colour \"") + text + "\" in \"" + what + "\"");
        channels[i] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return spColor{channels[0], channels[1], channels[2], alpha ? channels[3] : 1.0f};
}

// An absent colour gives the fallback exactly as passed in; one that is present must be a
// well-formed string, or the read ends.
spColor color(const Value& object, const char* key, bool alpha, spColor fallback) {
    const Value* value = member(object, key);
    if (!value) return fallback;
    if (!value->IsString()) refuse(std::string("\"") + key + "\" is not a colour");
    return parseColor(name(*value), alpha, key);
}

// Three spellings lead to the same mesh type, because readVertices tells weighted from plain
// vertices by the length of the list and not by the type name. An unknown name ends the read.
spAttachmentType attachmentType(const std::string& type) {
    if (type == "region") return SP_ATTACHMENT_REGION;
    if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") return SP_ATTACHMENT_MESH;
    if (type == "linkedmesh") return SP_ATTACHMENT_LINKED_MESH;
    if (type == "boundingbox") return SP_ATTACHMENT_BOUNDING_BOX;
    if (type == "path") return SP_ATTACHMENT_PATH;
    if (type == "point") return SP_ATTACHMENT_POINT;
    if (type == "clipping") return SP_ATTACHMENT_CLIPPING;
    refuse("unknown attachment type \"" + type + "\"");
}

// A mesh whose geometry must wait until every skin is read. The mesh belongs to its skin and this
// record only points at it, so the record must be dropped if the mesh is freed first. An empty
// skin name stands for the default skin.
struct LinkedMesh {
    spMeshAttachment* mesh;
    std::string skin;
    int slotIndex;
    std::string parent;
    bool inheritDeform;
};

// State of one read. The data is built up in place and the loader is borrowed. The read methods
// depend on their order, since later ones look up names that earlier ones entered.
struct Reader {
    spSkeletonData* data = nullptr;
    spAttachmentLoader* loader = nullptr;
    // Factor for distances in the text, such as bone offsets and vertices; angles, scale factors
    // and mixes are left alone.
    float scale = 1;
    size_t budget = 0;  // floats and ints the reader may still expand beyond what the text holds
    // Name to position in the data's bone and slot lists, filled as these are read. They serve the
    // lookups and also catch duplicate names.
    std::unordered_map<std::string, int> boneIndex, slotIndex;
    // Filled by readAttachment and emptied by linkMeshes; readSkin removes the entries whose mesh
    // it frees.
    std::vector<LinkedMesh> linkedMeshes;

    // Has to be called before the allocation it pays for. Comparing first means the subtraction
    // cannot wrap round: with 10 left, a request for 12 is refused and one for 10 leaves 0.
    void spend(size_t count, const char* what) {
        if (count > budget) refuse(std::string("too much data expanded from a short text (") + what + ")");
        budget -= count;
    }

    // Finds only bones already read, which is how readBones enforces that parents come first. An
    // unknown or empty name ends the read, so callers can use the result without a null test. The
    // context starts the message and should say who is asking.
    spBoneData* bone(const std::string& boneName, const std::string& context) const {
        const auto found = boneIndex.find(boneName);
        if (found == boneIndex.end()) refuse(context + ": bone not found: \"" + boneName + "\"");
        return data->bones[static_cast<size_t>(found->second)];
    }

    // Gives the index rather than the object, because skin entries and timelines refer to slots by
    // number.
    int slot(const std::string& slotName, const std::string& context) const {
        const auto found = slotIndex.find(slotName);
        if (found == slotIndex.end()) refuse(context + ": slot not found: \"" + slotName + "\"");
        return found->second;
    }

    // ---- setup data ----

    void readSkeleton(const Value& root) {
        const Value* skeleton = object(root, "skeleton");
        // The header is optional: without it the fields keep their initial values, the fps
        // included, and no version is checked.
        if (!skeleton) return;
        data->hash = string(*skeleton, "hash", "");
        data->version = string(*skeleton, "spine", "");
        // Text starting with 4.0 and a dot passes, as does 4.0 on its own; the dot in the
        // comparison keeps out something like 4.01. An empty or missing version is accepted too.
        if (!data->version.empty() && data->version.compare(0, 4, "4.0.") != 0 && data->version != "4.0")
            refuse("unsupported version \"" + data->version + "\" (4.0 is read)");
        // These bounds stay in the units of the text; unlike bone positions they are not
        // multiplied by the scale.
        data->x = number(*skeleton, "x", 0);
        data->y = number(*skeleton, "y", 0);
        data->width = number(*skeleton, "width", 0);
        data->height = number(*skeleton, "height", 0);
        data->fps = number(*skeleton, "fps", 30);
    }

    // Builds the list in file order, so a bone's index is its place in the text. Weighted vertices
    // name bones by that number, so entries must not be skipped or reordered.
    void readBones(const Value& root) {
        const Value* bones = array(root, "bones");
        if (!bones) return;
        for (const Value& map : bones->GetArray()) {
            auto* bone = new spBoneData;
            // Listed before anything can refuse, so that disposing the data also frees a half-read
            // bone.
            data->bones.push_back(bone);
            bone->index = static_cast<int>(data->bones.size() - 1);
            bone->name = string(map, "name", "");
            if (bone->name.empty()) refuse("bone " + std::to_string(bone->index) + " has no name");
            const std::string parent = string(map, "parent", "");
            // A parent must come before its children, which also rules out cycles.
            if (!parent.empty()) bone->parent = this->bone(parent, "bone \"" + bone->name + "\" parent");
            // Entered only after the parent lookup, so a bone that names itself as its parent is
            // not found and is refused. emplace keeps the first entry and reports false for a
            // repeated name.
            if (!boneIndex.emplace(bone->name, bone->index).second) refuse("duplicate bone \"" + bone->name + "\"");
            // With a scale of 0.5 a length of 40 becomes 20, while rotation, shear and the bone's
            // own scale keep the numbers in the text.
            bone->length = number(map, "length", 0) * scale;
            bone->x = number(map, "x", 0) * scale;
            bone->y = number(map, "y", 0) * scale;
            bone->rotation = number(map, "rotation", 0);
            bone->scaleX = number(map, "scaleX", 1);
            bone->scaleY = number(map, "scaleY", 1);
            bone->shearX = number(map, "shearX", 0);
            bone->shearY = number(map, "shearY", 0);
            const std::string mode = string(map, "transform", "normal");
            if (mode == "normal") bone->transformMode = SP_TRANSFORMMODE_NORMAL;
            else if (mode == "onlyTranslation") bone->transformMode = SP_TRANSFORMMODE_ONLYTRANSLATION;
            else if (mode == "noRotationOrReflection") bone->transformMode = SP_TRANSFORMMODE_NOROTATIONORREFLECTION;
            else if (mode == "noScale") bone->transformMode = SP_TRANSFORMMODE_NOSCALE;
            else if (mode == "noScaleOrReflection") bone->transformMode = SP_TRANSFORMMODE_NOSCALEORREFLECTION;
            else refuse("bone \"" + bone->name + "\": unknown transform mode \"" + mode + "\"");
            bone->skinRequired = boolean(map, "skin", false);
        }
    }

    // Needs readBones to have run, since each slot must name an existing bone. The list order
    // gives the slot indexes that skins, timelines and draw orders use.
    void readSlots(const Value& root) {
        const Value* slots = array(root, "slots");
        if (!slots) return;
        for (const Value& map : slots->GetArray()) {
            auto* slotData = new spSlotData;
            data->slots.push_back(slotData);
            slotData->index = static_cast<int>(data->slots.size() - 1);
            slotData->name = string(map, "name", "");
            if (slotData->name.empty()) refuse("slot " + std::to_string(slotData->index) + " has no name");
            if (!slotIndex.emplace(slotData->name, slotData->index).second)
                refuse("duplicate slot \"" + slotData->name + "\"");
            // A slot without a bone asks for an empty name, which is never registered, so it is
            // refused just like one with an unknown bone.
            slotData->boneData = bone(string(map, "bone", ""), "slot \"" + slotData->name + "\"");
            slotData->color = color(map, "color", true, spColor{});
            // The flag records that a second colour was given at all. A missing or null "dark"
            // leaves both fields as they were constructed, and an alpha pair in the text is not
            // read.
            if (member(map, "dark")) {
                slotData->hasDarkColor = true;
                slotData->darkColor = color(map, "dark", false, spColor{});
            }
            slotData->attachmentName = string(map, "attachment", "");
            const std::string blend = string(map, "blend", "normal");
            if (blend == "normal") slotData->blendMode = SP_BLEND_MODE_NORMAL;
            else if (blend == "additive") slotData->blendMode = SP_BLEND_MODE_ADDITIVE;
            else if (blend == "multiply") slotData->blendMode = SP_BLEND_MODE_MULTIPLY;
            else if (blend == "screen") slotData->blendMode = SP_BLEND_MODE_SCREEN;
            else refuse("slot \"" + slotData->name + "\": unknown blend mode \"" + blend + "\"");
        }
    }

    // At least one bone is required, and the order of the list is kept. Names are resolved at
    // once, so the constraint holds direct pointers to bones that the data owns.
    void readConstraintBones(const Value& map, std::vector<spBoneData*>& into, const std::string& context) {
        const Value* bones = array(map, "bones");
        if (!bones || bones->Empty()) refuse(context + " has no bones");
        for (const Value& boneName : bones->GetArray()) into.push_back(bone(name(boneName), context));
    }

    void readIk(const Value& root) {
        const Value* list = array(root, "ik");
        if (!list) return;
        for (const Value& map : list->GetArray()) {
            auto* constraint = new spIkConstraintData;
            data->ikConstraints.push_back(constraint);
            constraint->name = string(map, "name", "");
            const std::string context = "IK constraint \"" + constraint->name + "\"";
            constraint->order = integer(map, "order", 0);
            constraint->skinRequired = boolean(map, "skin", false);
            readConstraintBones(map, constraint->bones, context);
            // Leaves one or two bones, as readConstraintBones has already refused an empty list.
            if (constraint->bones.size() > 2) refuse(context + " has more than two bones");
            constraint->target = bone(string(map, "target", ""), context + " target");
            constraint->mix = number(map, "mix", 1);
            constraint->softness = number(map, "softness", 0) * scale;
            // The flag is stored as a sign, 1 or -1; readConstraintTimelines writes the same pair
            // into its keys, so the two must stay in step.
            constraint->bendDirection = boolean(map, "bendPositive", true) ? 1 : -1;
            constraint->compress = boolean(map, "compress", false);
            constraint->stretch = boolean(map, "stretch", false);
            constraint->uniform = boolean(map, "uniform", false);
        }
    }

    void readTransform(const Value& root) {
        const Value* list = array(root, "transform");
        if (!list) return;
        for (const Value& map : list->GetArray()) {
            auto* constraint = new spTransformConstraintData;
            data->transformConstraints.push_back(constraint);
            constraint->name = string(map, "name", "");
            const std::string context = "transform constraint \"" + constraint->name + "\"";
            constraint->order = integer(map, "order", 0);
            constraint->skinRequired = boolean(map, "skin", false);
            readConstraintBones(map, constraint->bones, context);
            constraint->target = bone(string(map, "target", ""), context + " target");
            constraint->local = boolean(map, "local", false);
            constraint->relative = boolean(map, "relative", false);
            // Offsets fall back to 0, the scale offsets included. Only x and y are distances and
            // take the reader's scale.
            constraint->offsetRotation = number(map, "rotation", 0);
            constraint->offsetX = number(map, "x", 0) * scale;
            constraint->offsetY = number(map, "y", 0) * scale;
            constraint->offsetScaleX = number(map, "scaleX", 0);
            constraint->offsetScaleY = number(map, "scaleY", 0);
            constraint->offsetShearY = number(map, "shearY", 0);
            constraint->mixRotate = number(map, "mixRotate", 1);
            constraint->mixX = number(map, "mixX", 1);
            // mixY follows mixX when it is left out: with only mixX given as 0.5, both become 0.5.
            // The scale pair works the same way, so the X value has to be read first.
            constraint->mixY = number(map, "mixY", constraint->mixX);
            constraint->mixScaleX = number(map, "mixScaleX", 1);
            constraint->mixScaleY = number(map, "mixScaleY", constraint->mixScaleX);
            constraint->mixShearY = number(map, "mixShearY", 1);
        }
    }

    void readPath(const Value& root) {
        const Value* list = array(root, "path");
        if (!list) return;
        for (const Value& map : list->GetArray()) {
            auto* constraint = new spPathConstraintData;
            data->pathConstraints.push_back(constraint);
            constraint->name = string(map, "name", "");
            const std::string context = "path constraint \"" + constraint->name + "\"";
            constraint->order = integer(map, "order", 0);
            constraint->skinRequired = boolean(map, "skin", false);
            readConstraintBones(map, constraint->bones, context);
            // Unlike the other two constraints, a path targets a slot and not a bone, so readSlots
            // must have run. The lookup refuses unknown names, which keeps the index within the
            // list.
            constraint->target = data->slots[static_cast<size_t>(slot(string(map, "target", ""), context + " target"))];
            const std::string position = string(map, "positionMode", "percent");
            if (position == "fixed") constraint->positionMode = SP_POSITION_MODE_FIXED;
            else if (position == "percent") constraint->positionMode = SP_POSITION_MODE_PERCENT;
            else refuse(context + ": unknown position mode \"" + position + "\"");
            const std::string spacing = string(map, "spacingMode", "length");
            if (spacing == "length") constraint->spacingMode = SP_SPACING_MODE_LENGTH;
            else if (spacing == "fixed") constraint->spacingMode = SP_SPACING_MODE_FIXED;
            else if (spacing == "percent") constraint->spacingMode = SP_SPACING_MODE_PERCENT;
            else if (spacing == "proportional") constraint->spacingMode = SP_SPACING_MODE_PROPORTIONAL;
            else refuse(context + ": unknown spacing mode \"" + spacing + "\"");
            const std::string rotate = string(map, "rotateMode", "tangent");
            if (rotate == "tangent") constraint->rotateMode = SP_ROTATE_MODE_TANGENT;
            else if (rotate == "chain") constraint->rotateMode = SP_ROTATE_MODE_CHAIN;
            else if (rotate == "chainScale") constraint->rotateMode = SP_ROTATE_MODE_CHAIN_SCALE;
            else refuse(context + ": unknown rotate mode \"" + rotate + "\"");
            constraint->offsetRotation = number(map, "rotation", 0);
            constraint->position = number(map, "position", 0);
            // A fixed position is a distance and takes the scale; a percent one does not. At a
            // scale of 0.5 a fixed 100 becomes 50, while a percent position of 0.25 stays 0.25.
            // The mode therefore has to be read first.
            if (constraint->positionMode == SP_POSITION_MODE_FIXED) constraint->position *= scale;
            constraint->spacing = number(map, "spacing", 0);
            // The same rule for spacing: length and fixed are scaled, percent and proportional are
            // not. readConstraintTimelines repeats the choice for keyed values, so a change here
            // is needed there too.
            if (constraint->spacingMode == SP_SPACING_MODE_LENGTH || constraint->spacingMode == SP_SPACING_MODE_FIXED)
                constraint->spacing *= scale;
            constraint->mixRotate = number(map, "mixRotate", 1);
            constraint->mixX = number(map, "mixX", 1);
            constraint->mixY = number(map, "mixY", constraint->mixX);
        }
    }

    // Runs before readAnimations, whose event keys look these up by name and take from them
    // whatever a key leaves out.
    void readEvents(const Value& root) {
        const Value* events = object(root, "events");
        if (!events) return;
        for (const auto& entry : events->GetObject()) {
            auto* event = new spEventData;
            data->events.push_back(event);
            event->name = name(entry.name);
            // An entry whose value is not an object, such as null, still makes an event: member
            // finds nothing in it, so each field takes its fallback.
            event->intValue = integer(entry.value, "int", 0);
            event->floatValue = number(entry.value, "float", 0);
            event->stringValue = string(entry.value, "string", "");
            event->audioPath = string(entry.value, "audio", "");
            event->volume = number(entry.value, "volume", 1);
            event->balance = number(entry.value, "balance", 0);
        }
    }

    // ---- attachments ----

    // Vertices of a vertex attachment with `verticesLength` floats of world vertices (2 per
    // vertex): x, y pairs when the list is that long, else per vertex a bone count and that many
    // (bone index, x, y, weight).
    void readVertices(const Value& map, spVertexAttachment* attachment, size_t verticesLength,
                      const std::string& context) {
        const Value* list = array(map, "vertices");
        if (!list) refuse(context + " has no vertices");
        if (verticesLength > static_cast<size_t>(std::numeric_limits<int>::max()))
            refuse(context + ": too many vertices");
        // Counts the floats of the computed world vertices, two per vertex, whichever of the two
        // layouts the list turns out to have.
        attachment->worldVerticesLength = static_cast<int>(verticesLength);
        const size_t size = list->Size();
        // Equal lengths can only mean plain pairs, because a weighted vertex takes at least 1 + 4
        // = 5 numbers where a plain one takes 2. Four vertices are 8 numbers plain and at least 20
        // weighted. An empty list for zero vertices ends here as well.
        if (size == verticesLength) {
            attachment->vertices.resize(size);
            for (size_t i = 0; i < size; ++i) attachment->vertices[i] = toFloat((*list)[i], "vertices") * scale;
            return;
        }
        const size_t vertexCount = verticesLength / 2;
        const int boneCount = static_cast<int>(data->bones.size());
        size_t vertex = 0;
        // Each turn consumes one vertex: its bone count, then four numbers per bone. The position
        // moves on inside the body, while the loop header only counts vertices, to be compared
        // with the number expected.
        for (size_t i = 0; i < size; ++vertex) {
            if (vertex >= vertexCount) refuse(context + ": more weighted vertices than its uvs or vertex count give");
            const int bones = toInt((*list)[i++], "vertices");
            // By now the position is past the count, so the division gives how many whole groups
            // of four are left. A list of 9 numbers that starts with 2 has (9 - 1) / 4 = 2 groups
            // and fits; a count of 3 would read past the end.
            if (bones < 1 || static_cast<size_t>(bones) > (size - i) / 4)
                refuse(context + ": vertex " + std::to_string(vertex) + " has a bad bone count");
            // The bone list mixes counts and indexes, for example 2, 5, 7 for a vertex held by
            // bones 5 and 7. The vertex list gets one x, y, weight triple per influence in the
            // same order, so the two must be walked together.
            attachment->bones.push_back(bones);
            float total = 0;
            for (int b = 0; b < bones; ++b, i += 4) {
                const int index = toInt((*list)[i], "vertices");
                // Bones are given by number here, with no name lookup to check them, so the index
                // is held against the bones already read.
                if (index < 0 || index >= boneCount)
                    refuse(context + ": vertex " + std::to_string(vertex) + " names bone index " +
                           std::to_string(index) + " of " + std::to_string(boneCount));
                const float weight = toFloat((*list)[i + 3], "vertices");
                // A little above 1 is let through for rounding; a negative weight is not.
                if (!(weight >= 0.0f && weight <= 1.001f))
                    refuse(context + ": vertex " + std::to_string(vertex) + " has weight " + std::to_string(weight));
                total += weight;
                attachment->bones.push_back(index);
                attachment->vertices.push_back(toFloat((*list)[i + 1], "vertices") * scale);
                attachment->vertices.push_back(toFloat((*list)[i + 2], "vertices") * scale);
                attachment->vertices.push_back(weight);
            }
            // Exports round weights; anything further from 1 than that is not a weighting.
            if (std::fabs(total - 1.0f) > 0.01f)
                refuse(context + ": weights of vertex " + std::to_string(vertex) + " sum to " + std::to_string(total));
        }
        // The test inside the loop stops a list with too many vertices; one that runs out early is
        // caught here, such as 3 weighted vertices where 4 were announced.
        if (vertex != vertexCount)
            refuse(context + ": " + std::to_string(vertex) + " weighted vertices where " +
                   std::to_string(vertexCount) + " are expected");
    }

    // For shapes that state their vertex count, whereas meshes derive it from their uvs. A list of
    // 8 numbers allows at most 4 vertices. A missing count is 0, and readVertices then accepts
    // only an empty list.
    size_t vertexCount(const Value& map, const std::string& context) {
        const int count = integer(map, "vertexCount", 0);
        const Value* list = array(map, "vertices");
        // Every vertex takes at least two numbers of the list: a larger count names vertices that are not there.
        if (count < 0 || !list || static_cast<size_t>(count) > list->Size() / 2)
            refuse(context + ": vertex count " + std::to_string(count) + " does not fit its vertices");
        return static_cast<size_t>(count);
    }

    // Creates one attachment through the loader, puts it into the skin and fills it by type. The
    // name passed in is the key under which the skin finds it; an optional "name" in the text
    // changes only the attachment's own name and, through that, the default path.
    spAttachment* readAttachment(const Value& map, spSkin* skin, int slot, const std::string& attachmentName) {
        if (!map.IsObject()) refuse("attachment \"" + attachmentName + "\" is not an object");
        const std::string nameText = string(map, "name", attachmentName);
        const std::string context = "attachment \"" + nameText + "\" of skin \"" + skin->name + "\"";
        const spAttachmentType type = attachmentType(string(map, "type", "region"));
        const std::string path = string(map, "path", nameText);
        spAttachment* attachment =
            spAttachmentLoader_createAttachment(loader, skin, type, nameText.c_str(), path.c_str());
        if (!attachment) refuse(context + ": " + loader->error1 + loader->error2);
        // Into the skin at once, so a refusal below frees it with the skin.
        skin->entries.push_back(spSkinEntry{slot, attachmentName, attachment});
        switch (type) {
            case SP_ATTACHMENT_REGION: {
                auto* region = static_cast<spRegionAttachment*>(attachment);
                region->path = path;
                region->x = number(map, "x", 0) * scale;
                region->y = number(map, "y", 0) * scale;
                region->scaleX = number(map, "scaleX", 1);
                region->scaleY = number(map, "scaleY", 1);
                region->rotation = number(map, "rotation", 0);
                // The scale also applies to the fallback, so a region without a width gets 32
                // times the scale.
                region->width = number(map, "width", 32) * scale;
                region->height = number(map, "height", 32) * scale;
                region->color = color(map, "color", true, spColor{});
                // Comes after the placement, scale, rotation and size are set, because the call is
                // given nothing but the region to work from.
                spRegionAttachment_updateOffset(region);
                break;
            }
            case SP_ATTACHMENT_MESH:
            case SP_ATTACHMENT_LINKED_MESH: {
                auto* mesh = static_cast<spMeshAttachment*>(attachment);
                // linkMeshes accepts a parent only if its type is mesh, so without this line a
                // linked mesh could not be the parent of another.
                mesh->type = SP_ATTACHMENT_MESH;  // linked meshes are meshes once read
                mesh->path = path;
                mesh->color = color(map, "color", true, spColor{});
                mesh->width = number(map, "width", 32) * scale;
                mesh->height = number(map, "height", 32) * scale;
                // The "parent" key decides, not the type name. Such a mesh waits for linkMeshes,
                // as its parent may sit in a skin that is still to come, and its geometry must not
                // be relied on until then. A linked mesh without the key is read like a plain one.
                if (member(map, "parent")) {
                    linkedMeshes.push_back(LinkedMesh{mesh, string(map, "skin", ""), slot, string(map, "parent", ""),
                                                      boolean(map, "deform", true)});
                    break;
                }
                readMesh(map, mesh, context);
                break;
            }
            case SP_ATTACHMENT_BOUNDING_BOX: {
                auto* box = static_cast<spBoundingBoxAttachment*>(attachment);
                // The count is in vertices while readVertices expects floats, hence the doubling;
                // the path and clipping cases do the same.
                readVertices(map, box, vertexCount(map, context) * 2, context);
                box->color = color(map, "color", true, spColor{});
                break;
            }
            case SP_ATTACHMENT_PATH: {
                auto* pathAttachment = static_cast<spPathAttachment*>(attachment);
                pathAttachment->closed = boolean(map, "closed", false);
                pathAttachment->constantSpeed = boolean(map, "constantSpeed", true);
                const size_t count = vertexCount(map, context);
                readVertices(map, pathAttachment, count * 2, context);
                // A path of 9 vertices needs exactly 3 lengths. The list is required, so a missing
                // one is refused along with one of the wrong size.
                const Value* lengths = array(map, "lengths");
                // One length per Bezier curve: three vertices (two handles and a point) each.
                if (!lengths || lengths->Size() != count / 3)
                    refuse(context + ": " + std::to_string(count / 3) + " curve lengths expected");
                // Lengths are distances and take the same scale as the vertices, or the two would
                // disagree.
                for (const Value& length : lengths->GetArray())
                    pathAttachment->lengths.push_back(toFloat(length, "lengths") * scale);
                pathAttachment->color = color(map, "color", true, spColor{});
                break;
            }
            case SP_ATTACHMENT_POINT: {
                auto* point = static_cast<spPointAttachment*>(attachment);
                point->x = number(map, "x", 0) * scale;
                point->y = number(map, "y", 0) * scale;
                point->rotation = number(map, "rotation", 0);
                point->color = color(map, "color", true, spColor{});
                break;
            }
            case SP_ATTACHMENT_CLIPPING: {
                auto* clip = static_cast<spClippingAttachment*>(attachment);
                const std::string end = string(map, "end", "");
                // Stores the slot data itself, the pointer that spSkeletonClipping_clipEnd
                // compares with the slot it is given. All slots are read by now, so the end may be
                // any of them.
                if (!end.empty()) clip->endSlot = data->slots[static_cast<size_t>(this->slot(end, context + " end"))];
                readVertices(map, clip, vertexCount(map, context) * 2, context);
                clip->color = color(map, "color", true, spColor{});
                break;
            }
        }
        return attachment;
    }

    // The uvs come first because they fix the vertex count that the vertices, triangles, hull and
    // edges are checked against: 8 uv numbers mean 4 vertices. Any list that does not fit ends the
    // read.
    void readMesh(const Value& map, spMeshAttachment* mesh, const std::string& context) {
        const Value* uvs = array(map, "uvs");
        if (!uvs || uvs->Size() % 2 != 0) refuse(context + ": uvs missing or odd");
        const size_t verticesLength = uvs->Size();
        mesh->regionUVs.resize(verticesLength);
        for (size_t i = 0; i < verticesLength; ++i) mesh->regionUVs[i] = toFloat((*uvs)[i], "uvs");
        readVertices(map, mesh, verticesLength, context);
        const size_t vertices = verticesLength / 2;
        const Value* triangles = array(map, "triangles");
        if (!triangles || triangles->Size() % 3 != 0) refuse(context + ": triangles missing or not in threes");
        mesh->triangles.resize(triangles->Size());
        for (size_t i = 0; i < triangles->Size(); ++i) {
            const int index = toInt((*triangles)[i], "triangles");
            // Two limits apply: the index must name a vertex of this mesh, and it must fit the 16
            // bits it is stored in. 65535 is therefore the highest index possible, however large
            // the mesh.
            if (index < 0 || static_cast<size_t>(index) >= vertices || index > 0xFFFF)
                refuse(context + ": triangle index " + std::to_string(index) + " past its " + std::to_string(vertices) +
                       " vertices");
            mesh->triangles[i] = static_cast<unsigned short>(index);
        }
        const int hull = integer(map, "hull", 0);
        if (hull < 0 || static_cast<size_t>(hull) > vertices) refuse(context + ": hull past its vertices");
        // The text counts hull vertices and the field counts floats, so a hull of 4 is stored as
        // 8.
        mesh->hullLength = hull * 2;
        if (const Value* edges = array(map, "edges")) {
            for (const Value& edge : edges->GetArray()) {
                const int index = toInt(edge, "edges");
                // Edges are bounded by the number of floats and not of vertices, so in a mesh of 4
                // vertices the values 0 to 7 pass. The same 16-bit limit holds as for triangles.
                if (index < 0 || static_cast<size_t>(index) >= verticesLength || index > 0xFFFF)
                    refuse(context + ": edge index " + std::to_string(index) + " past its vertices");
                mesh->edges.push_back(static_cast<unsigned short>(index));
            }
        }
        // Placed last, once regionUVs is filled; linkMeshes makes the same call for meshes that
        // get their geometry there.
        spMeshAttachment_updateUVs(mesh);
    }

    // Builds one skin for either layout that readSkins handles. The map supplies the bones and
    // constraints, the last argument the attachments by slot; null there gives a skin without
    // attachments.
    spSkin* readSkin(const std::string& skinName, const Value& map, const Value* attachments) {
        if (skinName.empty()) refuse("a skin has no name");
        if (spSkeletonData_findSkin(data, skinName.c_str())) refuse("duplicate skin \"" + skinName + "\"");
        spSkin* skin = spSkin_create(skinName.c_str());
        // Listed before its contents are read, so a refusal further down frees the skin and its
        // attachments along with the data.
        data->skins.push_back(skin);
        // Linked meshes that name no skin look for their parent in this one.
        if (skinName == "default") data->defaultSkin = skin;
        const std::string context = "skin \"" + skinName + "\"";
        if (const Value* bones = array(map, "bones"))
            for (const Value& boneName : bones->GetArray()) skin->bones.push_back(bone(name(boneName), context));
        if (const Value* list = array(map, "ik"))
            for (const Value& item : list->GetArray()) {
                // Constraints named by a skin must already be in the data, which is why skins are
                // read after them. The skin gets pointers only; the data's own lists are what
                // spSkeletonData_dispose deletes constraints from.
                spIkConstraintData* found = spSkeletonData_findIkConstraint(data, name(item).c_str());
                if (!found) refuse(context + ": IK constraint not found: \"" + name(item) + "\"");
                skin->ikConstraints.push_back(found);
            }
        if (const Value* list = array(map, "transform"))
            for (const Value& item : list->GetArray()) {
                spTransformConstraintData* found = spSkeletonData_findTransformConstraint(data, name(item).c_str());
                if (!found) refuse(context + ": transform constraint not found: \"" + name(item) + "\"");
                skin->transformConstraints.push_back(found);
            }
        if (const Value* list = array(map, "path"))
            for (const Value& item : list->GetArray()) {
                spPathConstraintData* found = spSkeletonData_findPathConstraint(data, name(item).c_str());
                if (!found) refuse(context + ": path constraint not found: \"" + name(item) + "\"");
                skin->pathConstraints.push_back(found);
            }
        if (!attachments) return skin;
        if (!attachments->IsObject()) refuse(context + ": attachments are not an object");
        // Holds slot and name pairs, so that the entries are searched only for a real duplicate.
        // The slot number contains no newline, so the first newline in a key always marks where
        // the name begins and two different pairs cannot look alike.
        std::unordered_set<std::string> seen;
        for (const auto& slotEntry : attachments->GetObject()) {
            const int slot = this->slot(name(slotEntry.name), context);
            if (!slotEntry.value.IsObject()) refuse(context + ": attachments of a slot are not an object");
            for (const auto& entry : slotEntry.value.GetObject()) {
                const std::string attachmentName = name(entry.name);
                // The same key twice under one slot: the later one wins, as in the skin's own setter.
                if (!seen.insert(std::to_string(slot) + '\n' + attachmentName).second) {
                    // Steps in this order: the pending link is dropped while the entry still names
                    // the mesh, then the attachment is freed, then its entry goes. Animations are
                    // read later, so no timeline can refer to the freed attachment.
                    auto& entries = skin->entries;
                    for (size_t i = 0; i < entries.size(); ++i)
                        if (entries[i].slotIndex == slot && entries[i].name == attachmentName) {
                            // A linked mesh waiting for its parent must not be resolved once freed.
                            std::erase_if(linkedMeshes, [&](const LinkedMesh& linked) {
                                return linked.mesh == entries[i].attachment;
                            });
                            spAttachment_dispose(entries[i].attachment);
                            // At most one entry can match, since an earlier duplicate was removed
                            // in the same way. Leaving the loop right after also avoids indexing
                            // on in a list that has just shifted.
                            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                            break;
                        }
                }
                readAttachment(entry.value, skin, slot, attachmentName);
            }
        }
        return skin;
    }

    // Accepts both layouts, so it asks for the raw member and lets the type decide; the array and
    // object helpers would refuse one of the two.
    void readSkins(const Value& root) {
        const Value* skins = member(root, "skins");
        if (!skins) return;
        if (skins->IsArray()) {
            for (const Value& map : skins->GetArray()) {
                if (!map.IsObject()) refuse("a skin is not an object");
                readSkin(string(map, "name", ""), map, member(map, "attachments"));
            }
        } else if (skins->IsObject()) {
            // The older layout: skin name -> slots.
            const Value none(rapidjson::kObjectType);
            // The empty object takes the place of the skin's map, so the lookups of bones and
            // constraints find nothing and only the attachments are read.
            for (const auto& entry : skins->GetObject()) readSkin(name(entry.name), none, &entry.value);
        } else {
            refuse("\"skins\" is neither a list nor an object");
        }
    }

    // Linked meshes take their parent's geometry once every skin is read; a parent that is itself
    // linked must be resolved first.
    void linkMeshes() {
        // Works in rounds. A mesh whose parent was waiting when the round began is put off to the
        // next, even if that parent has been resolved meanwhile. If A takes from B and B from a
        // plain mesh C, the first round resolves B and the second A.
        std::vector<LinkedMesh> pending = std::move(linkedMeshes);
        while (!pending.empty()) {
            std::unordered_set<const spAttachment*> unresolved;
            for (const LinkedMesh& linked : pending) unresolved.insert(linked.mesh);
            std::vector<LinkedMesh> later;
            for (const LinkedMesh& linked : pending) {
                const std::string context = "linked mesh \"" + linked.mesh->name + "\"";
                // An empty skin name means the default skin, which is missing when the text
                // defines none; the next line refuses that as well as an unknown name.
                spSkin* skin = linked.skin.empty() ? data->defaultSkin : spSkeletonData_findSkin(data, linked.skin.c_str());
                if (!skin) refuse(context + ": skin not found: \"" + (linked.skin.empty() ? "default" : linked.skin) + "\"");
                spAttachment* parent = spSkin_getAttachment(skin, linked.slotIndex, linked.parent.c_str());
                // Makes the cast below valid. Parents that are linked themselves pass too, since
                // readAttachment has given them the mesh type.
                if (!parent || parent->type != SP_ATTACHMENT_MESH)
                    refuse(context + ": parent mesh not found: \"" + linked.parent + "\"");
                // A parent that is still waiting has no geometry to hand on yet, so the mesh is
                // kept for the next round.
                if (unresolved.count(parent)) {
                    later.push_back(linked);
                    continue;
                }
                auto* parentMesh = static_cast<spMeshAttachment*>(parent);
                // Charged for each linked mesh ahead of the call that takes the geometry.
                // Otherwise a few bytes of text per mesh could repeat the four lists of a large
                // parent over and over.
                spend(parentMesh->vertices.size() + parentMesh->regionUVs.size() + parentMesh->triangles.size() +
                          parentMesh->bones.size(),
                      "linked meshes");
                // When deform is inherited, the mesh takes the attachment its parent follows and
                // not the parent as such, so a whole chain ends at the same one. Otherwise it
                // follows itself.
                spVertexAttachment_setDeformAttachment(
                    linked.mesh, linked.inheritDeform ? parentMesh->deformAttachment : linked.mesh);
                spMeshAttachment_setParentMesh(linked.mesh, parentMesh);
                spMeshAttachment_updateUVs(linked.mesh);
            }
            // A round that resolves nothing would repeat itself for ever, as the same meshes would
            // be waiting again. This catches A and B naming each other, or a mesh naming itself,
            // and makes sure the outer loop ends.
            if (later.size() == pending.size()) refuse("linked meshes name each other as parents");
            pending = std::move(later);
        }
    }

    // ---- animations ----

    float keyTime(const Value& key) {
        // A key without a time is at 0, so the first key may leave it out. The order of times is
        // not checked here; each caller compares neighbouring keys.
        if (!key.IsObject()) refuse("a key is not an object");
        return number(key, "time", 0);
    }

    spTimeline* newTimeline(spAnimation* animation, spTimelineType type, int entries, int frames, int beziers,
                            int index) {
        // Hung on the animation before it is filled, so a refusal among its keys frees it too. The
        // entries are the floats per frame with the time included; the index is that of the bone,
        // slot or constraint, or -1 for draw orders and events.
        auto* timeline = new spTimeline;
        animation->timelines.push_back(timeline);
        spTimeline_init(timeline, type, entries, frames, beziers, index);
        return timeline;
    }

    // Beziers keyed in a list: each array curve holds `values` of them.
    static int bezierCount(const Value& keys, int values) {
        // Sizes the curve storage in advance. The last key is counted as well, although no curve
        // is read from it, so the result is an upper bound. One array curve in a timeline of 4
        // curved values counts as 4; stepped and missing curves count as none.
        int count = 0;
        for (const Value& key : keys.GetArray()) {
            const Value* curve = member(key, "curve");
            if (curve && curve->IsArray()) count += values;
        }
        return count;
    }

    // The curve from key `frame` to the next for each of `count` values: "stepped", or per value
    // cx1, cy1, cx2, cy2 (times in seconds, values in the value's units before scaling).
    void readCurve(const Value& key, spTimeline* timeline, int& bezier, int frame, int count, float time1,
                   float time2, const float* value1, const float* value2, const float* scales) {
        const Value* curve = member(key, "curve");
        // Without a curve the frame stays as spTimeline_init set it up, and no bezier is used.
        if (!curve) return;
        if (curve->IsString()) {
            if (name(*curve) != "stepped") refuse("unknown curve \"" + name(*curve) + "\"");
            spCurveTimeline_setStepped(timeline, frame);
            return;
        }
        // Surplus numbers are tolerated. Too few are not, as the loop below reads four for each
        // value.
        if (!curve->IsArray() || curve->Size() < static_cast<size_t>(count) * 4)
            refuse("a curve needs four numbers per value");
        for (int value = 0; value < count; ++value) {
            // The groups lie one after another: for a translation, numbers 0 to 3 shape x and 4 to
            // 7 shape y.
            const size_t at = static_cast<size_t>(value) * 4;
            // Only the value coordinates take a scale, not the times. The key values arrive
            // already scaled, so the handles have to be brought to the same units.
            const float cx1 = toFloat((*curve)[at], "curve"), cy1 = toFloat((*curve)[at + 1], "curve") * scales[value];
            const float cx2 = toFloat((*curve)[at + 2], "curve"), cy2 = toFloat((*curve)[at + 3], "curve") * scales[value];
            // The bezier number is the caller's running count. It goes up by one per value and
            // carries on from key to key, so each curve gets its own place in the storage sized by
            // bezierCount.
            spCurveTimeline_setBezier(timeline, bezier++, frame, value, time1, value1[value], cx1, cy1, cx2, cy2, time2,
                                      value2[value]);
        }
    }

    // A timeline of `count` values per key (at most 8), read from each key by `values`; the
    // first `curved` values take curves. Returns null for an empty key list.
    template <typename ReadValues>
    spTimeline* readCurveTimeline(spAnimation* animation, const Value& keys, spTimelineType type, int index, int count,
                                  int curved, const float* scales, ReadValues values) {
        if (!keys.IsArray()) refuse("a timeline is not a list of keys");
        const int frames = static_cast<int>(keys.Size());
        if (frames == 0) return nullptr;
        // The extra float per frame holds the time. Beziers are counted for the curved values
        // only, which may be fewer than the values stored.
        spTimeline* timeline = newTimeline(animation, type, count + 1, frames, bezierCount(keys, curved), index);
        // Eight floats are the limit on count. The buffers start unset, so the callback must write
        // each of its count outputs, falling back to a default where the key has no number.
        float current[8], next[8];
        float time = keyTime(keys[0]);
        values(keys[0], current);
        int bezier = 0;
        // Works one key ahead, since a curve needs the time and values at both of its ends. The
        // frame is stored before the exit test, so the last key is written too, but its curve is
        // not looked at.
        for (int frame = 0;; ++frame) {
            // Frames lie end to end: with 4 values each takes 5 floats, so frame 2 begins at
            // position 10 with its time, and its values follow at 11 to 14.
            float* out = &timeline->frames[static_cast<size_t>(frame) * static_cast<size_t>(count + 1)];
            out[0] = time;
            for (int i = 0; i < count; ++i) out[i + 1] = current[i];
            if (frame + 1 == frames) break;
            const Value& nextKey = keys[static_cast<rapidjson::SizeType>(frame + 1)];
            const float time2 = keyTime(nextKey);
            // Equal times are allowed and only a step back is refused. readAnimations relies on
            // this order when it takes the last key as the latest.
            if (time2 < time) refuse("key times go backwards");
            values(nextKey, next);
            readCurve(keys[static_cast<rapidjson::SizeType>(frame)], timeline, bezier, frame, curved, time, time2,
                      current, next, scales);
            // Only now, after the curve has used both ends, does the next key become the current
            // one.
            time = time2;
            std::copy(next, next + count, current);
        }
        return timeline;
    }

    // Feeds readCurveTimeline with one or two plain numbers per key; a null second key selects
    // one. The scale is applied in two places, to the values in the lambda and to the curve
    // handles through the array, and both are needed.
    spTimeline* readNumbers(spAnimation* animation, const Value& keys, spTimelineType type, int index,
                            const char* key1, const char* key2, float fallback, float valueScale) {
        const float scales[2] = {valueScale, valueScale};
        if (!key2)
            return readCurveTimeline(animation, keys, type, index, 1, 1, scales, [&](const Value& key, float* out) {
                out[0] = number(key, key1, fallback) * valueScale;
            });
        return readCurveTimeline(animation, keys, type, index, 2, 2, scales, [&](const Value& key, float* out) {
            out[0] = number(key, key1, fallback) * valueScale;
            out[1] = number(key, key2, fallback) * valueScale;
        });
    }

    // Each bone maps timeline names to lists of keys. An unknown bone or timeline name ends the
    // read instead of being skipped.
    void readBoneTimelines(spAnimation* animation, const Value& bones) {
        if (!bones.IsObject()) refuse("\"bones\" of an animation is not an object");
        for (const auto& boneEntry : bones.GetObject()) {
            const int index = bone(name(boneEntry.name), "animation \"" + animation->name + "\"")->index;
            if (!boneEntry.value.IsObject()) refuse("bone timelines are not an object");
            for (const auto& timelineEntry : boneEntry.value.GetObject()) {
                const std::string kind = name(timelineEntry.name);
                const Value& keys = timelineEntry.value;
                // The last two arguments are the value of a key that gives none, and the scale.
                // Translations use 0 and the reader's scale, scales use 1 unscaled, rotation and
                // shear 0 unscaled. At a scale of 0.5 a keyed x of 10 is stored as 5.
                if (kind == "rotate") readNumbers(animation, keys, SP_TIMELINE_ROTATE, index, "value", nullptr, 0, 1);
                else if (kind == "translate") readNumbers(animation, keys, SP_TIMELINE_TRANSLATE, index, "x", "y", 0, scale);
                else if (kind == "translatex") readNumbers(animation, keys, SP_TIMELINE_TRANSLATEX, index, "value", nullptr, 0, scale);
                else if (kind == "translatey") readNumbers(animation, keys, SP_TIMELINE_TRANSLATEY, index, "value", nullptr, 0, scale);
                else if (kind == "scale") readNumbers(animation, keys, SP_TIMELINE_SCALE, index, "x", "y", 1, 1);
                else if (kind == "scalex") readNumbers(animation, keys, SP_TIMELINE_SCALEX, index, "value", nullptr, 1, 1);
                else if (kind == "scaley") readNumbers(animation, keys, SP_TIMELINE_SCALEY, index, "value", nullptr, 1, 1);
                else if (kind == "shear") readNumbers(animation, keys, SP_TIMELINE_SHEAR, index, "x", "y", 0, 1);
                else if (kind == "shearx") readNumbers(animation, keys, SP_TIMELINE_SHEARX, index, "value", nullptr, 0, 1);
                else if (kind == "sheary") readNumbers(animation, keys, SP_TIMELINE_SHEARY, index, "value", nullptr, 0, 1);
                else refuse("animation \"" + animation->name + "\": unknown bone timeline \"" + kind + "\"");
            }
        }
    }

    void readSlotTimelines(spAnimation* animation, const Value& slots) {
        if (!slots.IsObject()) refuse("\"slots\" of an animation is not an object");
        // Colours are not distances, so their curve handles keep their values. Eight ones cover
        // the longest kind below, which has 7 values.
        static const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        for (const auto& slotEntry : slots.GetObject()) {
            const int index = slot(name(slotEntry.name), "animation \"" + animation->name + "\"");
            if (!slotEntry.value.IsObject()) refuse("slot timelines are not an object");
            for (const auto& timelineEntry : slotEntry.value.GetObject()) {
                const std::string kind = name(timelineEntry.name);
                const Value& keys = timelineEntry.value;
                if (kind == "attachment") {
                    if (!keys.IsArray()) refuse("a timeline is not a list of keys");
                    // Goes on to the slot's next timeline; returning here would drop the timelines
                    // and slots still to come.
                    if (keys.Empty()) continue;
                    // Attachment keys take no curves, so no beziers are reserved and a frame is
                    // the time alone. The names go into a list of their own, matched to the frames
                    // by index.
                    spTimeline* timeline =
                        newTimeline(animation, SP_TIMELINE_ATTACHMENT, 1, static_cast<int>(keys.Size()), 0, index);
                    for (rapidjson::SizeType i = 0; i < keys.Size(); ++i) {
                        timeline->frames[i] = keyTime(keys[i]);
                        if (i > 0 && timeline->frames[i] < timeline->frames[i - 1]) refuse("key times go backwards");
                        // A missing or null name is stored as an empty string, which keeps the two
                        // lists equally long.
                        timeline->attachmentNames.push_back(string(keys[i], "name", ""));
                    }
                } else if (kind == "rgba") {
                    readCurveTimeline(animation, keys, SP_TIMELINE_RGBA, index, 4, 4, ones, [&](const Value& key, float* out) {
                        const spColor c = color(key, "color", true, spColor{});
                        out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
                    });
                } else if (kind == "rgb") {
                    readCurveTimeline(animation, keys, SP_TIMELINE_RGB, index, 3, 3, ones, [&](const Value& key, float* out) {
                        const spColor c = color(key, "color", false, spColor{});
                        out[0] = c.r, out[1] = c.g, out[2] = c.b;
                    });
                } else if (kind == "alpha") {
                    readNumbers(animation, keys, SP_TIMELINE_ALPHA, index, "value", nullptr, 0, 1);
                } else if (kind == "rgba2") {
                    // The light colour takes four values and the dark one three, as its alpha is
                    // not kept: 7 values, or 8 floats per frame with the time. The order here is
                    // also the order of the groups in a curve.
                    readCurveTimeline(animation, keys, SP_TIMELINE_RGBA2, index, 7, 7, ones, [&](const Value& key, float* out) {
                        const spColor light = color(key, "light", true, spColor{});
                        const spColor dark = color(key, "dark", false, spColor{});
                        out[0] = light.r, out[1] = light.g, out[2] = light.b, out[3] = light.a;
                        out[4] = dark.r, out[5] = dark.g, out[6] = dark.b;
                    });
                } else if (kind == "rgb2") {
                    readCurveTimeline(animation, keys, SP_TIMELINE_RGB2, index, 6, 6, ones, [&](const Value& key, float* out) {
                        const spColor light = color(key, "light", false, spColor{});
                        const spColor dark = color(key, "dark", false, spColor{});
                        out[0] = light.r, out[1] = light.g, out[2] = light.b;
                        out[3] = dark.r, out[4] = dark.g, out[5] = dark.b;
                    });
                } else {
                    refuse("animation \"" + animation->name + "\": unknown slot timeline \"" + kind + "\"");
                }
            }
        }
    }

    template <typename T>
    static int indexOf(const std::vector<T*>& list, const std::string& wanted) {
        // Timelines refer to a constraint by its position, so this gives an index where the
        // spSkeletonData_find functions give the object. The first match wins, and callers must
        // turn -1 into a refusal before using it.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->name == wanted) return static_cast<int>(i);
        return -1;
    }

    void readConstraintTimelines(spAnimation* animation, const Value& map) {
        const std::string context = "animation \"" + animation->name + "\"";
        if (const Value* ik = object(map, "ik")) {
            for (const auto& entry : ik->GetObject()) {
                const int index = indexOf(data->ikConstraints, name(entry.name));
                if (index < 0) refuse(context + ": IK constraint not found: \"" + name(entry.name) + "\"");
                // Only mix and softness are curved, so two scales are enough. Softness is a
                // distance, and its handles take the scale just as its values do.
                const float scales[2] = {1, scale};
                readCurveTimeline(animation, entry.value, SP_TIMELINE_IKCONSTRAINT, index, 5, 2, scales,
                                  [&](const Value& key, float* out) {
                                      out[0] = number(key, "mix", 1);
                                      out[1] = number(key, "softness", 0) * scale;
                                      // The flags travel as floats in the frame, the bend as 1 or
                                      // -1 and the other two as 1 or 0. They lie after the curved
                                      // values, so no curve runs through them.
                                      out[2] = boolean(key, "bendPositive", true) ? 1.0f : -1.0f;
                                      out[3] = boolean(key, "compress", false) ? 1.0f : 0.0f;
                                      out[4] = boolean(key, "stretch", false) ? 1.0f : 0.0f;
                                  });
            }
        }
        if (const Value* transform = object(map, "transform")) {
            for (const auto& entry : transform->GetObject()) {
                const int index = indexOf(data->transformConstraints, name(entry.name));
                if (index < 0) refuse(context + ": transform constraint not found: \"" + name(entry.name) + "\"");
                const float ones[6] = {1, 1, 1, 1, 1, 1};
                readCurveTimeline(animation, entry.value, SP_TIMELINE_TRANSFORMCONSTRAINT, index, 6, 6, ones,
                                  [&](const Value& key, float* out) {
                                      out[0] = number(key, "mixRotate", 1);
                                      out[1] = number(key, "mixX", 1);
                                      // Reads the value written on the line before, so these lines
                                      // cannot be reordered: a key with only mixX at 0.3 gives 0.3
                                      // for both.
                                      out[2] = number(key, "mixY", out[1]);
                                      out[3] = number(key, "mixScaleX", 1);
                                      out[4] = number(key, "mixScaleY", out[3]);
                                      out[5] = number(key, "mixShearY", 1);
                                  });
            }
        }
        if (const Value* path = object(map, "path")) {
            for (const auto& entry : path->GetObject()) {
                const int index = indexOf(data->pathConstraints, name(entry.name));
                if (index < 0) refuse(context + ": path constraint not found: \"" + name(entry.name) + "\"");
                // Fetched for its modes, which tell whether keyed positions and spacings are
                // distances.
                const spPathConstraintData* constraint = data->pathConstraints[static_cast<size_t>(index)];
                if (!entry.value.IsObject()) refuse(context + ": path timelines are not an object");
                for (const auto& timelineEntry : entry.value.GetObject()) {
                    const std::string kind = name(timelineEntry.name);
                    const Value& keys = timelineEntry.value;
                    if (kind == "position") {
                        // Has to match readPath, where the constraint's own position is scaled
                        // only in fixed mode; otherwise keyed and setup values would be in
                        // different units.
                        const float s = constraint->positionMode == SP_POSITION_MODE_FIXED ? scale : 1;
                        readNumbers(animation, keys, SP_TIMELINE_PATHCONSTRAINTPOSITION, index, "value", nullptr, 0, s);
                    } else if (kind == "spacing") {
                        const bool scaled = constraint->spacingMode == SP_SPACING_MODE_LENGTH ||
                                            constraint->spacingMode == SP_SPACING_MODE_FIXED;
                        readNumbers(animation, keys, SP_TIMELINE_PATHCONSTRAINTSPACING, index, "value", nullptr, 0,
                                    scaled ? scale : 1);
                    } else if (kind == "mix") {
                        const float ones[3] = {1, 1, 1};
                        readCurveTimeline(animation, keys, SP_TIMELINE_PATHCONSTRAINTMIX, index, 3, 3, ones,
                                          [&](const Value& key, float* out) {
                                              out[0] = number(key, "mixRotate", 1);
                                              out[1] = number(key, "mixX", 1);
                                              out[2] = number(key, "mixY", out[1]);
                                          });
                    } else {
                        refuse(context + ": unknown path timeline \"" + kind + "\"");
                    }
                }
            }
        }
    }

    // Nested by skin, slot and attachment name, each of which must exist. It relies on linkMeshes
    // having run, since the length of a deform key comes from the attachment's vertices.
    void readDeform(spAnimation* animation, const Value& deform) {
        const std::string context = "animation \"" + animation->name + "\" deform";
        if (!deform.IsObject()) refuse(context + " is not an object");
        for (const auto& skinEntry : deform.GetObject()) {
            spSkin* skin = spSkeletonData_findSkin(data, name(skinEntry.name).c_str());
            if (!skin) refuse(context + ": skin not found: \"" + name(skinEntry.name) + "\"");
            if (!skinEntry.value.IsObject()) refuse(context + " slots are not an object");
            for (const auto& slotEntry : skinEntry.value.GetObject()) {
                const int slot = this->slot(name(slotEntry.name), context);
                if (!slotEntry.value.IsObject()) refuse(context + " attachments are not an object");
                for (const auto& entry : slotEntry.value.GetObject()) {
                    const std::string attachmentName = name(entry.name);
                    spAttachment* found = spSkin_getAttachment(skin, slot, attachmentName.c_str());
                    // Regions and points have no vertex list, and the cast below is valid only for
                    // the other kinds.
                    if (!found || found->type == SP_ATTACHMENT_REGION || found->type == SP_ATTACHMENT_POINT)
                        refuse(context + ": no vertex attachment \"" + attachmentName + "\"");
                    readDeformKeys(animation, entry.value, slot, static_cast<spVertexAttachment*>(found), context);
                }
            }
        }
    }

    void readDeformKeys(spAnimation* animation, const Value& keys, int slot, spVertexAttachment* attachment,
                        const std::string& context) {
        if (!keys.IsArray()) refuse(context + " keys are not a list");
        if (keys.Empty()) return;
        // A weighted vertex stores x, y and weight per influence, and a key moves only x and y. So
        // 12 stored floats are 4 influences and give 8 keyed values, while 12 plain floats give
        // 12.
        const bool weighted = !attachment->bones.empty();
        // Weighted vertices key offsets per bone influence; plain ones, positions.
        const size_t length = weighted ? attachment->vertices.size() / 3 * 2 : attachment->vertices.size();
        const int frames = static_cast<int>(keys.Size());
        spTimeline* timeline = newTimeline(animation, SP_TIMELINE_DEFORM, 1, frames, bezierCount(keys, 1), slot);
        timeline->attachment = attachment;
        // Each frame is expanded to the full length however few numbers the text gives, so the
        // whole timeline is paid for before the first one is made.
        spend(length * static_cast<size_t>(frames), "deform keys");
        int bezier = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const Value& key = keys[static_cast<rapidjson::SizeType>(frame)];
            const float time = keyTime(key);
            if (frame > 0 && time < timeline->frames[static_cast<size_t>(frame - 1)]) refuse("key times go backwards");
            timeline->frames[static_cast<size_t>(frame)] = time;
            std::vector<float> vertices;
            const Value* list = array(key, "vertices");
            if (!list) {
                // A key without a list means the setup shape, in the form this kind uses: zero
                // offsets when weighted, the attachment's own positions otherwise.
                vertices = weighted ? std::vector<float>(length, 0.0f) : attachment->vertices;
            } else {
                // The text may give only the run of values that moves, starting at the offset; the
                // values before and after it stay 0.
                vertices.assign(length, 0.0f);
                const int offset = integer(key, "offset", 0);
                // The subtraction comes after the test of the offset, so it cannot wrap round.
                // With 8 values and an offset of 4, a list of 4 fits and one of 5 is refused.
                if (offset < 0 || static_cast<size_t>(offset) > length || list->Size() > length - static_cast<size_t>(offset))
                    refuse(context + ": deform key past the attachment's " + std::to_string(length) + " values");
                for (rapidjson::SizeType i = 0; i < list->Size(); ++i)
                    vertices[static_cast<size_t>(offset) + i] = toFloat((*list)[i], "vertices") * scale;
                // The numbers in the text are differences from the setup shape. Plain attachments
                // store the sum, so 10 in the setup and 2 in the key give 12; weighted ones keep
                // the difference.
                if (!weighted)
                    for (size_t i = 0; i < length; ++i) vertices[i] += attachment->vertices[i];
            }
            // One entry is added per frame, with or without a list, so that vertices and times
            // share an index.
            timeline->deformVertices.push_back(std::move(vertices));
            if (frame + 1 < frames) {
                // The curve eases from this key's vertices (0) to the next key's (1).
                const float time2 = keyTime(keys[static_cast<rapidjson::SizeType>(frame + 1)]);
                // The handles are already in that 0 to 1 range, so their scale is 1. The next
                // key's time is not compared here; a step back is refused at the start of the next
                // turn.
                const float from = 0, to = 1, unit = 1;
                readCurve(key, timeline, bezier, frame, 1, time, time2, &from, &to, &unit);
            }
        }
    }

    // Turns a few slot offsets into a full order, in which each place holds the index of the slot
    // drawn there. For four slots with slot 0 moved by 2, the result is 1, 2, 0, 3: slot 0 lands
    // in place 2 and the others close up in their old order.
    void readDrawOrder(spAnimation* animation, const Value& keys) {
        const std::string context = "animation \"" + animation->name + "\" draw order";
        if (!keys.IsArray()) refuse(context + " is not a list");
        if (keys.Empty()) return;
        const int slotCount = static_cast<int>(data->slots.size());
        spTimeline* timeline =
            newTimeline(animation, SP_TIMELINE_DRAWORDER, 1, static_cast<int>(keys.Size()), 0, -1);
        for (rapidjson::SizeType frame = 0; frame < keys.Size(); ++frame) {
            const Value& key = keys[frame];
            timeline->frames[frame] = keyTime(key);
            if (frame > 0 && timeline->frames[frame] < timeline->frames[frame - 1]) refuse("key times go backwards");
            const Value* offsets = array(key, "offsets");
            if (!offsets) {
                timeline->drawOrders.emplace_back();  // back to the setup order
                continue;
            }
            // Two ints per slot, for the two lists made below.
            spend(static_cast<size_t>(slotCount) * 2, "draw orders");
            // -1 marks a place that is still free. Moved slots go straight to their place, and the
            // rest are collected in ascending order.
            std::vector<int> order(static_cast<size_t>(slotCount), -1), unchanged;
            unchanged.reserve(static_cast<size_t>(slotCount));
            // The next slot not yet dealt with: each one below it has either been placed or
            // collected as unchanged.
            int original = 0;
            for (const Value& offsetMap : offsets->GetArray()) {
                const int slot = this->slot(string(offsetMap, "slot", ""), context);
                // Also refuses a slot listed twice, because the counter has already moved past it.
                // Without ascending order the loop below would run past the slot and not stop
                // there.
                if (slot < original) refuse(context + ": offsets are not in slot order");
                while (original != slot) unchanged.push_back(original++);
                const int offset = integer(offsetMap, "offset", 0);
                // Added in a wider type, so a huge offset cannot overflow before the range test.
                // The test also refuses a place that another moved slot has taken.
                const long long target = static_cast<long long>(original) + offset;
                if (target < 0 || target >= slotCount || order[static_cast<size_t>(target)] != -1)
                    refuse(context + ": slot \"" + data->slots[static_cast<size_t>(slot)]->name + "\" moves to " +
                           std::to_string(target));
                order[static_cast<size_t>(target)] = original++;
            }
            while (original < slotCount) unchanged.push_back(original++);
            // There are as many slots left over as free places, since each moved slot used up one
            // of both. Filling from the back with the last slot left over keeps their relative
            // order.
            for (int i = slotCount - 1; i >= 0; --i)
                if (order[static_cast<size_t>(i)] == -1) {
                    order[static_cast<size_t>(i)] = unchanged.back();
                    unchanged.pop_back();
                }
            timeline->drawOrders.push_back(std::move(order));
        }
    }

    void readEventKeys(spAnimation* animation, const Value& keys) {
        const std::string context = "animation \"" + animation->name + "\" events";
        if (!keys.IsArray()) refuse(context + " is not a list");
        if (keys.Empty()) return;
        spTimeline* timeline = newTimeline(animation, SP_TIMELINE_EVENT, 1, static_cast<int>(keys.Size()), 0, -1);
        for (rapidjson::SizeType frame = 0; frame < keys.Size(); ++frame) {
            const Value& key = keys[frame];
            const float time = keyTime(key);
            if (frame > 0 && time < timeline->frames[frame - 1]) refuse("key times go backwards");
            timeline->frames[frame] = time;
            const std::string eventName = string(key, "name", "");
            spEventData* eventData = spSkeletonData_findEvent(data, eventName.c_str());
            if (!eventData) refuse(context + ": event not found: \"" + eventName + "\"");
            auto* event = new spEvent;
            // Handed to the timeline before its fields are read, so a refusal below frees it with
            // the rest of the data.
            timeline->events.push_back(event);
            event->data = eventData;
            event->time = time;
            // A key gives only what differs from the event's definition: if that has an int of 3
            // and the key has none, 3 is stored.
            event->intValue = integer(key, "int", eventData->intValue);
            event->floatValue = number(key, "float", eventData->floatValue);
            event->stringValue = string(key, "string", eventData->stringValue);
            event->volume = number(key, "volume", eventData->volume);
            event->balance = number(key, "balance", eventData->balance);
        }
    }

    void readAnimations(const Value& root) {
        const Value* animations = object(root, "animations");
        if (!animations) return;
        for (const auto& entry : animations->GetObject()) {
            const std::string animationName = name(entry.name);
            if (spSkeletonData_findAnimation(data, animationName.c_str()))
                refuse("duplicate animation \"" + animationName + "\"");
            // Starts with a duration of 0, which is replaced once its timelines are known.
            spAnimation* animation = spAnimation_create(animationName.c_str(), 0);
            data->animations.push_back(animation);
            const Value& map = entry.value;
            if (!map.IsObject()) refuse("animation \"" + animationName + "\" is not an object");
            // The raw member is passed on because the called methods check the type themselves:
            // deform is an object, while draw orders and events are lists.
            if (const Value* bones = member(map, "bones")) readBoneTimelines(animation, *bones);
            if (const Value* slots = member(map, "slots")) readSlotTimelines(animation, *slots);
            readConstraintTimelines(animation, map);
            if (const Value* deform = member(map, "deform")) readDeform(animation, *deform);
            if (const Value* drawOrder = member(map, "drawOrder")) readDrawOrder(animation, *drawOrder);
            if (const Value* events = member(map, "events")) readEventKeys(animation, *events);
            // The latest key of any timeline. Looking at the last frame of each is enough, as the
            // readers refuse times that go backwards. Timelines ending at 2 and 1.5 give 2, and an
            // animation without timelines gets 0.
            float duration = 0;
            for (const spTimeline* timeline : animation->timelines) {
                const int frames = spTimeline_getFrameCount(timeline);
                if (frames > 0)
                    duration = std::max(duration, timeline->frames[static_cast<size_t>(frames - 1) *
                                                                   static_cast<size_t>(timeline->frameEntries)]);
            }
            animation->duration = duration;
        }
    }
};
}  // namespace skeleton_json
}  // namespace

// Makes a loader for the atlas and marks it as owned, so that spSkeletonJson_dispose frees it
// together with the reader.
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas) {
    spSkeletonJson* json = spSkeletonJson_createWithLoader(spAtlasAttachmentLoader_create(atlas));
    json->ownsLoader = true;
    return json;
}

// Does not set ownsLoader, so the loader remains the caller's to free and must stay valid for as
// long as texts are read through this reader.
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* loader) {
    auto* json = new spSkeletonJson;
    json->attachmentLoader = loader;
    return json;
}

void spSkeletonJson_dispose(spSkeletonJson* json) {
    if (!json) return;
    // Data already returned is not touched here; it belongs to whoever received it.
    if (json->ownsLoader) spAttachmentLoader_dispose(json->attachmentLoader);
    delete json;
}

// Reads a whole skeleton or nothing. On success the caller owns the data and frees it with
// spSkeletonData_dispose; a refusal gives null with the reason in the error field. A null reader
// gives null without a message. The length is passed on to the parser, so the text needs no
// terminator.
spSkeletonData* spSkeletonJson_readSkeletonDataWithLength(spSkeletonJson* json, const char* text, size_t length) {
    using namespace skeleton_json;
    if (!json) return nullptr;
    // Cleared at the start, so that no message from an earlier read remains after a success.
    json->error.clear();
    if (!text) {
        json->error = "no JSON text";
        return nullptr;
    }
    if (!json->attachmentLoader) {
        json->error = "no attachment loader";
        return nullptr;
    }
    // Comes before parsing, so a text of nothing but opening brackets is turned away without
    // building a document.
    if (nestsTooDeep(text, length)) {
        json->error = "JSON nested deeper than " + std::to_string(kMaxDepth);
        return nullptr;
    }
    rapidjson::Document document;
    // The iterative parser keeps its state on a stack of its own instead of recursing once for
    // each level of nesting.
    document.Parse<rapidjson::kParseIterativeFlag>(text, length);
    if (document.HasParseError()) {
        json->error = std::string("JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) + " at byte " +
                      std::to_string(document.GetErrorOffset());
        return nullptr;
    }
    if (!document.IsObject()) {
        json->error = "the skeleton JSON is not an object";
        return nullptr;
    }
    Reader reader;
    reader.data = new spSkeletonData;
    reader.loader = json->attachmentLoader;
    reader.scale = json->scale;
    // Sixteen elements per byte of text plus a fixed 1048576: a text of 1000 bytes gets 16000 +
    // 1048576 = 1064576. The fixed part leaves short texts some room for expansion.
    reader.budget = length * 16 + (size_t{1} << 20);
    try {
        // The order follows the references: slots name bones, constraints name bones and slots,
        // skins name all of these, links need every skin, and animations look up the rest. Moving
        // a step ahead of what it refers to turns valid names into refusals.
        reader.readSkeleton(document);
        reader.readBones(document);
        reader.readSlots(document);
        reader.readIk(document);
        reader.readTransform(document);
        reader.readPath(document);
        reader.readSkins(document);
        reader.linkMeshes();
        reader.readEvents(document);
        reader.readAnimations(document);
    } catch (const Refusal& refusal) {
        // One dispose call is enough to clean up, because each object was attached to the data as
        // soon as it was made. The pointer must not be used after this.
        json->error = refusal.message;
        spSkeletonData_dispose(reader.data);
        return nullptr;
    }
    return reader.data;
}

// For terminated text. Null is passed on with length 0, since the function above turns it into an
// error message.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* json, const char* text) {
    return spSkeletonJson_readSkeletonDataWithLength(json, text, text ? std::strlen(text) : 0);
}
