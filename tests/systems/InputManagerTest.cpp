// The input state: key and button edges per frame, the modifier keys kept in step, the key map,
// and the translation of SDL's key and button codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include "input/InputManager.h"

namespace tw {
namespace {

TEST(InputManager, PressedAndReleasedLastOneFrameAndDownFollowsTheKey) {
    InputManager in;
    // The two pseudo-keys are opposites: with nothing held, "no key" is down and "any key" is not,
    // and one held key swaps them.
    EXPECT_TRUE(in.CheckKey(kVkNoKey));
    EXPECT_FALSE(in.CheckKey(kVkAnyKey));
    in.KeyDown(65);
    in.devices[0].ButtonDown(2);
    in.devices[0].SetWheel(0, 1);
    EXPECT_TRUE(in.CheckKey(65));
    EXPECT_TRUE(in.CheckKeyPressed(65));
    EXPECT_TRUE(in.CheckKey(kVkAnyKey));
    EXPECT_FALSE(in.CheckKey(kVkNoKey));
    // A new frame drops the pressed edges and the wheel movement but keeps what is held, so key 65
    // stays down without being newly pressed.
    in.BeginFrame();
    EXPECT_TRUE(in.CheckKey(65));
    EXPECT_FALSE(in.CheckKeyPressed(65));
    EXPECT_TRUE(in.devices[0].CheckButton(2));
    EXPECT_FALSE(in.devices[0].CheckButtonPressed(2));
    EXPECT_EQ(in.devices[0].wheelY, 0);
    in.KeyUp(65);
    EXPECT_FALSE(in.CheckKey(65));
    EXPECT_TRUE(in.CheckKeyReleased(65));
    // Codes outside the range must answer false instead of indexing past the key state; 256 is the
    // first value that no longer fits a byte.
    for (int32_t code : {256, -3, 300}) EXPECT_FALSE(in.CheckKey(code)) << code;
    for (int32_t button : {6, -2}) EXPECT_FALSE(in.devices[0].CheckButton(button)) << button;
}

TEST(InputManager, GenericModifiersFollowTheSidedKeysAndTheOtherWayRound) {
    InputManager in;
    in.KeyDown(kVkLShift);
    EXPECT_TRUE(in.CheckKey(kVkShift));
    EXPECT_TRUE(in.CheckKeyPressed(kVkShift));
    // The right key goes down before the left comes up, so the generic key has to look at both
    // sides before it is released.
    in.KeyDown(kVkRShift);
    in.KeyUp(kVkLShift);
    EXPECT_TRUE(in.CheckKey(kVkShift)) << "right shift still held";
    in.KeyUp(kVkRShift);
    EXPECT_FALSE(in.CheckKey(kVkShift));

    // A generic key sets both of its sides, while a sided key sets the generic one and leaves the
    // other side alone.
    in.KeyDown(kVkControl);
    EXPECT_TRUE(in.CheckKey(kVkLControl));
    EXPECT_TRUE(in.CheckKey(kVkRControl));
    in.KeyDown(kVkRAlt);
    EXPECT_TRUE(in.CheckKey(kVkAlt));
    EXPECT_FALSE(in.CheckKey(kVkLAlt));
}

TEST(InputManager, AKeyMappedToNoKeyTouchesNothing) {
    InputManager in;
    in.keyMap[65] = 66;
    in.KeyDown(65);
    EXPECT_TRUE(in.CheckKey(66));
    EXPECT_FALSE(in.CheckKey(65));
    EXPECT_EQ(in.currentKey, 66);
    // A mapping to -1 drops the key before any state changes, so currentKey still holds 66 from
    // the press before.
    in.keyMap[67] = -1;
    in.KeyDown(67);
    EXPECT_EQ(in.currentKey, 66);
    // Reset restores the identity map and also lets go of held keys: 66 was still down, yet "no
    // key" is true again.
    in.Reset();
    EXPECT_EQ(in.keyMap[65], 65);
    EXPECT_TRUE(in.CheckKey(kVkNoKey));
}

TEST(InputManager, SDLKeysAndButtonsTranslate) {
    const struct {
        int32_t sdl;
        int32_t code;
    } kKeys[] = {{SDLK_a, 65},         {SDLK_z, 90},          {SDLK_0, 48},         {SDLK_9, 57},
                 {SDLK_SPACE, 32},     {SDLK_RETURN, 13},     {SDLK_KP_ENTER, 13},  {SDLK_ESCAPE, 27},
                 {SDLK_TAB, 9},        {SDLK_BACKSPACE, 8},   {SDLK_LEFT, 37},      {SDLK_UP, 38},
                 {SDLK_RIGHT, 39},     {SDLK_DOWN, 40},       {SDLK_F1, 112},       {SDLK_F12, 123},
                 {SDLK_LSHIFT, 160},   {SDLK_RSHIFT, 161},    {SDLK_LCTRL, 162},    {SDLK_RCTRL, 163},
                 {SDLK_LALT, 164},     {SDLK_RALT, 165},      {SDLK_F13, 0}};
    for (const auto& k : kKeys) EXPECT_EQ(TranslateSDLKey(k.sdl), k.code) << k.sdl;
    EXPECT_EQ(TranslateSDLButton(SDL_BUTTON_LEFT), 1);
    EXPECT_EQ(TranslateSDLButton(SDL_BUTTON_MIDDLE), 3);
    // SDL numbers the middle button 2 and the right one 3; the engine has them the other way
    // round.
    EXPECT_EQ(TranslateSDLButton(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(TranslateSDLButton(9), 0);
}

}  // namespace
}  // namespace tw
