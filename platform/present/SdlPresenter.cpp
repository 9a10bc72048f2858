#include "present/SdlPresenter.h"

#include <SDL.h>

#include "webgpu/twgpu.h"

namespace tw {

namespace {

void PresentHook(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, void* user) {
    static_cast<SdlPresenter*>(user)->Show(pixels, width, height, stride);
}

}  // namespace

SdlPresenter::~SdlPresenter() { Close(); }

bool SdlPresenter::Open(SDL_Window* window, std::string& error) {
    Close();
    // The frames arrive finished, so SDL's software renderer only copies them into the window's
    // own framebuffer, byte for byte. No GL context is made for it: the driver libraries one
    // loads are unloaded by SDL_Quit while their exit handlers stay registered.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

void SdlPresenter::Close() {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    textureWidth = textureHeight = 0;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
}

void SdlPresenter::Attach(WGPUSurface surface) { twgpuSurfaceSetPresentHook(surface, PresentHook, this); }

void SdlPresenter::Reset(bool vsync) {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    textureWidth = textureHeight = 0;
    if (renderer) SDL_RenderSetVSync(renderer, vsync ? 1 : 0);
}

void SdlPresenter::Show(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    if (!renderer || !pixels || width == 0 || height == 0) return;
    if (width > INT32_MAX || height > INT32_MAX || stride > INT32_MAX) return;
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
    ++framesShown;
}

}  // namespace tw
