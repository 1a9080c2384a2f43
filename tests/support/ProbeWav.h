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

inline bool Read(const std::string& path, Wav* wav) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    // One read of the whole file: a byte-wise copy takes seconds on a minute of audio.
    const std::streamoff size = f.tellg();
    std::vector<uint8_t> b(size > 0 ? size_t(size) : 0);
    f.seekg(0);
    if (!b.empty() && !f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()))) return false;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) return false;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = Le(&b[at + 4], 4);
        size_t body = at + 8;
        if (body + size > b.size()) size = uint32_t(b.size() - body);
        if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
            wav->tag = int(Le(&b[body], 2));
            wav->channels = int(Le(&b[body + 2], 2));
            wav->rate = int(Le(&b[body + 4], 4));
            wav->bits = int(Le(&b[body + 14], 2));
            if (wav->tag == 0xFFFE && size >= 26) wav->tag = int(Le(&b[body + 24], 2));
            haveFormat = true;
        } else if (!std::memcmp(&b[at], "data", 4)) {
            wav->data.assign(b.begin() + long(body), b.begin() + long(body + size));
            return haveFormat;
        }
        at = body + size + (size & 1);
    }
    return false;
}

inline void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline bool Write(const std::string& path, const Wav& wav) {
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put(b, uint32_t(36 + wav.data.size()), 4);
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
    Put(b, uint32_t(wav.data.size()), 4);
    b.insert(b.end(), wav.data.begin(), wav.data.end());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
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
