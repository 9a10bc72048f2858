// The cursor_sprite variable over the graphics game's sprites: what it stores is what the view
// renderer draws at the mouse.
#include "GraphicsFixture.h"
#include "sprites/CSpriteTW.h"
#include "views/ViewRender.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/ThreadContext.h"

namespace twtest {
namespace {

using namespace tw;

class CursorSpriteTest : public GraphicsTest {
protected:
    void TearDown() override {
        GetCursorState() = CursorState{};
        GraphicsTest::TearDown();
    }

    static twval Get() { return JS_Get(CurrentThread().globalObject, InternAtom("cursor_sprite")); }

    // The setter's message, empty when it stored the value.
    std::string Set(twval v) {
        try {
            VXObjectBase* global = CurrentThread().globalObject;
            OrdinarySet(global, v, InternAtom("cursor_sprite"), global, nullptr);
        } catch (const ScriptException& e) {
            return ValueIsString(e.value) ? ValueCString(e.value) : "<not a string>";
        }
        return "";
    }
};

TEST_F(CursorSpriteTest, ASpriteSetIsReadBackAndMinusOneClearsIt) {
    EXPECT_EQ(Get(), BoxInt32(-1));
    EXPECT_EQ(Set(SpriteValue("spr_frames")), "");
    EXPECT_EQ(Get(), SpriteValue("spr_frames"));
    EXPECT_EQ(GetSprite(GetCursorState().sprite), Sprite("spr_frames"));
    EXPECT_EQ(Set(BoxInt32(-1)), "");
    EXPECT_EQ(Get(), BoxInt32(-1));
    // A number is taken as the index; one that names no sprite is kept and reads as none.
    EXPECT_EQ(Set(Num(1e6)), "");
    EXPECT_EQ(GetCursorState().sprite, 1000000);
    EXPECT_EQ(Get(), BoxInt32(-1));
}

TEST_F(CursorSpriteTest, AValueThatIsNoAssetRefIsRefusedAndTheSpriteKept) {
    ASSERT_EQ(Set(SpriteValue("spr_frames")), "");
    for (twval v : {Str("spr_frames"), kUndefined, kTrue}) {
        EXPECT_EQ(Set(v), "argument 'v' was invalid in call to 'SET_cursor_sprite': Error: value was not an asset ref");
        EXPECT_EQ(Get(), SpriteValue("spr_frames"));
    }
}

}  // namespace
}  // namespace twtest
