// Puts BGRA frames into an X11 window over a connection of its own, so the caller never waits for
// the X server's copy of a frame.
//
// With the MIT-SHM extension the caller draws its frames straight into shared-memory images the
// presenter lends it (Allocate): showing such a frame is one put with a completion event, and the
// caller asks (Ready) before it draws into an image again, so the server copies frame N while
// frame N+1 is drawn into another image. A frame drawn elsewhere is copied into one of two images
// of the presenter's own. The connection is then used on the caller's thread only. Without the
// extension (a remote display, or attaching refused) the frame travels in the request itself,
// straight from the caller's buffer, sent by a thread of the presenter's own. The connection's
// events never reach anyone else, and X errors on it are recorded (the presenter then fails)
// instead of ending the process.
#pragma once

#include <cstddef>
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
    // until the next Show, Flush or Close (a lent image's until Ready says so). Returns false,
    // showing nothing, once the presenter failed.
    bool Show(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
    // Returns once no frame handed over is read any more.
    void Flush();
    uint64_t FramesPut() const;
    // Whether the last frame shown with shared memory was copied (it was not drawn in a lent image).
    bool LastFrameCopied() const;

    // Lends the bytes of a new shared-memory image of width × height (`bytes` of them, rows of
    // width × 4 bytes), or returns null (no shared memory, or the rows would be padded). The caller
    // gives them back with Release, which may come after the presenter is closed or gone.
    uint8_t* Allocate(uint32_t width, uint32_t height, size_t bytes, void** token);
    // Whether the server has read every frame shown from a lent image; with `wait`, returns once it
    // has (or has stopped answering). Images this presenter did not lend are always ready.
    bool Ready(void* token, bool wait);
    // Gives a lent image back; any thread.
    static void Release(void* token);

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace tw
