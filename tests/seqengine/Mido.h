// The system's Python with mido as an independent reader of captured MIDI files.
#pragma once

#include <string>
#include <vector>

#include "platform/mm/VirtualMidi.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualMidiTools.h"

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

// The system-exclusive messages a virtual output captured, as mido reads them from the capture
// written to path (hex pairs, one message a line); a line saying so when the file is not written.
inline std::vector<std::string> MidoSysex(UINT output, const std::string& path) {
    if (TalvoMidiOutWriteSmf(output, path, 960, 500000) != MMSYSERR_NOERROR) return {"the capture was not written"};
    std::vector<std::string> out;
    for (const std::string& line : talvotest::SplitLines(Mido(path, "  print(m.hex()) if m.type=='sysex' else 0")))
        if (!line.empty()) out.push_back(line);
    return out;
}
