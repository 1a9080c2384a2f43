// The system's Python with mido as an independent reader of captured MIDI files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Runs the system's Python with mido over a captured file: 'print' is the body of a loop over the
// messages of its track, with t the file tick of m.
inline std::string Mido(const std::string& path, const std::string& print) {
    const std::string command = "/usr/bin/python3 -c \"import mido,sys\n"
                                "t=0\n"
                                "for m in mido.MidiFile(sys.argv[1]).tracks[0]:\n"
                                "  t+=m.time\n" + print + "\" " + path + " 2>&1";
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, p)) text += line;
        pclose(p);
    }
    return text;
}

inline bool HaveMido() { return std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0; }
