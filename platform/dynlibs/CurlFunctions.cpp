// Forwarders for the libcurl functions the HTTP client uses; the header's own declarations check
// each signature. libcurl brings some thirty libraries with it (TLS, HTTP/2, Kerberos, LDAP, SSH
// and their own dependencies): a run that sends no HTTP request maps none of them.
#include <curl/curl.h>

#include <cstdarg>

#include "dynlibs/LazyLibraries.h"

// X(return type, name, parameters, arguments)
#define KORVEL_CURL_FUNCTIONS(X)                                                                                   \
    X(void, curl_easy_cleanup, (CURL * curl), (curl))                                                              \
    X(CURL*, curl_easy_init, (void), ())                                                                           \
    X(CURLcode, curl_easy_perform, (CURL * curl), (curl))                                                          \
    X(const char*, curl_easy_strerror, (CURLcode code), (code))                                                    \
    X(void, curl_free, (void* p), (p))                                                                             \
    X(CURLcode, curl_global_init, (long flags), (flags))                                                           \
    X(curl_slist*, curl_slist_append, (curl_slist * list, const char* data), (list, data))                         \
    X(void, curl_slist_free_all, (curl_slist * list), (list))                                                      \
    X(CURLU*, curl_url, (void), ())                                                                                \
    X(void, curl_url_cleanup, (CURLU * handle), (handle))                                                          \
    X(CURLUcode, curl_url_get, (CURLU * handle, CURLUPart what, char** part, unsigned int flags),                   \
      (handle, what, part, flags))                                                                                 \
    X(CURLUcode, curl_url_set, (CURLU * handle, CURLUPart what, const char* part, unsigned int flags),              \
      (handle, what, part, flags))                                                                                 \
    X(const char*, curl_url_strerror, (CURLUcode code), (code))

#define KORVEL_CURL_FORWARD(Ret, name, params, args)                                            \
    extern "C" Ret name params {                                                                \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::LazyCurl().Symbol(#name)); \
        return real args;                                                                       \
    }
KORVEL_CURL_FUNCTIONS(KORVEL_CURL_FORWARD)

// The option and information calls take one value after the option: a long, a curl_off_t, a
// pointer to data or a function pointer (never a double). On this ABI all of them travel as one
// 64-bit integer word, so the value is passed on as such. The parentheses keep curl's checking
// macros of the same names from expanding here.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*),
              "a curl option value is one machine word");

extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    static const auto real =
        reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(tw::LazyCurl().Symbol("curl_easy_setopt"));
    va_list values;
    va_start(values, option);
    void* value = va_arg(values, void*);
    va_end(values);
    return real(curl, option, value);
}

extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    static const auto real =
        reinterpret_cast<CURLcode (*)(CURL*, CURLINFO, ...)>(tw::LazyCurl().Symbol("curl_easy_getinfo"));
    va_list values;
    va_start(values, info);
    void* out = va_arg(values, void*);
    va_end(values);
    return real(curl, info, out);
}
