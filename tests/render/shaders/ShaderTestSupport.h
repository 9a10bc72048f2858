// SHDR chunks written byte by byte, for what the game-file tool never writes: metadata of unknown
// uniform types, block sizes that are not multiples of 16, two records of one name, damage.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "WadTestSupport.h"

namespace tw::test {

// One stage's metadata block, [u32 length][header][tables][names].
struct ShaderMeta {
    // Takes five words in its table: the name's offset followed by the four numbers in this order.
    // The size is written as given, so a test can store one that is not a multiple of 16.
    struct Block { std::string name; uint32_t group, binding, extra, size; };
    // Takes seven words, the last two always 0. A count of 0 is a plain uniform, while 3 is an
    // array of three elements.
    struct Uniform { std::string name; uint32_t block, offset, type, count; };
    struct Binding { std::string name; uint32_t group, binding; };
    // Three plain words that the record test reads back from inputs as usage (w0) and location
    // (w2). The table entry has five words, the last one 0.
    struct Entry { std::string name; uint32_t w0, w1, w2; };
    std::vector<Block> blocks;
    std::vector<Uniform> uniforms;
    std::vector<Binding> textures, samplers;
    std::vector<Entry> inputs, outputs;

    // Builds the block in one pass: tables and names grow side by side, then header, tables and
    // names are joined behind the length word. Every offset counts from the start of the header,
    // not from the length word.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint32_t> tables;  // words after the 13-word header
        std::vector<uint8_t> names;
        // Names go after the tables: their offsets are fixed once the tables' size is known.
        const uint32_t tableWords = uint32_t(blocks.size() * 5 + uniforms.size() * 7 + textures.size() * 3 +
                                             samplers.size() * 3 + inputs.size() * 5 + outputs.size() * 5);
        // The header is 13 words, 52 bytes. With a single block the table is 5 words, so names
        // start at 52 + 20 = 72. The words per entry counted above must match what the loops below
        // insert, or every name offset is wrong.
        const uint32_t namesAt = 52 + tableWords * 4;
        // Appends one name and returns its offset for the table entry. A name is its length in
        // four little-endian bytes, the text, a zero byte and padding to a multiple of 4:
        // "$Global" takes 4 + 7 + 1 = 12 bytes.
        auto name = [&](const std::string& text) {
            const uint32_t at = namesAt + uint32_t(names.size());
            for (int i = 0; i < 4; ++i) names.push_back(uint8_t(text.size() >> (8 * i)));
            names.insert(names.end(), text.begin(), text.end());
            names.push_back(0);
            while (names.size() % 4) names.push_back(0);
            return at;
        };
        uint32_t offsets[6];
        // Each offset is taken just before its table is added. A table without entries therefore
        // has the same offset as the one after it, and only its count of 0 tells them apart.
        offsets[0] = 52 + uint32_t(tables.size()) * 4;
        for (const Block& b : blocks) tables.insert(tables.end(), {name(b.name), b.group, b.binding, b.extra, b.size});
        offsets[1] = 52 + uint32_t(tables.size()) * 4;
        for (const Uniform& u : uniforms)
            tables.insert(tables.end(), {name(u.name), u.block, u.offset, u.type, u.count, 0, 0});
        offsets[2] = 52 + uint32_t(tables.size()) * 4;
        for (const Binding& t : textures) tables.insert(tables.end(), {name(t.name), t.group, t.binding});
        offsets[3] = 52 + uint32_t(tables.size()) * 4;
        for (const Binding& s : samplers) tables.insert(tables.end(), {name(s.name), s.group, s.binding});
        offsets[4] = 52 + uint32_t(tables.size()) * 4;
        for (const Entry& e : inputs) tables.insert(tables.end(), {name(e.name), e.w0, e.w1, e.w2, 0});
        offsets[5] = 52 + uint32_t(tables.size()) * 4;
        for (const Entry& e : outputs) tables.insert(tables.end(), {name(e.name), e.w0, e.w1, e.w2, 0});
        // Seven words here and the six offsets below make up the 13-word header. The counts must
        // be in the same order as the offsets.
        std::vector<uint32_t> words = {1,
                                       uint32_t(blocks.size()),
                                       uint32_t(uniforms.size()),
                                       uint32_t(textures.size()),
                                       uint32_t(samplers.size()),
                                       uint32_t(inputs.size()),
                                       uint32_t(outputs.size())};
        words.insert(words.end(), offsets, offsets + 6);
        words.insert(words.end(), tables.begin(), tables.end());
        // Room for the length word, which is known only after everything else has been added.
        std::vector<uint8_t> out(4);
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
        out.insert(out.end(), names.begin(), names.end());
        // The length leaves out its own four bytes, so a reader can use it as the size of what
        // follows.
        const uint32_t length = uint32_t(out.size() - 4);
        for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(length >> (8 * i));
        return out;
    }
};

// By default a small text shader with no metadata, so a test fills in only what it is about.
struct ShaderStageBytes {
    std::string code = "@vertex fn main() -> @builtin(position) vec4f { return vec4f(0.0); }";
    int32_t format = 1;
    std::vector<uint8_t> meta = std::vector<uint8_t>(4, 0);  // a block of length 0
};

// The name ties the record to an index: it has to match one in the RREF list, otherwise the shader
// gets no index.
struct ShaderRecordBytes {
    std::string name;
    ShaderStageBytes vertex, fragment;
};

// A game file of an RREF chunk (name, index pairs) and a SHDR chunk with the records.
inline std::vector<uint8_t> ShaderGame(const std::vector<std::pair<std::string, uint32_t>>& refs,
                                       const std::vector<ShaderRecordBytes>& shaders) {
    // Both chunks begin with a count and a row of references, one per entry. Ref takes a reference
    // before its target has been written, and Mark settles it when writing gets there.
    WadBytes w;
    size_t chunk = w.BeginChunk("RREF");
    w.U32(uint32_t(refs.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < refs.size(); ++i) slots.push_back(w.Ref());
    for (size_t i = 0; i < refs.size(); ++i) {
        w.Mark(slots[i]);
        w.Str(refs[i].first);
        w.U8(0);
        w.U8(0);
        // The index is the caller's own and need not follow the order of the list, so a name can
        // stand first and still have index 1.
        w.U32(refs[i].second);
    }
    while (w.Size() % 4) w.U8(0);
    w.EndChunk(chunk);

    chunk = w.BeginChunk("SHDR");
    w.U32(uint32_t(shaders.size()));
    // The references of the RREF chunk are finished. Without clearing them slots[i] would still
    // mean those and not the shader records.
    slots.clear();
    for (size_t i = 0; i < shaders.size(); ++i) slots.push_back(w.Ref());
    for (size_t i = 0; i < shaders.size(); ++i) {
        w.Mark(slots[i]);
        w.Str(shaders[i].name);
        size_t places[6];
        // The fixed part of the record comes first for both stages, then the data of both. This
        // loop writes two references and the format per stage, and the next loop settles the
        // references.
        for (const ShaderStageBytes* s : {&shaders[i].vertex, &shaders[i].fragment}) {
            // Vertex references sit at 0 and 1, fragment references at 3 and 4. Places 2 and 5
            // stay unused because the format is written directly.
            const size_t base = s == &shaders[i].vertex ? 0 : 3;
            places[base] = w.Ref();
            places[base + 1] = w.Ref();
            w.I32(s->format);
        }
        for (const ShaderStageBytes* s : {&shaders[i].vertex, &shaders[i].fragment}) {
            const size_t base = s == &shaders[i].vertex ? 0 : 3;
            w.Mark(places[base]);
            const bool text = s->format == 1;
            // Text is stored with a terminating zero that counts towards the length; any other
            // format keeps its exact length, as an 8-byte binary stays 8.
            w.U32(uint32_t(s->code.size() + (text ? 1 : 0)));
            w.Raw(s->code.data(), s->code.size());
            if (text) w.U8(0);
            while (w.Size() % 4) w.U8(0);
            w.Mark(places[base + 1]);
            // The metadata is written as it is because it already starts with its own length word.
            w.Raw(s->meta.data(), s->meta.size());
        }
    }
    w.EndChunk(chunk);
    return w.Finish();
}

}  // namespace tw::test
