// Outside tools for the streams tests: sox, and Debian's python3 with numpy, fed with raw files
// the tests write; each answers through its standard output.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"

namespace streamstest {

inline std::string RunCommand(const std::string& command) { return talvotest::ToolOutput(command + " 2>&1"); }

inline bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }
// Debian's interpreter, not one a developer's environment may put first on the path.
inline const char* DebianPython() { return "/usr/bin/python3"; }
inline bool HaveNumpy() {
    return std::system((std::string(DebianPython()) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0;
}

template <typename T>
inline void WriteRaw(const std::string& path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
}

template <typename T>
inline std::vector<T> ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// A canonical 44-byte-header wave file, written field by field.
inline void WriteWave(const std::string& path, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                      const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&out](uint16_t v) {
        out.put(char(v & 0xFF));
        out.put(char(v >> 8));
    };
    const uint16_t align = uint16_t(channels * bits / 8);
    out.write("RIFF", 4);
    u32(uint32_t(36 + data.size()));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    u32(rate * align);
    u16(align);
    u16(bits);
    out.write("data", 4);
    u32(uint32_t(data.size()));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// "name value" lines of a script's output.
inline double Field(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key;
        double value = 0;
        if (fields >> key >> value && key == name) return value;
    }
    return std::nan("");
}

// Runs a python3 script (text) with arguments; returns its output.
inline std::string RunPython(const std::string& dir, const std::string& script, const std::string& args) {
    const std::string path = dir + "/check.py";
    std::ofstream(path) << script;
    return RunCommand(std::string(DebianPython()) + " " + path + " " + args);
}

// numpy's view of a stereo f32 file's left channel frequency at 44.1 kHz: the peak of a
// Hann-windowed, zero-padded spectrum, refined by a parabola through the three bins around it.
// Prints "freq <Hz>".
inline const char* kLeftPeakHzScript = R"PY(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype='<f4')[0::2]
n = 1 << 20
p = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))
k = int(np.argmax(p[1:])) + 1
a, b, c = np.log(p[k - 1:k + 2])
print("freq", (k + 0.5 * (a - c) / (a - 2 * b + c)) * 44100.0 / n)
)PY";

}  // namespace streamstest
