// The korvel side of bench/flexpanel: a tree of 10,001 flex panel nodes built, laid out and every
// position read through the flexpanel_* built-ins, each called through the VM's call path as a
// script calls it. tools/yoga-oracle/bench.mjs builds the same tree with yoga-layout 3 under node.
// Prints "<phase> <median milliseconds>" for build, layout, read and total over the runs.
//
// Between runs the collector runs once, outside the timed phases, as a game's frame step would: the
// position objects of one run are then free cells for the next, instead of fresh pages.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "modules/ModuleInits.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"

using namespace tw;

namespace {

struct Builtin {
    twval function;
    explicit Builtin(const char* name) : function(CurrentThread().globalObject->GetPropertyByName(name)) {}
    // The arguments go in a local array, as a script's staged arguments do: no allocation a call.
    twval operator()(std::initializer_list<twval> args) const {
        twval argv[8] = {};
        std::copy(args.begin(), args.end(), argv);
        return InvokeFunction(kUndefined, function, static_cast<int32_t>(args.size()), argv);
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::max(argc > 1 ? std::atoi(argv[1]) : 5, 1);
    VMInit(0, false);  // collections run only between runs, untimed
    FlexpanelModuleInit();
    const Builtin create("flexpanel_create_node"), insert("flexpanel_node_insert_child"),
        width("flexpanel_node_style_set_width"), height("flexpanel_node_style_set_height"),
        direction("flexpanel_node_style_set_flex_direction"), wrap("flexpanel_node_style_set_flex_wrap"),
        padding("flexpanel_node_style_set_padding"), margin("flexpanel_node_style_set_margin"),
        grow("flexpanel_node_style_set_flex_grow"), layout("flexpanel_calculate_layout"),
        position("flexpanel_node_layout_get_position"), remove("flexpanel_delete_node");
    const twval edgeAll = BoxInt32(8), points = BoxInt32(1);

    const uint32_t left = InternAtom("left"), top = InternAtom("top");
    std::vector<double> times[4];
    double checksum = 0;
    for (int run = 0; run < runs; run++) {
        std::vector<twval> nodes;
        nodes.reserve(10001);
        const auto t0 = std::chrono::steady_clock::now();
        const twval root = create({});
        width({root, points, BoxDouble(1200)});
        direction({root, BoxInt32(2)});
        wrap({root, BoxInt32(1)});
        padding({root, edgeAll, BoxDouble(4)});
        nodes.push_back(root);
        for (int c = 0; c < 100; c++) {
            const twval column = create({});
            width({column, points, BoxDouble(110)});
            padding({column, edgeAll, BoxDouble(2)});
            margin({column, edgeAll, BoxDouble(1)});
            insert({root, column, BoxInt32(c)});
            nodes.push_back(column);
            for (int i = 0; i < 99; i++) {
                const twval leaf = create({});
                height({leaf, points, BoxDouble(8 + i % 5)});
                margin({leaf, edgeAll, BoxDouble(1)});
                if (i % 3 == 0) grow({leaf, BoxDouble(1)});
                insert({column, leaf, BoxInt32(i)});
                nodes.push_back(leaf);
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        layout({root, BoxDouble(1200), BoxDouble(NAN), BoxInt32(1)});
        const auto t2 = std::chrono::steady_clock::now();
        for (twval node : nodes) {
            VXObjectBase* box = ValueToObjectOrNull(position({node}));
            checksum += ValueDouble(box->OpGet(left)) + ValueDouble(box->OpGet(top));
        }
        const auto t3 = std::chrono::steady_clock::now();
        remove({root, kTrue});
        const double runTimes[4] = {Ms(t0, t1), Ms(t1, t2), Ms(t2, t3), Ms(t0, t3)};
        for (int i = 0; i < 4; i++) times[i].push_back(runTimes[i]);
        GCCollectFull();
    }
    std::printf("nodes 10001 checksum %.0f\n", checksum / runs);
    std::printf("build %.2f\nlayout %.2f\nread %.2f\ntotal %.2f\n", Median(times[0]), Median(times[1]),
                Median(times[2]), Median(times[3]));
    return 0;
}
