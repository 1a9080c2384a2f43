// WAV files as the probe programs read and write them: the format of the first "fmt " chunk
// (extensible taken by its sub-format) and the bytes of the first "data" chunk.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace probewav {

struct Wav {
    int tag = 1;  // 1 PCM, 3 float
    int channels = 1;
    int bits = 16;
    int rate = 48000;
    std::vector<uint8_t> data;
    size_t Samples() const { return data.size() / size_t(bits / 8); }
};

inline uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The format into wav and where the first "data" chunk's bytes lie in b (its size cut to the
// bytes there are); false when b is no WAV with a format before its data.
inline bool Parse(const uint8_t* b, size_t n, Wav* wav, size_t* dataAt, size_t* dataSize) {
    if (n < 12 || std::memcmp(b, "RIFF", 4) || std::memcmp(b + 8, "WAVE", 4)) return false;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= n;) {
        uint32_t size = Le(&b[at + 4], 4);
        size_t body = at + 8;
        if (body + size > n) size = uint32_t(n - body);
        if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
            wav->tag = int(Le(&b[body], 2));
            wav->channels = int(Le(&b[body + 2], 2));
            wav->rate = int(Le(&b[body + 4], 4));
            wav->bits = int(Le(&b[body + 14], 2));
            if (wav->tag == 0xFFFE && size >= 26) wav->tag = int(Le(&b[body + 24], 2));
            haveFormat = true;
        } else if (!std::memcmp(&b[at], "data", 4)) {
            *dataAt = body;
            *dataSize = size;
            return haveFormat;
        }
        at = body + size + (size & 1);
    }
    return false;
}

inline bool Read(const std::string& path, Wav* wav) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    // One read of the whole file: a byte-wise copy takes seconds on a minute of audio.
    const std::streamoff size = f.tellg();
    std::vector<uint8_t> b(size > 0 ? size_t(size) : 0);
    f.seekg(0);
    if (!b.empty() && !f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()))) return false;
    size_t at = 0, bytes = 0;
    if (!Parse(b.data(), b.size(), wav, &at, &bytes)) return false;
    wav->data.assign(b.begin() + long(at), b.begin() + long(at + bytes));
    return true;
}

inline void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The 44-byte header of a plain WAV of wav's format with dataBytes of data after it.
inline std::vector<uint8_t> Header(const Wav& wav, size_t dataBytes) {
    std::vector<uint8_t> b;
    b.reserve(44);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put(b, uint32_t(36 + dataBytes), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(b, 16, 4);
    Put(b, uint32_t(wav.tag), 2);
    Put(b, uint32_t(wav.channels), 2);
    Put(b, uint32_t(wav.rate), 4);
    uint32_t align = uint32_t(wav.channels * wav.bits / 8);
    Put(b, align * uint32_t(wav.rate), 4);
    Put(b, align, 2);
    Put(b, uint32_t(wav.bits), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(b, uint32_t(dataBytes), 4);
    return b;
}

inline bool Write(const std::string& path, const Wav& wav) {
    const std::vector<uint8_t> header = Header(wav, wav.data.size());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    f.write(reinterpret_cast<const char*>(wav.data.data()), std::streamsize(wav.data.size()));
    return bool(f);
}

inline std::vector<float> Floats(const Wav& w) {
    std::vector<float> v(w.Samples());
    std::memcpy(v.data(), w.data.data(), v.size() * 4);
    return v;
}

inline Wav FloatWav(const std::vector<float>& v, int channels) {
    Wav w;
    w.tag = 3;
    w.bits = 32;
    w.channels = channels;
    w.data.resize(v.size() * 4);
    std::memcpy(w.data.data(), v.data(), w.data.size());
    return w;
}

}  // namespace probewav
