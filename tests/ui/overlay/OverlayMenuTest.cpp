// The overlay's menu bar through a recording stand-in for Dear ImGui's menus: which menus are
// enabled, which items are ticked, what choosing an item changes, and the version texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/DebugView.h"
#include "ui/Overlay.h"
#include "ui/OverlayMenu.h"

namespace tw {
namespace {

// Every menu opens when enabled; items listed in `choose` are chosen.
class RecordingMenus final : public OverlayMenuUi {
public:
    // Not logged, unlike the end of the bar, so entry 0 of the log is the first menu. The tests
    // that index the log count from there.
    bool BeginMainMenuBar() override { return true; }
    void EndMainMenuBar() override { log.push_back("end bar"); }
    bool BeginMenu(const char* label, bool enabled) override {
        log.push_back(std::string("menu ") + label + (enabled ? "" : " (disabled)"));
        // A disabled menu stays closed, so its log line is followed by neither items nor an "end".
        return enabled;
    }
    void EndMenu() override { log.push_back("end"); }
    bool MenuItem(const char* label, bool selected, bool enabled) override {
        log.push_back(std::string("item ") + label + (selected ? " [x]" : "") + (enabled ? "" : " (disabled)"));
        // The line above records the tick as it was passed in, before the caller can act on the
        // choice. A changed tick therefore shows only in a later pass.
        return choose.count(label) != 0;
    }
    void VersionTexts(const char* runtime, const char* game) override {
        log.push_back(std::string("text ") + runtime + " | " + game);
    }

    std::vector<std::string> log;
    std::set<std::string> choose;
};

// The name given here is the label the tests look for in the Views menu; drawing does nothing
// because only the menu entry and the visible flag are checked.
class ScriptView final : public DBGView {
public:
    explicit ScriptView(const char* name) : DBGView(name) {}
    void Draw() override {}
};

class OverlayMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings, the FPS view and the script views outlive a single test, so they are reset
        // both here and in TearDown.
        GetOverlaySettings() = OverlaySettings{};
        MakeFpsView();
        GetFpsView()->visible = false;
        ScriptDebugViews().clear();
    }
    void TearDown() override {
        GetOverlaySettings() = OverlaySettings{};
        GetFpsView()->visible = false;
        ScriptDebugViews().clear();
    }

    // Each call records into a fresh log, while the settings and views changed by a choice carry
    // over to the next call.
    std::vector<std::string> Pass(std::set<std::string> choose = {}) {
        RecordingMenus menus;
        menus.choose = std::move(choose);
        DrawOverlayMenuBar(menus);
        return menus.log;
    }
};

TEST_F(OverlayMenuTest, WithoutScriptViewsTheViewsMenuIsDisabledAndTheRestIsAsStarted) {
    const std::vector<std::string> expected = {
        "menu Debug", "item FPS", "item DebugViews [x]", "end",
        "menu Views (disabled)",
        "menu System",
        "menu Scale", "item x0.5", "item x1 [x]", "item x2", "item x3", "item x4", "end",
        "menu Alpha", "item 0.5", "item 0.8 [x]", "item 1.0", "end",
        "end",
        "text Tarnwick Korvel v0.0.0.0 | - v0.0.0.0 <gamename>",
        "end bar",
    };
    EXPECT_EQ(Pass(), expected);
}

TEST_F(OverlayMenuTest, ChoosingItemsChangesTheSettingsAndTheViewsTheyName) {
    ScriptDebugViews().push_back(std::make_unique<ScriptView>("inventory"));
    ScriptDebugViews().push_back(std::make_unique<ScriptView>("enemies"));
    ScriptDebugViews()[1]->visible = true;
    // The cases build on each other: "x2" moves the tick off x1, then "x0.5" moves it off x2.
    // "enemies" starts visible, so choosing it clears its tick. Items are compared as whole
    // strings, so "item x1" matches only when unticked.
    const struct {
        const char* choose;
        const char* after[2];  // two items as the next pass draws them
    } cases[] = {
        {"x2", {"item x2 [x]", "item x1"}},
        {"x0.5", {"item x0.5 [x]", "item x2"}},
        {"1.0", {"item 1.0 [x]", "item 0.8"}},
        {"FPS", {"item FPS [x]", "item inventory"}},
        {"inventory", {"item inventory [x]", "item enemies [x]"}},
        {"enemies", {"item inventory [x]", "item enemies"}},
    };
    for (const auto& c : cases) {
        Pass({c.choose});
        const std::vector<std::string> after = Pass();
        for (const char* item : c.after)
            EXPECT_NE(std::find(after.begin(), after.end(), item), after.end()) << c.choose << ": " << item;
    }
    // Left by the second and third cases; the view choices after them must not disturb either
    // value.
    EXPECT_EQ(GetOverlaySettings().scale, 0.5f);
    EXPECT_EQ(GetOverlaySettings().alpha, 1.0f);
}

TEST_F(OverlayMenuTest, TurningDebugViewsOffDisablesTheViewsMenuAndKeepsTheViewsFlags) {
    ScriptDebugViews().push_back(std::make_unique<ScriptView>("inventory"));
    ScriptDebugViews()[0]->visible = true;
    std::vector<std::string> log = Pass();
    // Entries 0 to 3 are the Debug menu, its two items and its "end", which puts Views at 4 and
    // the first script view at 5.
    EXPECT_EQ(log[4], "menu Views");
    EXPECT_EQ(log[5], "item inventory [x]");

    Pass({"DebugViews"});
    EXPECT_FALSE(GetOverlaySettings().showDebugViews);
    log = Pass();
    EXPECT_EQ(log[2], "item DebugViews");
    EXPECT_EQ(log[4], "menu Views (disabled)");
    EXPECT_TRUE(ScriptDebugViews()[0]->visible);

    // Choosing the item again switches the views back on, and the tick returns because the view's
    // own flag was never cleared.
    Pass({"DebugViews"});
    log = Pass();
    EXPECT_EQ(log[4], "menu Views");
    EXPECT_EQ(log[5], "item inventory [x]");
}

}  // namespace
}  // namespace tw
