// Grid routes: CGrid::FindPath (the breadth-first search behind mp_grid_path) against a plain A*
// written here (binary heap; Manhattan distance without diagonals, the diagonal distance with
// them, every step costing one as in the grid), with the same move and corner rules, on 200 x 200
// grids: an open field, 30% random blocks and a serpentine maze, with and without diagonals. Both
// must find a route; without diagonals of equal step count, with them the grid's no shorter than
// the A*'s (the grid takes a diagonal only past side cells that the same expansion takes, so its
// route can be longer). Targets: on the maze and the random grid the search takes
// at most the A*'s time; on the open field, where A* visits far fewer cells, the ratio and the
// cells each visits are recorded. No search after the first allocates.
// Usage: mpgrid [repetitions]; exits 1 when a target is missed or the step counts disagree.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "CountingNew.h"
#include "modules/Modules.h"
#include "motionplan/Grid.h"
#include "paths/Path.h"
#include "twvm/VM.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSize = 200;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The plain A*: cells i * rows + j as in the grid, blocked cells -1.
class AStar {
public:
    explicit AStar(int32_t columns, int32_t rows)
        : columns_(columns), rows_(rows), g_(size_t(columns) * rows), closed_(size_t(columns) * rows) {
        heap_.reserve(size_t(columns) * rows * 8);
    }

    // Steps of the shortest route, or -1; `expanded` receives the cells taken off the heap.
    int32_t Search(const std::vector<int32_t>& cells, int32_t si, int32_t sj, int32_t gi, int32_t gj, bool diagonal,
                   int64_t& expanded) {
        std::fill(g_.begin(), g_.end(), INT32_MAX);
        std::fill(closed_.begin(), closed_.end(), 0);
        heap_.clear();
        expanded = 0;
        const auto h = [&](int32_t i, int32_t j) {
            const int32_t di = std::abs(i - gi), dj = std::abs(j - gj);
            return diagonal ? std::max(di, dj) : di + dj;
        };
        const auto blocked = [&](int32_t i, int32_t j) {
            return i < 0 || j < 0 || i >= columns_ || j >= rows_ || cells[size_t(i) * rows_ + j] < 0;
        };
        const int32_t start = si * rows_ + sj, goal = gi * rows_ + gj;
        g_[start] = 0;
        Push({h(si, sj), 0, start});
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), Later);
            const Node n = heap_.back();
            heap_.pop_back();
            if (closed_[n.cell]) continue;
            closed_[n.cell] = 1;
            ++expanded;
            if (n.cell == goal) return n.g;
            const int32_t i = n.cell / rows_, j = n.cell % rows_;
            for (int32_t di = -1; di <= 1; ++di) {
                for (int32_t dj = -1; dj <= 1; ++dj) {
                    if ((di == 0 && dj == 0) || (!diagonal && di != 0 && dj != 0)) continue;
                    if (blocked(i + di, j + dj)) continue;
                    if (di != 0 && dj != 0 && (blocked(i + di, j) || blocked(i, j + dj))) continue;
                    const int32_t next = (i + di) * rows_ + j + dj;
                    const int32_t g = n.g + 1;
                    if (g >= g_[next]) continue;
                    g_[next] = g;
                    Push({g + h(i + di, j + dj), g, next});
                }
            }
        }
        return -1;
    }

private:
    struct Node {
        int32_t f, g, cell;
    };
    // Lower f first; among equal f the deeper node, which heads for the goal.
    static bool Later(const Node& a, const Node& b) { return a.f != b.f ? a.f > b.f : a.g < b.g; }
    void Push(Node n) {
        heap_.push_back(n);
        std::push_heap(heap_.begin(), heap_.end(), Later);
    }

    int32_t columns_, rows_;
    std::vector<int32_t> g_;
    std::vector<uint8_t> closed_;
    std::vector<Node> heap_;
};

struct Scene {
    const char* name;
    tw::CGrid* grid;
    int32_t si, sj, gi, gj;
    bool mustWin;  // the search must take at most the A*'s time
};

tw::CGrid* OpenField() { return new tw::CGrid(0, 0, kSize, kSize, 1, 1); }

tw::CGrid* RandomBlocks() {
    tw::CGrid* grid = OpenField();
    std::mt19937 random(30);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    for (int32_t i = 0; i < kSize; ++i)
        for (int32_t j = 0; j < kSize; ++j)
            if (percent(random) < 30) grid->SetCell(i, j, -1);
    return grid;
}

// Walls across every other row, open at alternating ends.
tw::CGrid* Serpentine() {
    tw::CGrid* grid = OpenField();
    for (int32_t j = 1; j < kSize - 1; j += 2) {
        const bool openRight = (j / 2) % 2 == 0;
        for (int32_t i = 0; i < kSize; ++i)
            if (openRight ? i < kSize - 1 : i > 0) grid->SetCell(i, j, -1);
    }
    return grid;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    tw::VMInit(0, false);
    tw::RegisterAllModules();
    tw::CPathTW* path = tw::CPathTW::Create();

    std::vector<Scene> scenes = {
        {"open field", OpenField(), 10, 20, 185, 170, false},
        {"30% random blocks", RandomBlocks(), 0, 0, kSize - 1, kSize - 1, true},
        {"serpentine maze", Serpentine(), 0, 0, 0, kSize - 1, true},
    };
    AStar astar(kSize, kSize);
    for (Scene& s : scenes) {
        s.grid->SetCell(s.si, s.sj, 0);
        s.grid->SetCell(s.gi, s.gj, 0);
    }
    // The random grid's corners may be walled in: move both ends inward along the diagonal until
    // they are connected.
    Scene& random = scenes[1];
    for (int32_t d = 0; d < kSize / 2; ++d) {
        int64_t expanded = 0;
        random.si = random.sj = d;
        random.gi = random.gj = kSize - 1 - d;
        random.grid->SetCell(d, d, 0);
        random.grid->SetCell(kSize - 1 - d, kSize - 1 - d, 0);
        if (astar.Search(random.grid->cells, d, d, kSize - 1 - d, kSize - 1 - d, false, expanded) > 0) break;
    }
    bool ok = true;
    long allocations = 0;
    std::printf("%-20s %-5s %7s %10s %10s %7s %10s %10s\n", "200 x 200 grid", "diag", "steps", "search us",
                "A* us", "ratio", "search vis", "A* exp");
    for (const Scene& s : scenes) {
        for (bool diagonal : {false, true}) {
            int64_t expanded = 0;
            const int32_t astarSteps = astar.Search(s.grid->cells, s.si, s.sj, s.gi, s.gj, diagonal, expanded);
            const bool found = s.grid->FindPath(path, s.si, s.sj, s.gi, s.gj, diagonal);
            // The route holds the start, a centre per cell between and the goal.
            const int32_t steps = found ? path->GetPointCount() - 1 : -1;
            std::vector<double> ratios;
            double bestSearch = 1e9, bestAStar = 1e9;
            for (int r = 0; r < repetitions; ++r) {
                const long before = gAllocations.load();
                Clock::time_point t = Clock::now();
                s.grid->FindPath(path, s.si, s.sj, s.gi, s.gj, diagonal);
                const double search = Seconds(Clock::now() - t);
                allocations += gAllocations.load() - before;
                t = Clock::now();
                astar.Search(s.grid->cells, s.si, s.sj, s.gi, s.gj, diagonal, expanded);
                const double plain = Seconds(Clock::now() - t);
                bestSearch = std::min(bestSearch, search);
                bestAStar = std::min(bestAStar, plain);
                ratios.push_back(search / plain);
            }
            std::sort(ratios.begin(), ratios.end());
            const double ratio = ratios[ratios.size() / 2];
            const bool agree = steps > 0 && (diagonal ? steps >= astarSteps : steps == astarSteps);
            const bool fast = !s.mustWin || ratio <= 1.0;
            ok = ok && agree && fast;
            std::printf("%-20s %-5s %7d %10.1f %10.1f %6.2fx %10lld %10lld%s%s\n", s.name, diagonal ? "yes" : "no",
                        steps, bestSearch * 1e6, bestAStar * 1e6, ratio,
                        static_cast<long long>(s.grid->lastSearchVisits), static_cast<long long>(expanded),
                        agree ? "" : "  STEP COUNTS DISAGREE", fast ? "" : "  SLOWER THAN A*");
        }
    }
    std::printf("ratio: median of paired search / A* times (target at most 1.00x on the maze and the random grid)\n");
    std::printf("allocations in the timed searches: %ld\n", allocations);
    return ok && allocations == 0 ? 0 : 1;
}
