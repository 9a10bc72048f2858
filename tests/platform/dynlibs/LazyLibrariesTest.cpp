#include "dynlibs/LazyLibraries.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

bool Mapped(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// ctest runs each test in a process of its own, so every test starts without SDL.
TEST(SdlLibrary, NotLoadedUntilTheFirstCallThenTheCallReachesSdl) {
    ASSERT_FALSE(Mapped("libSDL2-2.0.so.0"));
    EXPECT_FALSE(tw::SdlLibrary().Loaded());

    // SDL's own answers: nothing initialised yet, and a copy made by SDL's allocator.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    EXPECT_TRUE(tw::SdlLibrary().Loaded());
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
    ASSERT_FALSE(Mapped("libX11.so.6"));
    EXPECT_FALSE(tw::X11Library().Loaded());
    // Xlib's own answer for a display that cannot exist.
    EXPECT_EQ(XOpenDisplay("nowhere.invalid:99"), nullptr);
    EXPECT_TRUE(tw::X11Library().Loaded());
    EXPECT_TRUE(Mapped("libX11.so.6"));
    EXPECT_FALSE(tw::XextLibrary().Loaded());
}

}  // namespace
