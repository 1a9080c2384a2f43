// Reference figures of a General MIDI render from outside tools: the channel messages of a
// Standard MIDI File with their times as midicsv reads them, the length and level of a WAV file
// as soxi and sox report them, its pitch as sox's stat guesses it, and a SoundFont's presets as fluidsynth lists them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/Types.h"
#include "tests/support/RunTool.h"

namespace talvotest {

// "RMS lev dB" of the whole file (both channels), as sox reports it.
inline double SoxRmsDb(const std::string& wav) {
    std::istringstream lines(talvotest::ToolOutput("sox '" + wav + "' -n stats 2>&1"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("RMS lev dB", 0) == 0) return std::stod(line.substr(10));
    return NAN;
}

// A figure of sox's stats ("Pk lev dB", "RMS lev dB") over a stretch of the file (from, for:
// seconds), both channels; -INFINITY for silence, NAN when sox gives none.
inline double SoxStretchDb(const std::string& wav, double from, double seconds, const std::string& which) {
    const std::string stats = talvotest::ToolOutput("sox '" + wav + "' -n trim " + std::to_string(from) + " " +
                                                    std::to_string(seconds) + " stats 2>&1");
    const size_t at = stats.find(which);
    if (at == std::string::npos) return NAN;
    const std::string value = stats.substr(at + which.size(), stats.find('\n', at) - at - which.size());
    return value.find("-inf") != std::string::npos ? -INFINITY : std::atof(value.c_str());
}

// "Rough frequency" of a file's left channel as sox's stat effect reports it.
inline double SoxFrequency(const std::string& wav) {
    std::istringstream lines(talvotest::ToolOutput("sox '" + wav + "' -n remix 1 stat 2>&1"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Rough   frequency:", 0) == 0) return std::stod(line.substr(18));
    return NAN;
}

inline double SoxSeconds(const std::string& wav) { return std::stod("0" + talvotest::ToolOutput("soxi -D '" + wav + "'")); }

// The library's own fast render of a MIDI file to a WAV file at 44100 Hz, with the SoundFont,
// gain, reverb and chorus given; false when it fails.
inline bool FluidsynthRender(const std::string& soundFont, const std::string& midi, const std::string& wav,
                             double gain, bool reverb, bool chorus) {
    std::ostringstream command;
    command << "fluidsynth -ni -F '" << wav << "' -r 44100 -g " << gain << " -R " << (reverb ? 1 : 0) << " -C "
            << (chorus ? 1 : 0) << " '" << soundFont << "' '" << midi << "' >/dev/null 2>&1";
    return std::system(command.str().c_str()) == 0;
}

struct TimedMessage {
    double ms = 0;
    std::vector<BYTE> bytes;
};

// The channel messages of a Standard MIDI File in playing order with their times, read by
// midicsv (so our own file reader is not what is checked).
inline std::vector<TimedMessage> ReadWithMidicsv(const std::string& path) {
    struct Raw {
        long tick;
        size_t order;
        std::vector<BYTE> bytes;
    };
    std::vector<Raw> raw;
    std::vector<std::pair<long, double>> tempos;  // tick, microseconds per quarter
    double ppq = 480;
    std::istringstream lines(talvotest::ToolOutput("midicsv '" + path + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            field.erase(0, field.find_first_not_of(' '));
            f.push_back(field);
        }
        if (f.size() < 3) continue;
        const long tick = std::atol(f[1].c_str());
        const std::string& type = f[2];
        auto n = [&](size_t i) { return static_cast<BYTE>(std::atoi(f[i].c_str())); };
        std::vector<BYTE> m;
        if (type == "Header") ppq = std::atof(f[5].c_str());
        else if (type == "Tempo") tempos.emplace_back(tick, std::atof(f[3].c_str()));
        else if (type == "Note_on_c") m = {BYTE(0x90 | n(3)), n(4), n(5)};
        else if (type == "Note_off_c") m = {BYTE(0x80 | n(3)), n(4), n(5)};
        else if (type == "Control_c") m = {BYTE(0xB0 | n(3)), n(4), n(5)};
        else if (type == "Program_c") m = {BYTE(0xC0 | n(3)), n(4)};
        else if (type == "Channel_aftertouch_c") m = {BYTE(0xD0 | n(3)), n(4)};
        else if (type == "Poly_aftertouch_c") m = {BYTE(0xA0 | n(3)), n(4), n(5)};
        else if (type == "Pitch_bend_c") {
            const int v = std::atoi(f[4].c_str());
            m = {BYTE(0xE0 | n(3)), BYTE(v & 0x7F), BYTE(v >> 7)};
        }
        if (!m.empty()) raw.push_back({tick, raw.size(), m});
    }
    std::stable_sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
    std::sort(tempos.begin(), tempos.end());
    std::vector<TimedMessage> out;
    for (const Raw& r : raw) {
        double ms = 0;
        long at = 0;
        double tempo = 500000;
        for (const auto& [tick, value] : tempos) {
            if (tick >= r.tick) break;
            ms += double(tick - at) * tempo / ppq / 1000.0;
            at = tick;
            tempo = value;
        }
        ms += double(r.tick - at) * tempo / ppq / 1000.0;
        out.push_back({ms, r.bytes});
    }
    return out;
}

// The synthesizer program's own list of a SoundFont's presets, lines "bbb-ppp name".
inline std::vector<std::string> ListedPresets(const std::string& soundFont) {
    const std::string listed = talvotest::ToolOutput("printf 'inst 1\\nquit\\n' | fluidsynth -n -q -a file -o "
                                                     "audio.file.name=/dev/null '" +
                                                     soundFont + "' 2>/dev/null");
    std::vector<std::string> theirs;
    // The first line comes after the shell's prompt.
    std::istringstream lines(listed);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("> ", 0) == 0) l.erase(0, 2);
        auto digits = [&](size_t at) { return std::isdigit(static_cast<unsigned char>(l[at])) != 0; };
        if (l.size() > 8 && digits(0) && digits(1) && digits(2) && l[3] == '-' && digits(4) && digits(5) &&
            digits(6) && l[7] == ' ')
            theirs.push_back(l);
    }
    return theirs;
}

}  // namespace talvotest
