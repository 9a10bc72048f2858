#include "motionplan/Grid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "collision/InstanceCollision.h"
#include "render/Primitives.h"
#include "render/TextureTable.h"
#include "sprites/SpriteComponent.h"
#include "paths/Path.h"
#include "sprites/CSpriteTW.h"

namespace tw {

namespace {

constexpr int32_t kBlocked = -1;
constexpr float kRouteSpeed = 100;
constexpr uint32_t kFirstQueueCapacity = 4096;
constexpr uint32_t kRed = 255;
constexpr uint32_t kGreen = 32768;

std::vector<std::unique_ptr<CGrid>> gGridTable;  // a destroyed grid leaves its slot empty
SearchQueue gQueue;
std::vector<PathPoint> gRoute;  // reused by every search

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

namespace {

// The breadth-first expansion over the padded search cells: a neighbour qualifies when it holds 0,
// and takes the popped cell's mark plus one. The frame of -1 round the grid stands for the outside,
// so no neighbour needs a bounds test. The expansion is branch-free: every neighbour is written to
// the queue and the write position moves on only for those that qualify. Returns the cells marked.
template <bool kDiagonal>
int64_t Expand(int32_t* p, int32_t stride, int32_t goal, SearchQueue& queue, bool& found) {
    int64_t visits = 1;
    // The queue's state is kept in locals while the search runs (stores to the cells could
    // otherwise alias it).
    int32_t* ring = queue.entries.data();
    auto mask = static_cast<uint32_t>(queue.entries.size() - 1);
    uint32_t read = queue.read, write = queue.write, count = queue.count;
    while (count != 0) {
        const int32_t n = ring[read];
        read = (read + 1) & mask;
        --count;
        if (n == goal) {
            found = true;
            break;
        }
        if (count + 9 > mask + 1) {
            queue.read = read, queue.write = write, queue.count = count;
            queue.MakeRoom(8);
            ring = queue.entries.data();
            mask = static_cast<uint32_t>(queue.entries.size() - 1);
            read = queue.read, write = queue.write;
        }
        const int32_t next = p[n] + 1;
        const uint32_t before = count;
        const auto visit = [&](bool qualifies, int32_t cell, int32_t value) {
            p[cell] = qualifies ? next : value;
            ring[write] = cell;
            write = (write + qualifies) & mask;
            count += qualifies;
        };
        const int32_t li = n - stride, ri = n + stride, ui = n - 1, di = n + 1;
        const int32_t lv = p[li], rv = p[ri], uv = p[ui], dv = p[di];
        // The eight neighbours are distinct cells, so the values read here are those from before
        // this expansion marks any of them.
        int32_t ldv = 0, luv = 0, rdv = 0, ruv = 0;
        if constexpr (kDiagonal) ldv = p[li + 1], luv = p[li - 1], rdv = p[ri + 1], ruv = p[ri - 1];
        const bool lq = lv == 0, rq = rv == 0, uq = uv == 0, dq = dv == 0;
        visit(lq, li, lv);
        visit(rq, ri, rv);
        visit(uq, ui, uv);
        visit(dq, di, dv);
        if constexpr (kDiagonal) {
            // A diagonal needs both cells beside it to qualify in this expansion: a side cell that
            // an earlier expansion reached bars it, as a blocked one does.
            visit(lq & dq & (ldv == 0), li + 1, ldv);
            visit(uq & lq & (luv == 0), li - 1, luv);
            visit(dq & rq & (rdv == 0), ri + 1, rdv);
            visit(uq & rq & (ruv == 0), ri - 1, ruv);
        }
        visits += count - before;
    }
    queue.read = read, queue.write = write, queue.count = count;
    return visits;
}

}  // namespace

bool CGrid::FindPath(CPathTW* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowDiagonal) {
    if (!HasCells() || !path) return false;
    const int64_t si = ColumnOf(xs), sj = RowOf(ys), gi = ColumnOf(xg), gj = RowOf(yg);
    if (GetCell(si, sj) == kBlocked || GetCell(gi, gj) == kBlocked) return false;  // outside reads -1 too

    // The search marks a copy of the cells framed by a row and column of -1 on every side; the
    // frame is laid once, when the copy is first made. Any mark left in a cell by a script (a
    // positive value) is cleared as the copy is taken, as a search always leaves no mark behind.
    const int32_t stride = rows + 2;
    const auto padded = static_cast<size_t>(int64_t{columns + 2} * stride);
    if (searchCells.size() != padded) searchCells.assign(padded, kBlocked);
    int32_t* p = searchCells.data();
    int32_t* c = cells.data();
    for (int32_t i = 0; i < columns; ++i) {
        int32_t* to = p + static_cast<size_t>(i + 1) * stride + 1;
        int32_t* from = c + static_cast<size_t>(i) * rows;
        int32_t highest = 0;
        for (int32_t j = 0; j < rows; ++j) {
            to[j] = from[j];
            highest = std::max(highest, from[j]);
        }
        if (highest > 0)
            for (int32_t j = 0; j < rows; ++j) from[j] = std::min(from[j], 0);
    }
    const auto at = [&](int64_t i, int64_t j) { return static_cast<int32_t>((i + 1) * stride + j + 1); };
    const int32_t start = at(si, sj), goal = at(gi, gj);

    p[start] = 1;
    SearchQueue& queue = GetSearchQueue();
    queue.Reset();
    queue.Push(start);
    bool found = false;
    const int64_t visits = allowDiagonal ? Expand<true>(p, stride, goal, queue, found)
                                         : Expand<false>(p, stride, goal, queue, found);

    if (found) {
        // Walk back from the goal, then hand the path the points start first in one go (adding
        // them one by one would rebuild its curve for every point).
        std::vector<PathPoint>& route = gRoute;
        route.clear();
        route.push_back({static_cast<float>(xg), static_cast<float>(yg), kRouteSpeed});
        int64_t i = gi, j = gj;
        while (i != si || j != sj) {
            const int32_t n = at(i, j);
            const int32_t t = p[n] - 1;
            const auto is = [&](int64_t di, int64_t dj) { return p[n + di * stride + dj] == t; };
            const auto open = [&](int64_t di, int64_t dj) {
                return p[n + di * stride] != kBlocked && p[n + dj] != kBlocked;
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
                route.push_back({x, y, kRouteSpeed});
            }
        }
        route.push_back({static_cast<float>(xs), static_cast<float>(ys), kRouteSpeed});
        std::reverse(route.begin(), route.end());
        path->SetPoints(kPathStraight, false, route.data(), static_cast<int32_t>(route.size()));
    }
    lastSearchVisits = visits;
    return found;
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

void SearchQueue::Grow() {
    // Unroll the ring into twice the room so that its entries run from 0 in order.
    const auto mask = static_cast<uint32_t>(entries.size() - 1);
    std::vector<int32_t> grown(entries.size() * 2);
    for (uint32_t k = 0; k < count; ++k) grown[k] = entries[(read + k) & mask];
    entries.swap(grown);
    read = 0;
    write = count;
}

void SearchQueue::Push(int32_t cell) {
    if (((write + 1) & static_cast<uint32_t>(entries.size() - 1)) == read) Grow();
    entries[write] = cell;
    write = (write + 1) & static_cast<uint32_t>(entries.size() - 1);
    ++count;
}

void SearchQueue::MakeRoom(uint32_t pushes) {
    if (count + pushes + 1 > entries.size()) Grow();
}

void SearchQueue::PushIf(bool push, int32_t cell) {
    entries[write] = cell;
    write = (write + push) & static_cast<uint32_t>(entries.size() - 1);
    count += push;
}

int32_t SearchQueue::Pop() {
    const int32_t cell = entries[read];
    read = (read + 1) & static_cast<uint32_t>(entries.size() - 1);
    --count;
    return cell;
}

SearchQueue& GetSearchQueue() { return gQueue; }

}  // namespace tw
