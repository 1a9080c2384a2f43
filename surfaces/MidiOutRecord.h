// The saved form of a track's MIDI output connection: the MIDI message it sends, its value
// mapping, its automation attributes and the track connection's own fields, field by field,
// little-endian. Reading and writing here touch no connection, so a record can be read past when
// there is nothing to make of it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CFile;

struct MidiOutRecord {
    DWORD msgType = 0;  // 0 controller, 1 NRPN, 2 RPN, 6 wheel, 9 channel aftertouch
    WORD controller = 0;
    WORD nrpn = 0;
    WORD rpn = 0;
    // The system-exclusive frame around a value; a new connection's are one zero byte each.
    std::vector<BYTE> prefix{0};
    std::vector<BYTE> suffix{0};
    WORD channel = 0;
    WORD port = 0;
    WORD note = 0;
    DWORD inactive = 1;
    double lastValue = 0.0;
    DWORD curve = 1;  // linear
    LONG dbMin = -96;
    LONG dbMax = 0;
    LONG toggleValue = 0;
    double edgeMargin = 0.0;
    std::u16string name;
    GUID connectionType{};
    GUID container{};
    LONG containerNumber = 0;
    GUID object{};
    GUID category{};
    GUID categoryClass{};
    GUID parameterType{};
    DWORD parameterNumber = 0;
    double neutral = 0.0;
    // The track connection's own.
    double reserved = 0.0;
    DWORD punched = 0;
    LONG tickOffset = 0;
    DWORD builtIn = 0;

    bool operator==(const MidiOutRecord&) const = default;
};

// The part every MIDI remote-control connection saves (the message, its mapping and the
// attributes), without the track connection's own fields.
std::vector<BYTE> MidiConnectionRecordBytes(const MidiOutRecord& record);
BOOL ReadMidiConnectionRecord(CFile* file, MidiOutRecord* record);
std::vector<BYTE> MidiOutRecordBytes(const MidiOutRecord& record);
// FALSE when the file ends inside the record (also where a count reaches past its end); the
// position is then wherever the reading stopped. The second name the form holds is read
// past and not kept.
BOOL ReadMidiOutRecord(CFile* file, MidiOutRecord* record);

// The saved form of a remote-control input connection: the connection's part above, then its
// own fields. The maps are kept in the order they were read.
struct MidiInRecord {
    MidiOutRecord connection;
    DWORD registered = 0;
    DWORD mode = 0;
    DWORD omni = 0;
    DWORD transient = 0;
    double reserved = 0.0;
    std::vector<std::pair<WORD, float>> steps;
    std::vector<std::pair<WORD, float>> scales;

    bool operator==(const MidiInRecord&) const = default;
};

std::vector<BYTE> MidiInRecordBytes(const MidiInRecord& record);
// FALSE when the file ends inside the record; a map's count past the file's end is a short read,
// never an allocation of what it says.
BOOL ReadMidiInRecord(CFile* file, MidiInRecord* record);
