// A SoundFont made here: one preset (bank 0, program 0) that plays a looped sine, its key 69
// at 441 Hz (100 samples a period at 44.1 kHz), so that what it sounds like is known by hand
// and plainly unlike a General MIDI piano.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace talvotest {

namespace sinefont {

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutName(std::vector<uint8_t>& b, const std::string& name) {
    char field[20] = {};
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), 19));
    b.insert(b.end(), field, field + 20);
}
inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> c(id, id + 4);
    Put32(c, uint32_t(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() & 1) c.push_back(0);
    return c;
}
// Text chunks hold an even number of bytes, the terminating zero and a pad included.
inline std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> body(text.begin(), text.end());
    body.push_back(0);
    if (body.size() & 1) body.push_back(0);
    return body;
}
inline std::vector<uint8_t> List(const char* form, const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body(form, form + 4);
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return body;
}

}  // namespace sinefont

// The file's bytes; presetName is what a preset list shows for program 0.
inline std::vector<uint8_t> SineSoundFontBytes(const std::string& presetName) {
    using namespace sinefont;
    constexpr uint32_t kPeriod = 100, kPeriods = 40, kLength = kPeriod * kPeriods;
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < kLength; ++i)
        Put16(samples, uint32_t(int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * double(i) / kPeriod)))) & 0xFFFF);
    for (int i = 0; i < 46; ++i) Put16(samples, 0);  // the zeros the format asks after a sample

    std::vector<uint8_t> phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
    PutName(phdr, presetName);
    Put16(phdr, 0), Put16(phdr, 0), Put16(phdr, 0), Put32(phdr, 0), Put32(phdr, 0), Put32(phdr, 0);
    PutName(phdr, "EOP");
    Put16(phdr, 0), Put16(phdr, 0), Put16(phdr, 1), Put32(phdr, 0), Put32(phdr, 0), Put32(phdr, 0);
    Put16(pbag, 0), Put16(pbag, 0), Put16(pbag, 1), Put16(pbag, 0);
    Put16(pgen, 41), Put16(pgen, 0);  // instrument 0
    Put16(pgen, 0), Put16(pgen, 0);
    PutName(inst, "Sine");
    Put16(inst, 0);
    PutName(inst, "EOI");
    Put16(inst, 1);
    Put16(ibag, 0), Put16(ibag, 0), Put16(ibag, 2), Put16(ibag, 0);
    Put16(igen, 54), Put16(igen, 1);  // loops while the key is held
    Put16(igen, 53), Put16(igen, 0);  // sample 0
    Put16(igen, 0), Put16(igen, 0);
    PutName(shdr, "Sine");
    Put32(shdr, 0), Put32(shdr, kLength), Put32(shdr, 0), Put32(shdr, kLength), Put32(shdr, 44100);
    shdr.push_back(69), shdr.push_back(0), Put16(shdr, 0), Put16(shdr, 1);
    PutName(shdr, "EOS");
    for (int i = 0; i < 5; ++i) Put32(shdr, 0);
    shdr.push_back(0), shdr.push_back(0), Put16(shdr, 0), Put16(shdr, 0);

    std::vector<uint8_t> ifil;
    Put16(ifil, 2), Put16(ifil, 1);
    const std::vector<uint8_t> info =
        List("INFO", {Chunk("ifil", ifil), Chunk("isng", Text("EMU8000")), Chunk("INAM", Text("Sine"))});
    const std::vector<uint8_t> sdta = List("sdta", {Chunk("smpl", samples)});
    const std::vector<uint8_t> pdta =
        List("pdta", {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", pmod), Chunk("pgen", pgen),
                      Chunk("inst", inst), Chunk("ibag", ibag), Chunk("imod", imod), Chunk("igen", igen),
                      Chunk("shdr", shdr)});
    std::vector<uint8_t> body{'s', 'f', 'b', 'k'};
    for (const auto* list : {&info, &sdta, &pdta}) {
        const std::vector<uint8_t> c = Chunk("LIST", *list);
        body.insert(body.end(), c.begin(), c.end());
    }
    std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
    Put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

inline bool WriteSineSoundFont(const std::string& path, const std::string& presetName) {
    const std::vector<uint8_t> bytes = SineSoundFontBytes(presetName);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace talvotest
