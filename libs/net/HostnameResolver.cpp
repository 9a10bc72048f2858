#include "net/HostnameResolver.h"

#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "base/Log.h"
#include "netsys/AresChannel.h"
#include "netsys/WinSock.h"

namespace tw::net {

namespace {

// The one channel every lookup shares, made by its first user and destroyed by its last.
struct ResolverChannel {
    std::mutex lock;
    int32_t users = 0;
    std::unique_ptr<AresChannel> channel;
    // The run's own use, asked for at start-up and taken when the channel is first made (by a
    // lookup or a server setting): a run that resolves no name starts no channel and no thread.
    bool startupWanted = false;
    bool startupUse = false;
};
ResolverChannel gChannel;

// Under the channel lock: the run's own use of a channel that exists, once.
void take_startup_use_locked() {
    if (!gChannel.channel || gChannel.startupUse) return;
    winsock_startup();
    ++gChannel.users;
    gChannel.startupUse = true;
}

// Under the channel lock; the run's use is taken with the channel when start-up asked for it.
void make_channel_locked() {
    log::Write(log::kDetail, "Initialising c-ares DNS resolver...\n");
    gChannel.channel = std::make_unique<AresChannel>();
    if (gChannel.startupWanted) take_startup_use_locked();
}

AresChannel* channel_acquire() {
    winsock_startup();
    try {
        std::lock_guard<std::mutex> hold(gChannel.lock);
        if (!gChannel.channel) make_channel_locked();
        ++gChannel.users;
        return gChannel.channel.get();
    } catch (...) {
        winsock_cleanup();
        throw;
    }
}

void channel_release() {
    std::unique_ptr<AresChannel> last;
    {
        std::lock_guard<std::mutex> hold(gChannel.lock);
        if (--gChannel.users == 0) last = std::move(gChannel.channel);
    }
    // Destroying the channel ends its running lookups, whose callbacks take their contexts' locks:
    // never under the channel lock.
    last.reset();
    winsock_cleanup();
}

struct ChannelUse {
    AresChannel* channel = channel_acquire();
    ChannelUse() = default;
    ChannelUse(const ChannelUse&) = delete;
    ChannelUse& operator=(const ChannelUse&) = delete;
    ~ChannelUse() { channel_release(); }
};

// What the resolver and the c-ares callback share. `self` keeps it alive until the lookup has
// ended, so a resolver may go while c-ares still holds the pointer.
struct Context {
    std::shared_ptr<Context> self;
    std::recursive_mutex lock;  // on_complete runs under it and may call the getters
    HostnameResolver* resolver = nullptr;
    std::function<void(HostnameResolver*)> on_complete;
    bool pending = true;
    int32_t family = 0;
    uint32_t ipv4 = 0;
    IPv6Address ipv6;
    std::string error;
    std::condition_variable_any done;
};

using Hold = std::lock_guard<std::recursive_mutex>;

void lookup_done(void* argument, int status, int /*timeouts*/, ares_addrinfo* result) {
    auto* context = static_cast<Context*>(argument);
    std::shared_ptr<Context> keep;
    {
        Hold hold(context->lock);
        context->pending = false;
        const ares_addrinfo_node* node = result ? result->nodes : nullptr;
        if (status != ARES_SUCCESS) {
            context->error = ares_strerror(status);
        } else if (!node) {
            context->error = ares_strerror(ARES_ENODATA);
        } else if (node->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(node->ai_addr);
            std::memcpy(context->ipv6.bytes.data(), &in6->sin6_addr, 16);
            context->ipv6.scope_id = in6->sin6_scope_id;
            context->family = 6;
        } else if (node->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(node->ai_addr);
            context->ipv4 = in->sin_addr.s_addr;
            context->family = 4;
        } else {
            context->error = "Unrecognised address family in result";
        }
        if (context->on_complete) context->on_complete(context->resolver);
        keep = std::move(context->self);
    }
    context->done.notify_all();
    if (result) ares_freeaddrinfo(result);
}

class HostnameResolver_cares final : public HostnameResolver {
public:
    HostnameResolver_cares(const std::string& name, std::function<void(HostnameResolver*)> on_complete)
        : context_(std::make_shared<Context>()) {
        context_->self = context_;
        context_->resolver = this;
        context_->on_complete = std::move(on_complete);
        try {
            IPv6Address literal = IPv6Address::parse(name);
            Hold hold(context_->lock);
            context_->ipv6 = literal;
            context_->family = 6;
            context_->pending = false;
            if (context_->on_complete) context_->on_complete(this);
            context_->self.reset();
            return;
        } catch (const bad_address&) {
        }
        ares_addrinfo_hints hints{};
        hints.ai_flags = ARES_AI_NUMERICSERV;
        hints.ai_family = AF_UNSPEC;
        use_.channel->getaddrinfo(name.c_str(), "1", hints, lookup_done, context_.get());
    }

    ~HostnameResolver_cares() override {
        {
            Hold hold(context_->lock);
            context_->resolver = nullptr;
            context_->on_complete = nullptr;
        }
        context_.reset();
    }

    bool is_complete() const override {
        Hold hold(context_->lock);
        return !context_->pending;
    }

    bool succeeded() const override {
        Hold hold(context_->lock);
        return context_->family != 0;
    }

    std::string get_error() const override {
        Hold hold(context_->lock);
        return context_->error;
    }

    int32_t get_family() const override {
        Hold hold(context_->lock);
        return context_->family;
    }

    uint32_t result_ipv4() const override {
        Hold hold(context_->lock);
        if (!context_->error.empty())
            throw std::logic_error("tw::net::HostnameResolver::result_ipv4() called for a failed request");
        if (context_->family == 6)
            throw std::logic_error("tw::net::HostnameResolver::result_ipv4() called for an IPv6 result");
        if (context_->family == 0)
            throw std::logic_error("tw::net::HostnameResolver::result_ipv4() called for an incomplete request");
        return context_->ipv4;
    }

    IPv6Address result_ipv6() const override {
        Hold hold(context_->lock);
        if (!context_->error.empty())
            throw std::logic_error("tw::net::HostnameResolver::result_ipv6() called for a failed request");
        if (context_->family == 4)
            throw std::logic_error("tw::net::HostnameResolver::result_ipv6() called for an IPv4 result");
        if (context_->family == 0)
            throw std::logic_error("tw::net::HostnameResolver::result_ipv6() called for an incomplete request");
        return context_->ipv6;
    }

    void wait() override {
        std::unique_lock<std::recursive_mutex> hold(context_->lock);
        context_->done.wait(hold, [this] { return !context_->pending; });
    }

private:
    ChannelUse use_;  // taken first, given back last
    std::shared_ptr<Context> context_;
};

struct ReleaseAtExit {
    ~ReleaseAtExit() { resolver_shutdown(); }
};
ReleaseAtExit gReleaseAtExit;  // after gChannel, so it runs first at exit

}  // namespace

IPv6Address HostnameResolver::result_ipv6_mapped() const {
    if (!is_complete())
        throw std::logic_error("tw::net::HostnameResolver::result_ipv6_mapped() called for a pending request");
    if (!succeeded())
        throw std::logic_error("tw::net::HostnameResolver::result_ipv6_mapped() called for a failed request");
    if (get_family() == 6) return result_ipv6();
    uint32_t ipv4 = result_ipv4();
    IPv6Address mapped;
    mapped.bytes[10] = 0xFF;
    mapped.bytes[11] = 0xFF;
    std::memcpy(mapped.bytes.data() + 12, &ipv4, 4);
    return mapped;
}

std::unique_ptr<HostnameResolver> create_resolver(const std::string& name,
                                                  std::function<void(HostnameResolver*)> on_complete) {
    return std::make_unique<HostnameResolver_cares>(name, std::move(on_complete));
}

void resolver_startup() {
    std::lock_guard<std::mutex> hold(gChannel.lock);
    gChannel.startupWanted = true;
    // A channel a lookup already made is kept from now on, as one made later would be.
    take_startup_use_locked();
}

void resolver_shutdown() {
    bool release = false;
    {
        std::lock_guard<std::mutex> hold(gChannel.lock);
        gChannel.startupWanted = false;
        release = gChannel.startupUse;
        gChannel.startupUse = false;
    }
    if (release) channel_release();
}

bool set_resolver_servers(const std::string& servers) {
    std::lock_guard<std::mutex> hold(gChannel.lock);
    if (!gChannel.channel && gChannel.startupWanted) {
        try {
            make_channel_locked();
        } catch (const std::runtime_error& error) {
            log::Write(log::kError, "Error initialising c-ares DNS resolver: {}\n", error.what());
            return false;
        }
    }
    return gChannel.channel && gChannel.channel->set_servers(servers.c_str()) == ARES_SUCCESS;
}

}  // namespace tw::net
