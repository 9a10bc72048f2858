// Ogg Vorbis in the audio engine against bare Tremor on the same 60 s stereo file (48 kHz, made by
// the companion program with libvorbisenc), with libvorbisfile's time beside them:
//  - decoding on load (DecompressOgg) against one plain ov_read loop into a block of the same size,
//    best of five runs; the target is within 1.05x;
//  - 32 voices streamed by the four decoder threads, paced in real time over a file sink, against
//    32 bare ov_read loops on four threads paced the same way (16 ms passes, two blocks ahead): CPU
//    time per second of audio; target within 1.1x.
// Usage: audio_ogg [seconds of streaming, default 12: shorter runs leave the CPU times too coarse to tell 1.1x apart]
#include <sys/resource.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Vxal.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::string Companion() {
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "audio_ogg_vorbisfile";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(in);
    return bytes;
}

// Bare Tremor over memory.
struct Memory {
    const std::vector<uint8_t>* image;
    size_t position;
};
size_t MemRead(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<Memory*>(source);
    size_t n = std::min(size * count, m->image->size() - m->position);
    std::memcpy(out, m->image->data() + m->position, n);
    m->position += n;
    return n;
}
int MemSeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(source);
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)m->position : (long long)m->image->size();
    long long target = base + offset;
    if (target < 0 || target > (long long)m->image->size()) return -1;
    m->position = size_t(target);
    return 0;
}
int MemClose(void*) { return 0; }
long MemTell(void* source) { return long(static_cast<Memory*>(source)->position); }

// Decodes frames frames (all when frames < 0) in reads of at most chunk bytes; the bytes decoded.
long long BareDecode(const std::vector<uint8_t>& image, std::vector<char>& out, long long frames, int chunk) {
    Memory memory{&image, 0};
    OggVorbis_File file;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, ov_callbacks{MemRead, MemSeek, MemClose, MemTell}) != 0) return 0;
    long long want = frames < 0 ? ov_pcm_total(&file, -1) * 4 : frames * 4;
    if ((long long)out.size() < want) out.resize(size_t(want));
    long long filled = 0;
    int link = 0;
    while (filled < want) {
        long r = ov_read(&file, out.data() + filled, int(std::min<long long>(want - filled, chunk)), &link);
        if (r <= 0) break;
        filled += r;
    }
    ov_clear(&file);
    return filled;
}

void Quiet(int, const char*, ...) {}

// n decoders over the image on one thread, paced like a decoder thread: every 16 ms each decodes
// 16 KB reads until it is two blocks (8,192 frames) ahead of the real-time position, for seconds.
void BarePaced(const std::vector<uint8_t>& image, int n, double seconds) {
    std::vector<Memory> memory(size_t(n), Memory{&image, 0});
    std::vector<OggVorbis_File> files(static_cast<size_t>(n));
    std::vector<long long> decoded(size_t(n), 0);  // frames
    for (int i = 0; i < n; ++i)
        ov_open_callbacks(&memory[size_t(i)], &files[size_t(i)], nullptr, 0,
                          ov_callbacks{MemRead, MemSeek, MemClose, MemTell});
    std::vector<char> block(16384);
    Clock::time_point start = Clock::now();
    for (;;) {
        Clock::time_point t0 = Clock::now();
        double elapsed = Seconds(t0 - start);
        if (elapsed >= seconds) break;
        long long due = (long long)(elapsed * 48000) + 8192;
        for (int i = 0; i < n; ++i) {
            while (decoded[size_t(i)] < due) {
                long long filled = 0;
                int link = 0;
                while (filled < 16384) {
                    long r = ov_read(&files[size_t(i)], block.data() + filled, int(16384 - filled), &link);
                    if (r <= 0) {
                        ov_pcm_seek(&files[size_t(i)], 0);  // loop, as the streamed voices do
                        continue;
                    }
                    filled += r;
                }
                decoded[size_t(i)] += filled / 4;
            }
        }
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(16));
    }
    for (OggVorbis_File& f : files) ov_clear(&f);
}

}  // namespace

int main(int argc, char** argv) {
    double stream_seconds = argc > 1 ? std::atof(argv[1]) : 12.0;
    std::string file = "/tmp/korvel_audio_ogg_60s.ogg";
    if (access(file.c_str(), R_OK) != 0 && std::system((Companion() + " encode " + file + " 60").c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", file.c_str());
        return 1;
    }
    std::vector<uint8_t> image = ReadFile(file);

    vxal::VXAL_SetLogger(nullptr);
    auto* sink = new vxal::ALCdevice_filesink(0x1103, 48000);
    vxal::InitialisePanning(*sink);
    vxal::vxalCreateContext(sink);
    vxal::MixerCreate();

    vxal::SoundAsset asset;
    asset.name = "bench";
    asset.compressed = 1;
    asset.compressed_data = image.data();
    asset.compressed_size = int32_t(image.size());

    // Decoding on load against one bare loop into a block of the same size.
    static const vxal::VXAL_LoggerFunctions quiet{Quiet};
    vxal::VXAL_SetLogger(&quiet);
    double ours = 1e9, bare = 1e9;
    std::vector<char> pcm;
    for (int run = 0; run < 5; ++run) {
        Clock::time_point t0 = Clock::now();
        int32_t buffer = vxal::DecompressOgg(&asset);
        ours = std::min(ours, Seconds(Clock::now() - t0));
        vxal::vxalBufferOwnsData(buffer);
        vxal::vxalDeleteBuffers(1, &buffer);
        t0 = Clock::now();
        BareDecode(image, pcm, -1, 1 << 30);
        bare = std::min(bare, Seconds(Clock::now() - t0));
    }
    double vorbisfile = 0;
    if (FILE* p = popen((Companion() + " decode " + file + " 5").c_str(), "r")) {
        long long ns = 0;
        if (std::fscanf(p, "%lld", &ns) == 1) vorbisfile = double(ns) * 1e-9;
        pclose(p);
    }
    std::printf("%-44s %12s %12s %8s %14s\n", "case", "korvel", "bare Tremor", "ratio", "libvorbisfile");
    std::printf("%-44s %10.1fms %10.1fms %7.3fx %12.1fms\n", "decode 60 s stereo on load", ours * 1e3, bare * 1e3,
                ours / bare, vorbisfile * 1e3);

    // 32 streamed voices on the four decoder threads, paced in real time.
    const int voices = 32;
    std::vector<int32_t> sources(voices);
    vxal::vxalGenSources(voices, sources.data());
    vxal::OggAudio().Setup(4, sources.data(), voices);
    vxal::OggPlayRequest request;
    request.loop = true;
    for (int v = 0; v < voices; ++v) vxal::OggAudio().PlayOnSlot(v, &asset, nullptr, request);
    double cpu0 = ProcessCpu(), main0 = ThreadCpu();
    Clock::time_point start = Clock::now();
    long long rendered = 0;
    while (Seconds(Clock::now() - start) < stream_seconds) {
        long long due = (long long)(Seconds(Clock::now() - start) * 48000);
        if (due > rendered) {
            int32_t n = int32_t(std::min<long long>(due - rendered, 4800));
            sink->Render(n);
            rendered += n;
            sink->bytes.clear();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double decoder_cpu = (ProcessCpu() - cpu0) - (ThreadCpu() - main0);
    double audio = double(rendered) / 48000 * voices;
    vxal::OggAudio().Shutdown();

    // The same audio through 32 bare loops, eight on each of four threads, paced the same way.
    std::vector<double> thread_cpu(4);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            double c0 = ThreadCpu();
            BarePaced(image, voices / 4, double(rendered) / 48000);
            thread_cpu[size_t(t)] = ThreadCpu() - c0;
        });
    for (std::thread& w : workers) w.join();
    double bare_cpu = thread_cpu[0] + thread_cpu[1] + thread_cpu[2] + thread_cpu[3];
    std::printf("%-44s %10.2fms %10.2fms %7.3fx %14s\n", "stream 32 voices: CPU per second of audio",
                decoder_cpu / audio * 1e3, bare_cpu / audio * 1e3, decoder_cpu / bare_cpu, "-");

    vxal::vxalDestroyContext();
    vxal::MixerDestroy();
    vxal::VXAL_SetLogger(nullptr);
    return 0;
}
