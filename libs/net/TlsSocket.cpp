// A TLS client stream over a TCP client. OpenSSL works on memory buffers here rather than on the
// descriptor: ciphertext goes in and out through the TCP socket's own recv and send, so the TCP
// socket keeps its name lookup, its non-blocking connect, its output queue and its poll set, and
// whatever OpenSSL would wait for shows in that poll set (readable always, writable while
// ciphertext is queued).
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <exception>
#include <stdexcept>
#include <string>

#include "net/NetSettings.h"
#include "net/WebSocketClient.h"

namespace tw::net {

namespace {

constexpr size_t kTlsReadChunk = 16384;

// OpenSSL's text for the oldest queued error (the queue is cleared); `fallback` when there is none.
std::string SslErrorText(const char* fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// One context for every connection while the authorities' file stays the same (loading the
// system's store per connection would read it each time). Main thread only, like the sockets.
SSL_CTX* ClientContext() {
    static SSL_CTX* context = nullptr;
    static std::string loadedFile;
    const std::string& file = net_settings().ca_file;
    if (context && file == loadedFile) return context;

    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (!made) throw std::runtime_error("Unable to create TLS context (" + SslErrorText("out of memory") + ")");
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    // A write that waited is retried after the output queue has moved.
    SSL_CTX_set_mode(made, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    int loaded = file.empty() ? SSL_CTX_set_default_verify_paths(made)
                              : SSL_CTX_load_verify_locations(made, file.c_str(), nullptr);
    if (loaded != 1) {
        std::string why = SslErrorText("unreadable file");
        SSL_CTX_free(made);
        throw std::runtime_error("Unable to load certificate authorities" + (file.empty() ? "" : " from " + file) +
                                 " (" + why + ")");
    }
    if (context) SSL_CTX_free(context);  // connections made with it keep their own reference
    context = made;
    loadedFile = file;
    return context;
}

bool IsIpLiteral(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

class TLSSocket final : public StreamSocket {
public:
    TLSSocket(std::unique_ptr<TCPSocket> tcp, std::string host) : inner_(std::move(tcp)), host_(std::move(host)) {
        SSL_CTX* context = ClientContext();
        ssl_ = SSL_new(context);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        if (!ssl_ || !in || !out) {
            BIO_free(in);
            BIO_free(out);
            SSL_free(ssl_);
            throw std::runtime_error("Unable to create TLS connection (" + SslErrorText("out of memory") + ")");
        }
        BIO_set_mem_eof_return(in, -1);  // no ciphertext yet means "later", not the end
        SSL_set_bio(ssl_, in, out);
        in_ = in;
        out_ = out;
        SSL_set_connect_state(ssl_);
        // The certificate must name the host we asked for. An IP literal is matched against the
        // certificate's addresses and is never sent as a server name.
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        bool named = IsIpLiteral(host_) ? X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) == 1
                                        : SSL_set_tlsext_host_name(ssl_, host_.c_str()) == 1 &&
                                              X509_VERIFY_PARAM_set1_host(param, host_.c_str(), 0) == 1;
        if (!named) {
            SSL_free(ssl_);
            throw std::runtime_error("Unable to set the TLS host name " + host_ + " (" + SslErrorText("bad name") +
                                     ")");
        }
    }

    ~TLSSocket() override {
        // Tell the peer the stream ended on purpose (close_notify), as far as the socket takes it
        // without waiting; a failure here changes nothing.
        if (stage_ == Stage::Open && !failure_) {
            ERR_clear_error();
            if (SSL_shutdown(ssl_) >= 0) {
                try {
                    FlushOut();
                } catch (const std::exception&) {
                }
            }
            ERR_clear_error();
        }
        SSL_free(ssl_);
    }

    bool connect() override {
        if (stage_ == Stage::Open) return true;
        if (stage_ == Stage::Failed)
            throw std::logic_error("Invalid call to tw::net::TLSSocket::connect() on failed connection");
        try {
            if (inner_->get_state() == SocketState::Connecting && !inner_->connect()) return false;
            PumpIn();
            ERR_clear_error();
            int result = SSL_do_handshake(ssl_);
            int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, result);
            FlushOut();
            if (result == 1) {
                stage_ = Stage::Open;
                return true;
            }
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (inner_->get_state() == SocketState::Disconnected)
                    throw std::runtime_error("TLS handshake with " + host_ + " failed (connection closed)");
                return false;
            }
            long verified = SSL_get_verify_result(ssl_);
            if (verified != X509_V_OK) {
                ERR_clear_error();
                throw std::runtime_error("TLS certificate verification failed for " + host_ + " (" +
                                         X509_verify_cert_error_string(verified) + ")");
            }
            throw std::runtime_error("TLS handshake with " + host_ + " failed (" + SslErrorText("connection failed") +
                                     ")");
        } catch (const std::runtime_error&) {
            stage_ = Stage::Failed;
            throw;
        }
    }

    // A sized call reads only when the input cannot answer it, so a peer that floods small
    // packets waits in the system's buffers instead of piling up in ours.
    std::unique_ptr<NetBuffer> recv(size_t n) override {
        if (input_.size() < n) ReadOrFail(n);
        if (input_.size() < n) return nullptr;
        return input_.split_front(n);
    }

    std::unique_ptr<NetBuffer> recv() override {
        ReadOrFail(1);
        if (input_.size() == 0) return nullptr;
        auto taken = std::make_unique<NetBuffer>();
        taken->data.swap(input_.data);
        return taken;
    }

    NetBuffer* peek(size_t n) override {
        if (input_.size() < n || input_.size() == 0) ReadOrFail(n == 0 ? 1 : n);
        return input_.size() >= n && input_.size() > 0 ? &input_ : nullptr;
    }

    NetBuffer* peek() override { return peek(1); }

    bool send(std::unique_ptr<NetBuffer> buffer) override {
        output_.append(std::move(buffer));
        return send_pending();
    }

    bool sendto(std::unique_ptr<NetBuffer>, const Address&) override {
        throw std::logic_error("Invalid call to tw::net::TLSSocket::sendto() - this isn't a UDP socket");
    }

    // Plain bytes queued before the handshake ended go out once it has.
    bool send_pending() override {
        if (stage_ != Stage::Open) return output_.size() == 0;
        while (output_.size() > 0) {
            ERR_clear_error();
            int chunk = output_.size() > size_t(INT_MAX) ? INT_MAX : int(output_.size());
            int written = SSL_write(ssl_, output_.bytes(), chunk);
            if (written > 0) {
                output_.discard_front(size_t(written));
                continue;
            }
            int error = SSL_get_error(ssl_, written);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
            throw std::runtime_error("Error sending data to " + host_ + " (" + SslErrorText("connection failed") + ")");
        }
        FlushOut();
        return inner_->send_pending() && output_.size() == 0;
    }

    PollSet get_poll_set() const override {
        if (stage_ == Stage::Failed) return {};
        // A failure kept back while buffered bytes answered calls, or a peer gone during the
        // handshake, is raised by the next call: make sure there is one.
        if (failure_ || (stage_ == Stage::Handshake && inner_->get_state() == SocketState::Disconnected)) {
            PollSet set;
            set.served_at_once = true;
            return set;
        }
        return inner_->get_poll_set();
    }

    SocketState get_state() const override {
        switch (stage_) {
            case Stage::Handshake: return SocketState::Connecting;
            case Stage::Open: return SocketState::Connected;  // until a recv has raised the close
            default: return SocketState::Disconnected;
        }
    }

private:
    enum class Stage { Handshake, Open, Failed };

    // Hands every ciphertext byte the TCP socket has to OpenSSL.
    void PumpIn() {
        auto cipher = inner_->recv();
        if (!cipher || cipher->size() == 0) return;
        if (BIO_write(in_, cipher->bytes(), int(cipher->size())) != int(cipher->size()))
            throw std::runtime_error("TLS connection to " + host_ + " failed (out of memory)");
    }

    // Hands the ciphertext OpenSSL produced to the TCP socket, which sends what it can.
    void FlushOut() {
        size_t waiting = BIO_ctrl_pending(out_);
        if (waiting == 0) return;
        auto cipher = NetBuffer::create(waiting);
        int got = BIO_read(out_, cipher->bytes(), int(waiting));
        cipher->data.resize(got > 0 ? size_t(got) : 0);
        inner_->send(std::move(cipher));
    }

    // Decrypts all that has arrived into the input. A failure is raised only when the buffered
    // input cannot answer a call that needs `wanted` bytes, so bytes that arrived before a close
    // are still delivered.
    void ReadOrFail(size_t wanted) {
        if (stage_ == Stage::Open && !failure_) {
            try {
                PumpIn();
                Decrypt();
            } catch (const std::runtime_error&) {
                failure_ = std::current_exception();
            }
        }
        if (failure_ && input_.size() < wanted) {
            stage_ = Stage::Failed;  // raised: the dispatcher serves it no more
            std::rethrow_exception(failure_);
        }
    }

    void Decrypt() {
        for (;;) {
            size_t size = input_.size();
            input_.data.resize(size + kTlsReadChunk);
            ERR_clear_error();
            int got = SSL_read(ssl_, input_.bytes() + size, int(kTlsReadChunk));
            input_.data.resize(size + (got > 0 ? size_t(got) : 0));
            if (got > 0) continue;
            int error = SSL_get_error(ssl_, got);
            FlushOut();  // a read may answer the peer (key updates, the close)
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
            if (error == SSL_ERROR_ZERO_RETURN)
                throw std::runtime_error("Connection to " + host_ + " closed by remote host");
            throw std::runtime_error("TLS connection to " + host_ + " failed (" + SslErrorText("connection failed") +
                                     ")");
        }
    }

    std::unique_ptr<TCPSocket> inner_;
    std::string host_;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;   // ciphertext from the peer, owned by ssl_
    BIO* out_ = nullptr;  // ciphertext for the peer, owned by ssl_
    Stage stage_ = Stage::Handshake;
    std::exception_ptr failure_;
    NetBuffer input_;   // decrypted bytes not yet taken
    NetBuffer output_;  // plain bytes not yet encrypted
};

}  // namespace

std::unique_ptr<StreamSocket> create_tls_client(std::unique_ptr<TCPSocket> tcp, const std::string& host) {
    if (!tcp) throw std::invalid_argument("create_tls_client() needs a TCP socket");
    // Without a name there is nothing to check the certificate against.
    if (host.empty()) throw std::invalid_argument("create_tls_client() needs a host name");
    return std::make_unique<TLSSocket>(std::move(tcp), host);
}

}  // namespace tw::net
