/*
 * Packs sprite frames, tileset images and font pages onto texture pages and writes the TPAG chunk
 * that says where each one landed. CompileSpritePages declares the description's groups in the
 * page manager, lets resources join them, adds the images, compiles, and then merges the finished
 * pages and resource lists back into the TextureSet. The PackedImage pointers it leaves in
 * sprites, tilesets and fonts belong to the manager inside CompiledPages, so that object must
 * outlive the writing of the records that refer to them.
 */
#include "Pages.h"

#include <set>

#include "images/TexturePageManager.h"
#include "images/VexaImage.h"
#include "wad/Wad.h"

namespace wadtool {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fault(const std::string& message) { throw TextureDescriptionError{{}, message}; }

// A group's page format from its extension: "qoi", "bz2" or "qoz2", else PNG.
int32_t CompressCode(const std::optional<std::string>& extension) {
    // A group without an extension, or with one not named here, becomes PNG and raises no fault.
    if (!extension) return tw::kPageFormatPNG;
    if (*extension == "qoi") return tw::kPageFormatQOI;
    if (*extension == "bz2" || *extension == "qoz2") return tw::kPageFormatQoz2;
    return tw::kPageFormatPNG;
}

// Goes back from code to extension for groups the manager made. "bz2" and "qoz2" share a code, so
// it comes back as "qoz2".
const char* ExtensionOf(int32_t code) {
    return code == tw::kPageFormatQOI ? "qoi" : code == tw::kPageFormatQoz2 ? "qoz2" : "png";
}

}  // namespace

// Defaulted here and not in the header, which only forward-declares TexturePageManager; the
// unique_ptr needs the full type to destroy it.
CompiledPages::CompiledPages() = default;
CompiledPages::~CompiledPages() = default;
CompiledPages::CompiledPages(CompiledPages&&) noexcept = default;
CompiledPages& CompiledPages::operator=(CompiledPages&&) noexcept = default;

void CompileSpritePages(std::vector<SpriteDescription>& sprites, std::vector<TilesetDescription>& tilesets,
                        std::vector<FontDescription>& fonts, TextureSet& textures, const fs::path& scratch,
                        const fs::path& assets, CompiledPages& pages) {
    // A font always has a page, so one font is enough. Without any image the manager stays null,
    // and WritePageEntries takes that as nothing to write.
    bool anyImage = !fonts.empty();
    for (const SpriteDescription& s : sprites) anyImage = anyImage || !s.frameImages.empty();
    for (const TilesetDescription& t : tilesets) anyImage = anyImage || t.image != nullptr;
    if (!anyImage) return;

    pages.manager = std::make_unique<tw::TexturePageManager>(2, 2, 0, 0, 2048, 2048);
    tw::TexturePageManager& manager = *pages.manager;
    // The description's groups, in order; their sprite lists choose where frames go.
    std::vector<tw::TextureGroup*> declared;
    for (size_t i = 0; i < textures.groups.size(); ++i) {
        const TextureGroup& g = textures.groups[i];
        tw::TextureGroup* group = nullptr;
        if (g.name) {
            if (manager.FindGroup(*g.name))
                Fault("textureGroups[" + std::to_string(i) + "].name: the group " + *g.name + " is declared twice");
            group = manager.AddGroup(*g.name, g.loadType, CompressCode(g.extension));
            if (!group) Fault("textureGroups[" + std::to_string(i) + "].name may not hold '/', '\\' or \"..\"");
            // Lists are filled before any image is added, because the manager picks an image's
            // group by the resource's name.
            for (const TextureGroupResourceList& list : g.resources)
                if (list.kind == "sprite" || list.kind == "tileset" || list.kind == "font")
                    for (const std::string& n : list.names) group->AddResource(list.kind, n);
        }
        // Unnamed groups are kept as null so that positions match textureGroups. An index that
        // points to one is then refused in joinGroups instead of shifting to its neighbour.
        declared.push_back(group);
    }

    // A resource joins the groups its description names; one that names none belongs to the group
    // the manager finds for it ("Default") and is listed there.
    auto joinGroups = [&](const char* kind, const std::string& name, const std::vector<GroupReference>& refs,
                          const std::string& where) {
        for (const GroupReference& ref : refs) {
            tw::TextureGroup* group = nullptr;
            if (ref.index >= 0) {
                if (static_cast<size_t>(ref.index) < declared.size()) group = declared[static_cast<size_t>(ref.index)];
            } else {
                group = manager.FindGroup(ref.name);
            }
            if (!group)
                Fault(where + ": no named texture group " + (ref.index >= 0 ? std::to_string(ref.index) : ref.name));
            group->AddResource(kind, name);
        }
    };
    // Adds the name only if the group does not list it under this kind yet, as it may when the
    // description's own resource list has put it there.
    auto listInDefault = [&](const char* kind, const std::string& name) {
        tw::TextureGroup* group = manager.FindGroupForResource(name);
        bool listed = false;
        for (const auto& [k, names] : group->resourceLists)
            for (const std::string& n : names) listed = listed || (k == kind && n == name);
        if (!listed) group->AddResource(kind, name);
    };

    for (size_t i = 0; i < sprites.size(); ++i) {
        SpriteDescription& s = sprites[i];
        // Joining comes before AddImage, otherwise the frames would be assigned without regard to
        // the groups the sprite names.
        joinGroups("sprite", s.name, s.textureGroups, "sprites[" + std::to_string(i) + "].textureGroups");
        // Entries are rebuilt in frame order, so pageEntries[n] belongs to frameImages[n].
        s.pageEntries.clear();
        for (const auto& image : s.frameImages) s.pageEntries.push_back(manager.AddImage(image, s.name, s.for3D));
        if (s.textureGroups.empty() && !s.frameImages.empty()) listInDefault("sprite", s.name);
    }

    for (size_t i = 0; i < tilesets.size(); ++i) {
        TilesetDescription& t = tilesets[i];
        joinGroups("tileset", t.name, t.textureGroups, "tilesets[" + std::to_string(i) + "].textureGroups");
        t.pageEntry = nullptr;
        if (!t.image) continue;
        // Tiles are found by their place in the image, so it keeps its borders.
        tw::PackedImage* picture = manager.AddImage(t.image, t.name, false);
        // Has to be set before Compile, which does the placing.
        picture->trim = 0;
        t.pageEntry = picture;
        if (t.textureGroups.empty()) listInDefault("tileset", t.name);
    }

    // Runs parallel to `fonts`, because the packed sizes needed for the scales are known only
    // after Compile.
    std::vector<tw::PackedImage*> fontPictures;
    for (size_t i = 0; i < fonts.size(); ++i) {
        FontDescription& f = fonts[i];
        joinGroups("font", f.name, f.textureGroups, "fonts[" + std::to_string(i) + "].textureGroups");
        tw::PackedImage* picture = manager.AddImage(f.page, f.name, false);
        // Glyph positions are measured on the whole page.
        picture->trim = 0;
        f.pageEntry = picture;
        fontPictures.push_back(picture);
        if (f.textureGroups.empty()) listInDefault("font", f.name);
    }

    // Pages of groups loaded from files are written beside the game.
    for (const auto& group : manager.groups) {
        // Load type 0 stays inside the game file. The first group of another type is reason enough
        // to make the folder, hence the break.
        if (group->loadType == 0) continue;
        std::error_code ec;
        fs::create_directories(assets, ec);
        break;
    }
    if (!manager.Compile(scratch.string(), assets.string())) Fault("the texture pages could not be compiled");
    for (size_t i = 0; i < fonts.size(); ++i) {
        const tw::PackedImage& p = *fontPictures[i];
        // How much the page shrank when packed: 4096 wide stored as 2048 gives 2, by which
        // WriteFonts divides its x positions and widths. A zero width falls back to 1 to avoid the
        // division.
        fonts[i].scaleX = p.width > 0 ? static_cast<float>(p.untrimmedWidth) / static_cast<float>(p.width) : 1.0f;
        fonts[i].scaleY = p.height > 0 ? static_cast<float>(p.untrimmedHeight) / static_cast<float>(p.height) : 1.0f;
    }

    // Starts with the ids of the description's own pages, so a compiled page that clashes with one
    // of them, or with an earlier compiled page, is faulted below.
    std::set<uint32_t> ids;
    for (const TexturePage& page : textures.pages) ids.insert(page.id);
    for (const auto& compiled : manager.groups) {
        // Looked up anew for each compiled group, since the push_back below may move the vector
        // and leave an older pointer dangling.
        TextureGroup* target = nullptr;
        for (TextureGroup& g : textures.groups)
            if (g.name && *g.name == compiled->name) target = &g;
        if (!target) {
            // A group the compiler made ("Default"): held in the game file.
            TextureGroup made;
            made.name = compiled->name;
            made.extension = std::string(ExtensionOf(compiled->compressFormat));
            made.loadType = compiled->loadType;
            textures.groups.push_back(std::move(made));
            target = &textures.groups.back();
        }
        for (const auto& page : compiled->pages) {
            if (!ids.insert(page->textureId).second)
                Fault("the texture page " + page->name + " has the id " + std::to_string(page->textureId) +
                      " of another texture");
            TexturePage out;
            out.id = page->textureId;
            out.format = compiled->compressFormat;
            // Only pages held in the game file carry their bytes here. For the others just the id
            // and format are recorded.
            if (compiled->loadType == 0) {
                out.image.assign(page->fileBytes, page->fileBytes + page->fileLength);
                out.inFile = true;
            }
            textures.pages.push_back(std::move(out));
            target->textures.push_back(page->textureId);
        }
        // Merges by kind and name: the description's names keep their order, and new ones go to
        // the end without duplicates.
        for (const auto& [kind, names] : compiled->resourceLists) {
            TextureGroupResourceList* list = nullptr;
            for (TextureGroupResourceList& l : target->resources)
                if (l.kind == kind) list = &l;
            if (!list) {
                target->resources.push_back({kind, {}});
                list = &target->resources.back();
            }
            for (const std::string& n : names) {
                bool listed = false;
                for (const std::string& m : list->names) listed = listed || m == n;
                if (!listed) list->names.push_back(n);
            }
        }
    }
}

void WritePageEntries(tw::WAD& wad, const CompiledPages& pages) {
    if (!pages.manager) return;
    const auto& pictures = pages.manager->pictures;
    wad.BeginChunk("TPAG");
    std::vector<uint64_t> slots = wad.ReserveOffsetTable(static_cast<uint32_t>(pictures.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
        const tw::PackedImage& p = *pictures[i];
        wad.PatchOffset(slots[i]);
        // Ties this position to the picture's address, which is what WriteFonts passes to
        // WritePointerRef.
        wad.MarkPointer(&p);
        // Ten 16-bit fields and the 32-bit texture id make up the 24 bytes. The mask keeps the low
        // half of a negative value, so -1 is written as 65535.
        for (int32_t field : {p.x, p.y, p.width, p.height, p.cropX, p.cropY, p.cropWidth, p.cropHeight, p.untrimmedWidth,
                              p.untrimmedHeight})
            wad.WriteUInt16(static_cast<uint32_t>(field) & 0xFFFFu);
        // A frame that fits on no page keeps no texture.
        wad.WriteUInt32(p.page && p.x >= 0 && p.y >= 0 ? p.page->textureId : 0);
    }
}

}  // namespace wadtool
