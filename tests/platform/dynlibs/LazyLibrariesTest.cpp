#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dynlibs/LazyLibraries.h"

// After the test framework: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace {

bool Mapped(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// The first test here, and ctest runs each test in a process of its own: SDL is not loaded yet.
TEST(SdlLibrary, NotLoadedUntilTheFirstCallThenTheCallReachesSdl) {
    ASSERT_FALSE(Mapped("libSDL2-2.0.so.0"));
    EXPECT_FALSE(tw::LazySdl().Loaded());

    // SDL's own answers: nothing initialised yet, and a copy made by SDL's allocator.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    EXPECT_TRUE(tw::LazySdl().Loaded());
    EXPECT_TRUE(Mapped("libSDL2-2.0.so.0"));
    char* copy = SDL_strdup("korvel");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "korvel");
    SDL_free(copy);
}

TEST(SdlLibrary, StateSetThroughOneForwarderIsSeenThroughAnother) {
    // Both calls must reach the same loaded library, not two copies.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), static_cast<Uint32>(SDL_INIT_EVENTS));
    SDL_Event pushed{};
    pushed.type = SDL_USEREVENT;
    pushed.user.code = 42;
    ASSERT_EQ(SDL_PushEvent(&pushed), 1);
    SDL_Event polled{};
    ASSERT_EQ(SDL_PollEvent(&polled), 1);
    EXPECT_EQ(polled.type, static_cast<Uint32>(SDL_USEREVENT));
    EXPECT_EQ(polled.user.code, 42);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
}

TEST(X11Libraries, NotLoadedUntilTheFirstCallThenTheCallReachesXlib) {
    // SDL maps Xlib as well, so only our own record says whether the forwarders opened it.
    EXPECT_FALSE(tw::LazyX11().Loaded());
    // Xlib's own answer for a display that cannot exist.
    EXPECT_EQ(XOpenDisplay("nowhere.invalid:99"), nullptr);
    EXPECT_TRUE(tw::LazyX11().Loaded());
    EXPECT_TRUE(Mapped("libX11.so.6"));
    EXPECT_FALSE(tw::LazyXext().Loaded());
}

TEST(FreeTypeLibrary, NotLoadedUntilTheFirstCallThenTheCallReachesFreeType) {
    EXPECT_FALSE(tw::LazyFreeType().Loaded());
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(tw::LazyFreeType().Loaded());
    EXPECT_TRUE(Mapped("libfreetype.so.6"));
    // FreeType's own error for a face that does not exist.
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, "/nonexistent/font.ttf", 0, &face), FT_Err_Cannot_Open_Resource);
    EXPECT_EQ(FT_Done_FreeType(library), 0);
}

}  // namespace
