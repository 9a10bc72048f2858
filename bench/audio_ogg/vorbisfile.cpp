// The floating-point Vorbis libraries beside bench/audio_ogg, in a process of their own (they
// export the same names as Tremor): "encode out.ogg seconds" writes the benchmark's music-like
// stereo file at 48 kHz, "decode in.ogg repeats" prints the best time of a plain ov_read loop in ns.
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

int Encode(const char* path, int seconds) {
    FILE* out = std::fopen(path, "wb");
    if (!out) return 1;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, 48000, 0.4f) != 0) return 1;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &comments, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) {
        std::fwrite(page.header, 1, size_t(page.header_len), out);
        std::fwrite(page.body, 1, size_t(page.body_len), out);
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    const long total = 48000L * seconds;
    long done = 0;
    bool end = false;
    while (!end) {
        long n = std::min(1024L, total - done);
        if (n <= 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (long i = 0; i < n; ++i) {
                double t = double(done + i) / 48000;
                float chord = float(0.2 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 277.2 * t) +
                                    0.1 * std::sin(2 * M_PI * 329.6 * t * (1 + 0.01 * std::sin(t))));
                buffer[0][i] = chord + noise(random);
                buffer[1][i] = 0.8f * chord + noise(random);
            }
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    std::fwrite(page.header, 1, size_t(page.header_len), out);
                    std::fwrite(page.body, 1, size_t(page.body_len), out);
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return std::fclose(out) == 0 ? 0 : 1;
}

struct Image {
    const std::vector<char>* bytes;
    size_t position;
};
size_t Read(void* out, size_t size, size_t count, void* source) {
    auto* image = static_cast<Image*>(source);
    size_t n = std::min(size * count, image->bytes->size() - image->position);
    std::memcpy(out, image->bytes->data() + image->position, n);
    image->position += n;
    return n;
}
int Seek(void* source, ogg_int64_t offset, int whence) {
    auto* image = static_cast<Image*>(source);
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)image->position : (long long)image->bytes->size();
    long long target = base + offset;
    if (target < 0 || target > (long long)image->bytes->size()) return -1;
    image->position = size_t(target);
    return 0;
}
long Tell(void* source) { return long(static_cast<Image*>(source)->position); }

int Decode(const char* path, int repeats) {
    FILE* in = std::fopen(path, "rb");
    if (!in) return 1;
    std::vector<char> image;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) image.insert(image.end(), chunk, chunk + n);
    std::fclose(in);
    long long best = -1;
    std::vector<char> pcm;
    for (int r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        OggVorbis_File file;
        Image source{&image, 0};
        if (ov_open_callbacks(&source, &file, nullptr, 0, ov_callbacks{Read, Seek, nullptr, Tell}) != 0) return 1;
        pcm.resize(size_t(ov_pcm_total(&file, -1)) * 4);
        size_t filled = 0;
        int link = 0;
        while (filled < pcm.size()) {
            long got = ov_read(&file, pcm.data() + filled, int(std::min<size_t>(pcm.size() - filled, 1 << 30)), 0, 2,
                               1, &link);
            if (got <= 0) break;
            filled += size_t(got);
        }
        ov_clear(&file);
        long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                           .count();
        if (best < 0 || ns < best) best = ns;
    }
    std::printf("%lld\n", best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "encode") == 0) return Encode(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: %s encode out.ogg seconds | decode in.ogg repeats\n", argv[0]);
    return 2;
}
