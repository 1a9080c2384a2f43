// The system's Python with mido as an independent reader of captured MIDI files.
#pragma once

#include <string>

#include "tests/support/RunTool.h"

// Runs the system's Python with mido over a captured file: 'print' is the body of a loop over the
// messages of its track, with t the file tick of m.
inline std::string Mido(const std::string& path, const std::string& print) {
    const std::string command = "/usr/bin/python3 -c \"import mido,sys\n"
                                "t=0\n"
                                "for m in mido.MidiFile(sys.argv[1]).tracks[0]:\n"
                                "  t+=m.time\n" + print + "\" " + path + " 2>&1";
    return talvotest::ToolOutput(command);
}

inline bool HaveMido() { return talvotest::CheckPasses("/usr/bin/python3 -c 'import mido'"); }
