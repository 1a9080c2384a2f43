/*
 * Converts the piano roll's view settings to a byte stream and back. The stream holds a 12-byte
 * header, the fixed record, a length-prefixed section of tracks and lanes, then the brush
 * settings, with this code's own numbers stored as 32-bit words, low byte first. Reading fills a
 * local state and moves it to the caller only after every part has parsed, so a failed read leaves
 * the caller's state as it was.
 */
#include "app/views/pianoroll/PianoRollViewState.h"

#include <algorithm>
#include <cstring>

#include "app/views/pianoroll/PianoRollZoom.h"

namespace {

using namespace viewstate;

constexpr DWORD kFormat = 0;
constexpr size_t kLaneBytes = 16;

DWORD GetWord(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

void PutWord(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

void Append(std::vector<BYTE>* out, DWORD v) {
    BYTE b[4];
    PutWord(b, v);
    out->insert(out->end(), b, b + 4);
}

void AppendLane(std::vector<BYTE>* out, const ViewStateLane& l) {
    Append(out, DWORD(l.kind));
    Append(out, DWORD(l.number));
    Append(out, DWORD(l.channel));
    Append(out, DWORD(l.shown));
}

// Kinds the controller pane knows, with their numbers and channels in range.
bool ReadLane(const BYTE* p, ViewStateLane* out) {
    ViewStateLane l;
    l.kind = LONG(GetWord(p));
    l.number = LONG(GetWord(p + 4));
    l.channel = LONG(GetWord(p + 8));
    l.shown = p[12] ? 1 : 0;  // only the low byte of the flag counts
    if (l.kind < 0 || l.kind > 5 || l.number < 0 || l.number > 16383 || l.channel < -1 || l.channel > 15) return false;
    *out = l;
    return true;
}

// A value that is already a level stays, 0 gives the fallback, and other values above 12 are
// capped at 12 before the conversion to double.
DWORD SnapLevel(DWORD level, DWORD fallback) {
    if (CPianoRollZoom::IsLevel(level)) return level;
    if (level == 0) return fallback;
    return level > 12 ? 12 : CPianoRollZoom::SnapLevel(double(level));
}

}  // namespace

PianoRollViewState::PianoRollViewState(LONG labelWidth) {
    Set(kDrumLevel, 2);
    Set(kLabelWidth, DWORD(labelWidth));
    Set(kNoteRowHeight, 100);
    Set(kGridResolution, 960);
    Set(kPopupWord, 1);
    Set(kStepLength, 960);
}

// An offset whose four bytes would run past the record reads as 0; Set drops such a write.
DWORD PianoRollViewState::Get(size_t offset) const { return offset + 4 <= kRecordBytes ? GetWord(record + offset) : 0; }

void PianoRollViewState::Set(size_t offset, DWORD value) {
    if (offset + 4 <= kRecordBytes) PutWord(record + offset, value);
}

void WritePianoRollViewState(const PianoRollViewState& state, std::vector<BYTE>* out) {
    // The copy lets the size words be stamped without touching the caller's state.
    PianoRollViewState s = state;
    s.Set(0, 0);
    s.Set(kSize, kRecordBytes);
    s.Set(kUndockedPlacement, kPlacementBytes);
    s.Set(kDockedPlacement, kPlacementBytes);
    Append(out, kFormat);
    Append(out, s.Get(0));
    Append(out, kRecordBytes);
    out->insert(out->end(), s.record, s.record + kRecordBytes);
    const size_t section = out->size();
    Append(out, 0);  // the section's length, patched below
    Append(out, DWORD(s.tracks.size()));
    for (DWORD key : s.tracks) Append(out, key);
    AppendLane(out, s.current);
    Append(out, DWORD(s.lanes.size()));
    for (const ViewStateLane& l : s.lanes) AppendLane(out, l);
    // The length counts its own word: with no tracks and no lanes it is 4 + 4 + 16 + 4 = 28. The
    // place is kept as an offset because appending can move the vector's storage.
    PutWord(out->data() + section, DWORD(out->size() - section));
    WriteBrushSettings(s.brush, out);
}

BOOL ReadPianoRollViewState(const BYTE* data, size_t size, PianoRollViewState* out) {
    if (!out || (!data && size)) return FALSE;
    // Starting from the defaults and the caller's label width gives fields beyond the end of a
    // shorter stored record a sensible value.
    PianoRollViewState s(LONG(out->Get(kLabelWidth)));
    size_t at = 0;
    auto left = [&] { return size - at; };
    if (left() < 12 || GetWord(data) != kFormat) return FALSE;
    const DWORD recordSize = GetWord(data + 8);
    at = 12;
    if (recordSize > left()) return FALSE;
    // A longer record is cut to the known bytes, yet the position advances by its full stored
    // size.
    std::memcpy(s.record, data + at, std::min<size_t>(recordSize, kRecordBytes));
    at += recordSize;
    s.Set(kSize, kRecordBytes);
    s.Set(kNoteLevel, SnapLevel(s.Get(kNoteLevel), 2));
    s.Set(kDrumLevel, SnapLevel(s.Get(kDrumLevel), 12));

    if (left() < 4) return FALSE;
    const DWORD sectionLength = GetWord(data + at);
    // A length under 4 could not cover its own word and would make sectionLeft wrap around.
    if (sectionLength < 4 || sectionLength > left()) return FALSE;
    const size_t sectionEnd = at + sectionLength;
    at += 4;
    auto sectionLeft = [&] { return sectionEnd - at; };
    if (sectionLeft() < 4) return FALSE;
    const DWORD n = GetWord(data + at);
    at += 4;
    // Dividing avoids the overflow n * 4 could have, and bounds the reserve: 10 bytes left allow 2
    // keys.
    if (n > sectionLeft() / 4) return FALSE;
    s.tracks.reserve(n);
    for (DWORD i = 0; i < n; ++i, at += 4) s.tracks.push_back(GetWord(data + at));
    if (sectionLeft() < kLaneBytes || !ReadLane(data + at, &s.current)) return FALSE;
    at += kLaneBytes;
    if (sectionLeft() < 4) return FALSE;
    const DWORD m = GetWord(data + at);
    at += 4;
    if (m > sectionLeft() / kLaneBytes) return FALSE;
    for (DWORD i = 0; i < m; ++i, at += kLaneBytes) {
        ViewStateLane lane;
        if (!ReadLane(data + at, &lane)) return FALSE;
        s.lanes.push_back(lane);
    }
    at = sectionEnd;  // what the section holds beyond the known fields is skipped
    size_t used = 0;
    if (!ReadBrushSettings(data + at, left(), &s.brush, &used)) return FALSE;
    *out = std::move(s);
    return TRUE;
}
