// A sine's frequency and level as a test measures what was played or recorded: the frequency from
// the first to the last rising zero crossing (each placed between its two samples), the level as
// the RMS in dBFS, both over the samples from the first to the last that is not silent, less 20 ms
// at each end (where a converter's filter rings in and out). Over half a second or more the
// frequency is good to a few hundredths of a hertz.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"

namespace talvotest {

struct Tone {
    double hz = 0;
    double rmsDb = -200;
};

inline Tone MeasureTone(const std::vector<double>& x, double rate) {
    size_t start = 0;
    while (start < x.size() && std::fabs(x[start]) < 1e-3) ++start;
    size_t end = x.size();
    while (end > start && std::fabs(x[end - 1]) < 1e-3) --end;
    const size_t edge = size_t(rate / 50);
    start += edge;
    end = end > edge ? end - edge : 0;
    Tone t;
    if (end <= start + size_t(rate / 10)) return t;
    double first = -1, last = -1, sum = 0;
    int crossings = 0;
    for (size_t i = start; i + 1 < end; ++i) {
        sum += x[i] * x[i];
        if (x[i] < 0 && x[i + 1] >= 0) {
            const double at = double(i) + x[i] / (x[i] - x[i + 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings > 1) t.hz = (crossings - 1) * rate / (last - first);
    t.rmsDb = 10 * std::log10(std::max(sum / double(end - 1 - start), 1e-24));
    return t;
}

// One side (1 left, 2 right) of a wave file, as sox reads it, measured.
inline Tone MeasureToneOfFile(const std::string& wav, int side, const std::string& raw) {
    const std::string rate = ToolFirstLine("soxi -r '" + wav + "' 2>/dev/null");
    if (!RunTool("sox '" + wav + "' -t f32 -c 1 '" + raw + "' remix " + std::to_string(side)).Ok() || rate.empty())
        return {};
    std::vector<double> x;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float v;
        while (std::fread(&v, sizeof v, 1, f) == 1) x.push_back(v);
        std::fclose(f);
    }
    return MeasureTone(x, std::stod(rate));
}

}  // namespace talvotest
