// The frame advances texture loading: a texture's queued file request moves on in every framework
// frame, before the core frame runs, until it ends (here: a file that is not there).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <thread>

#include "framework/RenderFramework.h"
#include "render/RenderState.h"
#include "render/TextureFactory.h"
#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"
#include "ui/Overlay.h"

namespace tw {
namespace {

constexpr int32_t kStreamedId = 0x7ABC0001;
int32_t gStateInCoreFrame = -1;

void NoteRequestState() {
    TextureFileRequest* r = TextureLoadManager::Get().FindFileRequest(
        TextureLoadManager::Get().FindFileRequestForTexture(kStreamedId, false));
    gStateInCoreFrame = r ? r->state.load() : -1;
}

TEST(FrameTextureLoad, EachFrameStepsTheQueuedRequestsBeforeTheCoreFrame) {
    FrameworkInit(NoteRequestState, nullptr, 32, 32, true, false, true, false, "", "");
    TextureLoadManager& manager = TextureLoadManager::Get();
    CreateEmptyTexture(kStreamedId);
    FindTexture(kStreamedId)->groupIndex = -1;  // a loose file: texture_0.vxtex, not there
    EXPECT_EQ(GetTexture(kStreamedId), nullptr);
    const int32_t request = manager.FindFileRequestForTexture(kStreamedId, false);
    ASSERT_GE(request, 0);
    EXPECT_EQ(manager.FindFileRequest(request)->state.load(), kFileStart);

    FrameworkFrame();
    // The read was started (or failed to start) before the core frame looked.
    EXPECT_NE(gStateInCoreFrame, kFileStart);
    for (int i = 0; i < 2000 && manager.FindFileRequest(request); ++i) {
        FrameworkFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(manager.FindFileRequest(request), nullptr);
    EXPECT_EQ(FindTexture(kStreamedId)->loadState, -1);

    manager.Reset();
    ReleaseFrameworkObjects();
    ResetRenderState();
    OverlayShutdown();
    if (SDL_WasInit(0)) SDL_Quit();
    GetRenderFramework().window = WindowRecord{};
}

}  // namespace
}  // namespace tw
