#include <SDL.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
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

TEST(CurlLibrary, NotLoadedUntilTheFirstCallThenEveryKindOfOptionValueReachesCurl) {
    InFreshProcess([] {
        bool ok = Require(!Mapped("libcurl.so.4"), "libcurl mapped before the first call");
        ok &= Require(!tw::LazyCurl().Loaded(), "libcurl loaded before the first call");
        CURL* easy = curl_easy_init();
        ok &= Require(easy != nullptr, "curl_easy_init");
        ok &= Require(tw::LazyCurl().Loaded() && Mapped("libcurl.so.4"), "libcurl not mapped by the first call");
        if (!easy) return false;
        // curl refuses values below -1 for these: a value lost on the way would pass or fail the other way.
        struct {
            CURLcode got;
            CURLcode want;
            const char* what;
        } const cases[] = {
            {curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L), CURLE_OK, "a long of 5"},
            {curl_easy_setopt(easy, CURLOPT_MAXREDIRS, -2L), CURLE_BAD_FUNCTION_ARGUMENT, "a long of -2"},
            {curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1)), CURLE_OK,
             "a curl_off_t of -1"},
            {curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-2)),
             CURLE_BAD_FUNCTION_ARGUMENT, "a curl_off_t of -2"},
        };
        for (const auto& c : cases) ok &= Require(c.got == c.want, c.what);
        // A pointer goes in through the option call and comes back through the information call.
        static int marker;
        ok &= Require(curl_easy_setopt(easy, CURLOPT_PRIVATE, &marker) == CURLE_OK, "CURLOPT_PRIVATE");
        void* back = nullptr;
        ok &= Require(curl_easy_getinfo(easy, CURLINFO_PRIVATE, &back) == CURLE_OK && back == &marker,
                      "CURLINFO_PRIVATE gives back the pointer");
        long code = 77;
        ok &= Require(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 0,
                      "the response code of a handle that made no request");
        curl_easy_cleanup(easy);
        return ok;
    });
}

TEST(OpenSslLibraries, NotLoadedUntilTheFirstCallThenTheCallsReachOpenSsl) {
    InFreshProcess([] {
        bool ok = Require(!Mapped("libssl.so.3") && !Mapped("libcrypto.so.3"), "OpenSSL mapped before the first call");
        ok &= Require(!tw::LazySsl().Loaded() && !tw::LazyCrypto().Loaded(), "OpenSSL loaded before the first call");
        // The cryptography library alone: a memory BIO written, read back and read past its end.
        BIO* bio = BIO_new(BIO_s_mem());
        ok &= Require(bio != nullptr, "BIO_new");
        ok &= Require(tw::LazyCrypto().Loaded() && !tw::LazySsl().Loaded(), "only libcrypto loaded by a BIO");
        if (!bio) return false;
        ok &= Require(BIO_write(bio, "korvel", 6) == 6 && BIO_ctrl_pending(bio) == 6, "BIO_write");
        char text[8] = {};
        ok &= Require(BIO_read(bio, text, sizeof text) == 6 && std::strcmp(text, "korvel") == 0, "BIO_read");
        // A memory BIO reads -1 at its end unless told otherwise (a control call through the macro).
        BIO_set_mem_eof_return(bio, 0);
        ok &= Require(BIO_read(bio, text, sizeof text) == 0, "BIO_set_mem_eof_return reached the BIO");
        BIO_free(bio);
        ok &= Require(std::strcmp(X509_verify_cert_error_string(X509_V_OK), "ok") == 0,
                      "X509_verify_cert_error_string");

        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        ok &= Require(context != nullptr && tw::LazySsl().Loaded(), "SSL_CTX_new");
        if (!context) return false;
        ok &= Require(SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                          SSL_CTX_get_min_proto_version(context) == TLS1_2_VERSION,
                      "the minimum version set and read back through SSL_CTX_ctrl");
        SSL_CTX_free(context);
        return ok;
    });
}

}  // namespace
