// The text descriptions the probe programs read: one command a line, '#' starts a comment.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace probetext {

// command(word, rest of the line) answers whether the line was good; the first bad line ends
// the read with its number and text in *error.
template <class Command>
bool ReadCommands(const std::string& path, std::string* error, Command command) {
    std::ifstream f(path);
    if (!f) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(f, line)) {
        ++n;
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (!command(word, in)) {
            *error = "line " + std::to_string(n) + ": " + line;
            return false;
        }
    }
    return true;
}

}  // namespace probetext
