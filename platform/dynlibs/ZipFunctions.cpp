// Forwarders for the libzip functions the save area's unzip uses; the header's own declarations
// check each signature. libzip brings libcrypto with it, the largest library the program would
// otherwise map and relocate at every start.
#include <zip.h>

#include "dynlibs/LazyLibraries.h"

// X(return type, name, parameters, arguments)
#define KORVEL_ZIP_FUNCTIONS(X)                                                                                        \
    X(void, zip_discard, (zip_t * archive), (archive))                                                                 \
    X(int, zip_fclose, (zip_file_t * file), (file))                                                                    \
    X(zip_file_t*, zip_fopen_index, (zip_t * archive, zip_uint64_t index, zip_flags_t flags), (archive, index, flags)) \
    X(zip_int64_t, zip_fread, (zip_file_t * file, void* buffer, zip_uint64_t count), (file, buffer, count))            \
    X(zip_int64_t, zip_get_num_entries, (zip_t * archive, zip_flags_t flags), (archive, flags))                        \
    X(zip_t*, zip_open, (const char* path, int flags, int* error), (path, flags, error))                               \
    X(int, zip_stat_index, (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat),                 \
      (archive, index, flags, stat))                                                                                   \
    X(void, zip_stat_init, (zip_stat_t * stat), (stat))

#define KORVEL_ZIP_FORWARD(Ret, name, params, args)                                            \
    extern "C" Ret name params {                                                               \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::LazyZip().Symbol(#name)); \
        return real args;                                                                      \
    }
KORVEL_ZIP_FUNCTIONS(KORVEL_ZIP_FORWARD)
