/*
 * Turns the description's fonts into FontDescription records and writes those as the FONT chunk.
 * ReadFonts checks each JSON entry through FontReader, gets a page image either by decoding a PNG
 * or by having RenderTrueType draw and pack the characters, and sorts the glyph tables.
 * CompileSpritePages has to run between reading and writing: it places the page images and fills
 * in pageEntry, scaleX and scaleY, which WriteFonts refers to and divides by. Bad input ends the
 * reading at once, so no half-read font reaches the writer.
 */
#include "FontWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "images/VexaImage.h"
#include "wad/Wad.h"

namespace wadtool {

namespace {

using rapidjson::Value;
namespace fs = std::filesystem;

// ReadFonts faults a font key that is not listed here, so a misspelt option is reported instead of
// quietly leaving its default in force. A new option has to be added here as well as read there.
const char* const kFontKeys[] = {"name",  "fontName",  "size",      "bold",           "italic",
                                 "first", "last",      "charSet",   "antiAlias",      "ascenderOffset",
                                 "textureGroups", "bitmapFileName", "ttfFileName", "glyphs"};

// Typed access to the JSON values. Int, Number and Bool leave `out` alone when the key is absent
// or null, so the defaults set in FontDescription and its parts stand.
class FontReader {
public:
    FontReader(const fs::path& base, const FaultReporter& fault, const FileFaultReporter& fileFault)
        : base_(base), fault_(fault), fileFault_(fileFault) {}

    // Callers go on to use the value they have just checked, so this must not come back. The throw
    // keeps the [[noreturn]] promise even if the reporter returns.
    [[noreturn]] void Fault(const std::string& message) const {
        fault_(message);
        throw std::logic_error("the fault reporter returned");
    }
    [[noreturn]] void FileFault(const fs::path& file, const std::string& message) const {
        fileFault_(file.string(), message);
        throw std::logic_error("the fault reporter returned");
    }

    // A null counts as absent: "ttfFileName": null beside a bitmapFileName is the same as leaving
    // the key out.
    const Value* Member(const Value& o, const char* key) const {
        auto it = o.FindMember(key);
        return it == o.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
    }
    std::string Text(const Value& v, const std::string& where) const {
        if (!v.IsString()) Fault(where + " must be a string");
        return std::string(v.GetString(), v.GetStringLength());
    }
    // rapidjson's IsInt looks at how the number was written, so 12 passes while 12.0 faults.
    void Int(const Value& o, const char* key, const std::string& where, int32_t& out) const {
        if (const Value* v = Member(o, key)) {
            if (!v->IsInt()) Fault(where + "." + key + " must be a 32-bit integer");
            out = v->GetInt();
        }
    }
    void Number(const Value& o, const char* key, const std::string& where, double& out) const {
        if (const Value* v = Member(o, key)) {
            if (!v->IsNumber() || !std::isfinite(v->GetDouble())) Fault(where + "." + key + " must be a number");
            out = v->GetDouble();
        }
    }
    void Bool(const Value& o, const char* key, const std::string& where, bool& out) const {
        if (const Value* v = Member(o, key)) {
            if (!v->IsBool()) Fault(where + "." + key + " must be true or false");
            out = v->GetBool();
        }
    }
    fs::path PathOf(const std::string& name) const {
        return fs::path(name).is_absolute() ? fs::path(name) : base_ / name;
    }
    std::vector<uint8_t> ReadBytes(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        if (!in) FileFault(path, std::string("cannot read: ") + std::strerror(errno));
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    fs::path base_;
    // Held by reference, so both reporters must outlive the reader. ReadFonts keeps its reader on
    // the stack and drops it on return.
    const FaultReporter& fault_;
    const FileFaultReporter& fileFault_;
};

// Takes ownership of a raw image. The custom deleter makes the last owner call VexaImage::Destroy
// instead of delete.
std::shared_ptr<tw::VexaImage> Share(tw::VexaImage* image) {
    return std::shared_ptr<tw::VexaImage>(image, [](tw::VexaImage* i) { tw::VexaImage::Destroy(i); });
}

// Converts FreeType's 26.6 fixed point (64 units to a pixel) to whole pixels, rounding up: 64
// gives 1, 65 gives 2 and -65 gives -1.
int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// Renders the face's characters first..last onto a page, shelf by shelf with two pixels between
// glyphs (the drawing samples a texel beyond each glyph), and fills in the glyph table.
void RenderTrueType(FontDescription& f, const std::vector<uint8_t>& bytes, const FontReader& r,
                    const fs::path& path) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library)) r.FileFault(path, "FreeType cannot start");
    // FreeType reads from `bytes` without copying them, so they must stay alive until
    // FT_Done_Face. Its calls return zero on success. The failure paths release what is open
    // before FileFault, because that call does not return.
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)) {
        FT_Done_FreeType(library);
        r.FileFault(path, "not a font FreeType can open");
    }
    // The size in 26.6 fixed point: 12 points become 768, which at 96 dpi is 16 pixels. The range
    // is tested first, and in negated form so that NaN fails too, which keeps the cast to
    // FT_F26Dot6 within bounds.
    const double points = f.size * 64.0;
    if (!(points >= 1.0 && points <= 65535.0 * 64.0) ||
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(points), 96, 96) ||
        FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        r.FileFault(path, "the size or the Unicode character map cannot be set");
    }
    // A drawn glyph, held until the page size is known. The bitmap is copied because the face has
    // one glyph slot, which the next load overwrites. `index` is the face's own glyph number,
    // which the kerning lookup takes instead of the character, and `top` counts the empty rows
    // between the line's top and the bitmap.
    struct Rendered {
        int32_t character;
        FT_UInt index;
        int32_t width, rows, top;
        std::vector<uint8_t> alpha;
        GlyphDescription glyph;
    };
    std::vector<Rendered> rendered;
    const FT_Pos ascender = face->size->metrics.ascender;
    // Characters are written as 16 bits, so the range is clamped to 0 to 65535. If first is above
    // last, nothing is drawn.
    for (int32_t c = std::max(f.first, 0); c <= std::min(f.last, 0xFFFF); ++c) {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        // Index 0 means the face has no glyph for the character, which is then left out. The space
        // is kept even so, and takes the shape and advance of glyph 0.
        if (index == 0 && c != 32) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
            continue;
        const FT_GlyphSlot g = face->glyph;
        Rendered out{c, index, static_cast<int32_t>(g->bitmap.width), static_cast<int32_t>(g->bitmap.rows), 0, {}, {}};
        // Distance from the ascender line down to the bitmap, rounded up: an ascender of 960 and a
        // bearing of 704 give (256 + 63) >> 6 = 4 rows. A glyph that rises above the ascender gets
        // 0, not a negative row.
        out.top = std::max<int32_t>(0, static_cast<int32_t>((ascender - g->metrics.horiBearingY + 63) >> 6));
        out.alpha.resize(size_t(out.width) * size_t(out.rows));
        for (int32_t y = 0; y < out.rows; ++y)
            for (int32_t x = 0; x < out.width; ++x) {
                // Rows are `pitch` bytes apart, which can differ from the width because of
                // padding.
                const uint8_t* row = g->bitmap.buffer + static_cast<ptrdiff_t>(y) * g->bitmap.pitch;
                // Monochrome bitmaps pack eight pixels to a byte, highest bit first: x = 10 tests
                // bit 0x20 of byte 1. The others are read as one coverage byte per pixel.
                out.alpha[size_t(y) * size_t(out.width) + size_t(x)] =
                    g->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : row[x];
            }
        out.glyph.character = c;
        out.glyph.w = out.width;
        // The cell starts at the line's top, not at the bitmap: top 4 with 11 rows gives a height
        // of 15. Glyphs drawn at the same y therefore line up.
        out.glyph.h = out.top + out.rows;
        out.glyph.shift = Ceil26(g->metrics.horiAdvance);
        out.glyph.offset = Ceil26(g->metrics.horiBearingX);
        rendered.push_back(std::move(out));
    }
    // Each pair is stored on its right-hand glyph, with the left character in `other`. This tries
    // every pair of rendered glyphs and needs the face, so it has to come before FT_Done_Face.
    if (FT_HAS_KERNING(face))
        for (Rendered& right : rendered)
            for (const Rendered& left : rendered) {
                FT_Vector v;
                if (!FT_Get_Kerning(face, left.index, right.index, FT_KERNING_DEFAULT, &v) && v.x != 0)
                    right.glyph.kerning.push_back({left.character, Ceil26(v.x)});
            }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Shelves on a page 256 wide (wider when a glyph needs it); each cell keeps its line-top rows.
    int32_t pageWidth = 256;
    // The margin of 4 makes the widest glyph fit on an empty shelf: a width of 300 gives a page of
    // 304, and 1 + 300 + 1 stays within it.
    for (const Rendered& g : rendered) pageWidth = std::max(pageWidth, g.width + 4);
    int32_t x = 1, y = 1, shelf = 0;
    for (Rendered& g : rendered) {
        const int32_t h = g.top + g.rows;
        // The extra 1 keeps a free column at the right edge. On a page of 256, a glyph 20 wide at
        // x = 240 would need 261, so it opens a new shelf; after a shelf 20 high that starts at y
        // = 1, the next starts at 23.
        if (x + g.width + 1 > pageWidth) {
            x = 1;
            y += shelf + 2;
            shelf = 0;
        }
        g.glyph.x = x;
        g.glyph.y = y;
        x += g.width + 2;
        shelf = std::max(shelf, h);
    }
    // Adds the last shelf, which no wrap has counted yet, and a free row below it. With no glyphs
    // at all the page is still 2 rows high.
    const int32_t pageHeight = std::max(y + shelf + 1, 1);
    // Empty texels are white with zero alpha, the same colour as the glyphs, so sampling across an
    // edge blends only the alpha and brings in no dark fringe.
    std::vector<uint32_t> pixels(size_t(pageWidth) * size_t(pageHeight), 0x00FFFFFFu);
    for (const Rendered& g : rendered)
        for (int32_t row = 0; row < g.rows; ++row)
            for (int32_t col = 0; col < g.width; ++col) {
                // glyph.y is the top of the cell, so the bitmap starts `top` rows further down.
                const size_t at = size_t(int32_t(g.glyph.y) + g.top + row) * size_t(pageWidth) + size_t(g.glyph.x + col);
                pixels[at] = 0x00FFFFFFu | uint32_t(g.alpha[size_t(row) * size_t(g.width) + size_t(col)]) << 24;
            }
    f.page = Share(tw::VexaImage::FromPixels(pixels.data(), pageWidth, pageHeight));
    for (Rendered& g : rendered) f.glyphs.push_back(std::move(g.glyph));
}

}  // namespace

// The result keeps the array's order, so fonts[i] in a message from the page compiler names the
// same entry as it does here.
std::vector<FontDescription> ReadFonts(const Value& list, const fs::path& base, const FaultReporter& fault,
                                       const FileFaultReporter& fileFault) {
    FontReader r(base, fault, fileFault);
    if (!list.IsArray()) r.Fault("fonts must be an array");
    std::vector<FontDescription> out;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const std::string where = "fonts[" + std::to_string(i) + "]";
        const Value& o = list[i];
        if (!o.IsObject()) r.Fault(where + " must be an object");
        for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            bool known = false;
            for (const char* k : kFontKeys) known = known || key == k;
            if (!known) r.Fault(where + "." + key + ": unknown key");
        }
        FontDescription f;
        const Value* name = r.Member(o, "name");
        if (!name) r.Fault(where + ".name is missing");
        f.name = r.Text(*name, where + ".name");
        if (const Value* v = r.Member(o, "fontName")) f.fontName = r.Text(*v, where + ".fontName");
        r.Number(o, "size", where, f.size);
        r.Bool(o, "bold", where, f.bold);
        r.Bool(o, "italic", where, f.italic);
        r.Int(o, "first", where, f.first);
        r.Int(o, "last", where, f.last);
        r.Int(o, "charSet", where, f.charSet);
        r.Int(o, "antiAlias", where, f.antiAlias);
        r.Int(o, "ascenderOffset", where, f.ascenderOffset);
        if (const Value* groups = r.Member(o, "textureGroups")) {
            if (!groups->IsArray()) r.Fault(where + ".textureGroups must be an array");
            for (rapidjson::SizeType k = 0; k < groups->Size(); ++k) {
                GroupReference ref;
                // A non-negative integer is a group index. Anything else must be a string, so -1
                // faults here.
                if ((*groups)[k].IsInt() && (*groups)[k].GetInt() >= 0) ref.index = (*groups)[k].GetInt();
                else ref.name = r.Text((*groups)[k], where + ".textureGroups[" + std::to_string(k) + "]");
                f.textureGroups.push_back(ref);
            }
        }
        const Value* bitmap = r.Member(o, "bitmapFileName");
        const Value* ttf = r.Member(o, "ttfFileName");
        // True when both are given and when neither is, so exactly one source remains below.
        if (!bitmap == !ttf) r.Fault(where + ": give either bitmapFileName with glyphs or ttfFileName");
        if (bitmap) {
            const fs::path path = r.PathOf(r.Text(*bitmap, where + ".bitmapFileName"));
            const std::vector<uint8_t> bytes = r.ReadBytes(path);
            if (tw::DetectImageFormat(bytes.data(), bytes.size()) != tw::ImageFormat::PNG)
                r.FileFault(path, "not a PNG image");
            tw::VexaImage* image = tw::VexaImage::DecodePNG(bytes.data(), bytes.size());
            if (!image) r.FileFault(path, "the PNG image cannot be decoded");
            f.page = Share(image);
            const Value* glyphs = r.Member(o, "glyphs");
            if (!glyphs || !glyphs->IsArray()) r.Fault(where + ".glyphs must be an array");
            for (rapidjson::SizeType k = 0; k < glyphs->Size(); ++k) {
                const std::string at = where + ".glyphs[" + std::to_string(k) + "]";
                const Value& g = (*glyphs)[k];
                if (!g.IsObject()) r.Fault(at + " must be an object");
                GlyphDescription glyph;
                // Read as a double and truncated after the range check, so 65.9 becomes 65. A
                // glyph without "char" is character 0.
                double character = 0;
                r.Number(g, "char", at, character);
                if (character < 0 || character > 65535) r.Fault(at + ".char must be 0 to 65535");
                glyph.character = static_cast<int32_t>(character);
                r.Number(g, "x", at, glyph.x);
                r.Number(g, "y", at, glyph.y);
                r.Number(g, "w", at, glyph.w);
                r.Number(g, "h", at, glyph.h);
                r.Number(g, "shift", at, glyph.shift);
                r.Number(g, "offset", at, glyph.offset);
                if (const Value* pairs = r.Member(g, "kerning")) {
                    if (!pairs->IsArray()) r.Fault(at + ".kerning must be an array");
                    for (rapidjson::SizeType p = 0; p < pairs->Size(); ++p) {
                        const std::string pat = at + ".kerning[" + std::to_string(p) + "]";
                        if (!(*pairs)[p].IsObject()) r.Fault(pat + " must be an object");
                        KerningDescription pair;
                        r.Int((*pairs)[p], "other", pat, pair.other);
                        r.Int((*pairs)[p], "amount", pat, pair.amount);
                        glyph.kerning.push_back(pair);
                    }
                }
                f.glyphs.push_back(std::move(glyph));
            }
        } else {
            const fs::path path = r.PathOf(r.Text(*ttf, where + ".ttfFileName"));
            RenderTrueType(f, r.ReadBytes(path), r, path);
        }
        // The reader looks glyphs and pairs up by binary search.
        std::stable_sort(f.glyphs.begin(), f.glyphs.end(),
                         [](const GlyphDescription& a, const GlyphDescription& b) { return a.character < b.character; });
        for (GlyphDescription& g : f.glyphs)
            std::stable_sort(g.kerning.begin(), g.kerning.end(), [](const auto& a, const auto& b) {
                // Pairs are ordered by the signed 16-bit value of `other`: 40000 counts as -25536
                // and comes before 65. Plain integer order would put it last.
                return static_cast<int16_t>(a.other) < static_cast<int16_t>(b.other);
            });
        out.push_back(std::move(f));
    }
    return out;
}

// Begins the chunk even when there are no fonts.
void WriteFonts(tw::WAD& wad, const std::vector<FontDescription>& fonts) {
    wad.BeginChunk("FONT");
    tw::WriteRecordList(wad, fonts.size(), [&](size_t i) {
        const FontDescription& f = fonts[i];
        wad.WriteStringRef(f.name);
        wad.WriteStringRef(f.fontName);
        wad.WriteFloat(static_cast<float>(-f.size));
        wad.WriteUInt32(f.bold ? 1 : 0);
        wad.WriteUInt32(f.italic ? 1 : 0);
        // Three fields share one word: first from bit 0, charSet from bit 16, antiAlias from bit
        // 24. The defaults 32, 0 and 1 give 0x01000020.
        wad.WriteUInt32(static_cast<uint32_t>(f.first) | static_cast<uint32_t>(f.charSet) << 16 |
                        static_cast<uint32_t>(f.antiAlias) << 24);
        wad.WriteUInt32(static_cast<uint32_t>(f.last));
        // The entry's address is the key that WritePageEntries marks when it writes the same
        // picture, so the compiled pages must stay alive until both chunks are written.
        if (f.pageEntry) wad.WritePointerRef(f.pageEntry);
        else wad.WriteUInt32(0);
        wad.WriteFloat(f.scaleX);
        wad.WriteFloat(f.scaleY);
        wad.WriteUInt32(static_cast<uint32_t>(f.ascenderOffset));
        std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(f.glyphs.size()));
        // Converts page units to packed texels, rounding whole values up for a whole scale: 5 at
        // scale 2 is (5 + 2 - 1) / 2 = 3, and scale 1 changes nothing. The cast goes through
        // int32_t because a negative offset converted straight from double to unsigned is
        // undefined.
        auto scaled = [](double v, float scale) {
            return static_cast<uint32_t>(static_cast<int32_t>((v + scale - 1) / scale));
        };
        for (size_t k = 0; k < f.glyphs.size(); ++k) {
            const GlyphDescription& g = f.glyphs[k];
            // Glyph records differ in length, 16 bytes plus 4 for each kerning pair, so each gets
            // its own slot in the table, patched just before its first field.
            wad.PatchOffset(slots[k]);
            wad.WriteUInt16(static_cast<uint32_t>(g.character));
            wad.WriteUInt16(scaled(g.x, f.scaleX));
            wad.WriteUInt16(scaled(g.y, f.scaleY));
            wad.WriteUInt16(scaled(g.w, f.scaleX));
            wad.WriteUInt16(scaled(g.h, f.scaleY));
            wad.WriteUInt16(scaled(g.shift, f.scaleX));
            wad.WriteUInt16(scaled(g.offset, f.scaleX));
            wad.WriteUInt16(static_cast<uint32_t>(g.kerning.size()));
            for (const KerningDescription& pair : g.kerning) {
                wad.WriteUInt16(static_cast<uint32_t>(pair.other));
                wad.WriteUInt16(static_cast<uint32_t>(pair.amount));
            }
        }
    });
}

}  // namespace wadtool
