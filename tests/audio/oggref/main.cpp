// Decodes an Ogg Vorbis file with libvorbisfile (the floating-point decoder) into a file of two
// int32 (channels, rate) followed by the 16-bit interleaved samples: the audio tests hold Tremor's
// output against it. It runs as a process of its own because both libraries export the same names.
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s in.ogg out.s16\n", argv[0]);
        return 2;
    }
    OggVorbis_File file;
    if (ov_fopen(argv[1], &file) != 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    vorbis_info* info = ov_info(&file, -1);
    int32_t head[2] = {info->channels, int32_t(info->rate)};
    std::vector<char> pcm;
    char block[8192];
    int link = 0;
    for (;;) {
        long r = ov_read(&file, block, sizeof block, 0, 2, 1, &link);
        if (r <= 0) break;
        pcm.insert(pcm.end(), block, block + r);
    }
    ov_clear(&file);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::fwrite(head, sizeof head, 1, out);
    std::fwrite(pcm.data(), 1, pcm.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
