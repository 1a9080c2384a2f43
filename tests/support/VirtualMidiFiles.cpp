/*
 * Turns script text into timed input events, and an output's captured messages into a one-track
 * MIDI file. The parser collects events in a local list and hands them over only when the whole
 * text is good. The writer takes a snapshot of the capture with its origin, splits each message
 * into file events, converts stamps to ticks and builds the whole file in memory before it touches
 * the disk.
 */
#include "tests/support/VirtualMidiTools.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/mm/MidiBackend.h"

namespace {

using talvo::mm::ShortMessageLength;

// Writes a variable-length quantity: the 7-bit groups are collected lowest first and then put out
// in reverse, with the high bit set on all but the last. 200 (0xC8) gives 0x48, then 0x81, and is
// written as 81 48.
void PutVarLen(std::string& out, uint32_t v) {
    char bytes[5];
    int n = 0;
    bytes[n++] = static_cast<char>(v & 0x7F);
    while ((v >>= 7) != 0) bytes[n++] = static_cast<char>((v & 0x7F) | 0x80);
    while (n > 0) out.push_back(bytes[--n]);
}

// Appends the low 'bytes' bytes of v, highest first: 500000 in 3 bytes gives 07 A1 20.
void PutBigEndian(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// What a file carries of the bytes sent: channel messages (with running status undone),
// system-exclusive messages (F0 event) and pieces of them (F7 event). System common and
// real-time messages have no place in a file and are left out, unless asked for.
std::vector<std::string> FileEvents(const std::vector<BYTE>& bytes, bool keepSystem) {
    std::vector<std::string> events;
    // Zero means no running status, so data bytes met then count as a piece of a system-exclusive
    // message. It starts at zero for each call, as status does not carry over from one captured
    // message to the next.
    BYTE running = 0;
    for (size_t i = 0; i < bytes.size();) {
        const BYTE b = bytes[i];
        if (b == 0xF0 || b == 0xF7 || (b < 0x80 && running == 0)) {
            // F0 ... F7, or a piece of one: up to the next status byte
            size_t end = i + 1;
            while (end < bytes.size() && bytes[end] < 0x80) ++end;
            // The closing F7 belongs to the event and is counted in its length: F0 7E 01 F7
            // becomes F0 03 7E 01 F7.
            if (end < bytes.size() && bytes[end] == 0xF7 && b != 0xF7) ++end;
            std::string event(1, b == 0xF0 ? '\xF0' : '\xF7');
            const size_t from = b == 0xF0 || b == 0xF7 ? i + 1 : i;
            PutVarLen(event, static_cast<uint32_t>(end - from));
            event.append(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(end));
            events.push_back(event);
            running = 0;
            i = end;
        } else if (b >= 0xF0) {
            // At least one byte is consumed, or a code without a length would keep the loop in
            // place.
            const size_t n = std::max<size_t>(1, ShortMessageLength(b));
            // 0xFF would read as a meta event, undefined codes as nothing known.
            const bool known = b != 0xF4 && b != 0xF5 && b != 0xF9 && b != 0xFD && b != 0xFF;
            if (keepSystem && known && i + n <= bytes.size())
                events.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
            // Real-time bytes (F8 and up) may fall between messages without ending running status;
            // system common ones cancel it.
            if (b < 0xF8) running = 0;
        } else {
            // With running status the data starts at i itself: 90 3C 40 3E 40 gives two events, 90
            // 3C 40 and 90 3E 40.
            const BYTE status = b >= 0x80 ? b : running;
            const size_t first = b >= 0x80 ? i + 1 : i;
            const size_t need = ShortMessageLength(status) - 1;
            if (first + need > bytes.size()) break;  // a message cut off at the end
            running = status;
            std::string event(1, static_cast<char>(status));
            event.append(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                         bytes.begin() + static_cast<std::ptrdiff_t>(first + need));
            events.push_back(event);
            i = first + need;
        }
    }
    return events;
}

}  // namespace

BOOL TalvoMidiParseScript(const std::string& text, std::vector<TalvoMidiInEvent>& script, size_t* badLine) {
    std::vector<TalvoMidiInEvent> events;
    std::istringstream lines(text);
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        // Without a '#' find gives npos and the whole line stays. Blank and comment lines are
        // skipped below but still counted in 'number'.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        TalvoMidiInEvent e;
        char* end = nullptr;
        const unsigned long long time = std::strtoull(word.c_str(), &end, 10);
        // strtoull would also take a sign, hence the test for a leading digit; a time must fit in
        // a DWORD.
        bool ok = *end == 0 && std::isdigit(static_cast<unsigned char>(word[0])) && time <= 0xFFFFFFFFull;
        e.time = static_cast<DWORD>(time);
        e.kind = TalvoMidiInEvent::Bytes;
        while (ok && words >> word) {
            // The kind word counts only directly after the time; later it is read as hex and fails
            // the line.
            if (e.bytes.empty() && e.kind == TalvoMidiInEvent::Bytes && (word == "error" || word == "longerror")) {
                e.kind = word == "error" ? TalvoMidiInEvent::Error : TalvoMidiInEvent::LongError;
                continue;
            }
            const unsigned long v = std::strtoul(word.c_str(), &end, 16);
            ok = word.size() <= 2 && *end == 0 && std::isxdigit(static_cast<unsigned char>(word[0]));
            e.bytes.push_back(static_cast<BYTE>(v));
        }
        if (e.kind == TalvoMidiInEvent::Error) {
            ok = ok && !e.bytes.empty() && e.bytes.size() <= 4;
            // The first byte goes lowest: "5 error 90 3C" gives the message 0x3C90.
            for (size_t i = 0; ok && i < e.bytes.size(); ++i) e.message |= static_cast<DWORD>(e.bytes[i]) << (8 * i);
            e.bytes.clear();
        }
        if (!ok || (e.kind == TalvoMidiInEvent::Bytes && e.bytes.empty())) {
            if (badLine != nullptr) *badLine = number;
            return FALSE;
        }
        events.push_back(std::move(e));
    }
    script = std::move(events);
    if (badLine != nullptr) *badLine = 0;
    return TRUE;
}

MMRESULT TalvoMidiOutWriteSmf(UINT id, const std::string& path, WORD ppq, DWORD tempo, bool keepSystem) {
    // The division's top bit would select SMPTE time, so ppq stays within 15 bits; the tempo has
    // three bytes in its meta event.
    if (ppq == 0 || ppq > 0x7FFF || tempo == 0 || tempo > 0xFFFFFF || path.empty()) return MMSYSERR_INVALPARAM;
    std::vector<TalvoMidiSent> capture;
    ULONGLONG origin = 0;
    if (!TalvoMidiOutCaptureSince(id, &capture, &origin)) return MMSYSERR_BADDEVICEID;

    std::string track;
    PutVarLen(track, 0);
    track += "\xFF\x51\x03";
    PutBigEndian(track, tempo, 3);
    uint64_t lastTick = 0;
    for (const TalvoMidiSent& m : capture) {
        // Stamps are timeGetTime values: the difference is taken modulo 2^32.
        const uint64_t ms = static_cast<DWORD>(m.time - static_cast<DWORD>(origin));
        // Rounded to the nearest tick and never before the last one: at 480 ppq and tempo 500000,
        // 250 ms gives tick 240.
        const uint64_t tick = std::max<uint64_t>(lastTick, (ms * 1000 * ppq + tempo / 2) / tempo);
        for (const std::string& event : FileEvents(m.bytes, keepSystem)) {
            // The largest value a file's four-byte delta time can hold.
            if (tick - lastTick > 0x0FFFFFFF) return MMSYSERR_INVALPARAM;
            PutVarLen(track, static_cast<uint32_t>(tick - lastTick));
            // Moved only when an event is written, so the time of messages left out goes into the
            // next delta, and further events of the same message get delta 0.
            lastTick = tick;
            track += event;
        }
    }
    PutVarLen(track, 0);
    // The length is given because the end-of-track event contains a zero byte.
    track += std::string("\xFF\x2F\x00", 3);

    std::string file = "MThd";
    PutBigEndian(file, 6, 4);
    PutBigEndian(file, 0, 2);
    PutBigEndian(file, 1, 2);
    PutBigEndian(file, ppq, 2);
    file += "MTrk";
    PutBigEndian(file, static_cast<uint32_t>(track.size()), 4);
    file += track;

    const std::string temp = path + ".tmp~";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return MMSYSERR_WRITEERROR;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The call stands before '&& ok' so that the file is flushed and closed even after an earlier
    // step failed.
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return MMSYSERR_WRITEERROR;
    }
    return MMSYSERR_NOERROR;
}
