// Puts BGRA frames into an X11 window over a connection of its own, from a thread of its own, so
// the caller never waits for the X server's copy of a frame.
//
// With the MIT-SHM extension each frame is copied into one of two shared-memory images and put
// with a completion event; an image is written again only after the server has sent the event
// for its last put, so the server copies frame N while the caller draws frame N+1. Without the
// extension (a remote display, or attaching refused) the frame travels in the request itself,
// straight from the caller's buffer. The connection's events never reach anyone else, and X
// errors on it are recorded (the presenter then fails) instead of ending the process.
#pragma once

#include <cstdint>
#include <memory>

namespace tw {

class X11Presenter {
public:
    X11Presenter();
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Connects to `displayName` and checks that the window's pixels are 32-bit words of red, green
    // and blue from the top byte down, as BGRA bytes are on this machine. `sharedMemory` false keeps
    // frames in the requests even where MIT-SHM is offered. One presenter is open at a time.
    bool Open(const char* displayName, unsigned long window, bool sharedMemory);
    // Waits for the frame handed over last, for the server to finish with every image, and frees
    // them: nothing of the presenter is left on the server or in the system's shared memory.
    void Close();
    bool IsOpen() const;
    bool UsesSharedMemory() const;

    // Hands over a frame (rows `stride` bytes apart, drawn at the window's top-left corner). Returns
    // once the previous frame's bytes are no longer read, so each frame's bytes must stay unchanged
    // until the next Show, Flush or Close. Returns false, showing nothing, once the presenter failed.
    bool Show(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
    // Returns once the frame handed over last is no longer read.
    void Flush();
    uint64_t FramesPut() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace tw
