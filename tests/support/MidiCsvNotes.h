// The notes of a MIDI file as midicsv reads them, for checks of what a song holds.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunTool.h"

namespace talvotest {

// "key@start+length/velocity/channel" of every note in a file, in the order their ends come; a
// note doubled in the file is there twice.
inline std::vector<std::string> NoteList(const std::string& path) {
    struct On {
        long tick;
        int velocity, channel;
    };
    std::vector<std::pair<int, On>> open;
    std::vector<std::string> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        std::istringstream in(line);
        std::string track, tick, kind, channel, key, velocity;
        std::getline(in, track, ',');
        std::getline(in, tick, ',');
        std::getline(in, kind, ',');
        if (kind != " Note_on_c" && kind != " Note_off_c") continue;
        std::getline(in, channel, ',');
        std::getline(in, key, ',');
        std::getline(in, velocity, ',');
        const int k = std::stoi(key), v = std::stoi(velocity), c = std::stoi(channel);
        const long t = std::stol(tick);
        if (kind == " Note_on_c" && v > 0) {
            open.push_back({k, On{t, v, c}});
            continue;
        }
        for (auto it = open.begin(); it != open.end(); ++it)
            if (it->first == k && it->second.channel == c) {
                out.push_back(std::to_string(k) + "@" + std::to_string(it->second.tick) + "+" +
                              std::to_string(t - it->second.tick) + "/" + std::to_string(it->second.velocity) + "/" +
                              std::to_string(c));
                open.erase(it);
                break;
            }
    }
    return out;
}

// The same, sorted, each note once.

}  // namespace talvotest
