// Forwarders for the libspng functions the PNG reader and writer use; the header's own declarations
// check each signature. libspng brings the shared zlib with it: two libraries a run that decodes
// no PNG (script runs, games whose pages are not PNG files) need not map and relocate.
#include <spng.h>

#include "dynlibs/LazyLibraries.h"

// X(return type, name, parameters, arguments)
#define KORVEL_SPNG_FUNCTIONS(X)                                                                  \
    X(void, spng_ctx_free, (spng_ctx * ctx), (ctx))                                               \
    X(spng_ctx*, spng_ctx_new, (int flags), (flags))                                              \
    X(int, spng_decode_image, (spng_ctx * ctx, void* out, size_t len, int fmt, int flags),        \
      (ctx, out, len, fmt, flags))                                                                \
    X(int, spng_decoded_image_size, (spng_ctx * ctx, int fmt, size_t* len), (ctx, fmt, len))      \
    X(int, spng_encode_image, (spng_ctx * ctx, const void* img, size_t len, int fmt, int flags),  \
      (ctx, img, len, fmt, flags))                                                                \
    X(int, spng_get_ihdr, (spng_ctx * ctx, struct spng_ihdr * ihdr), (ctx, ihdr))                 \
    X(int, spng_set_chunk_limits, (spng_ctx * ctx, size_t chunk_size, size_t cache_size),         \
      (ctx, chunk_size, cache_size))                                                              \
    X(int, spng_set_ihdr, (spng_ctx * ctx, struct spng_ihdr * ihdr), (ctx, ihdr))                 \
    X(int, spng_set_png_buffer, (spng_ctx * ctx, const void* buf, size_t size), (ctx, buf, size)) \
    X(int, spng_set_png_file, (spng_ctx * ctx, FILE * file), (ctx, file))                         \
    X(int, spng_set_png_stream, (spng_ctx * ctx, spng_rw_fn * rw_func, void* user), (ctx, rw_func, user))

#define KORVEL_SPNG_FORWARD(Ret, name, params, args)                                            \
    extern "C" Ret name params {                                                                \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::LazySpng().Symbol(#name)); \
        return real args;                                                                       \
    }
KORVEL_SPNG_FUNCTIONS(KORVEL_SPNG_FORWARD)
