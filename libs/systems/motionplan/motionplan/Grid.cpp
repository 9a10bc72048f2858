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

bool CGrid::FindPath(CPathTW* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowDiagonal) {
    if (!HasCells() || !path) return false;
    const int64_t si = ColumnOf(xs), sj = RowOf(ys), gi = ColumnOf(xg), gj = RowOf(yg);
    if (GetCell(si, sj) == kBlocked || GetCell(gi, gj) == kBlocked) return false;  // outside reads -1 too
    const auto start = static_cast<int32_t>(si * rows + sj);
    const auto goal = static_cast<int32_t>(gi * rows + gj);
    int32_t* c = cells.data();
    const int32_t lastColumn = columns - 1, lastRow = rows - 1, stride = rows;
    // Column and row of a popped cell by multiplication: an exact 32-bit division by the row count
    // through a 64-bit reciprocal (a hardware division per cell costs more than the rest of the
    // expansion).
    const uint64_t reciprocal = stride > 1 ? UINT64_MAX / static_cast<uint32_t>(stride) + 1 : 0;
    const auto columnOf = [&](uint32_t n) -> int32_t {
        if (stride == 1) return static_cast<int32_t>(n);
        return static_cast<int32_t>((static_cast<unsigned __int128>(reciprocal) * n) >> 64);
    };

    c[start] = 1;
    SearchQueue& queue = GetSearchQueue();
    queue.Reset();
    queue.Push(start);
    int64_t visits = 1;
    bool found = false;
    // The queue's state is kept in locals while the search runs (stores to the cells could
    // otherwise alias it). The expansion is branch-free: a neighbour outside the grid reads as the
    // popped cell itself, which is marked, so it never qualifies; every neighbour is written to
    // the queue and the write position moves on only for those that qualify.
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
        const int32_t column = columnOf(static_cast<uint32_t>(n)), row = n - column * stride;
        const int32_t next = c[n] + 1;
        const bool hasLeft = column > 0, hasRight = column < lastColumn, hasUp = row > 0, hasDown = row < lastRow;
        const int32_t li = hasLeft ? n - stride : n, ri = hasRight ? n + stride : n;
        const int32_t ui = hasUp ? n - 1 : n, di = hasDown ? n + 1 : n;
        const bool l = c[li] == 0, r = c[ri] == 0, u = c[ui] == 0, d = c[di] == 0;
        const auto visit = [&](bool qualifies, int32_t cell) {
            c[cell] = qualifies ? next : c[cell];
            ring[write] = cell;
            write = (write + qualifies) & mask;
            count += qualifies;
        };
        // The diagonal conditions read the orthogonal cells before this expansion marks them. A
        // diagonal needs both cells beside it open, reached already or not: requiring them
        // unreached would refuse diagonals that a shortest route takes.
        bool ld = false, lu = false, rd = false, ru = false;
        int32_t ldi = n, lui = n, rdi = n, rui = n;
        if (allowDiagonal) {
            const bool lo = c[li] >= 0, ro = c[ri] >= 0, uo = c[ui] >= 0, dn = c[di] >= 0;
            ldi = hasLeft & hasDown ? n - stride + 1 : n;
            lui = hasLeft & hasUp ? n - stride - 1 : n;
            rdi = hasRight & hasDown ? n + stride + 1 : n;
            rui = hasRight & hasUp ? n + stride - 1 : n;
            ld = lo & dn & (c[ldi] == 0);
            lu = uo & lo & (c[lui] == 0);
            rd = dn & ro & (c[rdi] == 0);
            ru = uo & ro & (c[rui] == 0);
        }
        const uint32_t before = count;
        visit(l, li);
        visit(r, ri);
        visit(u, ui);
        visit(d, di);
        if (allowDiagonal) {
            visit(ld, ldi);
            visit(lu, lui);
            visit(rd, rdi);
            visit(ru, rui);
        }
        visits += count - before;
    }
    queue.read = read, queue.write = write, queue.count = count;

    if (found) {
        // Walk back from the goal, then hand the path the points start first in one go (adding
        // them one by one would rebuild its curve for every point).
        std::vector<PathPoint>& route = gRoute;
        route.clear();
        route.push_back({static_cast<float>(xg), static_cast<float>(yg), kRouteSpeed});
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
                route.push_back({x, y, kRouteSpeed});
            }
        }
        route.push_back({static_cast<float>(xs), static_cast<float>(ys), kRouteSpeed});
        std::reverse(route.begin(), route.end());
        path->SetPoints(kPathStraight, false, route.data(), static_cast<int32_t>(route.size()));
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
