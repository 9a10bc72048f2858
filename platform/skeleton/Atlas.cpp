// The atlas text: pages, each followed by its regions.
//
// Two layouts are read. The current one: a page's file name, then "key: values" lines ("size",
// "format", "filter", "repeat", "pma"), then each region's name followed by its entries
// ("bounds", "offsets", "rotate", "index", "split", "pad"). The older one indents region entries
// and spells them "xy", "size", "orig", "offset". A blank line ends a page's regions; the next
// name starts a page. Entries belong to the page until its first region name.
#include <charconv>
#include <string_view>

#include "skeleton/SkeletonKit.h"

namespace {
namespace atlas_text {
// Shared by all atlases: finishPage calls the create hook, while a failed spAtlas_create and
// spAtlas_dispose call the dispose hook. The hooks are read at the time of each call, so replacing
// them while atlases are loaded changes which dispose hook their pages get.
spAtlasTextureHooks hooks;

// Stripping '\r' lets text with CRLF line ends parse the same as LF text, since spAtlas_create
// splits on '\n' alone. The result is a view into the caller's text, not a copy.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Comma-separated values of an entry, trimmed. False when there are more than `max`.
bool splitValues(std::string_view text, std::vector<std::string_view>& out, size_t max) {
    out.clear();
    // Each pass takes the text up to the next comma. Empty pieces are kept, so "1,,2" gives three
    // values and the empty one later fails parseInt.
    while (true) {
        const size_t comma = text.find(',');
        out.push_back(trim(text.substr(0, comma)));
        // Checked after the push, so on failure `out` holds max + 1 values: "1,2,3" with max 2
        // stops at the third.
        if (out.size() > max) return false;
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

bool parseInt(std::string_view text, int& value) {
    // std::from_chars accepts a leading '-' but not a '+', so the plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12px" fails although 12 was read, and empty or
    // out-of-range text fails through `ec`. After a failure `value` may already have been changed.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Exactly `count` integers.
bool parseInts(const std::vector<std::string_view>& values, size_t count, int* out) {
    // Callers pass arrays of `count` ints, so this check also keeps the loop within both lists.
    if (values.size() != count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!parseInt(values[i], out[i])) return false;
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool parseFilter(std::string_view text, spAtlasFilter& filter) {
    // Anything that begins with "mipmap", in any case, becomes the one mipmap value. An unknown
    // word leaves `filter` as it was and makes the whole load fail.
    if (equalsNoCase(text, "nearest")) filter = SP_ATLAS_NEAREST;
    else if (equalsNoCase(text, "linear")) filter = SP_ATLAS_LINEAR;
    else if (text.size() >= 6 && equalsNoCase(text.substr(0, 6), "mipmap")) filter = SP_ATLAS_MIPMAP;
    else return false;
    return true;
}

// A line-by-line state machine: `page` and `region` say whom the next entry belongs to. Pages and
// regions join the atlas lists as soon as they are named, so a failed load can free them from
// there.
struct Parser {
    spAtlas* atlas = nullptr;
    std::string dir;
    spAtlasPage* page = nullptr;      // the page being read
    spAtlasRegion* region = nullptr;  // the region being read (null: entries are the page's)
    // finishPage runs at every region name, and this flag keeps it to one texture per page.
    bool pageTextureMade = false;
    bool originalSizeGiven = false;
    int texturesMade = 0;  // pages whose create hook ran, in order
    // Scratch space reused by each entry; its views point into the text being parsed.
    std::vector<std::string_view> values;

    // The page's entries are complete: hand it to the engine.
    void finishPage() {
        if (!page || pageTextureMade) return;
        pageTextureMade = true;
        ++texturesMade;
        if (hooks.createTexture) {
            std::string path = dir;
            // Joins with exactly one added slash when needed: "ui" and "a.png" give "ui/a.png",
            // while an empty dir leaves the bare page name.
            if (!path.empty() && path.back() != '/') path += '/';
            path += page->name;
            // `path` is local, so the pointer handed to the hook is valid only during the call.
            hooks.createTexture(page, path.c_str());
        }
    }

    void finishRegion() {
        // Without "offsets" or "orig" the region counts as untrimmed. This waits until the region
        // ends because its size may come in any later entry.
        if (region && !originalSizeGiven) {
            region->originalWidth = region->width;
            region->originalHeight = region->height;
        }
        region = nullptr;
        originalSizeGiven = false;
    }

    bool pageEntry(std::string_view key, std::string_view rest) {
        if (key == "size") {
            int size[2];
            // Both numbers are checked before either is stored, so a bad "size" leaves the page
            // unchanged.
            if (!splitValues(rest, values, 2) || !parseInts(values, 2, size) || size[0] < 0 || size[1] < 0) return false;
            page->width = size[0];
            page->height = size[1];
        } else if (key == "format") {
            page->format = std::string(trim(rest));
        } else if (key == "filter") {
            if (!splitValues(rest, values, 2) || values.size() != 2) return false;
            if (!parseFilter(values[0], page->minFilter) || !parseFilter(values[1], page->magFilter)) return false;
        } else if (key == "repeat") {
            const std::string_view value = trim(rest);
            // Looks for the letters: "xy" repeats both ways, "x" only across, and "none" has
            // neither, so both clamp.
            page->uWrap = value.find('x') != std::string_view::npos ? SP_ATLAS_REPEAT : SP_ATLAS_CLAMPTOEDGE;
            page->vWrap = value.find('y') != std::string_view::npos ? SP_ATLAS_REPEAT : SP_ATLAS_CLAMPTOEDGE;
        } else if (key == "pma") {
            page->pma = trim(rest) == "true";
        }
        // Other page entries (from newer packers) carry nothing we draw with.
        return true;
    }

    bool regionEntry(std::string_view key, std::string_view rest) {
        int v[4];
        if (key == "bounds") {
            if (!splitValues(rest, values, 4) || !parseInts(values, 4, v) || v[2] < 0 || v[3] < 0) return false;
            region->x = v[0], region->y = v[1], region->width = v[2], region->height = v[3];
        } else if (key == "xy") {
            if (!splitValues(rest, values, 2) || !parseInts(values, 2, v)) return false;
            region->x = v[0], region->y = v[1];
        } else if (key == "size") {
            if (!splitValues(rest, values, 2) || !parseInts(values, 2, v) || v[0] < 0 || v[1] < 0) return false;
            region->width = v[0], region->height = v[1];
        } else if (key == "offsets") {
            if (!splitValues(rest, values, 4) || !parseInts(values, 4, v) || v[2] < 0 || v[3] < 0) return false;
            // The first two values are the trim offsets and the last two the untrimmed size.
            // Setting originalSizeGiven keeps finishRegion from overwriting that size with the
            // packed one.
            region->offsetX = static_cast<float>(v[0]), region->offsetY = static_cast<float>(v[1]);
            region->originalWidth = v[2], region->originalHeight = v[3];
            originalSizeGiven = true;
        } else if (key == "orig") {
            if (!splitValues(rest, values, 2) || !parseInts(values, 2, v) || v[0] < 0 || v[1] < 0) return false;
            region->originalWidth = v[0], region->originalHeight = v[1];
            originalSizeGiven = true;
        } else if (key == "offset") {
            if (!splitValues(rest, values, 2) || !parseInts(values, 2, v)) return false;
            region->offsetX = static_cast<float>(v[0]), region->offsetY = static_cast<float>(v[1]);
        } else if (key == "rotate") {
            const std::string_view value = trim(rest);
            // The words are tried first, then a number, which must be one of the four quarter
            // turns: "true" and "90" mean the same, and "45" fails the load.
            if (value == "true") region->degrees = 90;
            else if (value == "false") region->degrees = 0;
            else if (!parseInt(value, region->degrees) || (region->degrees != 0 && region->degrees != 90 &&
                                                           region->degrees != 180 && region->degrees != 270))
                return false;
            // True for 90 only; code that must handle 180 or 270 has to read `degrees`.
            region->rotate = region->degrees == 90;
        } else if (key == "index") {
            if (!parseInt(trim(rest), region->index)) return false;
        } else if (key == "split" || key == "pad") {
            std::vector<int>& list = key == "split" ? region->splits : region->pads;
            if (!splitValues(rest, values, 4) || !parseInts(values, 4, v)) return false;
            list.assign(v, v + 4);
        }
        // Unknown region entries are skipped without failing, as page entries are.
        return true;
    }

    // Returns false to abort the load. The caller keeps `afterBlank` between lines; it stays set
    // over any number of blank lines until a page name clears it.
    bool line(std::string_view raw, bool& afterBlank) {
        const std::string_view text = trim(raw);
        if (text.empty()) {
            afterBlank = true;
            return true;
        }
        // The first colon splits the line, so a value may itself contain colons.
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && page && !afterBlank) {
            const std::string_view key = trim(text.substr(0, colon));
            const std::string_view rest = text.substr(colon + 1);
            return region ? regionEntry(key, rest) : pageEntry(key, rest);
        }
        if (!page || afterBlank) {
            // A page's file name; an entry here means the text starts mid-page.
            if (colon != std::string_view::npos) return false;
            // Both must run before `page` is replaced, as they act on the current region and page.
            // A page with no regions gets its texture here.
            finishRegion();
            finishPage();
            page = spAtlasPage_create(atlas, std::string(text).c_str());
            pageTextureMade = false;
            afterBlank = false;
            return true;
        }
        // A region's name.
        finishRegion();
        // The first region name ends the page's entries, so size, format and filters are known
        // when the hook runs. For later regions of the page this does nothing.
        finishPage();
        region = spAtlasRegion_create();
        region->name = std::string(text);
        region->page = page;
        atlas->regions.push_back(region);
        return true;
    }
};

// Texture coordinates from the page's final size (the texture hook may have changed it).
void setRegionUVs(spAtlasRegion* region) {
    const spAtlasPage* page = region->page;
    const bool turned = region->degrees == 90 || region->degrees == 270;
    // Width and height describe the upright image, so a quarter turn swaps them on the page. A 30
    // x 10 region at 0,0 turned 90 on a 100 x 100 page gets u2 = 0.1 and v2 = 0.3.
    const float w = static_cast<float>(turned ? region->height : region->width);
    const float h = static_cast<float>(turned ? region->width : region->height);
    const float pageW = static_cast<float>(page->width), pageH = static_cast<float>(page->height);
    // A page with no size yields zero coordinates instead of a division by zero.
    region->u = pageW > 0 ? region->x / pageW : 0;
    region->v = pageH > 0 ? region->y / pageH : 0;
    region->u2 = pageW > 0 ? (region->x + w) / pageW : 0;
    region->v2 = pageH > 0 ? (region->y + h) / pageH : 0;
}
}  // namespace atlas_text
}  // namespace

void spAtlas_setTextureHooks(const spAtlasTextureHooks& hooks) { atlas_text::hooks = hooks; }

// Returns null for null text, a negative length, a malformed line or text without a page. On
// success the caller owns the atlas and frees it with spAtlas_dispose.
spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject) {
    if (!text || length < 0) return nullptr;
    spAtlas* atlas = spAtlas_createEmpty(rendererObject);
    atlas_text::Parser parser;
    parser.atlas = atlas;
    parser.dir = dir ? dir : "";
    std::string_view rest(text, static_cast<size_t>(length));
    bool afterBlank = false;
    bool good = true;
    while (good && !rest.empty()) {
        const size_t end = rest.find('\n');
        good = parser.line(rest.substr(0, end), afterBlank);
        // The last line may lack a newline; then the rest is dropped whole and the loop ends.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (good) {
        // No name follows the last region and page, so they are closed here.
        parser.finishRegion();
        parser.finishPage();
    }
    if (!good || atlas->pages.empty()) {
        // Only the pages whose texture was made get the dispose hook.
        if (atlas_text::hooks.disposeTexture)
            for (int i = 0; i < parser.texturesMade; ++i) atlas_text::hooks.disposeTexture(atlas->pages[static_cast<size_t>(i)]);
        for (spAtlasPage* page : atlas->pages) delete page;
        for (spAtlasRegion* region : atlas->regions) delete region;
        delete atlas;
        return nullptr;
    }
    // Done after the whole parse, when every page's create hook has had its chance to run.
    for (spAtlasRegion* region : atlas->regions) atlas_text::setRegionUVs(region);
    return atlas;
}

spAtlas* spAtlas_createEmpty(void* rendererObject) {
    auto* atlas = new spAtlas;
    atlas->rendererObject = rendererObject;
    return atlas;
}

void spAtlas_dispose(spAtlas* atlas) {
    if (!atlas) return;
    for (spAtlasPage* page : atlas->pages) {
        // The hook runs before the delete, so it can still read the page.
        if (atlas_text::hooks.disposeTexture) atlas_text::hooks.disposeTexture(page);
        delete page;
    }
    for (spAtlasRegion* region : atlas->regions) delete region;
    delete atlas;
}

spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name) {
    if (!atlas || !name) return nullptr;
    // Exact, case-sensitive search in file order; with duplicate names the first region wins.
    for (spAtlasRegion* region : atlas->regions)
        if (region->name == name) return region;
    return nullptr;
}

// With an atlas, the page joins its list and is deleted with it. With null, the caller keeps
// ownership.
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name) {
    auto* page = new spAtlasPage;
    page->atlas = atlas;
    page->name = name ? name : "";
    if (atlas) atlas->pages.push_back(page);
    return page;
}

// The region belongs to no atlas until the caller adds it to `regions`, as the parser does.
spAtlasRegion* spAtlasRegion_create() { return new spAtlasRegion; }
