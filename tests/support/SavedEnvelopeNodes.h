// The envelope nodes of a saved project, read from its bytes: each node is stored as its event's
// time (8 bytes) and kind (10), then the node's own start (the same 8 bytes), length, start and
// end values (doubles), a spare word and the curve byte. A time is either musical (top 16 bits
// set, ticks times 65536 below) or the seconds' double.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace talvotest {

struct SavedEnvelopeNode {
    bool musical = false;
    double at = 0.0;  // ticks when musical, else seconds
    double startValue = 0.0, endValue = 0.0;
    int curve = 0;
};

inline std::vector<SavedEnvelopeNode> SavedEnvelopeNodes(const std::string& bytes) {
    constexpr size_t kRecord = 9 + 8 + 8 + 8 + 8 + 4 + 1;
    const auto u64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    const auto f64 = [&](size_t at) {
        const uint64_t v = u64(at);
        double d = 0.0;
        std::memcpy(&d, &v, sizeof d);
        return d;
    };
    std::vector<SavedEnvelopeNode> out;
    for (size_t at = 0; at + kRecord <= bytes.size(); ++at) {
        if (bytes[at + 8] != 10 || u64(at) != u64(at + 9)) continue;
        SavedEnvelopeNode node;
        const uint64_t time = u64(at);
        node.musical = time >> 48 == 0xFFFF;
        node.at = node.musical ? static_cast<double>(static_cast<int64_t>(time << 16) >> 32) : f64(at);
        node.startValue = f64(at + 25);
        node.endValue = f64(at + 33);
        node.curve = static_cast<unsigned char>(bytes[at + 45]);
        // Values are of the unit range; anything else is other bytes that happened to match.
        if (!(node.startValue >= 0.0 && node.startValue <= 1.0 && node.endValue >= 0.0 && node.endValue <= 1.0)) continue;
        out.push_back(node);
        at += kRecord - 1;
    }
    return out;
}

}  // namespace talvotest
