// What the audio command tests set up in the program alike: an empty song at a tempo in 4/4
// (csvmidi), a project saved from it with a sox file imported and a range chosen with Select by
// Time, the project saved and read back, and the digests of its wave files.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace talvotest {

// The tone the audio commands are tried on: sox's 3 s of a 440 Hz sine at -6 dB, 44.1 kHz,
// 16 bits, stereo.
inline bool WriteTone(const std::string& path) {
    return CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + path + "' synth 3 sine 440 gain -6");
}

// start.mid in home: no events, 960 ticks a quarter, the tempo in microseconds a quarter, 4/4.
// Empty when csvmidi fails.
inline std::string WriteEmptySong(const TempDir& home, long tempo = 500000) {
    const std::string song = home.file("start.mid"), csv = home.file("start.csv");
    std::ofstream(csv) << "0, 0, Header, 1, 1, 960\n1, 0, Start_track\n1, 0, Tempo, " << tempo
                       << "\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n0, 0, End_of_file\n";
    return RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The started program's song saved as project (File > Save As), then audio imported into it.
inline bool SaveAsAndImport(UiSession& ui, const std::string& project, const std::string& audio) {
    return ui.AnswerFileDialog("fa", "Save As", project) && ui.AnswerFileDialog("fi", "Import Audio", audio);
}

// Edit > Select by Time from one time to another, as measure:beat:tick.
inline bool SelectByTime(UiSession& ui, const std::string& from, const std::string& thru) {
    return ui.OpenMenu("et") && ui.WaitWindow("Select by Time") && ui.Key("Home shift+End") && ui.Type(from) &&
           ui.Key("Tab Home shift+End") && ui.Type(thru) && ui.Key("Return") && ui.WaitNoWindow("Select by Time");
}

// File > Save, then the save read back without its editing time; empty when either fails.
inline std::string SaveAndRead(UiSession& ui, const std::string& project) {
    return ui.Save() && ui.WaitIdle() ? ProjectBytesWithoutEditTime(project) : std::string();
}

// The largest sample of a less b (sox, as many frames each); 1 when sox gives no figure.
inline double WaveResidue(const std::string& a, const std::string& b) {
    const std::string peak =
        ToolFirstLine("sox -m -v 1 '" + a + "' -v -1 '" + b + "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    return peak.empty() ? 1.0 : std::stod(peak);
}

// Every wave file below the folder with its data's digest (sha256sum).
inline std::map<std::string, std::string> WaveDigests(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.path().extension() == ".wav")
            found[e.path().string()] = ToolFirstLine("sha256sum '" + e.path().string() + "' | cut -d' ' -f1");
    return found;
}

}  // namespace talvotest
