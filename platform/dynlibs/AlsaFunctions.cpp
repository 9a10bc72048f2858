// The one ALSA function the program calls: the sound back-ends silence ALSA's error printing before
// SDL opens a device, so a run that opens no sound device maps no ALSA.
#include <alsa/asoundlib.h>

#include "dynlibs/LazyLibraries.h"

extern "C" int snd_lib_error_set_handler(snd_lib_error_handler_t handler) {
    static const auto real =
        reinterpret_cast<int (*)(snd_lib_error_handler_t)>(tw::LazyAlsa().Symbol("snd_lib_error_set_handler"));
    return real(handler);
}
