/*
 * Opens a shared library when a symbol is first asked of it and hands out the addresses of its
 * functions. A caller takes the process-wide object from an accessor such as LazySdl() and calls
 * Symbol(), which runs Open() through the once flag and then looks the name up in the handle.
 * Building the object or calling Loaded() opens nothing. Both failure paths end in FailToLoad(),
 * so Symbol() returns only with a non-null address. Nothing here closes a handle, so the addresses
 * that forwarders keep stay valid as long as the process runs.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "dynlibs/LazyLibraries.h"

namespace tw {

namespace {

// Because this does not return, callers need no error path: after the check in Open() the handle
// is non-null, and after the check in Symbol() the address is.
[[noreturn]] void FailToLoad(const char* soname) {
    // dlerror() clears the message as it returns it, so it is read once into a variable, before
    // any other dl call can replace it. It can be null, for example when a symbol exists but its
    // value is null; the library name is printed then, since %s must not get a null pointer.
    const char* why = dlerror();
    std::fprintf(stderr, "Fatal error: %s\n", why ? why : soname);
    std::exit(1);
}

}  // namespace

// Runs only inside call_once in Symbol(), which is why it can write handle_ without a lock.
// Calling it from elsewhere would break that.
void LazyLibrary::Open() {
    // RTLD_LAZY leaves the library's own function references to be resolved as they are used,
    // which keeps the open short. RTLD_LOCAL keeps its symbols out of the global scope, so
    // libraries loaded later do not bind to them by accident; the forwarders reach them through
    // the handle instead.
    handle_ = dlopen(soname_, RTLD_LAZY | RTLD_LOCAL);
    if (!handle_) FailToLoad(soname_);
    // Stored last, after handle_ is known to be good: the release here pairs with the acquire in
    // Loaded(), so a thread that reads true also sees the handle and a library whose initialisers
    // have run.
    loaded_.store(true, std::memory_order_release);
}

void* LazyLibrary::Symbol(const char* name) {
    // Threads that arrive during the first open wait here until it ends, and call_once makes the
    // written handle_ visible to them, so the plain read on the next line needs no lock.
    std::call_once(once_, [this] { Open(); });
    // The search covers this library and its dependencies, not the program. That matters because
    // the program defines functions of the same names: a search of the global scope could find the
    // forwarder itself, which would then call itself without end. The result is not cached here;
    // each forwarder keeps its own pointer.
    void* function = dlsym(handle_, name);
    // Built against a newer library than the one on this machine.
    if (!function) FailToLoad(soname_);
    return function;
}

LazyLibrary& LazySdl() {
    // A local static is ready on first use, even from another file's static initialiser. The name
    // carries the library's interface number, so it must match the headers the forwarders were
    // compiled against, and it is found without the unnumbered link that development packages
    // install.
    static LazyLibrary library("libSDL2-2.0.so.0");
    return library;
}

LazyLibrary& LazyX11() {
    static LazyLibrary library("libX11.so.6");
    return library;
}

LazyLibrary& LazyXext() {
    // libXext itself depends on libX11, so opening this one maps Xlib too; the loader shares that
    // copy with LazyX11().
    static LazyLibrary library("libXext.so.6");
    return library;
}

LazyLibrary& LazyFreeType() {
    static LazyLibrary library("libfreetype.so.6");
    return library;
}

LazyLibrary& LazyZip() {
    static LazyLibrary library("libzip.so.4");
    return library;
}

LazyLibrary& LazyCurl() {
    static LazyLibrary library("libcurl.so.4");
    return library;
}

LazyLibrary& LazySsl() {
    static LazyLibrary library("libssl.so.3");
    return library;
}

LazyLibrary& LazyCrypto() {
    // libssl depends on this same library. The loader keeps one copy per name, whichever of the
    // two is opened first, so both accessors work on the same OpenSSL state.
    static LazyLibrary library("libcrypto.so.3");
    return library;
}

LazyLibrary& LazySpng() {
    static LazyLibrary library("libspng.so.0");
    return library;
}

LazyLibrary& LazyAlsa() {
    // Because one copy is kept per library name, a setting made through this handle also holds for
    // other code in the process that opens the same name.
    static LazyLibrary library("libasound.so.2");
    return library;
}

}  // namespace tw
