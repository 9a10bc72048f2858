// Text against plain loops, one run:
//  - StringWidth and DrawText of a 10,000-character paragraph wrapped at 400 pixels, in DejaVu Sans
//    at 12 points added from its file, against a loop that sums advances from a flat array
//    (breaking at the same width) and emits the same quads with DrawTexturedQuad (target: at most
//    2 times as long each). The glyphs are resident before timing: every lookup is a cache hit, and
//    the allocations and rasterisations counted during the timed runs show that hits make neither.
//  - Adding DejaVu Sans as a font (open, metrics of every character, kerning, the cache) against
//    opening it with FreeType and loading every character's glyph once (target: at most 1.5 times).
// Each figure is the best of several runs, the sides taking turns. Exits with 1 when a target or
// the allocation check fails.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#define BENCH_RENDER_CORE
#include "BenchGpu.h"
#include "CountingNew.h"
#include "base/LoadSave.h"
#include "text/FontManager.h"
#include "render/Batch.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureTable.h"
#include "text/CFontTW.h"
#include "text/GlyphCache.h"
#include "webgpu/twgpu.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int32_t kWrap = 400;
constexpr int kRuns = 30;
constexpr int kAddRuns = 8;

// 10,000 characters of words from a small vocabulary.
std::string Paragraph() {
    const char* words[] = {"glyph", "kerning", "advance", "Wavy", "text", "layout", "cache", "quads", "To",
                           "AVATAR", "line", "of", "the", "wrapped", "paragraph,", "draws."};
    std::string text;
    for (size_t i = 0; text.size() < 10000; ++i) {
        text += words[(i * 7 + i / 3) % 16];
        text += ' ';
    }
    text.resize(10000);
    return text;
}

// What a text drawer needs at the least: advances and glyph rectangles by character, flat.
struct FlatFont {
    std::vector<int16_t> shift, offset;
    std::vector<uint16_t> x, y, w, h;
};

struct Scene : BenchRenderCore {
    tw::CFontTW* font = nullptr;
    std::string text = Paragraph();
    FlatFont flat;
    std::vector<uint32_t> codes;
    int32_t gpuTexture = -1;
    float texelW = 1, texelH = 1;

    Scene() : BenchRenderCore(kWidth, kHeight) {
        tw::InitFreeType();
        tw::LoadSave::AssetsDirectory = std::filesystem::path(kFace).parent_path().string() + "/";
        font = tw::CreateFontFromFile("DejaVuSans.ttf", 12, false, false, 32, 127);
        tw::SetDrawFont(font->tableIndex);
        for (char c : text) codes.push_back(uint8_t(c));
        codes.push_back(0);
        // Make every glyph resident and copy the font into flat arrays.
        tw::GlyphFrameCounter() += 1;
        flat.shift.assign(128, 0);
        flat.offset.assign(128, 0);
        flat.x.assign(128, 0);
        flat.y.assign(128, 0);
        flat.w.assign(128, 0);
        flat.h.assign(128, 0);
        for (uint32_t c = 32; c < 128; ++c)
            if (const tw::FontGlyph* g = font->FindGlyph(c)) {
                flat.shift[c] = g->shift;
                flat.offset[c] = g->offset;
                flat.x[c] = g->x;
                flat.y[c] = g->y;
                flat.w[c] = g->w;
                flat.h[c] = g->h;
            }
        const tw::Texture* t = tw::GetTexture(font->textureId);
        gpuTexture = tw::GetTextureId(t);
        texelW = t->texelWidth;
        texelH = t->texelHeight;
    }

    void BeginFrame() {
        tw::RendererBeginFrame();
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        tw::SetViewport(0, 0, kWidth, kHeight);
        tw::SetViewArea(0, 0, kWidth, kHeight, 0);
    }
    void EndFrame() {
        tw::GetPendingBatch()->vertexCount = 0;
        tw::FlushBatch(true);
        wgpuDeviceTick(device);
    }

    template <class F>
    double Time(F&& work, uint64_t& allocations, bool frame) {
        if (frame) BeginFrame();
        const long before = gAllocations.load();
        const auto t0 = Clock::now();
        work();
        const double s = Seconds(Clock::now() - t0);
        allocations = gAllocations.load() - before;
        if (frame) EndFrame();
        return s;
    }

    // Greedy wrapping by advances, as the layout does for text of single spaces: the widest line.
    int32_t FlatWidth() {
        int32_t widest = 0, line = 0, word = 0, sinceSpace = 0;
        for (size_t i = 0; codes[i]; ++i) {
            const uint32_t c = codes[i];
            const int32_t a = flat.shift[c & 127];
            if (c == ' ') {
                line += word + a;
                word = 0;
                sinceSpace = 0;
                continue;
            }
            word += a;
            ++sinceSpace;
            if (line + word > kWrap && line > 0) {
                widest = std::max(widest, line);
                line = 0;
            }
        }
        return std::max(widest, line + word);
    }

    void FlatDraw() {
        float penX = 0, penY = 0;
        int32_t line = 0;
        const uint32_t colour = 0xFFFFFFFF;
        for (size_t i = 0; codes[i]; ++i) {
            const uint32_t c = codes[i] & 127;
            const int32_t a = flat.shift[c];
            if (line + a > kWrap) {
                line = 0;
                penX = 0;
                penY += 15;
            }
            const float left = penX + float(flat.offset[c] - 1), top = penY - 1;
            const float right = penX + float(flat.offset[c] + flat.w[c] + 1), bottom = penY + float(flat.h[c] + 1);
            tw::DrawTexturedQuad(gpuTexture, left, top, right, bottom, float(flat.x[c] - 1) * texelW,
                                 float(flat.y[c] - 1) * texelH, float(flat.x[c] + flat.w[c] + 1) * texelW,
                                 float(flat.y[c] + flat.h[c] + 1) * texelH, colour, colour, colour, colour);
            penX += float(a);
            line += a;
        }
    }
};

double AddSeconds() {
    const auto t0 = Clock::now();
    tw::CFontTW* font = tw::CreateFontFromFile("DejaVuSans.ttf", 12, false, false, 32, 255);
    const double s = Seconds(Clock::now() - t0);
    tw::DeleteFont(font->tableIndex);
    return s;
}

double FreeTypeSeconds(const std::vector<uint8_t>& bytes) {
    const auto t0 = Clock::now();
    FT_Face face;
    FT_New_Memory_Face(static_cast<FT_Library>(tw::FreeTypeLibrary()), bytes.data(), FT_Long(bytes.size()), 0, &face);
    FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
    FT_Done_Face(face);
    return Seconds(Clock::now() - t0);
}

}  // namespace

int main() {
    twgpuSetThreadCount(0);
    double width = 1e30, flatWidth = 1e30, draw = 1e30, flatDraw = 1e30;
    uint64_t widthAlloc = 0, flatWidthAlloc = 0, drawAlloc = 0, flatDrawAlloc = 0;
    int32_t rasterisedDuringRuns = 0;
    double add = 1e30, freetype = 1e30;
    {
        Scene scene;
        const int32_t rasterised = scene.font->cache.rasterised;
        int32_t sink = 0;
        for (int run = 0; run < kRuns; ++run) {
            // Each run is a frame of its own: the lookups stamp their slots once.
            tw::GlyphFrameCounter() += 1;
            flatWidth = std::min(flatWidth, scene.Time([&] { sink += scene.FlatWidth(); }, flatWidthAlloc, false));
            width = std::min(width, scene.Time([&] { sink += tw::StringWidth(scene.text.c_str(), kWrap); },
                                               widthAlloc, false));
            flatDraw = std::min(flatDraw, scene.Time([&] { scene.FlatDraw(); }, flatDrawAlloc, true));
            draw = std::min(draw, scene.Time([&] { tw::DrawText(0, 0, scene.text.c_str(), -1, kWrap); }, drawAlloc,
                                             true));
        }
        rasterisedDuringRuns = scene.font->cache.rasterised - rasterised;
        if (sink == 42) std::printf(" ");
        std::ifstream in(kFace, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (int run = 0; run < kAddRuns; ++run) {
            freetype = std::min(freetype, FreeTypeSeconds(bytes));
            add = std::min(add, AddSeconds());
        }
    }
    std::printf("%-58s %12s %12s %8s %8s\n", "comparison (best run)", "korvel", "plain", "ratio", "target");
    std::printf("%-58s %10.3f ms %10.3f ms %8.2f %8.2f\n", "string_width, 10,000 characters wrapped at 400",
                width * 1e3, flatWidth * 1e3, width / flatWidth, 2.0);
    std::printf("%-58s %10.3f ms %10.3f ms %8.2f %8.2f\n", "draw_text, 10,000 characters wrapped at 400", draw * 1e3,
                flatDraw * 1e3, draw / flatDraw, 2.0);
    std::printf("%-58s %10.3f ms %10.3f ms %8.2f %8.2f\n", "font_add DejaVu Sans 12 pt vs FT_Load_Glyph of each",
                add * 1e3, freetype * 1e3, add / freetype, 1.5);
    std::printf("operator new in the last timed runs: string_width %llu (plain %llu), draw_text %llu (plain %llu); "
                "glyphs rasterised during the runs: %d\n",
                static_cast<unsigned long long>(widthAlloc), static_cast<unsigned long long>(flatWidthAlloc),
                static_cast<unsigned long long>(drawAlloc), static_cast<unsigned long long>(flatDrawAlloc),
                rasterisedDuringRuns);
    const bool ok = width / flatWidth <= 2.0 && draw / flatDraw <= 2.0 && add / freetype <= 1.5 && widthAlloc == 0 &&
                    drawAlloc <= flatDrawAlloc && rasterisedDuringRuns == 0;
    return ok ? 0 : 1;
}
