// The texture-page compiler of the game-file builder: every picture of a project is added here,
// assigned to its texture group, and Compile packs each group onto pages (one pool task per
// group), shrinks the pages, names them, composes them and writes them as PNG, QOI or "qoz2"
// files; the pages of groups held in the game file are read back for its TXTR chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "images/TexturePacker.h"

namespace tw {

class VexaImage;

// Page file encodings of a group.
constexpr int32_t kPageFormatPNG = 0;
constexpr int32_t kPageFormatQOI = 1;
constexpr int32_t kPageFormatQoz2 = 2;

struct TextureGroup {
    std::string name;
    int32_t loadType = 0;  // 0: pages held in the game file; otherwise files loaded on demand
    int32_t compressFormat = kPageFormatPNG;
    std::vector<std::unique_ptr<CompiledPage>> pages;  // creation order: the page index
    std::vector<PackedImage*> pictures;                // packing order, not owned
    // Per kind ("sprite", "font", "tileset"), the names of the resources assigned to the group.
    std::vector<std::pair<std::string, std::vector<std::string>>> resourceLists;

    void AddResource(const std::string& kind, const std::string& resourceName);
};

class TexturePageManager {
public:
    // The four settings are kept as given; no compiling step reads them. The page size is that of
    // every new shared page.
    TexturePageManager(int32_t setting1, int32_t setting2, int32_t setting3, int32_t setting4, int32_t pageWidth,
                       int32_t pageHeight);
    ~TexturePageManager();
    TexturePageManager(const TexturePageManager&) = delete;
    TexturePageManager& operator=(const TexturePageManager&) = delete;

    // Appends a group unless one of that exact name exists (then that one is returned unchanged).
    // A name becomes part of page file paths, so one holding "/", "\" or ".." is refused: a
    // message on standard error and null.
    TextureGroup* AddGroup(const std::string& name, int32_t loadType, int32_t compressFormat);
    TextureGroup* FindGroup(const std::string& name) const;
    TextureGroup* GetGroup(int32_t index) const;
    // The first group listing the resource, else the group "Default", else null.
    TextureGroup* FindGroupForResource(const std::string& resourceName) const;
    // A new picture sharing the image, in the group of its resource; a resource that no group
    // lists while there is no "Default" group makes one (load type 0, "qoz2" pages). The returned
    // picture lives as long as the compiler and carries its placement after Compile.
    PackedImage* AddImage(std::shared_ptr<VexaImage> image, const std::string& resourceName, bool ownPage);

    // Compiles every group and writes the page files: into the cache folder for groups held in the
    // game file, which are read back into their pages' file bytes, else into the assets folder.
    // Pictures that fit on no page even when halved are named on standard error and stay at
    // (-1, -1). False, with a message, when a page file cannot be read back or a group failed.
    bool Compile(const std::string& cacheFolder, const std::string& assetsFolder);
    // The work of one pool task: PackGroup, then WriteGroupPages.
    void CompileGroup(TextureGroup& group, int32_t groupIndex);

    // The steps of Compile, for callers that time or test them one by one. GroupPictures sorts the
    // pictures, largest first, and hands each to its group; PackGroup trims the group's pictures,
    // places them on pages (halving those too big for a fresh page) and shrinks the pages;
    // WriteGroupPages names, composes and writes them into the given folder.
    void GroupPictures();
    void PackGroup(TextureGroup& group, int32_t groupIndex);
    void WriteGroupPages(TextureGroup& group, const std::string& folder);

    // The page file of page `index` of a group in a folder: "<folder>/<group>_<index>.<png|qoi|qoz2>";
    // empty for an unknown compress format.
    static std::string PageFilePath(const std::string& folder, const TextureGroup& group, size_t index);

    std::vector<std::unique_ptr<PackedImage>> pictures;  // adding order until Compile sorts them
    std::vector<std::unique_ptr<TextureGroup>> groups;   // a group's index here is its group index
    int32_t settings[4] = {0, 0, 0, 0};
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;

private:
    std::string cacheFolder_;
    std::string assetsFolder_;
};

}  // namespace tw
