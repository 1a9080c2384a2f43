#include "ui/framework/shell/MidiFileSummary.h"

#include <cmath>
#include <vector>

#include "platform/mm/Mmio.h"

namespace {

// Files past this are not MIDI files a user keeps; refusing them bounds the read.
const DWORD kMaxMidiFile = 64u << 20;

DWORD Be32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }
int Be16(const BYTE* p) { return p[0] << 8 | p[1]; }

// A variable-length quantity of at most four bytes; false past the end or on a fifth byte.
bool ReadVarLen(const BYTE* p, size_t end, size_t* at, DWORD* value) {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= end) return false;
        const BYTE b = p[(*at)++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

int MidiDataBytes(BYTE status) {
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 1;
        default: return 2;
    }
}

bool ParseTrack(const BYTE* p, size_t begin, size_t end, MidiFileSummary* summary) {
    size_t at = begin;
    BYTE running = 0;
    while (at < end) {
        DWORD delta;
        if (!ReadVarLen(p, end, &at, &delta) || at >= end) return false;
        BYTE status = p[at];
        if (status & 0x80) {
            ++at;
        } else {
            if (!running) return false;
            status = running;
        }
        if (status == 0xFF) {
            if (at >= end) return false;
            const BYTE type = p[at++];
            DWORD length;
            if (!ReadVarLen(p, end, &at, &length) || length > end - at) return false;
            const BYTE* body = p + at;
            if (type == 0x51 && length == 3 && !summary->tempoKnown) {
                const DWORD micros = DWORD(body[0]) << 16 | DWORD(body[1]) << 8 | body[2];
                if (micros > 0) {
                    summary->tempoKnown = 1;
                    summary->tempo = int(std::lround(60000000.0 / micros));
                }
            } else if (type == 0x59 && length == 2 && !summary->keyKnown) {
                const int sharps = static_cast<signed char>(body[0]);
                if (sharps >= -7 && sharps <= 7 && body[1] <= 1) {
                    // Each sharp moves the tonic a fifth up; major keys count from C, minor from A.
                    const int base = body[1] ? 0 : 3;
                    summary->keyKnown = 1;
                    summary->keyIndex = ((base + 7 * sharps) % 12 + 12) % 12;
                }
            }
            at += length;
            if (type == 0x2F) return true;  // what follows the end of the track is not read
            running = 0;
        } else if (status == 0xF0 || status == 0xF7) {
            DWORD length;
            if (!ReadVarLen(p, end, &at, &length) || length > end - at) return false;
            at += length;
            running = 0;
        } else if (status >= 0xF0) {
            return false;  // system common and real-time bytes do not belong in a file
        } else {
            const int n = MidiDataBytes(status);
            if (size_t(n) > end - at) return false;
            for (int i = 0; i < n; ++i)
                if (p[at + i] & 0x80) return false;
            at += n;
            running = status;
        }
    }
    // A track that runs out without its end-of-track event is still read as far as it goes.
    return true;
}

}  // namespace

BOOL ParseMidiFileSummary(const BYTE* p, size_t size, MidiFileSummary* summary) {
    *summary = MidiFileSummary{};
    if (!p || size < 14 || Be32(p) != 0x4D546864 /* MThd */) return FALSE;
    const DWORD headerLength = Be32(p + 4);
    if (headerLength < 6 || headerLength > size - 8) return FALSE;
    const int format = Be16(p + 8);
    const int tracks = Be16(p + 10);
    size_t at = 8 + size_t(headerLength);
    int found = 0;
    while (found < tracks) {
        if (size - at < 8) return FALSE;
        const DWORD id = Be32(p + at);
        const DWORD length = Be32(p + at + 4);
        at += 8;
        if (length > size - at) return FALSE;
        if (id == 0x4D54726B /* MTrk */) {
            if (!ParseTrack(p, at, at + length, summary)) return FALSE;
            ++found;
        }
        at += length;
    }
    summary->format = format;
    summary->trackCount = tracks;
    return format >= 0 && format <= 2;
}

BOOL ReadMidiFileSummary(MidiFileSummary& summary, LPCWSTR path) {
    summary = MidiFileSummary{};
    HMMIO file = mmioOpen(const_cast<LPWSTR>(path), nullptr, MMIO_READ | MMIO_DENYNONE);
    if (!file) return FALSE;
    const DWORD length = TalvoMmioLength(file);
    BOOL ok = FALSE;
    if (length <= kMaxMidiFile) {
        std::vector<BYTE> bytes(length);
        if (length == 0 || mmioRead(file, reinterpret_cast<char*>(bytes.data()), LONG(length)) == LONG(length))
            ok = ParseMidiFileSummary(bytes.data(), bytes.size(), &summary);
    }
    mmioClose(file, 0);
    return ok;
}
