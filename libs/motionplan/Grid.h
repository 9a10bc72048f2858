// Motion-planning grids: a regular grid of cells laid over part of the room, each cell free (0) or
// blocked (-1). Scripts block cells singly, by rectangles or by the instances of a target, and ask
// for the shortest route of cell steps between two room positions, which is written into a path.
// Grids are addressed by the index of their slot in the grid table; a destroyed grid's slot goes to
// the next grid made. Main thread only: every search shares one queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

class CInstance;
class CPathTW;

// The largest grid that may be made; larger sizes are refused by the caller.
constexpr int64_t kMaxGridCells = int64_t{1} << 28;

class CGrid {
public:
    // A grid of every cell free. Columns, rows, cell width or cell height below 1 make a grid of no
    // cells, on which every operation does nothing (no cell is read, nothing is divided by zero).
    // The caller checks the cell count against kMaxGridCells first.
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid() = default;

    // The value of cell (i, j), or -1 outside the grid.
    int32_t GetCell(int64_t i, int64_t j) const;
    // Stores into cell (i, j) when it lies inside the grid.
    void SetCell(int64_t i, int64_t j, int32_t value);
    void ClearAll();
    // Every cell that the room rectangle covers takes the value; the corners may come in any order,
    // and the covered cells are clamped to the grid.
    void FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // Blocks the cells under the instance's box (shrunk a hair unless collision compatibility is
    // on); with prec, or for a sprite of oriented-box collision without a mask, only the cells
    // whose rectangle the instance's shape touches.
    void AddInstance(CInstance* instance, bool prec);
    // A breadth-first route from the cell of (xs, ys) to the cell of (xg, yg), every step straight
    // or diagonal counting one. A cell's expansion takes a diagonal only when both cells beside it
    // are taken in the same expansion (free and not reached before), so never past a blocked
    // corner, and the route is not always the shortest the cells allow. On success the path
    // becomes straight and open and runs start, the centres of the cells passed, goal. False, the
    // path untouched, when either end lies outside the grid or on a blocked cell or no route exists.
    bool FindPath(CPathTW* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowDiagonal);
    // A filled rectangle per cell, column by column: red blocked, green free.
    void Draw() const;

    // The cell of room x (or y); the room position is taken in 64 bits and divided toward zero.
    int64_t ColumnOf(int64_t x) const { return (x - left) / cellWidth; }
    int64_t RowOf(int64_t y) const { return (y - top) / cellHeight; }
    bool HasCells() const { return cellCount > 0; }

    int32_t left, top;
    int32_t cellWidth, cellHeight;
    int32_t columns, rows;
    std::vector<int32_t> cells;  // cell (i, j) at i * rows + j
    int64_t cellCount;
    // Cells the last search marked (a measure for benchmarks).
    int64_t lastSearchVisits = 0;

private:
    // The cells the search marks: a copy of `cells` framed by -1, made at the first search.
    std::vector<int32_t> searchCells;
};

// ---- the grid table ----

// The id of a new grid, in the first empty slot (the table grows by one slot when none is empty).
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight);
// Deletes the grid and empties its slot; nothing for an invalid id.
void MPGrid_Destroy(int32_t id);
// The grid of the id, or null when the id is outside the table or its slot is empty.
CGrid* FindGrid(int32_t id);
int32_t GridTableSize();

// ---- the search queue ----

// The ring of cell indices every search shares: empty until the first search, which gives it 4096
// entries; it doubles whenever a push finds it full and never shrinks.
struct SearchQueue {
    std::vector<int32_t> entries;
    uint32_t read = 0;
    uint32_t write = 0;
    uint32_t count = 0;

    void Reset();
    // Doubles the queue when it is full.
    void Push(int32_t cell);
    // Doubles the queue unless that many pushes fit.
    void MakeRoom(uint32_t pushes);
    // Writes the cell at the write position, which moves on only when `push` is set; room must
    // have been made.
    void PushIf(bool push, int32_t cell);
    int32_t Pop();
    bool Empty() const { return count == 0; }
    size_t Capacity() const { return entries.size(); }

private:
    void Grow();
};

SearchQueue& GetSearchQueue();

}  // namespace tw
