// The input state: key and button edges per frame, the modifier keys kept in step, the key map,
// keyboard text and the virtual keys.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "input/InputManager.h"

namespace tw {
namespace {

// Drives an InputManager directly, without SDL events, and reads back the edges, held flags, text
// and virtual keys. KeyDown, KeyUp and ButtonDown raise flags at once, and BeginFrame starts the
// next frame by dropping the edges while held flags stay, so where it is called decides what a
// check sees. Reset clears key state, buttons and the key map but keeps the string, the virtual
// keys and the mouse positions. The Num Lock test uses free functions whose state outlives it;
// each of the other tests builds its own object.
TEST(InputManager, PressedAndReleasedLastOneFrameAndDownFollowsTheKey) {
    InputManager in;
    EXPECT_TRUE(in.CheckKey(kVkNoKey));
    EXPECT_FALSE(in.CheckKey(kVkAnyKey));
    in.KeyDown(65);
    in.devices[0].ButtonDown(2);
    in.devices[0].SetWheel(0, 1);
    EXPECT_TRUE(in.CheckKey(65));
    EXPECT_TRUE(in.CheckKeyPressed(65));
    EXPECT_TRUE(in.CheckKey(kVkAnyKey));
    EXPECT_FALSE(in.CheckKey(kVkNoKey));
    in.BeginFrame();
    EXPECT_TRUE(in.CheckKey(65));
    EXPECT_FALSE(in.CheckKeyPressed(65));
    EXPECT_EQ(in.lastKey, 65) << "keyboard_lastkey equals keyboard_key from the next frame on";
    EXPECT_TRUE(in.devices[0].CheckButton(2));
    EXPECT_FALSE(in.devices[0].CheckButtonPressed(2));
    EXPECT_EQ(in.devices[0].wheelY, 0);
    in.KeyUp(65);
    EXPECT_FALSE(in.CheckKey(65));
    EXPECT_TRUE(in.CheckKeyReleased(65));
    // Codes outside the key range read as not held; 256 is one past the largest 8-bit code.
    for (int32_t code : {256, -3, 300}) EXPECT_FALSE(in.CheckKey(code)) << code;
    for (int32_t button : {6, -2}) EXPECT_FALSE(in.devices[0].CheckButton(button)) << button;
}

TEST(InputManager, KeyCodeZeroCountsAsAnyKey) {
    InputManager in;
    // Code 0 is what TranslateSDLKey gives for keys it has no code for, so such a key still counts
    // as something held.
    in.KeyDown(0);
    EXPECT_TRUE(in.CheckKey(kVkAnyKey));
    EXPECT_FALSE(in.CheckKey(kVkNoKey));
}

TEST(InputManager, GenericModifiersFollowTheSidedKeysAndTheOtherWayRound) {
    InputManager in;
    in.KeyDown(kVkLShift);
    EXPECT_TRUE(in.CheckKey(kVkShift));
    EXPECT_TRUE(in.CheckKeyPressed(kVkShift));
    in.KeyDown(kVkRShift);
    in.KeyUp(kVkLShift);
    EXPECT_TRUE(in.CheckKey(kVkShift)) << "right shift still held";
    // The generic key goes up, and gets its release edge, only when the last held side does.
    in.KeyUp(kVkRShift);
    EXPECT_FALSE(in.CheckKey(kVkShift));
    EXPECT_TRUE(in.CheckKeyReleased(kVkShift));

    in.KeyDown(kVkShift);
    EXPECT_TRUE(in.CheckKey(kVkLShift));
    EXPECT_TRUE(in.CheckKey(kVkRShift));
    in.KeyDown(kVkControl);
    EXPECT_TRUE(in.CheckKey(kVkLControl));
    EXPECT_TRUE(in.CheckKey(kVkRControl));
    // A sided press raises the generic key but never the opposite side, unlike a generic press,
    // which sets both.
    in.KeyDown(kVkRAlt);
    EXPECT_TRUE(in.CheckKey(kVkAlt));
    EXPECT_FALSE(in.CheckKey(kVkLAlt));
}

TEST(InputManager, TheKeyMapRedirectsAndAMappingToNoKeyDropsTheEvent) {
    InputManager in;
    in.SetKeyMap(65, 66);
    in.KeyDown(65);
    EXPECT_TRUE(in.CheckKey(66));
    EXPECT_FALSE(in.CheckKey(65));
    EXPECT_EQ(in.currentKey, 66);
    // A code outside the map comes back unchanged, so 300 gives 300 and not -1.
    EXPECT_EQ(in.GetKeyMap(300), 300);
    EXPECT_EQ(in.GetKeyMap(-5), -5);
    in.SetKeyMap(300, 1);  // ignored
    // The source 67 is valid but the target is not, so the entry is stored as -1, meaning no key.
    in.SetKeyMap(67, 300);
    EXPECT_EQ(in.GetKeyMap(67), -1);
    // -1 has no entry in the key arrays: neither event touches them (nor the key variables).
    in.KeyDown(67);
    in.KeyUp(67);
    EXPECT_EQ(in.currentKey, 66);
    EXPECT_FALSE(in.CheckKeyReleased(kVkAnyKey));
    in.Reset();
    EXPECT_EQ(in.GetKeyMap(65), 65);
    EXPECT_EQ(in.GetKeyMap(67), 67);
    EXPECT_TRUE(in.CheckKey(kVkNoKey));
}

TEST(InputManager, ClearKeyAndClearButtonDropOnlyTheHeldFlag) {
    InputManager in;
    in.KeyDown(70);
    // Unlike KeyUp, this leaves the press edge readable until the next frame; the out-of-range 999
    // is ignored.
    in.ClearKey(70);
    in.ClearKey(999);
    EXPECT_FALSE(in.CheckKey(70));
    EXPECT_TRUE(in.CheckKeyPressed(70));
    in.devices[0].ButtonDown(1);
    in.devices[0].ClearButton(1);
    in.devices[0].ClearButton(9);
    EXPECT_FALSE(in.devices[0].CheckButton(1));
    EXPECT_TRUE(in.devices[0].CheckButtonPressed(1));
}

TEST(InputManager, TypedTextEmptiesTheStringAtTheLimitAndASetStringKeepsTheLimit) {
    InputManager in;
    in.SetKeyboardString("", 0);
    const std::string chunk(100, 'x');
    // Ten chunks make 1,000 bytes and 23 more make 1,023, the longest string typing can build.
    for (int i = 0; i < 10; ++i) in.AppendText(chunk.c_str());
    EXPECT_EQ(in.GetKeyboardString().size(), 1000u);
    in.AppendText(std::string(23, 'y').c_str());
    EXPECT_EQ(in.GetKeyboardString().size(), 1023u);
    in.AppendText("z");  // 1,024 bytes: emptied, the new text with it
    EXPECT_EQ(in.GetKeyboardString(), "");

    const std::string big(2000, 'b');
    // Setting cuts 2,000 bytes to 1,024, one more than typed text may reach, and does not empty
    // the string.
    in.SetKeyboardString(big.data(), big.size());
    EXPECT_EQ(in.GetKeyboardString().size(), 1024u);

    in.SetKeyboardString("h\xC3\xA9", 3);
    in.EraseLastChar();
    EXPECT_EQ(in.GetKeyboardString(), "h\xC3") << "a byte, not a character";
    in.EraseLastChar();
    // Two bytes were left after the first erase, so the last of these calls meets an empty string
    // and must do nothing.
    in.EraseLastChar();
    in.EraseLastChar();
    EXPECT_EQ(in.GetKeyboardString(), "");
}

TEST(InputManager, LastCharComesBackFromTheTextTypedLastAtEachFrameStart) {
    InputManager in;
    in.AppendText("\xC3\xA9t");
    in.BeginFrame();
    EXPECT_EQ(in.lastChar, static_cast<int32_t>(static_cast<signed char>('\xC3')));
    // The assignment holds only until BeginFrame copies the first byte of the last typed text
    // back. Reset forgets that byte, which is why the 'q' below survives.
    in.lastChar = 'x';  // a script's assignment
    EXPECT_EQ(in.lastChar & 0xFF, 'x');
    in.BeginFrame();
    EXPECT_EQ(in.lastChar & 0xFF, 0xC3);
    in.Reset();
    EXPECT_EQ(in.lastChar, 0);
    in.lastChar = 'q';
    in.BeginFrame();
    EXPECT_EQ(in.lastChar, 'q') << "nothing typed since the reset";
}

TEST(InputManager, FullResetKeepsPositionsVirtualKeysAndTheString) {
    InputManager in;
    in.SetKeyboardString("kept", 4);
    // The arguments are window x and y, display x and y, then the two deltas; only the deltas are
    // lost in the reset.
    in.devices[0].SetMotion(10, 20, 30, 40, 1, 2);
    in.devices[0].ButtonDown(1);
    in.KeyDown(65);
    const int32_t vk = in.AddVirtualKey(0, 0, 10, 10, 66);
    in.Reset();
    EXPECT_EQ(in.devices[0].windowX, 10);
    EXPECT_EQ(in.devices[0].displayY, 40);
    EXPECT_EQ(in.devices[0].deltaX, 0);
    EXPECT_EQ(in.devices[0].currentButton, 0);
    EXPECT_FALSE(in.devices[0].CheckButton(1));
    EXPECT_EQ(in.currentKey, 0);
    EXPECT_TRUE(in.IsVirtualKey(vk));
    EXPECT_EQ(in.GetKeyboardString(), "kept");
}

TEST(InputManager, VirtualKeysPressTheLowestIndexAndHandlesAreReused) {
    InputManager in;
    const int32_t a = in.AddVirtualKey(0, 0, 100, 100, 65);
    const int32_t b = in.AddVirtualKey(50, 50, 100, 100, 66);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    in.PressVirtualKeyAt(60, 60);  // inside both
    EXPECT_TRUE(in.CheckKey(65));
    EXPECT_FALSE(in.CheckKey(66));
    EXPECT_EQ(in.heldVirtualKey, a);
    in.PressVirtualKeyAt(120, 120);  // releases a first
    EXPECT_FALSE(in.CheckKey(65));
    EXPECT_TRUE(in.CheckKey(66));
    // The second key spans 50 to 50 + 100, so 150 is already outside. A press that hits nothing
    // still releases the held key.
    in.PressVirtualKeyAt(150, 150);  // edges are exclusive
    EXPECT_FALSE(in.CheckKey(66));
    EXPECT_EQ(in.heldVirtualKey, -1);

    in.PressVirtualKeyAt(10, 10);
    // Key 65 already had a release edge from the earlier move to the second key. Starting a new
    // frame clears it, so the edge checked below can only come from the deletion.
    in.BeginFrame();
    in.DeleteVirtualKey(a);  // held: its key goes up
    EXPECT_FALSE(in.CheckKey(65));
    EXPECT_TRUE(in.CheckKeyReleased(65));
    EXPECT_FALSE(in.IsVirtualKey(a));
    EXPECT_FALSE(in.IsVirtualKey(-1));
    EXPECT_FALSE(in.IsVirtualKey(2));
    // The freed handle 0 is given out first; with 0 and 1 both in use again, the next key gets 2.
    EXPECT_EQ(in.AddVirtualKey(0, 0, 1, 1, 67), a);
    EXPECT_EQ(in.AddVirtualKey(0, 0, 1, 1, 68), 2);
}

TEST(InputManager, AVirtualKeyReachingPastTheLargestCoordinateStopsThere) {
    InputManager in;
    // The right edge would be 89 past INT_MAX and the bottom edge 100 below INT_MIN. Both are held
    // at the limit and do not wrap.
    const int32_t k = in.AddVirtualKey(INT_MAX - 10, INT_MIN, 100, -100, 65);
    EXPECT_EQ(in.VirtualKeyAt(k).x2, INT_MAX);
    EXPECT_EQ(in.VirtualKeyAt(k).y2, INT_MIN);
    const int32_t wide = in.AddVirtualKey(INT_MAX - 10, 0, 100, 10, 66);
    in.PressVirtualKeyAt(INT_MAX - 5, 5);
    EXPECT_EQ(in.heldVirtualKey, wide) << "a wrapped right edge would miss every point";
}

}  // namespace
TEST(InputManager, NumLockFollowsTheModifierState) {
    const bool initial = KeyboardGetNumLock();
    KeyboardSetNumLock(initial);  // the state it has: nothing changes
    EXPECT_EQ(KeyboardGetNumLock(), initial);
    KeyboardSetNumLock(!initial);
    EXPECT_EQ(KeyboardGetNumLock(), !initial);
    KeyboardSetNumLock(!initial);
    EXPECT_EQ(KeyboardGetNumLock(), !initial);
    // Puts the starting state back for whatever runs next in the process.
    KeyboardSetNumLock(initial);
    EXPECT_EQ(KeyboardGetNumLock(), initial);
}

}  // namespace tw
