// Libraries that the program opens on the first call into them, not when it starts: a run that
// never opens a window, reads a controller or shows a message box (script runs, --nowad, most
// tests) skips SDL and the fifty libraries it brings with it (X11, Wayland, the sound servers
// and their codecs); a run that does not present through X11 skips Xlib, and one that opens no
// font file skips FreeType and its image and compression libraries; a run that unzips nothing
// skips libzip and the cryptography library it brings; one that reads and writes no PNG skips
// libspng and the shared zlib; a run that sends no HTTP request and opens
// no TLS socket skips libcurl, OpenSSL and the thirty libraries they bring.
//
// Callers include the library's own headers (<SDL.h>, <X11/Xlib.h>, FT_FREETYPE_H) and call it as usual. Every
// function the program uses is defined here as a forwarder that looks the real one up once; a
// function missing from these lists fails at link time, never at run time. A library or function
// missing on the machine ends the process with the dynamic loader's message at the first call.
#pragma once

#include <atomic>
#include <mutex>

namespace tw {

class LazyLibrary {
public:
    explicit constexpr LazyLibrary(const char* soname) : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    void* Symbol(const char* name);
    bool Loaded() const { return loaded_.load(std::memory_order_acquire); }

private:
    void Open();

    const char* soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::atomic<bool> loaded_{false};
};

// SDL (libSDL2-2.0.so.0).
LazyLibrary& LazySdl();
// Xlib (libX11.so.6) and the X extensions library with shared-memory images (libXext.so.6).
LazyLibrary& LazyX11();
LazyLibrary& LazyXext();
// FreeType (libfreetype.so.6), for fonts opened from files.
LazyLibrary& LazyFreeType();
// libzip (libzip.so.4), for the save area's unzip.
LazyLibrary& LazyZip();
// libcurl (libcurl.so.4), for HTTP requests.
LazyLibrary& LazyCurl();
// OpenSSL's TLS (libssl.so.3) and cryptography (libcrypto.so.3) libraries, for TLS sockets.
LazyLibrary& LazySsl();
LazyLibrary& LazyCrypto();
// libspng (libspng.so.0), for PNG files.
LazyLibrary& LazySpng();
// ALSA (libasound.so.2), only to silence its error lines before SDL opens a sound device.
LazyLibrary& LazyAlsa();

}  // namespace tw
