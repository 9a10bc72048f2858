/*
 * Packs the added pictures onto texture pages, one set of pages per group, writes the pages as
 * image files and loads some of them back. Resources have to be listed in their groups before
 * AddImage, because the group of a picture is chosen there. Compile then sorts the pictures by
 * size, hands them to their groups and runs one pool task per group that trims, places, shrinks
 * and writes. Once all tasks have ended, the calling thread reports pictures left out and reads
 * back the pages of groups with load type 0. The manager owns pictures and groups; groups and
 * pages refer to the pictures by plain pointers.
 */
#include "images/TexturePageManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>

#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "files/Files.h"
#include "base/Hash.h"
#include "images/VexaImage.h"
#include "threadpool/cxxpool.h"

namespace tw {

namespace {

// Kept free on both sides of each cell, so a picture 30 wide takes 34 columns and two neighbours
// are 4 apart. Place drops the gap along an axis where the picture is as long as the page.
constexpr int32_t kPageGap = 2;

// One whole line per call, so the lines of groups compiling at once never interleave.
void PrintLine(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The name becomes part of the page's file name, so a separator or ".." could lead the file out of
// its folder. An empty name passes.
bool GroupNameIsSafe(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// Null for an unknown format; PageFilePath turns that into an empty path, which Compile reports.
const char* PageExtension(int32_t compressFormat) {
    switch (compressFormat) {
        case kPageFormatPNG: return "png";
        case kPageFormatQOI: return "qoi";
        case kPageFormatQoz2: return "qoz2";
        default: return nullptr;
    }
}

// Replaces the picture's image by its opaque bounds; a picture without opaque pixels stays whole.
void TrimPicture(PackedImage& picture) {
    const VexaImage& source = *picture.image;
    int32_t minX, minY, maxX, maxY;
    source.GetOpaqueBounds(minX, minY, maxX, maxY);
    if (maxX < minX || maxY < minY) return;
    // Both bounds are inclusive: columns 3 to 10 give a width of 8.
    const int32_t w = maxX - minX + 1;
    const int32_t h = maxY - minY + 1;
    auto cropped = std::make_shared<VexaImage>(w, h);
    cropped->Blit(source, 0, 0, minX, minY, w, h);
    // `source` refers to the old image, which this assignment may destroy, so the Blit has to come
    // first.
    picture.image = std::move(cropped);
    picture.cropX = minX;
    picture.cropY = minY;
    picture.width = picture.cropWidth = w;
    picture.height = picture.cropHeight = h;
}

// Halves the picture (smoothly, sizes rounded down); crop and untrimmed sizes stay.
bool HalvePicture(PackedImage& picture) {
    // A side of 5 becomes 2. Since the crop size stays, Compose can work out the scale again:
    // cropWidth 100 over a width of 50 gives 2.
    const int32_t w = picture.width / 2;
    const int32_t h = picture.height / 2;
    VexaImage* halved = picture.image->Resize(w, h, true);
    if (!halved) return false;
    // Resetting the pointer to the image it already holds would delete that image while it is
    // still in use.
    if (halved != picture.image.get()) picture.image.reset(halved);
    picture.width = w;
    picture.height = h;
    return true;
}

// Places every entry again on the page reset to width × height; false at the first that does not fit.
bool LayOut(CompiledPage& page, int32_t width, int32_t height) {
    // Reset frees the whole page but keeps the entries, which are placed in the same order each
    // time. A failed attempt leaves new positions in the entries before the one that did not fit.
    page.Reset(width, height);
    for (PackedImage* entry : page.entries) {
        int32_t x, y;
        if (!page.Place(*entry, x, y)) return false;
        entry->x = x;
        entry->y = y;
    }
    return true;
}

// Halves the page's sides, width first in each round, while all its pictures still fit, and leaves
// it laid out at the size reached.
void ShrinkPage(CompiledPage& page) {
    int32_t w = page.width;
    int32_t h = page.height;
    for (;;) {
        if (w == 1 && h == 1) break;
        bool changed = false;
        // One 300x200 picture on a 1024x1024 page needs a 304x204 cell. The first round reaches
        // 512x512; in the second a width of 256 fails but a height of 256 holds; the third changes
        // nothing, so the page ends at 512x256.
        if (w >= 2 && LayOut(page, w / 2, h)) {
            w /= 2;
            changed = true;
        }
        if (h >= 2 && LayOut(page, w, h / 2)) {
            h /= 2;
            changed = true;
        }
        if (!changed) break;
    }
    // The last trial has usually failed and left the page and some entries at a size that was
    // rejected, so the accepted size is laid out once more.
    page.Reset(w, h);
    for (PackedImage* entry : page.entries) {
        // A picture that fits nowhere must not keep a position from one of the trial layouts.
        if (!page.Place(*entry, entry->x, entry->y)) entry->x = entry->y = -1;
    }
}

// The page file as written, through the file layer; why it could not be had otherwise.
std::string ReadBackPage(const std::string& path, CompiledPage& page) {
    // An empty return string means success.
    int32_t size = 0;
    FileReadError error;
    uint8_t* bytes = LoadSave_ReadWholeFile(path.c_str(), &size, &error);
    if (!bytes) return error.text;
    if (size == 0) {
        TW_FREE(bytes);
        return "the file is empty";
    }
    TW_FREE(page.fileBytes);
    // The page owns the bytes from here on, and its destructor frees them.
    page.fileBytes = bytes;
    page.fileLength = size;
    return {};
}

}  // namespace

// Keeps one list per kind. FindGroupForResource searches all the lists by resource name and
// ignores the kind.
void TextureGroup::AddResource(const std::string& kind, const std::string& resourceName) {
    for (auto& [listKind, names] : resourceLists) {
        if (listKind == kind) {
            names.push_back(resourceName);
            return;
        }
    }
    resourceLists.emplace_back(kind, std::vector<std::string>{resourceName});
}

TexturePageManager::TexturePageManager(int32_t setting1, int32_t setting2, int32_t setting3, int32_t setting4,
                                       int32_t width, int32_t height)
    : settings{setting1, setting2, setting3, setting4}, pageWidth(width), pageHeight(height) {}

TexturePageManager::~TexturePageManager() = default;

TextureGroup* TexturePageManager::AddGroup(const std::string& name, int32_t loadType, int32_t compressFormat) {
    if (!GroupNameIsSafe(name)) {
        PrintLine(stderr, fmt::format("Texture group name \"{}\" refused: it may not hold '/', '\\' or \"..\"\n",
                                      name));
        return nullptr;
    }
    // An existing group comes back unchanged; the load type and format passed in are ignored.
    if (TextureGroup* existing = FindGroup(name)) return existing;
    auto group = std::make_unique<TextureGroup>();
    group->name = name;
    group->loadType = loadType;
    group->compressFormat = compressFormat;
    groups.push_back(std::move(group));
    return groups.back().get();
}

TextureGroup* TexturePageManager::FindGroup(const std::string& name) const {
    for (const auto& group : groups) {
        if (group->name == name) return group.get();
    }
    return nullptr;
}

TextureGroup* TexturePageManager::GetGroup(int32_t index) const {
    if (index < 0 || size_t(index) >= groups.size()) return nullptr;
    return groups[size_t(index)].get();
}

// The first group in list order that names the resource wins. Null when none does and no "Default"
// group exists yet.
TextureGroup* TexturePageManager::FindGroupForResource(const std::string& resourceName) const {
    for (const auto& group : groups) {
        for (const auto& list : group->resourceLists) {
            if (std::find(list.second.begin(), list.second.end(), resourceName) != list.second.end()) {
                return group.get();
            }
        }
    }
    return FindGroup("Default");
}

PackedImage* TexturePageManager::AddImage(std::shared_ptr<VexaImage> image, const std::string& resourceName,
                                          bool ownPage) {
    TextureGroup* group = FindGroupForResource(resourceName);
    if (!group) group = AddGroup("Default", 0, kPageFormatQoz2);
    // An empty image stands in for a null one, so that later steps can use the pointer without a
    // test.
    if (!image) image = std::make_shared<VexaImage>(0, 0);
    auto picture = std::make_unique<PackedImage>();
    picture->groupName = group->name;
    picture->resourceName = resourceName;
    // The sizes must be read before the move below empties `image`.
    picture->width = picture->cropWidth = picture->untrimmedWidth = image->width;
    picture->height = picture->cropHeight = picture->untrimmedHeight = image->height;
    picture->image = std::move(image);
    picture->ownPage = ownPage ? 1 : 0;
    pictures.push_back(std::move(picture));
    return pictures.back().get();
}

// Writing and reading back both build the path here, so they agree: folder "cache", group
// "Default", index 0 and the qoz2 format give "cache/Default_0.qoz2".
std::string TexturePageManager::PageFilePath(const std::string& folder, const TextureGroup& group, size_t index) {
    const char* extension = PageExtension(group.compressFormat);
    if (!extension) return {};
    return fmt::format("{}/{}_{}.{}", folder, group.name, index, extension);
}

// Runs on a pool thread beside the other groups, so it may change nothing they use. The two folder
// names are set before the first task starts.
void TexturePageManager::CompileGroup(TextureGroup& group, int32_t groupIndex) {
    PrintLine(stdout, fmt::format("Texture Group - {}\n", group.name));
    PackGroup(group, groupIndex);
    WriteGroupPages(group, group.loadType == 0 ? cacheFolder_ : assetsFolder_);
}

void TexturePageManager::PackGroup(TextureGroup& group, int32_t groupIndex) {
    auto newPage = [&](int32_t width, int32_t height) {
        auto page = std::make_unique<CompiledPage>();
        page->horizontalGap = kPageGap;
        page->verticalGap = kPageGap;
        page->groupIndex = groupIndex;
        page->Reset(width, height);
        group.pages.push_back(std::move(page));
        return group.pages.back().get();
    };

    for (PackedImage* picture : group.pictures) {
        // Trimming changes the size, so it has to precede the search for a place.
        if (picture->trim) TrimPicture(*picture);
        int32_t x = -1, y = -1;
        CompiledPage* page = nullptr;
        if (!picture->ownPage) {
            // Pages are tried in the order they were made, so smaller pictures coming later fill
            // the holes in earlier pages.
            for (const auto& candidate : group.pages) {
                if (candidate->Place(*picture, x, y)) {
                    page = candidate.get();
                    break;
                }
            }
        }
        if (!page) {
            // A page made for one picture has exactly its size, so Place adds no gap and the cell
            // covers the page.
            page = picture->ownPage ? newPage(picture->width, picture->height) : newPage(pageWidth, pageHeight);
            // A picture too large even for a fresh page is halved until it fits or a side drops
            // below 2: on a 2048x2048 page, 3000x1000 goes in as 1500x500. If it never fits, x and
            // y stay -1.
            while (!page->Place(*picture, x, y) && picture->image->width >= 2 && picture->image->height >= 2) {
                if (!HalvePicture(*picture)) break;
            }
        }
        picture->x = x;
        picture->y = y;
        picture->page = page;
        // Unplaced pictures are listed too; Compose skips them by their negative position.
        page->entries.push_back(picture);
    }

    // Shrinking waits until every picture is placed, as a page shrunk earlier would have no room
    // for later ones.
    for (const auto& page : group.pages) ShrinkPage(*page);
}

void TexturePageManager::WriteGroupPages(TextureGroup& group, const std::string& folder) {
    for (size_t i = 0; i < group.pages.size(); ++i) {
        CompiledPage& page = *group.pages[i];
        page.name = fmt::format("tp_{}_{}", group.name, i);
        // The id is the low 32 bits of the name's hash, so it changes with the group name or the
        // page index.
        page.textureId = uint32_t(Fnv1a64(page.name.data(), page.name.size()));
        // Compose succeeds without an image when a side of the page is 0, hence the second test.
        if (!page.Compose() || !page.image) {
            PrintLine(stderr, fmt::format("Texture page {} of group {} has no image to write\n", i, group.name));
            continue;
        }
        const std::string path = PageFilePath(folder, group, i);
        switch (group.compressFormat) {
            case kPageFormatQoz2: page.image->SaveQoz2(path.c_str()); break;
            case kPageFormatQOI: page.image->SaveQOI(path.c_str()); break;
            case kPageFormatPNG: page.image->SavePNG(path.c_str()); break;
            default:
                PrintLine(stderr, fmt::format("Texture group {} has the unknown compress format {}\n", group.name,
                                              group.compressFormat));
                break;
        }
    }
}

void TexturePageManager::GroupPictures() {
    // Largest area first, by the size before trimming; equal areas keep the order they were added
    // in. The product is 64-bit because two large sides can overflow 32 bits. Sorting moves the
    // owning pointers, not the pictures, so pointers returned by AddImage stay valid.
    std::stable_sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) {
        return int64_t(a->width) * a->height > int64_t(b->width) * b->height;
    });
    for (const auto& picture : pictures) {
        TextureGroup* group = FindGroup(picture->groupName);
        if (!group) {
            auto made = std::make_unique<TextureGroup>();
            made->name = picture->groupName;
            made->compressFormat = kPageFormatQoz2;
            groups.push_back(std::move(made));
            group = groups.back().get();
        }
        group->pictures.push_back(picture.get());
    }
}

bool TexturePageManager::Compile(const std::string& cacheFolder, const std::string& assetsFolder) {
    cacheFolder_ = cacheFolder;
    assetsFolder_ = assetsFolder;
    // This may add groups, so it has to finish before the tasks are made from the list.
    GroupPictures();

    bool ok = true;
    cxxpool::thread_pool pool(cxxpool::default_thread_count());
    std::vector<std::future<void>> futures;
    futures.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        TextureGroup* group = groups[i].get();
        futures.push_back(pool.push([this, group, i] { CompileGroup(*group, int32_t(i)); }));
    }
    for (size_t i = 0; i < futures.size(); ++i) {
        try {
            // Waits for the task and rethrows what it threw, so one failed group does not stop the
            // rest. After this loop no task is touching a page.
            futures[i].get();
        } catch (const std::exception& error) {
            PrintLine(stderr, fmt::format("Texture group {} failed to compile: {}\n", groups[i]->name, error.what()));
            ok = false;
        }
    }

    for (const auto& group : groups) {
        for (const PackedImage* picture : group->pictures) {
            // A picture left out is reported but does not make the result false.
            if (picture->x >= 0 && picture->y >= 0) continue;
            PrintLine(stderr, fmt::format("Texture group {}: the picture of {} ({}x{}) fits on no page and was left out\n",
                                          group->name, picture->resourceName, picture->untrimmedWidth,
                                          picture->untrimmedHeight));
        }
        if (group->loadType != 0) continue;
        for (size_t i = 0; i < group->pages.size(); ++i) {
            CompiledPage& page = *group->pages[i];
            const std::string path = PageFilePath(cacheFolder, *group, i);
            const std::string failure = path.empty() ? "the page format names no file type" : ReadBackPage(path, page);
            if (!failure.empty()) {
                PrintLine(stderr, fmt::format("Could not read back texture page {} of group {} from \"{}\": {}\n", i,
                                              group->name, path, failure));
                ok = false;
            }
        }
    }
    pool.stop();
    return ok;
}

}  // namespace tw
