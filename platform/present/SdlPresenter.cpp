#include "present/SdlPresenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>

#include "webgpu/twgpu.h"

namespace tw {

namespace {

void PresentHook(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, void* user) {
    static_cast<SdlPresenter*>(user)->Show(pixels, width, height, stride);
}

uint8_t* AllocateFrame(uint32_t width, uint32_t height, size_t bytes, void** token, void* user) {
    return static_cast<SdlPresenter*>(user)->AllocateFrame(width, height, bytes, token);
}

WGPUBool FrameReady(void* token, WGPUBool wait, void* user) {
    return static_cast<SdlPresenter*>(user)->FrameReady(token, wait != 0) ? 1 : 0;
}

}  // namespace

SdlPresenter::~SdlPresenter() { Close(); }

bool SdlPresenter::Open(SDL_Window* window, std::string& error) {
    Close();
    this->window = window;
    // The frames arrive finished, so SDL's software renderer only copies them into the window's
    // own framebuffer, byte for byte. No GL context is made for it: the driver libraries one
    // loads are unloaded by SDL_Quit while their exit handlers stay registered.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error = SDL_GetError();
        this->window = nullptr;
        return false;
    }
    OpenX11();
    return true;
}

void SdlPresenter::OpenX11() {
    const char* choice = std::getenv("KORVEL_PRESENT");
    if (choice && std::strcmp(choice, "sdl") == 0) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    auto presenter = std::make_unique<X11Presenter>();
    if (presenter->Open(DisplayString(info.info.x11.display), info.info.x11.window, true)) x11 = std::move(presenter);
}

void SdlPresenter::Flush() {
    if (x11) x11->Flush();
}

void SdlPresenter::Close() {
    // The X11 presenter goes first: its last puts reach the window before the window goes.
    x11.reset();
    lastPath = "";
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    textureWidth = textureHeight = 0;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    window = nullptr;
}

void SdlPresenter::Attach(WGPUSurface surface) {
    twgpuSurfaceSetPresentHook(surface, PresentHook, this);
    const TwgpuFrameMemory memory{tw::AllocateFrame, tw::FrameReady, X11Presenter::Release, this};
    twgpuSurfaceSetFrameMemory(surface, &memory);
}

uint8_t* SdlPresenter::AllocateFrame(uint32_t width, uint32_t height, size_t bytes, void** token) {
    return x11 ? x11->Allocate(width, height, bytes, token) : nullptr;
}

bool SdlPresenter::FrameReady(void* token, bool wait) { return !x11 || x11->Ready(token, wait); }

void SdlPresenter::Reset(bool vsync) {
    Flush();
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    textureWidth = textureHeight = 0;
    this->vsync = vsync;
    if (renderer) SDL_RenderSetVSync(renderer, vsync ? 1 : 0);
}

bool SdlPresenter::ShowInWindowSurface(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || uint32_t(surface->w) != width || uint32_t(surface->h) != height) return false;
    // BGRA bytes are the surface's own when its pixels are 32-bit words of red, green and blue
    // from the top byte down (with or without alpha in the top byte).
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel != 4 || f->Rmask != 0x00FF0000u || f->Gmask != 0x0000FF00u || f->Bmask != 0x000000FFu)
        return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    auto* to = static_cast<uint8_t*>(surface->pixels);
    const size_t rowBytes = size_t(width) * 4;
    if (size_t(surface->pitch) == rowBytes && stride == rowBytes) {
        std::memcpy(to, pixels, rowBytes * height);
    } else {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(to + size_t(y) * size_t(surface->pitch), pixels + size_t(y) * stride, rowBytes);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (SDL_UpdateWindowSurface(window) != 0) return false;
    lastPath = "sdl-surface";
    return true;
}

void SdlPresenter::Show(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    if (!renderer || !pixels || width == 0 || height == 0) return;
    if (width > INT32_MAX || height > INT32_MAX || stride > INT32_MAX) return;
    if (!vsync && x11) {
        int windowWidth = 0;
        int windowHeight = 0;
        SDL_GetWindowSize(window, &windowWidth, &windowHeight);
        if (uint32_t(windowWidth) == width && uint32_t(windowHeight) == height) {
            if (x11->Show(pixels, width, height, stride)) {
                lastPath = !x11->UsesSharedMemory() ? "x11" : x11->LastFrameCopied() ? "x11-shm-copy" : "x11-shm";
                ++framesShown;
                return;
            }
            // The X11 path failed (its window or server refused a request): SDL's paths from now on.
            x11.reset();
        }
        // A frame of another size (while the window is being resized) is scaled by SDL's renderer.
    }
    // Without vsync a frame of the window's size goes straight into the window's framebuffer: one
    // copy, where the renderer's texture and its blit into the framebuffer would take two.
    if (!vsync && ShowInWindowSurface(pixels, width, height, stride)) {
        ++framesShown;
        return;
    }
    if (!texture || width != textureWidth || height != textureHeight) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, int(width),
                                    int(height));
        if (!texture) return;
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        textureWidth = width;
        textureHeight = height;
    }
    SDL_UpdateTexture(texture, nullptr, pixels, int(stride));
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    lastPath = "sdl-renderer";
    ++framesShown;
}

}  // namespace tw
