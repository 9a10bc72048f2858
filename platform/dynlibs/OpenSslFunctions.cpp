// Forwarders for the OpenSSL functions the TLS sockets use (the macros they call, such as
// SSL_set_tlsext_host_name and BIO_set_mem_eof_return, reach SSL_ctrl and BIO_ctrl); the headers'
// own declarations check each signature. libcrypto is the largest library the program would
// otherwise map and relocate at every start.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "dynlibs/LazyLibraries.h"

// X(return type, name, parameters, arguments)
#define KORVEL_SSL_FUNCTIONS(X)                                                                                        \
    X(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg))                     \
    X(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))                                                                      \
    X(int, SSL_CTX_load_verify_locations, (SSL_CTX * ctx, const char* file, const char* path), (ctx, file, path))      \
    X(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* method), (method))                                                     \
    X(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), (ctx))                                                   \
    X(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback))              \
    X(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg))                             \
    X(int, SSL_do_handshake, (SSL * ssl), (ssl))                                                                       \
    X(void, SSL_free, (SSL * ssl), (ssl))                                                                              \
    X(X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), (ssl))                                                          \
    X(int, SSL_get_error, (const SSL* ssl, int ret), (ssl, ret))                                                       \
    X(long, SSL_get_verify_result, (const SSL* ssl), (ssl))                                                            \
    X(SSL*, SSL_new, (SSL_CTX * ctx), (ctx))                                                                           \
    X(int, SSL_read, (SSL * ssl, void* buffer, int count), (ssl, buffer, count))                                       \
    X(void, SSL_set_bio, (SSL * ssl, BIO * rbio, BIO * wbio), (ssl, rbio, wbio))                                       \
    X(void, SSL_set_connect_state, (SSL * ssl), (ssl))                                                                 \
    X(int, SSL_shutdown, (SSL * ssl), (ssl))                                                                           \
    X(int, SSL_write, (SSL * ssl, const void* buffer, int count), (ssl, buffer, count))                                \
    X(const SSL_METHOD*, TLS_client_method, (void), ())

// Functions that libcrypto exports, kept apart so that a call such as BIO_new() opens libcrypto
// without libssl. Choose the list by the exporting library, not by the subject: the certificate
// checks are about TLS peers, yet live here. An SSL_ function put in this list would compile and
// link, but its first call would end the process, since libcrypto does not depend on libssl and
// the lookup would find nothing. The last entry has no trailing backslash; add one to it when
// appending another.
#define KORVEL_CRYPTO_FUNCTIONS(X)                                                                                     \
    X(long, BIO_ctrl, (BIO * bio, int cmd, long larg, void* parg), (bio, cmd, larg, parg))                             \
    X(size_t, BIO_ctrl_pending, (BIO * bio), (bio))                                                                    \
    X(int, BIO_free, (BIO * bio), (bio))                                                                               \
    X(BIO*, BIO_new, (const BIO_METHOD* type), (type))                                                                 \
    X(int, BIO_read, (BIO * bio, void* data, int length), (bio, data, length))                                         \
    X(const BIO_METHOD*, BIO_s_mem, (void), ())                                                                        \
    X(int, BIO_write, (BIO * bio, const void* data, int length), (bio, data, length))                                  \
    X(void, ERR_clear_error, (void), ())                                                                               \
    X(void, ERR_error_string_n, (unsigned long error, char* buffer, size_t length), (error, buffer, length))           \
    X(unsigned long, ERR_get_error, (void), ())                                                                        \
    X(int, X509_VERIFY_PARAM_set1_host, (X509_VERIFY_PARAM * param, const char* name, size_t length),                  \
      (param, name, length))                                                                                           \
    X(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * param, const char* ip), (param, ip))                    \
    X(void, X509_VERIFY_PARAM_set_hostflags, (X509_VERIFY_PARAM * param, unsigned int flags), (param, flags))          \
    X(const char*, X509_verify_cert_error_string, (long code), (code))

// Turns one list entry into a function definition. X(int, SSL_do_handshake, (SSL * ssl), (ssl))
// becomes int SSL_do_handshake(SSL * ssl), whose real is an int(*)(SSL * ssl) looked up as
// "SSL_do_handshake" and called as real(ssl). The parentheses around parameters and arguments hold
// their commas together as one macro argument each. The static makes the lookup happen on the
// first call, with other threads waiting for it; later calls go through the stored pointer. For
// entries that return void, returning a void call is valid C++, so they need no second macro.
#define KORVEL_SSL_FORWARD(Ret, name, params, args)                                            \
    extern "C" Ret name params {                                                               \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::LazySsl().Symbol(#name)); \
        return real args;                                                                      \
    }
// Expands to one complete definition per entry, so no semicolon follows, and a name listed twice
// fails to compile as a redefinition. Objects pass freely between these functions and the
// libcrypto ones below: a BIO made by BIO_new() can go to SSL_set_bio(), and ERR_get_error() reads
// the errors that SSL_read() queued, because libssl uses the very copy of libcrypto that
// LazyCrypto() opens. The type in the cast comes from the list, not from the library, so it is the
// check against the headers that keeps the pointer's type right.
KORVEL_SSL_FUNCTIONS(KORVEL_SSL_FORWARD)

#define KORVEL_CRYPTO_FORWARD(Ret, name, params, args)                                            \
    extern "C" Ret name params {                                                                  \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::LazyCrypto().Symbol(#name)); \
        return real args;                                                                         \
    }
KORVEL_CRYPTO_FUNCTIONS(KORVEL_CRYPTO_FORWARD)
