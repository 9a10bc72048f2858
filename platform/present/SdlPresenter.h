// Shows the frames a GPU surface presents in an SDL window: each BGRA frame goes into a streaming
// texture of the window's renderer (ARGB8888 on a little-endian machine is the same bytes) and is
// drawn over the whole window with nearest scaling. Without vsync, a frame of the window's own size
// goes to an X11 window through X11Presenter (its own connection: the frame loop does not wait for
// the X server's copy; with shared memory the frames are drawn in the presenter's images), or else,
// where the window's framebuffer shares its bytes, is copied straight into that framebuffer.
// KORVEL_PRESENT=sdl in the environment keeps SDL's paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "present/X11Presenter.h"

#include "webgpu/webgpu.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace tw {

class SdlPresenter {
public:
    ~SdlPresenter();

    // Makes the window's renderer. Returns false with SDL's text in `error` when it cannot.
    bool Open(SDL_Window* window, std::string& error);
    void Close();
    bool IsOpen() const { return renderer != nullptr; }

    // Routes the surface's presented frames here; its swap chains draw their frames into images
    // the X11 presenter lends, where it has shared memory.
    void Attach(WGPUSurface surface);
    // A new swap chain: the texture is made again for the next frame, and the renderer waits
    // for the display's refresh (Fifo) or not (Immediate).
    void Reset(bool vsync);

    // Shows one frame (rows `stride` bytes apart). The bytes must stay unchanged until the next
    // Show, Flush, Reset or Close: the X11 path copies them out on its own thread.
    void Show(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
    // Returns once no frame shown before is read any more (before its buffer is freed or reused).
    void Flush();
    uint64_t FramesShown() const { return framesShown; }

    // The surface's frame memory (see TwgpuFrameMemory).
    uint8_t* AllocateFrame(uint32_t width, uint32_t height, size_t bytes, void** token);
    bool FrameReady(void* token, bool wait);
    // How the last frame was shown: "x11-shm" (drawn in a shared-memory image), "x11-shm-copy"
    // (copied into one), "x11", "sdl-surface", "sdl-renderer", or "" before any.
    const char* LastPath() const { return lastPath; }

private:
    void OpenX11();
    bool ShowInWindowSurface(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool vsync = false;
    SDL_Texture* texture = nullptr;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    uint64_t framesShown = 0;
    const char* lastPath = "";
    std::unique_ptr<X11Presenter> x11;
};

}  // namespace tw
