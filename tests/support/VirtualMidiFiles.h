// The virtual MIDI devices' files for tests: scripts of what an input receives read from text, and
// what an output was sent written as a Standard MIDI File.
#pragma once

#include <string>
#include <vector>

#include "platform/mm/VirtualMidi.h"

// Reads a script from text, one event a line ('#' starts a comment):
//   <ms> <hex bytes>             bytes as a device sends them (messages, system exclusive)
//   <ms> error <hex bytes>       an invalid message (MIM_ERROR), at most 4 bytes
//   <ms> longerror <hex bytes>   a broken system-exclusive piece (MIM_LONGERROR)
// FALSE on a line that is none of these; 'badLine' (1-based) then tells which.
BOOL TalvoMidiParseScript(const std::string& text, std::vector<TalvoMidiInEvent>& script, size_t* badLine);
// Writes the capture as a format-0 file: 'ppq' ticks per quarter at 'tempo' microseconds per
// quarter, ticks counted from the capture's origin. Channel and system-exclusive messages go
// in (those inside long buffers too); system common and real-time messages are left out, or with
// 'keepSystem' written as bare events (clock, song position, quarter frames: readers such as mido
// take them, a strict file reader may not). Written to a temporary name and renamed, so a failure
// leaves no half file. 'path' is UTF-8.
MMRESULT TalvoMidiOutWriteSmf(UINT id, const std::string& path, WORD ppq, DWORD tempo, bool keepSystem = false);
