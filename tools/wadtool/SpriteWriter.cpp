#include "SpriteWriter.h"

#include "wad/Wad.h"

namespace wadtool {

namespace {

using rapidjson::Value;

std::string At(const std::string& where, const char* key) { return where + "." + key; }

class SpriteReader {
public:
    explicit SpriteReader(const FaultReporter& fault) : fault_(fault) {}

    [[noreturn]] void Fault(const std::string& message) const {
        fault_(message);
        throw std::logic_error("the fault reporter returned");
    }

    const Value* Member(const Value& o, const char* key) const {
        auto it = o.FindMember(key);
        return it == o.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
    }

    void Int(const Value& o, const char* key, const std::string& where, int32_t& out) const {
        const Value* v = Member(o, key);
        if (!v) return;
        if (v->IsInt()) out = v->GetInt();
        else Fault(At(where, key) + " must be a 32-bit integer");
    }

    void Bool(const Value& o, const char* key, const std::string& where, bool& out) const {
        const Value* v = Member(o, key);
        if (!v) return;
        if (v->IsBool()) out = v->GetBool();
        else Fault(At(where, key) + " must be true or false");
    }

    void Float(const Value& o, const char* key, const std::string& where, float& out) const {
        const Value* v = Member(o, key);
        if (!v) return;
        if (v->IsNumber()) out = static_cast<float>(v->GetDouble());
        else Fault(At(where, key) + " must be a number");
    }

    // One mask: `height` rows of `width` characters.
    std::vector<uint8_t> Mask(const Value& rows, const SpriteDescription& s, const std::string& where) const {
        if (!rows.IsArray() || rows.Size() != static_cast<rapidjson::SizeType>(s.height))
            Fault(where + " must be an array of " + std::to_string(s.height) + " rows");
        const auto rowBytes = static_cast<size_t>((s.width + 7) / 8);
        std::vector<uint8_t> mask(rowBytes * static_cast<size_t>(s.height), 0);
        for (rapidjson::SizeType y = 0; y < rows.Size(); ++y) {
            const std::string row = rows[y].IsString() ? std::string(rows[y].GetString(), rows[y].GetStringLength()) : "";
            if (!rows[y].IsString() || row.size() != static_cast<size_t>(s.width))
                Fault(where + "[" + std::to_string(y) + "] must be a text of " + std::to_string(s.width) + " characters");
            for (size_t x = 0; x < row.size(); ++x) {
                if (row[x] == '#' || row[x] == 'x')
                    mask[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                else if (row[x] != '.')
                    Fault(where + "[" + std::to_string(y) + "]: a mask row holds '#', 'x' and '.' only");
            }
        }
        return mask;
    }

private:
    const FaultReporter& fault_;
};

const char* const kSpriteKeys[] = {"name",    "named",     "width",        "height",        "bBoxLeft",
                                   "bBoxTop", "bBoxRight", "bBoxBottom",   "bBoxMode",      "colCheck",
                                   "transparent", "smooth", "preload",     "xOrig",         "yOrig",
                                   "spriteType",  "playbackSpeed", "playbackSpeedType", "frames", "masks"};

}  // namespace

std::vector<SpriteDescription> ReadSprites(const Value& list, const FaultReporter& fault) {
    SpriteReader r(fault);
    if (!list.IsArray()) r.Fault("sprites must be an array");
    std::vector<SpriteDescription> out;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const std::string where = "sprites[" + std::to_string(i) + "]";
        const Value& o = list[i];
        if (!o.IsObject()) r.Fault(where + " must be an object");
        for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            bool known = false;
            for (const char* k : kSpriteKeys) known = known || key == k;
            if (!known) r.Fault(where + "." + key + ": unknown key");
        }
        SpriteDescription s;
        const Value* name = r.Member(o, "name");
        if (!name || !name->IsString()) r.Fault(where + ".name must be a string");
        s.name.assign(name->GetString(), name->GetStringLength());
        r.Bool(o, "named", where, s.named);
        r.Int(o, "width", where, s.width);
        r.Int(o, "height", where, s.height);
        if (s.width < 0 || s.height < 0 || int64_t{s.width} * s.height > (int64_t{1} << 24))
            r.Fault(where + ": width and height must not be negative, nor hold more than 2^24 pixels");
        s.bboxRight = s.width - 1;
        s.bboxBottom = s.height - 1;
        r.Int(o, "bBoxLeft", where, s.bboxLeft);
        r.Int(o, "bBoxTop", where, s.bboxTop);
        r.Int(o, "bBoxRight", where, s.bboxRight);
        r.Int(o, "bBoxBottom", where, s.bboxBottom);
        r.Int(o, "bBoxMode", where, s.bboxMode);
        r.Int(o, "colCheck", where, s.colCheck);
        r.Bool(o, "transparent", where, s.transparent);
        r.Int(o, "smooth", where, s.smooth);
        r.Int(o, "preload", where, s.preload);
        r.Int(o, "xOrig", where, s.xOrig);
        r.Int(o, "yOrig", where, s.yOrig);
        r.Int(o, "spriteType", where, s.spriteType);
        r.Float(o, "playbackSpeed", where, s.playbackSpeed);
        r.Int(o, "playbackSpeedType", where, s.playbackSpeedType);
        r.Int(o, "frames", where, s.frames);
        if (s.frames < 0 || s.frames > 65536) r.Fault(where + ".frames must be 0 to 65536");
        if (const Value* masks = r.Member(o, "masks")) {
            if (!masks->IsArray()) r.Fault(where + ".masks must be an array");
            if (s.spriteType != 0) r.Fault(where + ".masks: only bitmap sprites (spriteType 0) have masks");
            for (rapidjson::SizeType k = 0; k < masks->Size(); ++k)
                s.masks.push_back(r.Mask((*masks)[k], s, where + ".masks[" + std::to_string(k) + "]"));
        }
        out.push_back(std::move(s));
    }
    return out;
}

void WriteSprites(tw::WAD& wad, const std::vector<SpriteDescription>& sprites) {
    wad.BeginChunk("SPRT");
    tw::WriteRecordList(wad, sprites.size(), [&](size_t i) {
        const SpriteDescription& s = sprites[i];
        wad.WriteStringRef(s.name);
        for (int32_t word : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop,
                             s.transparent ? 1 : 0, s.smooth, s.preload, s.bboxMode, s.colCheck, s.xOrig, s.yOrig, -1,
                             3, s.spriteType})
            wad.WriteUInt32(static_cast<uint32_t>(word));
        wad.WriteFloat(s.playbackSpeed);
        wad.WriteUInt32(static_cast<uint32_t>(s.playbackSpeedType));
        wad.WriteUInt32(0);  // no embedded sequence
        wad.WriteUInt32(0);  // no nine-slice block
        if (s.spriteType != 0) return;
        // The frame table, then one cell per frame naming its texture-page entry (none yet).
        std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(s.frames));
        for (uint64_t slot : slots) {
            wad.PatchOffset(slot);
            wad.WriteUInt32(0);
        }
        wad.WriteUInt32(static_cast<uint32_t>(s.masks.size()));
        for (const std::vector<uint8_t>& mask : s.masks) wad.WriteBytes(mask.data(), mask.size());
    });
}

}  // namespace wadtool
