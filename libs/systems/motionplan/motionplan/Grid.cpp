#include "motionplan/Grid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "collision/InstanceCollision.h"
#include "framework/Render/Primitives.h"
#include "framework/Texture/TextureTable.h"
#include "spritemanager/SpriteComponent.h"
#include "twpath/Path.h"
#include "twsprite/CSpriteTW.h"

namespace tw {

namespace {

constexpr int32_t kBlocked = -1;
constexpr float kRouteSpeed = 100;
constexpr uint32_t kFirstQueueCapacity = 4096;
constexpr uint32_t kRed = 255;
constexpr uint32_t kGreen = 32768;

std::vector<std::unique_ptr<CGrid>> gGridTable;  // a destroyed grid leaves its slot empty
SearchQueue gQueue;

// A box edge's cell: toward zero, NaN as 0, kept well inside 64 bits before the clamp to the grid.
int64_t TruncateCell(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1e15, 1e15));
}

}  // namespace

CGrid::CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : left(left), top(top), cellWidth(cellWidth), cellHeight(cellHeight), columns(columns), rows(rows) {
    const bool usable = columns >= 1 && rows >= 1 && cellWidth >= 1 && cellHeight >= 1;
    cellCount = usable ? int64_t{columns} * rows : 0;
    cells.assign(static_cast<size_t>(cellCount), 0);
}

int32_t CGrid::GetCell(int64_t i, int64_t j) const {
    if (!HasCells() || i < 0 || i >= columns || j < 0 || j >= rows) return kBlocked;
    return cells[static_cast<size_t>(i * rows + j)];
}

void CGrid::SetCell(int64_t i, int64_t j, int32_t value) {
    if (!HasCells() || i < 0 || i >= columns || j < 0 || j >= rows) return;
    cells[static_cast<size_t>(i * rows + j)] = value;
}

void CGrid::ClearAll() { std::fill(cells.begin(), cells.end(), 0); }

void CGrid::FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    if (!HasCells()) return;
    const int64_t i0 = std::max<int64_t>(ColumnOf(std::min(x1, x2)), 0);
    const int64_t i1 = std::min<int64_t>(ColumnOf(std::max(x1, x2)), columns - 1);
    const int64_t j0 = std::max<int64_t>(RowOf(std::min(y1, y2)), 0);
    const int64_t j1 = std::min<int64_t>(RowOf(std::max(y1, y2)), rows - 1);
    for (int64_t i = i0; i <= i1; ++i)
        for (int64_t j = j0; j <= j1; ++j) cells[static_cast<size_t>(i * rows + j)] = value;
}

void CGrid::AddInstance(CInstance* instance, bool prec) {
    InstanceCollisionComponent* collision = GetInstanceCollisionComponent(instance);
    if (!HasCells() || !collision) return;
    int32_t box[4];
    collision->GetBBox(box);
    const double e = CollisionCompatibility ? 0 : 0.0001;
    const int64_t i0 = std::max<int64_t>(TruncateCell((box[0] + e - left) / cellWidth), 0);
    const int64_t i1 = std::min<int64_t>(TruncateCell((box[2] - e - left) / cellWidth), columns - 1);
    const int64_t j0 = std::max<int64_t>(TruncateCell((box[1] + e - top) / cellHeight), 0);
    const int64_t j1 = std::min<int64_t>(TruncateCell((box[3] - e - top) / cellHeight), rows - 1);
    if (i1 < i0 || j1 < j0) return;

    // Without prec the box is the shape, except for a sprite of oriented-box collision used as its
    // own mask, whose rotated box is tested cell by cell.
    const SpriteComponent* sprites = GetSpriteComponent(instance);
    const int32_t maskIndex = sprites ? sprites->maskIndex : -1;
    const CSpriteTW* sprite = sprites ? GetSprite(sprites->spriteIndex) : nullptr;
    const bool wholeBox = !prec && (maskIndex >= 0 || !sprite || !sprite->rotatedBox);
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            int32_t& cell = cells[static_cast<size_t>(i * rows + j)];
            if (wholeBox) {
                cell = kBlocked;
                continue;
            }
            if (cell < 0) continue;
            const double x = double(left) + double(i) * cellWidth;
            const double y = double(top) + double(j) * cellHeight;
            if (collision->CollideRectangle(static_cast<float>(x), static_cast<float>(y),
                                            static_cast<float>(x + cellWidth - 1),
                                            static_cast<float>(y + cellHeight - 1), true))
                cell = kBlocked;
        }
    }
}

bool CGrid::FindPath(CPathTW* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowDiagonal) {
    if (!HasCells() || !path) return false;
    const int64_t si = ColumnOf(xs), sj = RowOf(ys), gi = ColumnOf(xg), gj = RowOf(yg);
    if (GetCell(si, sj) == kBlocked || GetCell(gi, gj) == kBlocked) return false;  // outside reads -1 too
    const auto start = static_cast<int32_t>(si * rows + sj);
    const auto goal = static_cast<int32_t>(gi * rows + gj);
    int32_t* c = cells.data();
    const int32_t lastColumn = columns - 1, lastRow = rows - 1, stride = rows;

    c[start] = 1;
    SearchQueue& queue = GetSearchQueue();
    queue.Reset();
    queue.Push(start);
    int64_t visits = 1;
    bool found = false;
    while (!queue.Empty()) {
        const int32_t n = queue.Pop();
        if (n == goal) {
            found = true;
            break;
        }
        const int32_t column = n / stride, row = n % stride;
        const int32_t next = c[n] + 1;
        const bool l = column > 0 && c[n - stride] == 0;
        const bool r = column < lastColumn && c[n + stride] == 0;
        const bool u = row > 0 && c[n - 1] == 0;
        const bool d = row < lastRow && c[n + 1] == 0;
        // A diagonal needs both cells beside it open, reached already or not: requiring them
        // unreached would refuse diagonals that a shortest route takes.
        bool ld = false, lu = false, rd = false, ru = false;
        if (allowDiagonal) {
            const bool lo = column > 0 && c[n - stride] >= 0;
            const bool ro = column < lastColumn && c[n + stride] >= 0;
            const bool uo = row > 0 && c[n - 1] >= 0;
            const bool dn = row < lastRow && c[n + 1] >= 0;
            ld = lo && dn && c[n - stride + 1] == 0;
            lu = uo && lo && c[n - stride - 1] == 0;
            rd = dn && ro && c[n + stride + 1] == 0;
            ru = uo && ro && c[n + stride - 1] == 0;
        }
        const auto visit = [&](bool qualifies, int32_t cell) {
            if (!qualifies) return;
            c[cell] = next;
            queue.Push(cell);
            ++visits;
        };
        visit(l, n - stride);
        visit(r, n + stride);
        visit(u, n - 1);
        visit(d, n + 1);
        visit(ld, n - stride + 1);
        visit(lu, n - stride - 1);
        visit(rd, n + stride + 1);
        visit(ru, n + stride - 1);
    }

    if (found) {
        path->Clear();
        path->SetKind(kPathStraight);
        path->SetClosed(false);
        path->AddPoint(static_cast<float>(xg), static_cast<float>(yg), kRouteSpeed);
        int64_t i = gi, j = gj;
        while (i != si || j != sj) {
            const int32_t t = GetCell(i, j) - 1;
            const auto is = [&](int64_t di, int64_t dj) { return GetCell(i + di, j + dj) == t; };
            const auto open = [&](int64_t di, int64_t dj) {
                return GetCell(i + di, j) != kBlocked && GetCell(i, j + dj) != kBlocked;
            };
            int64_t di = 0, dj = 0;
            if (is(-1, 0)) di = -1;
            else if (is(1, 0)) di = 1;
            else if (is(0, -1)) dj = -1;
            else if (is(0, 1)) dj = 1;
            else if (allowDiagonal && is(-1, 1) && open(-1, 1)) di = -1, dj = 1;
            else if (allowDiagonal && is(1, 1) && open(1, 1)) di = 1, dj = 1;
            else if (allowDiagonal && is(-1, -1) && open(-1, -1)) di = -1, dj = -1;
            else if (allowDiagonal && is(1, -1) && open(1, -1)) di = 1, dj = -1;
            else break;  // cannot happen: every marked cell was reached from one marked a step earlier
            i += di;
            j += dj;
            if (i != si || j != sj) {
                const float x = static_cast<float>(double(left) + double(i) * cellWidth) + cellWidth / 2.0f;
                const float y = static_cast<float>(double(top) + double(j) * cellHeight) + cellHeight / 2.0f;
                path->AddPoint(x, y, kRouteSpeed);
            }
        }
        path->AddPoint(static_cast<float>(xs), static_cast<float>(ys), kRouteSpeed);
        path->Reverse();
    }
    lastSearchVisits = visits;
    ClearMarks();
    return found;
}

void CGrid::ClearMarks() {
    for (int32_t& cell : cells)
        if (cell > 0) cell = 0;
}

void CGrid::Draw() const {
    const int32_t white = GetWhiteTextureId();
    for (int64_t i = 0; i < (HasCells() ? columns : 0); ++i) {
        for (int64_t j = 0; j < rows; ++j) {
            const double x = double(left) + double(i) * cellWidth;
            const double y = double(top) + double(j) * cellHeight;
            const uint32_t colour = cells[static_cast<size_t>(i * rows + j)] < 0 ? kRed : kGreen;
            DrawRectangle(white, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + cellWidth),
                          static_cast<float>(y + cellHeight), colour, colour, colour, colour, false);
        }
    }
}

// ---- the grid table ----

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight) {
    auto grid = std::make_unique<CGrid>(left, top, columns, rows, cellWidth, cellHeight);
    for (size_t slot = 0; slot < gGridTable.size(); ++slot) {
        if (!gGridTable[slot]) {
            gGridTable[slot] = std::move(grid);
            return static_cast<int32_t>(slot);
        }
    }
    gGridTable.push_back(std::move(grid));
    return static_cast<int32_t>(gGridTable.size() - 1);
}

void MPGrid_Destroy(int32_t id) {
    if (FindGrid(id)) gGridTable[static_cast<size_t>(id)].reset();
}

CGrid* FindGrid(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= gGridTable.size()) return nullptr;
    return gGridTable[static_cast<size_t>(id)].get();
}

int32_t GridTableSize() { return static_cast<int32_t>(gGridTable.size()); }

// ---- the search queue ----

void SearchQueue::Reset() {
    if (entries.empty()) entries.resize(kFirstQueueCapacity);
    read = write = count = 0;
}

void SearchQueue::Push(int32_t cell) {
    const auto mask = static_cast<uint32_t>(entries.size() - 1);
    if (((write + 1) & mask) == read) {
        // Full: double, unrolling the ring so that its entries run from 0 in order.
        std::vector<int32_t> grown(entries.size() * 2);
        for (uint32_t k = 0; k < count; ++k) grown[k] = entries[(read + k) & mask];
        entries.swap(grown);
        read = 0;
        write = count;
    }
    entries[write] = cell;
    write = (write + 1) & static_cast<uint32_t>(entries.size() - 1);
    ++count;
}

int32_t SearchQueue::Pop() {
    const int32_t cell = entries[read];
    read = (read + 1) & static_cast<uint32_t>(entries.size() - 1);
    --count;
    return cell;
}

SearchQueue& GetSearchQueue() { return gQueue; }

}  // namespace tw
