#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "FreshProcess.h"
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

using tw::test::InFreshProcess;
using tw::test::Require;

// Whether a library is mapped before the first call into it can only be seen in a process that
// has made no call yet.
TEST(SdlLibrary, NotLoadedUntilTheFirstCallThenTheCallReachesSdl) {
    InFreshProcess([] {
        bool ok = Require(!Mapped("libSDL2-2.0.so.0"), "SDL mapped before the first call");
        ok &= Require(!tw::LazySdl().Loaded(), "SDL loaded before the first call");
        // SDL's own answers: nothing initialised yet, and a copy made by SDL's allocator.
        ok &= Require(SDL_WasInit(SDL_INIT_EVERYTHING) == 0, "SDL initialised already");
        ok &= Require(tw::LazySdl().Loaded(), "SDL not loaded by the first call");
        ok &= Require(Mapped("libSDL2-2.0.so.0"), "SDL not mapped by the first call");
        char* copy = SDL_strdup("korvel");
        ok &= Require(copy && std::strcmp(copy, "korvel") == 0, "SDL_strdup");
        SDL_free(copy);
        return ok;
    });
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
    InFreshProcess([] {
        // SDL maps Xlib as well, so only our own record says whether the forwarders opened it.
        bool ok = Require(!tw::LazyX11().Loaded(), "Xlib loaded before the first call");
        // Xlib's own answer for a display that cannot exist.
        ok &= Require(XOpenDisplay("nowhere.invalid:99") == nullptr, "a display that cannot exist opened");
        ok &= Require(tw::LazyX11().Loaded(), "Xlib not loaded by the first call");
        ok &= Require(Mapped("libX11.so.6"), "Xlib not mapped by the first call");
        ok &= Require(!tw::LazyXext().Loaded(), "Xext loaded with Xlib");
        return ok;
    });
}

TEST(FreeTypeLibrary, NotLoadedUntilTheFirstCallThenTheCallReachesFreeType) {
    InFreshProcess([] {
        bool ok = Require(!tw::LazyFreeType().Loaded(), "FreeType loaded before the first call");
        FT_Library library = nullptr;
        ok &= Require(FT_Init_FreeType(&library) == 0 && library, "FT_Init_FreeType");
        ok &= Require(tw::LazyFreeType().Loaded(), "FreeType not loaded by the first call");
        ok &= Require(Mapped("libfreetype.so.6"), "FreeType not mapped by the first call");
        // FreeType's own error for a face that does not exist.
        FT_Face face = nullptr;
        ok &= Require(FT_New_Face(library, "/nonexistent/font.ttf", 0, &face) == FT_Err_Cannot_Open_Resource,
                      "FreeType's error for a missing face file");
        ok &= Require(FT_Done_FreeType(library) == 0, "FT_Done_FreeType");
        return ok;
    });
}

}  // namespace
