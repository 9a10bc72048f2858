/*
 * Reads the sprites of a project description, with the image, skeleton and vector files they name,
 * and writes them as the SPRT chunk. ReadSprites makes one SpriteReader for the whole list; it
 * checks values, loads files and keeps decoded images for reuse. Defaults are set first and
 * overwritten by the keys present, and later steps (box, masks, data) build on the size and type
 * read earlier. Between reading and writing, the caller may fill each sprite's pageEntries, which
 * WriteFrames turns into references. Faults go through the caller's reporters, which must not
 * return.
 */
#include "SpriteWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "VectorWriter.h"
#include "images/VexaImage.h"
#include "images/CollisionMaskGenerator.h"
#include "wad/Wad.h"

namespace wadtool {

namespace {

using rapidjson::Value;
namespace fs = std::filesystem;

std::string At(const std::string& where, const char* key) { return where + "." + key; }

// Holds what the helpers share. The reporters are kept by reference, so they must outlive the
// reader; it is meant as a local object for one call.
class SpriteReader {
public:
    SpriteReader(const fs::path& base, const FaultReporter& fault, const FileFaultReporter& fileFault)
        : base_(base), fault_(fault), fileFault_(fileFault) {}

    // The reporter is expected to throw or end the program. The throw behind it keeps the
    // [[noreturn]] promise if it does return, so callers may use a value straight after its check.
    [[noreturn]] void Fault(const std::string& message) const {
        fault_(message);
        throw std::logic_error("the fault reporter returned");
    }

    // As Fault, for problems inside a named file and not in the description.
    [[noreturn]] void FileFault(const fs::path& file, const std::string& message) const {
        fileFault_(file.string(), message);
        throw std::logic_error("the fault reporter returned");
    }

    std::string Text(const Value& v, const std::string& where) const {
        if (!v.IsString()) Fault(where + " must be a string");
        std::string text(v.GetString(), v.GetStringLength());
        if (text.find('\0') != std::string::npos) Fault(where + " must not hold a zero character");
        return text;
    }

    // Relative names are taken against the project's base directory; absolute ones stay as they
    // are.
    fs::path PathOf(const std::string& name) const {
        return fs::path(name).is_absolute() ? fs::path(name) : base_ / name;
    }

    std::vector<uint8_t> ReadBytes(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        // errno is read at once, before another library call can change it.
        if (!in) FileFault(path, std::string("cannot read: ") + std::strerror(errno));
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) FileFault(path, "cannot read");
        return bytes;
    }

    // A frame image, decoded once per file.
    std::shared_ptr<tw::VexaImage> Image(const std::string& name) {
        // The cache key is the joined path as text, not a normalised one, so "a.png" and "./a.png"
        // are decoded separately.
        const fs::path path = PathOf(name);
        auto found = images_.find(path.string());
        if (found != images_.end()) return found->second;
        const std::vector<uint8_t> bytes = ReadBytes(path);
        // Checked before decoding so that a file of another format gets its own message, apart
        // from a damaged PNG.
        if (tw::DetectImageFormat(bytes.data(), bytes.size()) != tw::ImageFormat::PNG)
            FileFault(path, "not a PNG image");
        tw::VexaImage* image = tw::VexaImage::DecodePNG(bytes.data(), bytes.size());
        if (!image) FileFault(path, "the PNG image cannot be decoded");
        // From here the shared pointer owns the image and releases it with Destroy. The cache and
        // every sprite frame using the file share it.
        std::shared_ptr<tw::VexaImage> shared(image, [](tw::VexaImage* i) { tw::VexaImage::Destroy(i); });
        images_.emplace(path.string(), shared);
        return shared;
    }

    // A key set to null reads as absent. `o` must already be known to be an object.
    const Value* Member(const Value& o, const char* key) const {
        auto it = o.FindMember(key);
        return it == o.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
    }

    // An absent key leaves `out` as it is, so the caller's value is the default. Numbers outside
    // 32 bits or written with a fraction are refused.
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

    // Takes whole numbers as well as fractions, then narrows to float.
    void Float(const Value& o, const char* key, const std::string& where, float& out) const {
        const Value* v = Member(o, key);
        if (!v) return;
        if (v->IsNumber()) out = static_cast<float>(v->GetDouble());
        else Fault(At(where, key) + " must be a number");
    }

    // One mask: `height` rows of `width` characters.
    std::vector<uint8_t> Mask(const Value& rows, const SpriteDescription& s, const std::string& where) const {
        // Width and height were checked as not negative before this is called, so the casts to
        // unsigned types keep their values.
        if (!rows.IsArray() || rows.Size() != static_cast<rapidjson::SizeType>(s.height))
            Fault(where + " must be an array of " + std::to_string(s.height) + " rows");
        // Rows are packed one bit per pixel and rounded up to whole bytes: a width of 10 needs (10
        // + 7) / 8 = 2 bytes.
        const auto rowBytes = static_cast<size_t>((s.width + 7) / 8);
        std::vector<uint8_t> mask(rowBytes * static_cast<size_t>(s.height), 0);
        for (rapidjson::SizeType y = 0; y < rows.Size(); ++y) {
            const std::string row = rows[y].IsString() ? std::string(rows[y].GetString(), rows[y].GetStringLength()) : "";
            if (!rows[y].IsString() || row.size() != static_cast<size_t>(s.width))
                Fault(where + "[" + std::to_string(y) + "] must be a text of " + std::to_string(s.width) + " characters");
            // The leftmost pixel is the top bit. Column 9 goes to byte 9 / 8 = 1 with bit 0x80 >>
            // 1 = 0x40. A '.' needs no work, as the mask starts out as zeros.
            for (size_t x = 0; x < row.size(); ++x) {
                if (row[x] == '#' || row[x] == 'x')
                    mask[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                else if (row[x] != '.')
                    Fault(where + "[" + std::to_string(y) + "]: a mask row holds '#', 'x' and '.' only");
            }
        }
        return mask;
    }

    // "skeleton": {"json": file, "atlas": file, "pages": [image files]}.
    SkeletonSection Skeleton(const Value& o, const std::string& where) const {
        // Loads the three parts from files. All are required, though the list of pages may be
        // empty.
        if (!o.IsObject()) Fault(where + " must be an object with json, atlas and pages");
        for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            if (key != "json" && key != "atlas" && key != "pages") Fault(where + "." + key + ": unknown key");
        }
        SkeletonSection section;
        for (const char* key : {"json", "atlas"}) {
            const Value* file = Member(o, key);
            if (!file) Fault(At(where, key) + " is missing");
            const fs::path path = PathOf(Text(*file, At(where, key)));
            std::vector<uint8_t> text = ReadBytes(path);
            // Lengths go out as 32-bit words, so a larger part could not be described by the
            // section.
            if (text.size() > kMaxSectionPart) FileFault(path, "too large for a skeleton section");
            if (key[0] == 'j') {
                rapidjson::Document document;
                // Parsed just to check it; the file's own bytes are what is stored. The iterative
                // flag keeps deep nesting from using up the call stack.
                document.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(text.data()),
                                                               text.size());
                if (document.HasParseError() || !document.IsObject())
                    FileFault(path, "not a JSON object (a skeleton's JSON export)");
                section.json = std::move(text);
            } else {
                section.atlas = std::move(text);
            }
        }
        const Value* pages = Member(o, "pages");
        if (!pages || !pages->IsArray()) Fault(At(where, "pages") + " must be an array of image files");
        for (rapidjson::SizeType k = 0; k < pages->Size(); ++k) {
            const std::string at = At(where, "pages") + "[" + std::to_string(k) + "]";
            SkeletonPage page;
            const fs::path path = PathOf(Text((*pages)[k], at));
            page.file = path.string();
            page.bytes = ReadBytes(path);
            if (page.bytes.size() > kMaxSectionPart) FileFault(path, "too large for a skeleton section");
            // The size comes from the PNG header; the page is not decoded here, and its bytes go
            // out unchanged.
            if (!PngSize(page.bytes, page.width, page.height)) FileFault(path, "not a PNG image");
            section.pages.push_back(std::move(page));
        }
        return section;
    }

private:
    // Every length of the section is a signed 32-bit word; the file stays below 2 GiB anyway.
    static constexpr size_t kMaxSectionPart = 0x7FFFFFFF;

    fs::path base_;
    const FaultReporter& fault_;
    const FileFaultReporter& fileFault_;
    // Shared by all sprites of one ReadSprites call, so a file used in several frames or sprites
    // is decoded once.
    std::map<std::string, std::shared_ptr<tw::VexaImage>> images_;
};

// Every key that ReadSprites reads has to be listed here too, or a description using it is refused
// as having an unknown key.
const char* const kSpriteKeys[] = {"name",    "named",     "width",        "height",        "bBoxLeft",
                                   "bBoxTop", "bBoxRight", "bBoxBottom",   "bBoxMode",      "colCheck",
                                   "transparent", "smooth", "preload",     "xOrig",         "yOrig",
                                   "spriteType",  "playbackSpeed", "playbackSpeedType", "frames", "masks",
                                   "for3D", "textureGroups", "sourceFileName", "sepMasks", "colKind",
                                   "colTolerance", "nineSlice", "swfFileVersion", "cachedVXSData", "skeleton", "vector"};

}  // namespace

std::vector<SpriteDescription> ReadSprites(const Value& list, const fs::path& base, const FaultReporter& fault,
                                           const FileFaultReporter& fileFault) {
    // Made once outside the loop, so that the image cache spans the whole list.
    SpriteReader r(base, fault, fileFault);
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
        // Multiplied in 64 bits, since 65536 * 65536 would overflow 32. A sprite of 4096 by 4096
        // is exactly 2^24 pixels and passes. The masks later allocate by this size.
        if (s.width < 0 || s.height < 0 || int64_t{s.width} * s.height > (int64_t{1} << 24))
            r.Fault(where + ": width and height must not be negative, nor hold more than 2^24 pixels");
        // The default box covers the whole sprite with inclusive edges: 32 by 16 gives right 31
        // and bottom 15. This has to follow the size and come before the box keys, which may
        // override it.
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
        r.Bool(o, "for3D", where, s.for3D);
        // Types 0 and 1 are the ones that may list frame images.
        const bool framed = s.spriteType == 0 || s.spriteType == 1;
        // "frames" is either a list of images or a plain number. A list sets the count from its
        // length; a number gives frames without images, and so without generated masks.
        if (const Value* frames = r.Member(o, "frames"); frames && frames->IsArray()) {
            if (!framed) r.Fault(where + ".frames: only bitmap and vector sprites have frames");
            for (rapidjson::SizeType k = 0; k < frames->Size(); ++k) {
                const std::string at = where + ".frames[" + std::to_string(k) + "]";
                const Value& frame = (*frames)[k];
                if (!frame.IsObject()) r.Fault(at + " must be an object with an imagePath");
                const Value* path = r.Member(frame, "imagePath");
                if (!path) r.Fault(at + ".imagePath is missing");
                s.frameImages.push_back(r.Image(r.Text(*path, at + ".imagePath")));
            }
            s.frames = static_cast<int32_t>(s.frameImages.size());
        } else {
            r.Int(o, "frames", where, s.frames);
        }
        // Checked after both forms, so that a long list is caught as well as a large number.
        if (s.frames < 0 || s.frames > 65536) r.Fault(where + ".frames must be 0 to 65536");
        if (const Value* groups = r.Member(o, "textureGroups")) {
            if (!groups->IsArray()) r.Fault(where + ".textureGroups must be an array");
            for (rapidjson::SizeType k = 0; k < groups->Size(); ++k) {
                const std::string at = where + ".textureGroups[" + std::to_string(k) + "]";
                GroupReference ref;
                // A group is named by index or by text; whatever is not a 32-bit integer must be a
                // string, or Text reports it.
                if ((*groups)[k].IsInt()) ref.index = (*groups)[k].GetInt();
                else ref.name = r.Text((*groups)[k], at);
                if ((*groups)[k].IsInt() && ref.index < 0) r.Fault(at + " must not be negative");
                s.textureGroups.push_back(ref);
            }
        }
        // Masks in the description win over generated ones. Their rows are checked against the
        // width and height read above.
        if (const Value* masks = r.Member(o, "masks")) {
            if (!masks->IsArray()) r.Fault(where + ".masks must be an array");
            if (s.spriteType != 0) r.Fault(where + ".masks: only bitmap sprites (spriteType 0) have masks");
            for (rapidjson::SizeType k = 0; k < masks->Size(); ++k)
                s.masks.push_back(r.Mask((*masks)[k], s, where + ".masks[" + std::to_string(k) + "]"));
        } else if (s.spriteType == 0 && !s.frameImages.empty()) {
            // Without "masks", a bitmap sprite with frames has them made from its images, using
            // the box and collision settings read so far. Hence this follows those keys.
            tw::CollisionMaskGenerator generator;
            generator.bboxLeft = s.bboxLeft;
            generator.bboxRight = s.bboxRight;
            generator.bboxTop = s.bboxTop;
            generator.bboxBottom = s.bboxBottom;
            // Raw pointers borrowed from s.frameImages, which keeps the images alive while the
            // generator runs.
            for (const auto& image : s.frameImages) generator.images.push_back(image.get());
            if (const Value* source = r.Member(o, "sourceFileName"))
                generator.sourceFileName = r.Text(*source, where + ".sourceFileName");
            // sepMasks, colKind and colTolerance, like sourceFileName, serve the generator alone.
            // They are neither stored in the sprite nor checked when masks are given.
            r.Bool(o, "sepMasks", where, generator.separateMasks);
            generator.width = s.width;
            generator.height = s.height;
            generator.bboxMode = s.bboxMode;
            generator.colCheck = s.colCheck;
            r.Int(o, "colKind", where, generator.kind);
            r.Int(o, "colTolerance", where, generator.tolerance);
            generator.transparent = s.transparent;
            s.masks = generator.Generate();
        }
        if (const Value* slice = r.Member(o, "nineSlice")) {
            const std::string at = where + ".nineSlice";
            if (s.spriteType != 0) r.Fault(at + ": only bitmap sprites (spriteType 0) have a nine-slice");
            if (!slice->IsObject()) r.Fault(at + " must be an object");
            for (auto it = slice->MemberBegin(); it != slice->MemberEnd(); ++it) {
                const std::string key(it->name.GetString(), it->name.GetStringLength());
                if (key != "left" && key != "top" && key != "right" && key != "bottom" && key != "enabled" &&
                    key != "tileMode")
                    r.Fault(at + "." + key + ": unknown key");
            }
            // Keys left out keep this struct's defaults; the sprite gets the nine-slice once all
            // of them have been read.
            NineSliceDescription n;
            r.Int(*slice, "left", at, n.left);
            r.Int(*slice, "top", at, n.top);
            r.Int(*slice, "right", at, n.right);
            r.Int(*slice, "bottom", at, n.bottom);
            r.Bool(*slice, "enabled", at, n.enabled);
            if (const Value* modes = r.Member(*slice, "tileMode")) {
                // The count must be exactly five, as the loop below reads that many elements.
                if (!modes->IsArray() || modes->Size() != 5) r.Fault(at + ".tileMode must be an array of 5 integers");
                for (rapidjson::SizeType k = 0; k < 5; ++k) {
                    if (!(*modes)[k].IsInt()) r.Fault(at + ".tileMode must be an array of 5 integers");
                    n.tileModes[k] = (*modes)[k].GetInt();
                }
            }
            s.nineSlice = n;
        }
        r.Int(o, "swfFileVersion", where, s.swfFileVersion);
        // A sprite's extra data has one source: a ready data file, a skeleton or a vector file.
        // Both pointers are fetched first so that a clash with cachedVXSData can be named.
        const Value* skeleton = r.Member(o, "skeleton");
        const Value* vector = r.Member(o, "vector");
        if (const Value* data = r.Member(o, "cachedVXSData")) {
            if (s.spriteType != 1 && s.spriteType != 2)
                r.Fault(where + ".cachedVXSData: only vector and skeleton sprites (spriteType 1, 2) copy a data file");
            if (skeleton || vector) r.Fault(where + ": give either cachedVXSData or " +
                                            (skeleton ? "skeleton" : "vector") + ", not both");
            // Copied as it is, with no look at its content.
            s.data = r.ReadBytes(r.PathOf(r.Text(*data, where + ".cachedVXSData")));
        } else if (skeleton) {
            if (s.spriteType != 2) r.Fault(where + ".skeleton: only skeleton sprites (spriteType 2) have one");
            s.skeleton = r.Skeleton(*skeleton, where + ".skeleton");
        } else if (vector) {
            if (s.spriteType != 1) r.Fault(where + ".vector: only vector sprites (spriteType 1) have one");
            // Builds the data block from the named file; that file's problems go to the file
            // reporter directly.
            const VectorBlock block = BuildVectorBlock(r.PathOf(r.Text(*vector, where + ".vector")), fileFault);
            s.data = block.bytes;
            // The record's version word follows the block's unless the description gives it.
            if (!r.Member(o, "swfFileVersion")) s.swfFileVersion = block.version;
        } else if (s.spriteType == 2) {
            r.Fault(where + ": a skeleton sprite needs \"skeleton\" (or a cachedVXSData file)");
        }
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// The frame table: the count, one reference per frame, then the cells the references name, each
// the position of the frame's texture-page entry (0 for a frame without a page).
void WriteFrames(tw::WAD& wad, const SpriteDescription& s) {
    // Gives one slot per frame, to be patched with the place of that frame's cell. The count comes
    // from s.frames, not from the images, as frames may be given as a bare number.
    std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(s.frames));
    for (size_t i = 0; i < slots.size(); ++i) {
        wad.PatchOffset(slots[i]);
        // pageEntries may be shorter than the frame count or hold zeros; such frames get a cell of
        // 0, so each reference still has a target.
        if (i < s.pageEntries.size() && s.pageEntries[i])
            wad.WritePointerRef(s.pageEntries[i]);
        else
            wad.WriteUInt32(0);
    }
}

}  // namespace

// Writes one record per sprite: a fixed part common to all types, then a tail that depends on
// spriteType. Unlike the shader chunk, SPRT is begun even for an empty list.
void WriteSprites(tw::WAD& wad, const std::vector<SpriteDescription>& sprites) {
    wad.BeginChunk("SPRT");
    tw::WriteRecordList(wad, sprites.size(), [&](size_t i) {
        const SpriteDescription& s = sprites[i];
        wad.WriteStringRef(s.name);
        // The order is part of the format: the box goes out as left, right, bottom, top, unlike in
        // the description. The -1 and the 3 are the same for every sprite.
        for (int32_t word : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop,
                             s.transparent ? 1 : 0, s.smooth, s.preload, s.bboxMode, s.colCheck, s.xOrig, s.yOrig, -1,
                             3, s.spriteType})
            wad.WriteUInt32(static_cast<uint32_t>(word));
        wad.WriteFloat(s.playbackSpeed);
        wad.WriteUInt32(static_cast<uint32_t>(s.playbackSpeedType));
        wad.WriteUInt32(0);  // no embedded sequence
        // Remembered because the nine-slice comes after the frames and masks, whose length varies.
        // The word stays 0 for a sprite without one.
        const uint64_t nineSliceWord = wad.Position();
        wad.WriteUInt32(0);
        switch (s.spriteType) {
            case 0: {
                WriteFrames(wad, s);
                wad.WriteUInt32(static_cast<uint32_t>(s.masks.size()));
                // Masks follow each other with no length in between. One read from text rows takes
                // rowBytes * height bytes, so 10 by 4 pixels take 8.
                for (const std::vector<uint8_t>& mask : s.masks) wad.WriteBytes(mask.data(), mask.size());
                if (s.nineSlice) {
                    // The reader takes the insets left first.
                    wad.PatchOffset(nineSliceWord);
                    const NineSliceDescription& n = *s.nineSlice;
                    // Must stay in step with NineSliceDescription: four insets, the enabled flag
                    // as 1 or 0, then the five tile modes, ten words in all.
                    for (int32_t word : {n.left, n.top, n.right, n.bottom, n.enabled ? 1 : 0})
                        wad.WriteUInt32(static_cast<uint32_t>(word));
                    for (int32_t mode : n.tileModes) wad.WriteUInt32(static_cast<uint32_t>(mode));
                }
                break;
            }
            case 1:
                // Frames from version 8 on; the data follows the frames directly.
                wad.WriteUInt32(static_cast<uint32_t>(s.swfFileVersion));
                // Below version 8 no frame table is written, and the data comes right after the
                // version word.
                if (s.swfFileVersion >= 8) WriteFrames(wad, s);
                wad.WriteBytes(s.data.data(), s.data.size());
                break;
            case 2:
                // The skeleton block starts on a word boundary of the file.
                wad.PadTo(4);
                // A section built from "skeleton" is scrambled while being written; bytes from a
                // cachedVXSData file go out unchanged.
                if (s.skeleton) WriteSkeletonSection(wad, *s.skeleton);
                else wad.WriteBytes(s.data.data(), s.data.size());
                break;
            // Other sprite types consist of the common part alone.
            default:
                break;
        }
    });
}

}  // namespace wadtool
