#include "present/X11Presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tw {

namespace {

// X errors arrive through one handler for the whole process: those of our connection are
// recorded, the rest go on to the handler that was there before ours.
std::atomic<Display*> gOwnDisplay{nullptr};
std::atomic<bool> gErrorSeen{false};
XErrorHandler gPreviousHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event) {
    if (display == gOwnDisplay.load()) {
        gErrorSeen.store(true);
        return 0;
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

// How long a put may go unanswered before the server is taken to be gone.
constexpr int kCompletionTimeoutMs = 5000;

}  // namespace

// The records State holds: in a namespace of their own, not an unnamed one, as State's type is
// seen outside this file.
namespace x11present {

// The bytes of a shared-memory image lent to the caller, who draws frames into them. The
// presenter and the caller each hold a reference: the memory is detached when both let go, the
// caller (Release) possibly on another thread and after the presenter is gone.
struct Lent {
    std::atomic<int> refs{2};
    std::atomic<bool> held{true};  // the caller has not given the memory back yet
    void* address = nullptr;
    uint64_t owner = 0;  // the presenter's opening that lent it
};

struct Image {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t puts = 0;     // puts whose completion event has not come yet: the server may still read it
    Lent* lent = nullptr;  // memory lent to the caller; null for an image frames are copied into
};

struct Job {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
};

}  // namespace x11present

using x11present::Image;
using x11present::Job;
using x11present::Lent;

namespace {

void Drop(Lent* lent) {
    if (lent->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    shmdt(lent->address);
    delete lent;
}

std::atomic<uint64_t> gOpenings{0};

}  // namespace

struct X11Presenter::State {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    bool shared = false;
    int completionType = -1;

    uint64_t opening = 0;  // tells the images lent by this opening from others

    // With shared memory these are used on the caller's thread (the connection is the caller's;
    // no thread runs): the images lent to the caller, and two that frames drawn elsewhere are
    // copied into. Without it the thread puts frames from the caller's bytes.
    std::vector<std::unique_ptr<Image>> lent;  // where they are: each XImage points at its segment
    Image images[2];
    uint32_t next = 0;
    std::vector<Image> retiring;  // of an older size, waiting for their completion before they go

    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    Job job;
    bool pending = false;  // `job` handed over and its bytes still read
    bool stop = false;
    bool failed = false;
    std::atomic<uint64_t> framesPut{0};
    bool lastCopied = false;  // the last frame was copied into an image (not drawn in a lent one)

    void Run();
    bool PutPlain(const Job& job);
    bool PutShared(const Job& job);
    bool MakeImage(Image& image, uint32_t width, uint32_t height);
    void FreeImage(Image& image);
    void HandleEvent(const XEvent& event);
    bool ReadEvents();
    void FreeGivenBack();
    bool WaitUntilFree(const Image& image);
    Image* LentImage(const void* token);
    void Release();
};

namespace {

void CopyRows(uint8_t* to, size_t toPitch, const uint8_t* from, size_t fromPitch, size_t rowBytes, uint32_t rows) {
    if (toPitch == rowBytes && fromPitch == rowBytes) {
        std::memcpy(to, from, rowBytes * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y) std::memcpy(to + y * toPitch, from + y * fromPitch, rowBytes);
}

}  // namespace

bool X11Presenter::State::MakeImage(Image& image, uint32_t width, uint32_t height) {
    image = Image{};
    image.segment.shmid = -1;
    image.width = width;
    image.height = height;
    image.image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &image.segment, width, height);
    if (!image.image) return false;
    auto fail = [&] {
        image.image->data = nullptr;
        XDestroyImage(image.image);
        image.image = nullptr;
        if (image.segment.shmaddr) shmdt(image.segment.shmaddr);
        return false;
    };
    if (image.image->bits_per_pixel != 32 || image.image->byte_order != LSBFirst) return fail();
    const size_t bytes = size_t(image.image->bytes_per_line) * height;
    image.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (image.segment.shmid < 0) return fail();
    void* address = shmat(image.segment.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes when the server and we have both detached,
    // however the process ends.
    shmctl(image.segment.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return fail();
    image.segment.shmaddr = static_cast<char*>(address);
    image.segment.readOnly = True;
    image.image->data = image.segment.shmaddr;
    gErrorSeen.store(false);
    const bool attached = XShmAttach(display, &image.segment) != 0;
    XSync(display, False);
    if (!attached || gErrorSeen.exchange(false)) return fail();
    return true;
}

void X11Presenter::State::FreeImage(Image& image) {
    if (!image.image) return;
    XShmDetach(display, &image.segment);
    image.image->data = nullptr;
    XDestroyImage(image.image);
    // The server's own attachment keeps the segment until it has read what was put before.
    if (image.lent)
        Drop(image.lent);  // lent memory stays until the caller gives it back as well
    else
        shmdt(image.segment.shmaddr);
    image = Image{};
}

void X11Presenter::State::HandleEvent(const XEvent& event) {
    if (event.type != completionType) return;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    auto completed = [&](Image& image) {
        if (image.image && image.segment.shmseg == done.shmseg && image.puts > 0) --image.puts;
    };
    for (Image& image : images) completed(image);
    for (auto& image : lent) completed(*image);
    for (size_t i = 0; i < retiring.size();) {
        if (retiring[i].segment.shmseg == done.shmseg) {
            FreeImage(retiring[i]);
            retiring.erase(retiring.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

// Takes in the events that have arrived, without waiting for more.
bool X11Presenter::State::ReadEvents() {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        HandleEvent(event);
    }
    return !gErrorSeen.load();
}

// Lent images the caller gave back go once the server has read them.
void X11Presenter::State::FreeGivenBack() {
    for (size_t i = 0; i < lent.size();) {
        if (!lent[i]->lent->held.load(std::memory_order_acquire) && lent[i]->puts == 0) {
            FreeImage(*lent[i]);
            lent.erase(lent.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

Image* X11Presenter::State::LentImage(const void* token) {
    for (auto& image : lent)
        if (image->lent == token) return image.get();
    return nullptr;
}

bool X11Presenter::State::WaitUntilFree(const Image& image) {
    int waited = 0;
    for (;;) {
        if (!ReadEvents()) return false;
        if (image.puts == 0) return true;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        const int ready = poll(&fd, 1, 50);
        if (ready < 0 && errno != EINTR) return false;
        if (ready == 0 && (waited += 50) >= kCompletionTimeoutMs) return false;
    }
}

// The request carries the frame: it is read from the caller's buffer while it is sent.
bool X11Presenter::State::PutPlain(const Job& job) {
    if (gErrorSeen.load()) return false;
    XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint8_t*>(job.pixels)), job.width, job.height,
                                 32, int(job.stride));
    if (!image) return false;
    bool ok = image->bits_per_pixel == 32;
    if (ok) {
        image->byte_order = LSBFirst;  // Xlib reorders the bytes for a server of the other order
        XPutImage(display, window, gc, image, 0, 0, 0, 0, job.width, job.height);
    }
    image->data = nullptr;
    XDestroyImage(image);
    {
        std::lock_guard lock(mutex);
        pending = false;
    }
    changed.notify_all();
    // Keeps at most a frame in flight.
    XSync(display, False);
    return ok && !gErrorSeen.load();
}

// A frame drawn in a lent image is put as it is; any other is copied into an image of our own.
bool X11Presenter::State::PutShared(const Job& job) {
    if (!ReadEvents()) return false;
    FreeGivenBack();
    for (auto& held : lent) {
        Image& image = *held;
        if (reinterpret_cast<const uint8_t*>(image.image->data) != job.pixels) continue;
        if (image.width != job.width || image.height != job.height ||
            job.stride != uint32_t(image.image->bytes_per_line))
            break;
        XShmPutImage(display, window, gc, image.image, 0, 0, 0, 0, job.width, job.height, True);
        ++image.puts;
        lastCopied = false;
        XFlush(display);
        return !gErrorSeen.load();
    }
    lastCopied = true;
    const size_t rowBytes = size_t(job.width) * 4;
    for (Image& image : images) {
        if (!image.image || (image.width == job.width && image.height == job.height)) continue;
        if (image.puts > 0)
            retiring.push_back(image);
        else
            FreeImage(image);
        image = Image{};
    }
    Image& image = images[next];
    next ^= 1;
    if (!image.image && !MakeImage(image, job.width, job.height)) return false;
    if (!WaitUntilFree(image)) return false;
    CopyRows(reinterpret_cast<uint8_t*>(image.image->data), size_t(image.image->bytes_per_line), job.pixels,
             job.stride, rowBytes, job.height);
    XShmPutImage(display, window, gc, image.image, 0, 0, 0, 0, job.width, job.height, True);
    ++image.puts;
    XFlush(display);
    return !gErrorSeen.load();
}

void X11Presenter::State::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return pending || stop; });
        if (!pending) return;
        const Job current = job;
        lock.unlock();
        const bool ok = PutPlain(current);
        framesPut.fetch_add(ok ? 1 : 0);
        lock.lock();
        if (!ok) {
            failed = true;
            pending = false;
            changed.notify_all();
            return;
        }
    }
}

// Frees everything on the server and closes the connection; the thread has ended.
void X11Presenter::State::Release() {
    if (!display) return;
    // Once the server has answered, it has finished every put sent before: the images are free.
    XSync(display, False);
    for (Image& image : images) FreeImage(image);
    for (Image& image : retiring) FreeImage(image);
    for (auto& image : lent) FreeImage(*image);
    retiring.clear();
    lent.clear();
    if (gc) XFreeGC(display, gc);
    gc = nullptr;
    XSync(display, False);
    XCloseDisplay(display);
    display = nullptr;
    gOwnDisplay.store(nullptr);
    // Ours goes unless someone has put a handler of their own over it since.
    XErrorHandler current = XSetErrorHandler(gPreviousHandler);
    if (current != OnXError) XSetErrorHandler(current);
    gPreviousHandler = nullptr;
}

X11Presenter::X11Presenter() : state(std::make_unique<State>()) {}

X11Presenter::~X11Presenter() { Close(); }

bool X11Presenter::Open(const char* displayName, unsigned long window, bool sharedMemory) {
    Close();
    if (gOwnDisplay.load()) return false;
    State& s = *state;
    Display* display = XOpenDisplay(displayName);
    if (!display) return false;
    s.display = display;
    s.window = Window(window);
    gPreviousHandler = XSetErrorHandler(OnXError);
    gErrorSeen.store(false);
    gOwnDisplay.store(display);

    XWindowAttributes attributes{};
    const bool found = XGetWindowAttributes(display, s.window, &attributes) != 0;
    XSync(display, False);
    const Visual* v = attributes.visual;
    // A DirectColor window takes the same pixel words as SDL's own framebuffer puts into it.
    const bool layout = found && !gErrorSeen.load() && v && (v->c_class == TrueColor || v->c_class == DirectColor) &&
                        (attributes.depth == 24 || attributes.depth == 32) && v->red_mask == 0xFF0000u &&
                        v->green_mask == 0x00FF00u && v->blue_mask == 0x0000FFu;
    if (!layout) {
        s.Release();
        return false;
    }
    s.visual = attributes.visual;
    s.depth = attributes.depth;
    XGCValues values{};
    values.graphics_exposures = False;
    s.gc = XCreateGC(display, s.window, GCGraphicsExposures, &values);

    s.shared = false;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    int opcode = 0, firstEvent = 0, firstError = 0;  // asked first: Xlib complains of a missing extension
    if (sharedMemory && ImageByteOrder(display) == LSBFirst &&
        XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError) &&
        XShmQueryVersion(display, &major, &minor, &pixmaps)) {
        s.completionType = XShmGetEventBase(display) + ShmCompletion;
        // A display on another machine offers the extension but cannot attach our memory: try
        // it with a small image now.
        Image probe;
        if (s.MakeImage(probe, 1, 1)) {
            s.FreeImage(probe);
            s.shared = true;
        }
    }
    XSync(display, False);
    if (gErrorSeen.exchange(false) || !s.gc) {
        s.Release();
        return false;
    }
    s.stop = false;
    s.failed = false;
    s.pending = false;
    s.next = 0;
    s.opening = gOpenings.fetch_add(1) + 1;
    if (!s.shared) s.thread = std::thread([&s] { s.Run(); });
    return true;
}

void X11Presenter::Close() {
    State& s = *state;
    if (!s.display) return;
    {
        std::lock_guard lock(s.mutex);
        s.stop = true;
    }
    s.changed.notify_all();
    if (s.thread.joinable()) s.thread.join();
    s.Release();
    s.stop = false;
}

bool X11Presenter::IsOpen() const { return state->display != nullptr; }

bool X11Presenter::UsesSharedMemory() const { return state->display && state->shared; }

uint64_t X11Presenter::FramesPut() const { return state->framesPut.load(); }

bool X11Presenter::LastFrameCopied() const { return state->lastCopied; }

bool X11Presenter::Show(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    State& s = *state;
    if (!s.display || !pixels || width == 0 || height == 0 || stride < width * 4ull) return false;
    if (width > 32767 || height > 32767) return false;  // beyond what a request can name
    if (s.shared) {
        if (s.failed) return false;
        const bool ok = s.PutShared(Job{pixels, width, height, stride});
        s.framesPut.fetch_add(ok ? 1 : 0);
        s.failed = !ok;
        return ok;
    }
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return !s.pending; });
    if (s.failed) return false;
    s.job = Job{pixels, width, height, stride};
    s.pending = true;
    lock.unlock();
    s.changed.notify_all();
    return true;
}

void X11Presenter::Flush() {
    State& s = *state;
    if (!s.display) return;
    if (s.shared) {
        if (s.failed) return;
        bool ok = true;
        for (const Image& image : s.images) ok = ok && s.WaitUntilFree(image);
        for (const auto& image : s.lent) ok = ok && s.WaitUntilFree(*image);
        s.failed = !ok;
        return;
    }
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return !s.pending; });
}

uint8_t* X11Presenter::Allocate(uint32_t width, uint32_t height, size_t bytes, void** token) {
    State& s = *state;
    if (!s.display || !s.shared || s.failed || width == 0 || height == 0) return nullptr;
    if (width > 32767 || height > 32767) return nullptr;
    if (!s.ReadEvents()) return nullptr;
    s.FreeGivenBack();
    auto image = std::make_unique<Image>();
    if (!s.MakeImage(*image, width, height)) return nullptr;
    if (size_t(image->image->bytes_per_line) != size_t(width) * 4 || size_t(width) * 4 * height != bytes) {
        s.FreeImage(*image);
        return nullptr;
    }
    image->lent = new Lent();
    image->lent->address = image->segment.shmaddr;
    image->lent->owner = s.opening;
    *token = image->lent;
    auto* bytesAt = reinterpret_cast<uint8_t*>(image->segment.shmaddr);
    s.lent.push_back(std::move(image));
    return bytesAt;
}

bool X11Presenter::Ready(void* token, bool wait) {
    State& s = *state;
    if (!s.display || !s.shared || s.failed || !token || static_cast<Lent*>(token)->owner != s.opening) return true;
    Image* image = s.LentImage(token);
    if (!image) return true;
    if (!s.ReadEvents()) {
        s.failed = true;
        return true;
    }
    if (image->puts == 0) return true;
    if (!wait) return false;
    // A server that stopped answering reads nothing any more: the memory is the caller's then.
    if (!s.WaitUntilFree(*image)) s.failed = true;
    return true;
}

void X11Presenter::Release(void* token) {
    if (!token) return;
    auto* lent = static_cast<Lent*>(token);
    lent->held.store(false, std::memory_order_release);
    Drop(lent);
}

}  // namespace tw
