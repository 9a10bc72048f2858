// Packing pictures onto texture pages: the picture record, the free-rectangle packer that keeps a
// page's maximal free rectangles, and the page that places pictures with a gap around each and
// composes them into one image (with optional edge extrusion).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tw {

struct VexaImage;
struct CompiledPage;

// One picture to be packed. Sizes are those of the picture as packed (after cropping and
// halving); the crop fields say where it came from in the picture as added.
struct PackedImage {
    std::shared_ptr<VexaImage> image;  // replaced when the picture is cropped or halved
    std::string groupName;
    std::string resourceName;  // what the picture was added for, named when it cannot be placed
    int32_t x = 0;             // -1, -1 after a placement that failed
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    CompiledPage* page = nullptr;
    int32_t cropX = 0;
    int32_t cropY = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;
    int32_t untrimmedWidth = 0;
    int32_t untrimmedHeight = 0;
    uint8_t ownPage = 0;
    uint8_t trim = 1;
    uint8_t extrude = 0;  // widen the gap by the extrusion amounts
    uint8_t wrapX = 0;    // extrude from the opposite edge (tiling pictures)
    uint8_t wrapY = 0;
    int32_t verticalExtrusion = 0;    // rows repeated above and below
    int32_t horizontalExtrusion = 0;  // columns repeated left and right
    uint8_t noExtrusion = 0;
};

// A free rectangle of a page. Page coordinates fit in 16 bits.
struct FreeRect {
    uint64_t key = 0;  // x | y << 16 | width << 32 | height << 48: equal keys, equal rectangles
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t right = 0;
    uint16_t bottom = 0;
    uint32_t area = 0;
    uint32_t score = 0;  // the area

    static FreeRect Make(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

    bool Holds(uint32_t cellWidth, uint32_t cellHeight) const {
        return width >= cellWidth && height >= cellHeight;
    }
    bool Inside(const FreeRect& other) const {
        return x >= other.x && y >= other.y && right <= other.right && bottom <= other.bottom;
    }
    // The parts of this rectangle the cell leaves free, in the order left, right, top, bottom;
    // returns their number. exact is set when the cell is this very rectangle (no pieces).
    int Split(int64_t cellX, int64_t cellY, int64_t cellWidth, int64_t cellHeight, FreeRect pieces[4],
              bool& exact) const;
};

// The free rectangles of one page, starting from the whole page.
struct FreeRectList {
    std::vector<FreeRect> rects;

    void Reset(uint32_t width, uint32_t height);
    // The index of the free rectangle whose corner takes a cell of that size, -1 when none holds it.
    // Every pair (A, B) of rectangles that hold the cell is scored by what A keeps free when the
    // cell sits at B's corner; the first pair with the highest score wins, an exact fit of A always.
    int FindBest(uint32_t cellWidth, uint32_t cellHeight) const;
    // Claims the cell at the corner of rectangle `best`: every rectangle the cell overlaps is
    // replaced by its pieces (best's first), duplicates dropped, contained ones pruned.
    // Returns false, with -1, -1, when best is -1.
    bool Insert(int best, uint32_t cellWidth, uint32_t cellHeight, int32_t& cellX, int32_t& cellY);
    // Appends the pieces not already listed.
    void AddUnique(const FreeRect* pieces, int count);
    // Removes every rectangle that lies inside another; the rest keep their order.
    void Prune();

private:
    void PruneFrom(size_t firstNew);
    mutable std::vector<uint32_t> candidates_;  // scratch of FindBest
    std::vector<FreeRect> pieces_;              // scratch of Insert
};

// One page of a texture group.
struct CompiledPage {
    CompiledPage() = default;
    ~CompiledPage();
    CompiledPage(const CompiledPage&) = delete;
    CompiledPage& operator=(const CompiledPage&) = delete;

    VexaImage* image = nullptr;  // made by Compose; owned
    int32_t width = 0;           // the size of the last reset
    int32_t height = 0;
    int32_t horizontalGap = 2;
    int32_t verticalGap = 2;
    int64_t freeArea = 0;
    uint32_t textureId = 0;
    int32_t groupIndex = 0;
    int32_t reserved[2] = {0, 0};
    FreeRectList freeList;
    std::vector<PackedImage*> entries;  // placing order, not owned
    std::string name;
    uint8_t* fileBytes = nullptr;  // the page file read back; memory manager, owned
    int64_t fileLength = 0;

    // Starts the free list over at the size; placed pictures stay in entries. Sizes are clamped to
    // 0..65535. The page's image is made when it is composed, so trying sizes costs no pixels.
    void Reset(int32_t newWidth, int32_t newHeight);
    // Finds and claims a cell for the picture; false with -1, -1 when it does not fit. The caller
    // records the position and the page in the picture.
    bool Place(const PackedImage& picture, int32_t& x, int32_t& y);
    // A new zero-filled image of the page's size with every placed picture drawn in. Pictures
    // that were not placed are skipped. False when the image cannot be made.
    bool Compose();
};

}  // namespace tw
