#include "projectfiles/legacy/LegacyChunks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/AutomationTypeLib.h"
#include "foundation/DebugLog.h"
#include "foundation/persist/StreamIO.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/PercLayout.h"
#include "model/TabLayout.h"
#include "model/ProjMetrics.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/SoundFontBanks.h"
#include "model/Seq.h"
#include "model/engine/TopologyManager.h"
#include "model/ClipObject.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/SeqHosts.h"
#include "model/XTime.h"
#include "model/engine/AudTrack.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SynthRack.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/legacy/LegacyAudio.h"
#include "projectfiles/legacy/LegacyPlugInChain.h"
#include "projectfiles/legacy/LegacySong.h"
#include "seqengine/MidiConvert.h"
#include "seqengine/SysxBank.h"

LONG LegacyLoad::ModelTicks(LONGLONG fileTicks) const {
    const LONGLONG t = fileTicks * 960 / (tickResolution > 0 ? tickResolution : 960);
    return static_cast<LONG>(std::clamp<LONGLONG>(t, INT32_MIN, INT32_MAX));
}

CTrack* LegacyLoad::TrackForNumber(LONG number) {
    if (number == CTrack::kSystemTrackId) {
        CTrack* special = nullptr;
        if (project->HasTrackId(number) && SUCCEEDED(project->GetTrackById(number, &special))) return special;
        special = CTrack::Create(project, number, 0, 0);
        if (special) special->SetSystemTrack(TRUE);
        return special;
    }
    auto found = tracks.find(number);
    if (found != tracks.end()) return found->second;
    // The next display index: a fresh project has none of its own, so each new number is a new track.
    // While legacy buses are built, the project's counter knows the ids its graph gave them;
    // otherwise the lowest free id.
    LONG id = 0;
    ITopologyManager* topology = busesBuilt ? project->GetTopologyManager() : nullptr;
    if (!topology || FAILED(topology->AllocateTrackId(&id, TRUE)) || project->HasTrackId(id)) {
        id = 0;
        while (id == CTrack::kSystemTrackId || project->HasTrackId(id)) ++id;
    }
    CTrack* track = CTrack::Create(project, id, 0, 0);
    if (track) {
        tracks.emplace(number, track);
        displayOrder.push_back(track);
    }
    return track;
}

CTrack* LegacyLoad::TrackInFileOrder(LONG index) const {
    if (index < 0 || index >= GetProjectLoadContext().legacyTrackCount || static_cast<size_t>(index) >= displayOrder.size())
        return nullptr;
    return displayOrder[static_cast<size_t>(index)];
}

void SplitLegacyVersion(const std::string& text, LONG* major, LONG* minor, LONG* build) {
    const size_t first = text.find('.');
    const size_t last = text.rfind('.');
    *major = std::atoi(text.substr(0, first).c_str());
    *build = last == std::string::npos ? 0 : std::atoi(text.c_str() + last + 1);
    *minor = 0;
    if (last != std::string::npos && last > 0) {
        const size_t before = text.rfind('.', last - 1);
        if (before != std::string::npos) *minor = std::atoi(text.substr(before + 1, last - before - 1).c_str());
    }
}

namespace {

BOOL Good(const LegacyCursor& c) { return *c.status == 22; }

// Chunks of the older layouts: from revision 10 on they are passed over whole.
BOOL OldLayout() { return GetProjectLoadContext().fileRevision < 10; }

// ---- Event records ---------------------------------------------------------------------------

// The events of one stream as they are read, in whole ticks at 960 per quarter note.
class EventBuffer : public IMidiEventList {
public:
    int GetCount() override { return static_cast<int>(m_events.size()); }
    CEvent* GetAt(int i) override { return &m_events[static_cast<size_t>(i)]; }
    LONG GetTicks(int i) override { return static_cast<LONG>(m_events[static_cast<size_t>(i)].GetFixedTicks() / xtime::kFixedPerTick); }
    BOOL InsertAt(int i, const CEvent& e) override {
        if (i < 0 || i > GetCount()) return FALSE;
        try {
            m_events.insert(m_events.begin() + i, e);
        } catch (...) {
            return FALSE;
        }
        return TRUE;
    }
    void RemoveAt(int i) override {
        if (i >= 0 && i < GetCount()) m_events.erase(m_events.begin() + i);
    }
    BOOL Append(const CEvent& e) { return InsertAt(GetCount(), e); }
    std::vector<CEvent>& Events() { return m_events; }

private:
    std::vector<CEvent> m_events;
};

struct PackedRecord {
    DWORD header = 0;  // ticks in the low 24 bits, status on top
    BYTE d1 = 0;
    BYTE d2 = 0;
    WORD duration = 0;
    BYTE Status() const { return static_cast<BYTE>(header >> 24); }
    LONG Ticks() const { return static_cast<LONG>(header & 0xFFFFFF); }
};

// FALSE for a status below 0x90.
BOOL ConvertLegacyEventRecord(const PackedRecord& r, const LegacyLoad& load, CEvent* e) {
    const BYTE status = r.Status();
    const BYTE ch = status & 0x0F;
    const int high = ((r.d1 & 0x80) ? 2 : 0) + ((r.d2 & 0x80) ? 1 : 0);
    switch (status & 0xF0) {
    case 0x90:
        *e = CEvent(static_cast<BYTE>(EventKind::NOTE | ch));
        e->SetKey(r.d1 & 0x7F);
        e->SetData2(r.d2 & 0x7F);
        e->SetDuration(static_cast<DWORD>(std::max<LONG>(0, load.ModelTicks(r.duration))));
        e->SetHighBits(high);
        break;
    case 0xA0:
        *e = CEvent(static_cast<BYTE>(EventKind::KEYAFT | ch));
        e->SetKey(r.d1 & 0x7F);
        e->SetAftVal(r.d2 & 0x7F);
        e->SetHighBits(high);
        break;
    case 0xB0:
        *e = CEvent(static_cast<BYTE>(EventKind::CONTROL | ch));
        e->SetCtrlNum(r.d1);
        e->SetCtrlVal(r.d2, 0);
        break;
    case 0xC0:
        *e = CEvent(static_cast<BYTE>(EventKind::PATCH | ch));
        e->SetData1(r.d1);
        break;
    case 0xD0:
        *e = CEvent(static_cast<BYTE>(EventKind::CHANAFT | ch));
        e->SetAftVal(r.d1);
        break;
    case 0xE0:
        // The second data byte is a MIDI data byte: bit 7 never belongs to it.
        *e = CEvent(static_cast<BYTE>(EventKind::WHEEL | ch));
        e->data1 = r.d1;
        e->data2 = static_cast<BYTE>(r.d2 & 0x7F);
        break;
    case 0xF0:
        *e = CEvent(EventKind::SYSX, static_cast<int>(r.d1));
        break;
    default: return FALSE;
    }
    e->SetTicks(load.ModelTicks(r.Ticks()));
    return TRUE;
}

// Converts and places one channel record: controllers through the parameter translator, patches
// with the bank the controllers before them select when mergeBank is set.
void PlaceLegacyEventRecord(const PackedRecord& r, LegacyLoad& load, RpnState rpn[16], BOOL mergeBank, EventBuffer* list,
                            LONG* status) {
    CEvent e;
    const LONG ticks = load.ModelTicks(r.Ticks());
    if (!ConvertLegacyEventRecord(r, load, &e)) {
        *status = 4;
        return;
    }
    BOOL ok = TRUE;
    const BYTE kind = e.GetKind();
    if (kind == EventKind::CONTROL)
        ok = TranslateAndInsert(rpn[e.GetChannel()], list, ticks, 0, e.GetChannel(), r.d1, r.d2);
    else if (kind == EventKind::PATCH && mergeBank)
        ok = MergeBankIntoPatch(e, list, list->GetCount(), list->GetCount());
    else
        ok = list->Append(e);
    if (!ok) *status = 0;
}

// A text-bodied record (u32 length, bytes) of kind 1, 2 or 3.
void ReadLegacyTextEvent(LegacyCursor& c, LegacyLoad& load, LONG ticks, BYTE kind, EventBuffer* list) {
    std::string text;
    if (!ReadLegacyCountedText(c, &text)) return;
    CEvent e(kind);
    e.SetTicks(load.ModelTicks(ticks));
    const std::u16string wide = LegacyTextToWide(text);
    if (!wide.empty() && !e.SetText(wide.c_str())) {
        *c.status = 0;
        return;
    }
    if (!list->Append(e)) *c.status = 0;
}

// Skips a record body of u32 length n.
void SkipCountedBody(LegacyCursor& c) {
    const DWORD n = ReadLegacyDword(c);
    if (Good(c)) c.Skip(n);
}

// The data bytes a channel status needs in the compact form.
int CompactDataBytes(BYTE status) {
    switch (status & 0xF0) {
    case 0x90: return 4;
    case 0xA0:
    case 0xB0:
    case 0xE0: return 2;
    default: return 1;  // 0xC0, 0xD0, 0xF0
    }
}

PackedRecord ReadCompactChannel(LegacyCursor& c, DWORD header) {
    PackedRecord r;
    r.header = header;
    BYTE b[4] = {};
    c.Read(b, static_cast<size_t>(CompactDataBytes(r.Status())));
    r.d1 = b[0];
    r.d2 = b[1];
    r.duration = persistio::GetU16(b + 2);
    return r;
}

// Moves the events read for a track into a new clip named after the track, and returns it (null
// when there were no events or a step failed). The clip takes its own name when the chunk gives
// one, else the track's.
CStream* CommitStream(CTrack* track, EventBuffer* list, ITimeConvert* conv, LONG* status, const std::string* ownName = nullptr) {
    std::vector<CEvent>& events = list->Events();
    if (events.empty()) return nullptr;
    CStream* clip = CStream::Create(track, static_cast<LONG>(std::min<size_t>(events.size(), 1u << 20)), 0);
    if (!clip) {
        *status = 0;
        return nullptr;
    }
    if (ownName) {
        clip->SetName(LegacyTextToWide(*ownName).c_str());
    } else {
        const LPCWSTR name = track->GetName();
        if (name && *name) clip->SetName(name);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const CEvent& a, const CEvent& b) { return a.GetFixedTicks() < b.GetFixedTicks(); });
    const LONGLONG first = events.front().GetFixedTicks();
    LONGLONG end = first;
    for (const CEvent& e : events) {
        end = std::max(end, e.GetFixedTicks() + static_cast<LONGLONG>(e.GetDurationTicks()) * xtime::kFixedPerTick);
        if (!clip->AppendEvent(e)) {
            *status = 0;
            return nullptr;
        }
    }
    clip->SetLength(CXTime(conv, end - first + 1), 0);
    clip->CommitEdit();
    return clip;
}

// Chunk 0x02: u16 track, u16 count, count packed 8-byte records.
void ReadPackedEventList(LegacyCursor& c, LegacyLoad& load) {
    const WORD number = ReadLegacyWord(c);
    const WORD count = ReadLegacyWord(c);
    if (!Good(c) || count == 0) return;
    CTrack* track = load.TrackForNumber(number);
    if (!track) {
        *c.status = 0;
        return;
    }
    EventBuffer list;
    RpnState rpn[16];
    for (WORD i = 0; i < count && Good(c); ++i) {
        BYTE b[8] = {};
        if (!c.Read(b, sizeof b)) break;
        PackedRecord r;
        r.header = persistio::GetU32(b);
        r.d1 = b[4];
        r.d2 = b[5];
        r.duration = persistio::GetU16(b + 6);
        PlaceLegacyEventRecord(r, load, rpn, TRUE, &list, c.status);
    }
    LONG placed = 22;
    CommitStream(track, &list, load.project->GetTimeServer(), &placed);
    if (placed != 22 && Good(c)) *c.status = placed;
}

// Chunk 0x12: u16 track, u32 count, compact records; statuses below 0x90 are told by the kind codes.
void ReadCompactEventList(LegacyCursor& c, LegacyLoad& load) {
    const WORD number = ReadLegacyWord(c);
    const DWORD count = ReadLegacyDword(c);
    if (!Good(c) || count == 0) return;
    CTrack* track = load.TrackForNumber(number);
    if (!track) {
        *c.status = 0;
        return;
    }
    const BYTE* codes = GetProjectLoadContext().kindCodes;  // Text, Lyric, MCICmd, Wave
    EventBuffer list;
    RpnState rpn[16];
    for (DWORD i = 0; i < count && Good(c); ++i) {
        const DWORD header = ReadLegacyDword(c);
        if (!Good(c)) break;
        const BYTE status = static_cast<BYTE>(header >> 24);
        const LONG ticks = static_cast<LONG>(header & 0xFFFFFF);
        if (status >= 0x90) {
            const PackedRecord r = ReadCompactChannel(c, header);
            if (Good(c)) PlaceLegacyEventRecord(r, load, rpn, TRUE, &list, c.status);
        } else if (status == codes[0]) {
            ReadLegacyTextEvent(c, load, ticks, EventKind::TEXT, &list);
        } else if (status == codes[1]) {
            ReadLegacyTextEvent(c, load, ticks, EventKind::LYRIC, &list);
        } else if (status == codes[2]) {
            ReadLegacyTextEvent(c, load, ticks, EventKind::MCI, &list);
        } else if (status == codes[3]) {
            CEvent e;
            if (ReadLegacyWaveEvent(c, load, &e)) {
                e.SetTicks(load.ModelTicks(ticks));
                if (!list.Append(e)) *c.status = 0;
            }
        } else {
            SkipCountedBody(c);
        }
    }
    LONG placed = 22;
    CommitStream(track, &list, load.project->GetTimeServer(), &placed);
    if (placed != 22 && Good(c)) *c.status = placed;
}

// Kind 5: u16, then a u32-counted text.
void ReadLegacyKind5Event(LegacyCursor& c, LegacyLoad& load, LONG ticks, EventBuffer* list) {
    ReadLegacyWord(c);
    if (Good(c)) ReadLegacyTextEvent(c, load, ticks, EventKind::EXPRESSION, list);
}

// Kind 6: u16 direction, u16 duration, two u16 unused.
void ReadLegacyKind6Event(LegacyCursor& c, LegacyLoad& load, LONG ticks, EventBuffer* list) {
    const WORD direction = ReadLegacyWord(c);
    const WORD duration = ReadLegacyWord(c);
    ReadLegacyWord(c);
    ReadLegacyWord(c);
    if (!Good(c)) return;
    CEvent e(EventKind::HAIRPIN);
    e.SetTicks(load.ModelTicks(ticks));
    e.SetHairpinDirection(direction != 0);
    e.SetDuration(static_cast<DWORD>(std::max<LONG>(0, load.ModelTicks(duration))));
    if (!list->Append(e)) *c.status = 0;
}

// Kind 7: u32-counted name, u8 m, m pairs of signed bytes (fret, finger).
void ReadLegacyChordEvent(LegacyCursor& c, LegacyLoad& load, LONG ticks, EventBuffer* list) {
    std::string name;
    if (!ReadLegacyCountedText(c, &name)) return;
    const BYTE m = ReadLegacyByte(c);
    BYTE pairs[2 * 255] = {};
    if (!Good(c) || !c.Read(pairs, 2u * m)) return;
    CEvent e(EventKind::CHORD);
    e.SetTicks(load.ModelTicks(ticks));
    const std::u16string wide = LegacyTextToWide(name);
    if ((!wide.empty() && !e.SetText(wide.c_str())) || !e.SetChordStringCount(m)) {
        *c.status = 0;
        return;
    }
    for (DWORD i = 0; i < m; ++i) {
        e.SetChordFret(i, static_cast<signed char>(pairs[2 * i]));
        e.SetChordFinger(i, static_cast<signed char>(pairs[2 * i + 1]));
    }
    if (!list->Append(e)) *c.status = 0;
}

// Kind 8: u16 length n, n bytes of system-exclusive data.
void ReadLegacySysxEvent(LegacyCursor& c, LegacyLoad& load, LONG ticks, EventBuffer* list) {
    const WORD n = ReadLegacyWord(c);
    if (!Good(c)) return;
    if (n > c.Left()) {
        c.Skip(n);
        return;
    }
    const BYTE* bytes = c.data + c.pos;
    c.pos += n;
    CEvent e(EventKind::SYSXDATA);
    e.SetTicks(load.ModelTicks(ticks));
    // The event holds at most 255 bytes: a longer message is refused as a failed model operation.
    if ((n > 0 && !e.SetSysxData(bytes, n)) || !list->Append(e)) *c.status = 0;
}

// Status 9: u32 length, which must be 2, then the u16 number of a system-exclusive bank.
void ReadLegacySysxBankEvent(LegacyCursor& c, LegacyLoad& load, LONG ticks, EventBuffer* list) {
    const DWORD n = ReadLegacyDword(c);
    if (!Good(c)) return;
    if (n != 2) {
        *c.status = 4;
        return;
    }
    const WORD bank = ReadLegacyWord(c);
    if (!Good(c)) return;
    CEvent e(EventKind::SYSX, static_cast<int>(bank));
    e.SetTicks(load.ModelTicks(ticks));
    if (!list->Append(e)) *c.status = 0;
}

// count compact records of statuses 1-8 (and 9, bank references, when banks is set). With
// sortedBank, patches take the bank of the controllers before them until the times first go
// backwards; otherwise throughout.
void ReadCompactStreamRecords(LegacyCursor& c, LegacyLoad& load, DWORD count, BOOL banks, BOOL sortedBank, EventBuffer* list) {
    RpnState rpn[16];
    BOOL mergeBank = TRUE;
    LONG previous = 0;
    for (DWORD i = 0; i < count && Good(c); ++i) {
        const DWORD header = ReadLegacyDword(c);
        if (!Good(c)) break;
        const BYTE status = static_cast<BYTE>(header >> 24);
        const LONG ticks = static_cast<LONG>(header & 0xFFFFFF);
        if (sortedBank && ticks < previous) mergeBank = FALSE;
        previous = ticks;
        switch (status) {
        case 1: ReadLegacyTextEvent(c, load, ticks, EventKind::TEXT, list); break;
        case 2: ReadLegacyTextEvent(c, load, ticks, EventKind::LYRIC, list); break;
        case 3: ReadLegacyTextEvent(c, load, ticks, EventKind::MCI, list); break;
        case 4: {
            CEvent e;
            if (ReadLegacyAudioRecord(c, load, &e)) {
                e.SetTicks(load.ModelTicks(ticks));
                if (!list->Append(e)) *c.status = 0;
            }
            break;
        }
        case 5: ReadLegacyKind5Event(c, load, ticks, list); break;
        case 6: ReadLegacyKind6Event(c, load, ticks, list); break;
        case 7: ReadLegacyChordEvent(c, load, ticks, list); break;
        case 8: ReadLegacySysxEvent(c, load, ticks, list); break;
        case 9:
            if (banks) {
                ReadLegacySysxBankEvent(c, load, ticks, list);
                break;
            }
            [[fallthrough]];
        default:
            if (status >= 0x90) {
                const PackedRecord r = ReadCompactChannel(c, header);
                if (Good(c)) PlaceLegacyEventRecord(r, load, rpn, mergeBank, list, c.status);
            } else {
                SkipCountedBody(c);
            }
        }
    }
}

// Chunks 0x23, 0x2d and 0x30: u16 track, short name, u32 count, compact records of statuses 1-8.
void ReadNamedCompactStream(LegacyCursor& c, LegacyLoad& load) {
    if (!OldLayout()) return;
    const WORD number = ReadLegacyWord(c);
    if (!Good(c)) return;
    CTrack* track = load.TrackForNumber(number);
    if (!track) {
        *c.status = 0;
        return;
    }
    std::string name;
    ReadLegacyShortString(c, &name);
    const DWORD count = ReadLegacyDword(c);
    if (!Good(c) || count == 0) return;
    EventBuffer list;
    ReadCompactStreamRecords(c, load, count, FALSE, TRUE, &list);
    LONG placed = 22;
    CommitStream(track, &list, load.project->GetTimeServer(), &placed, name.empty() ? nullptr : &name);
    if (placed != 22 && Good(c)) *c.status = placed;
}

// Chunk 0x31: u16 track, u32 start, u32 number, u32 kind. Kind 0 is a linked copy of the stream
// registered under the number, placed at the start; any other kind a stream of its own: short
// name, u32 cached index, four u32 unused, u32 count and compact records of statuses 1-9.
void ReadIdentifiedCompactStream(LegacyCursor& c, LegacyLoad& load) {
    if (!OldLayout()) return;
    const WORD trackNumber = ReadLegacyWord(c);
    const DWORD start = ReadLegacyDword(c);
    const DWORD number = ReadLegacyDword(c);
    const DWORD kind = ReadLegacyDword(c);
    if (!Good(c)) return;
    CTrack* track = load.TrackForNumber(trackNumber);
    if (!track) {
        *c.status = 0;
        return;
    }
    if (kind == 0) {
        auto source = load.streams.find(number);
        if (source == load.streams.end()) return;  // nothing to link to: not an error
        CStream* copy = source->second->Duplicate(track, 1, 1, nullptr, 1);
        if (!copy) {
            *c.status = 0;
            return;
        }
        // The copy moves whole: its window and the shared events keep their places to each other.
        // (Setting only the start would move the window off the events.)
        if (FAILED(copy->MoveAbsStartTo(CXTime(load.project->GetTimeServer(), static_cast<LONGLONG>(load.ModelTicks(start)) * xtime::kFixedPerTick))))
            *c.status = 0;
        return;
    }
    std::string name;
    ReadLegacyShortString(c, &name);
    const DWORD cachedIndex = ReadLegacyDword(c);
    c.Skip(4 * 4);
    const DWORD count = ReadLegacyDword(c);
    if (!Good(c) || count == 0) return;
    EventBuffer list;
    ReadCompactStreamRecords(c, load, count, TRUE, FALSE, &list);
    LONG placed = 22;
    CStream* stream = CommitStream(track, &list, load.project->GetTimeServer(), &placed, name.empty() ? nullptr : &name);
    if (placed != 22) {
        if (Good(c)) *c.status = placed;
        return;
    }
    if (!stream) return;
    stream->SetCachedIndex(static_cast<LONG>(cachedIndex));
    load.streams[number] = stream;
}

// Chunk 0x47: u32 stream number, u32 count, then {i32 event index, u16 tablature bits} for notes
// of a stream chunk 0x31 registered. An unknown number passes the chunk over; an index outside
// the stream is damage.
void ReadTablatureAttributes(LegacyCursor& c, LegacyLoad& load) {
    if (!OldLayout()) return;
    const DWORD number = ReadLegacyDword(c);
    const DWORD count = ReadLegacyDword(c);
    if (!Good(c)) return;
    auto found = load.streams.find(number);
    if (found == load.streams.end()) return;
    CStream* stream = found->second;
    for (DWORD i = 0; i < count && Good(c); ++i) {
        const LONG index = ReadLegacyLong(c);
        if (!Good(c)) break;
        WORD bits = 0;
        if (c.Left() >= 2) bits = ReadLegacyWord(c);
        else c.pos = c.limit;  // a short attribute word reads as 0
        if (index < 0 || index >= stream->GetEventCount()) {
            *c.status = 4;
            break;
        }
        CEvent e;
        stream->GetAbsoluteEvent(&e, index);  // the stream takes the event back at its absolute time
        e.SetTabString(bits & 0x0F);
        e.SetTabFlag((bits & 0x10) ? FALSE : TRUE);
        e.SetTabBits((bits >> 5) & 0x3F);
        if (!stream->ReplaceEventAt(index, &e)) *c.status = 0;
    }
}

// ---- Streams with a header (chunk 0x59) ------------------------------------------------------

// The connection type written for a stream without an envelope, and the envelope GUIDs the chunk
// compares.
constexpr GUID kNoEnvelopeMarker = {0xf35a36a3, 0x276d, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kClipContainerClass = {0x6fa5c1cc, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kOldTrackClass = {0xb7bdd965, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kOldTrackGroup = {0xb7bdd966, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kOldTrackTarget = {0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kNewTrackTarget = {0xf12efb40, 0x5389, 0x11d4, {0x8e, 0xce, 0x00, 0x10, 0x4b, 0xc9, 0x25, 0x03}};
constexpr GUID kNoClipTargets = {0x27c8cb6b, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}};

// Eight time bytes: seconds stay; musical ticks at the file's resolution become project ticks.
// FALSE for seconds that are no number or lie further from the start than any song (a year).
BOOL ModelTimeValue(const LegacyLoad& load, ULONGLONG raw, ULONGLONG* out) {
    if (xtime::IsSeconds(raw)) {
        constexpr double kFurthest = 366.0 * 24 * 3600;
        if (!std::isfinite(xtime::Seconds(raw)) || std::fabs(xtime::Seconds(raw)) > kFurthest) return FALSE;
        *out = raw;
        return TRUE;
    }
    const LONGLONG resolution = load.tickResolution > 0 ? load.tickResolution : 960;
    // 48-bit fixed ticks times 960 stay well inside 64 bits.
    *out = xtime::FromFixed(xtime::Fixed(raw) * 960 / resolution);
    return TRUE;
}

// u32 version (at most 1), then the eight time bytes.
BOOL ReadVersionedTime(LegacyCursor& c, const LegacyLoad& load, ULONGLONG* out) {
    const DWORD version = ReadLegacyDword(c);
    BYTE b[8] = {};
    if (!Good(c) || version > 1 || !c.Read(b, sizeof b)) return FALSE;
    return ModelTimeValue(load, xtime::Load(b), out);
}

// The stream header record: version, origin, start and length, the identity, the absolute word and
// the short name. FALSE for a short read, a version above 1 or a damaged time.
BOOL ReadStreamRecord(LegacyCursor& c, const LegacyLoad& load, CStream* stream) {
    const DWORD version = ReadLegacyDword(c);
    if (!Good(c) || version > 1) return FALSE;
    ULONGLONG origin = 0, start = 0, length = 0;
    if (!ReadVersionedTime(c, load, &origin) || !ReadVersionedTime(c, load, &start) || !ReadVersionedTime(c, load, &length))
        return FALSE;
    const GUID id = ReadLegacyGuid(c);
    const DWORD absolute = ReadLegacyDword(c);
    std::string name;
    if (!ReadLegacyShortString(c, &name) || !Good(c)) return FALSE;
    stream->SetStoredWindow(origin, start, length, id, absolute != 0);
    if (!name.empty()) stream->SetName(LegacyTextToWide(name).c_str());
    return TRUE;
}

// A shape record into the event's segment: version, both times, both values clamped to 0..1, the
// curve and the spare word.
BOOL ReadShapeRecord(LegacyCursor& c, const LegacyLoad& load, CShapeEvent* shape) {
    const DWORD version = ReadLegacyDword(c);
    if (!Good(c) || version > 1) return FALSE;
    ULONGLONG first = 0, second = 0;
    if (!ReadVersionedTime(c, load, &first) || !ReadVersionedTime(c, load, &second)) return FALSE;
    const double a = ReadLegacyDouble(c);
    const double b = ReadLegacyDouble(c);
    const DWORD curve = ReadLegacyDword(c);
    const LONG spare = ReadLegacyLong(c);
    if (!Good(c)) return FALSE;
    // A NaN takes the value a new shape has.
    const auto clamp01 = [](double v, double fallback) { return std::isnan(v) ? fallback : std::clamp(v, 0.0, 1.0); };
    shape->SetStartRaw(first);
    CXTime length(shape->GetStart().PeekConverter(), 0);
    length.SetRaw(second);
    shape->SetLength(&length);
    shape->SetStartValue(clamp01(a, 0.0));
    shape->SetEndValue(clamp01(b, 1.0));
    shape->SetCurve(static_cast<LONG>(curve));
    shape->SetSpare(spare);
    return TRUE;
}

// One full event record into the stream (the stream's times are relative to its absolute start).
// A kind with no event reads nothing more.
void ReadLegacyFullEvent(LegacyCursor& c, LegacyLoad& load, CStream* stream) {
    BYTE timeBytes[8] = {};
    if (!c.Read(timeBytes, sizeof timeBytes)) return;
    const BYTE kind = ReadLegacyByte(c);
    if (!Good(c)) return;
    ULONGLONG raw = 0;
    if (!ModelTimeValue(load, xtime::Load(timeBytes), &raw)) {
        *c.status = 4;
        return;
    }
    ITimeConvert* conv = stream->GetStart().PeekConverter();
    CEvent e;
    const BYTE ch = kind & 0x0F;
    const auto i32 = [&c] { return ReadLegacyLong(c); };
    switch (kind & 0xF0) {
    case 0x90: {
        const LONG high = i32(), key = i32(), velocity = i32(), duration = i32();
        const LONG tabFlag = i32(), tabString = i32(), tabValue = i32();
        e = CEvent(static_cast<BYTE>(EventKind::NOTE | ch));
        e.SetKey(key & 0x7F);
        e.SetData2(velocity & 0x7F);
        e.SetDuration(static_cast<DWORD>(std::max<LONG>(0, load.ModelTicks(duration))));
        e.SetHighBits(high & 3);
        e.SetTabFlag(tabFlag != 0);
        e.SetTabString(tabString);
        e.SetTabBits(tabValue);
        break;
    }
    case 0xA0: {
        const LONG high = i32(), key = i32(), pressure = i32();
        e = CEvent(static_cast<BYTE>(EventKind::KEYAFT | ch));
        e.SetKey(key & 0x7F);
        e.SetAftVal(pressure & 0x7F);
        e.SetHighBits(high & 3);
        break;
    }
    case 0xB0: {
        const LONG number = i32(), value = i32();
        e = CEvent(static_cast<BYTE>(EventKind::CONTROL | ch));
        e.SetCtrlNum(number);
        e.SetCtrlVal(value, 0);
        break;
    }
    case 0xC0: {
        const LONG bank = i32(), patch = i32(), data2 = i32();
        e = CEvent(static_cast<BYTE>(EventKind::PATCH | ch), bank, patch);
        e.data2 = static_cast<BYTE>(data2);
        break;
    }
    case 0xD0:
        e = CEvent(static_cast<BYTE>(EventKind::CHANAFT | ch), i32());
        break;
    case 0xE0:
        e = CEvent(static_cast<BYTE>(EventKind::WHEEL | ch), i32());
        break;
    case 0x60:
    case 0x70: {
        if (ch != 0) return;  // 0x61-0x6F and 0x71-0x7F carry no event
        const LONG channel = i32(), number = i32(), value = i32();
        e = CEvent(static_cast<BYTE>(kind | (channel & 0x0F)), number & 0x3FFF, value);
        break;
    }
    case 0xF0: return;
    default:
        switch (kind) {
        case EventKind::TEXT:
        case EventKind::LYRIC:
        case EventKind::MCI:
        case EventKind::EXPRESSION: {
            std::string text;
            if (!ReadLegacyShortString(c, &text)) return;
            e = CEvent(kind);
            const std::u16string wide = LegacyTextToWide(text);
            if (!wide.empty() && !e.SetText(wide.c_str())) {
                *c.status = 0;
                return;
            }
            break;
        }
        case 4:
            if (!ReadLegacyAudioRecord(c, load, &e)) return;
            break;
        case EventKind::HAIRPIN: {
            const LONG a = i32(), b = i32();
            e = CEvent(EventKind::HAIRPIN);
            e.SetHairpinDirection(a != 0);
            e.SetDuration(static_cast<DWORD>(std::max<LONG>(0, load.ModelTicks(b))));
            break;
        }
        case EventKind::CHORD: {
            std::string name;
            if (!ReadLegacyShortString(c, &name)) return;
            const LONG m = i32();
            if (!Good(c)) return;
            // Eight bytes a pair: a count the chunk cannot hold is damage, not an allocation.
            if (m < 0 || m > 255 || static_cast<size_t>(m) * 8 > c.Left()) {
                *c.status = 4;
                return;
            }
            e = CEvent(EventKind::CHORD);
            const std::u16string wide = LegacyTextToWide(name);
            if ((!wide.empty() && !e.SetText(wide.c_str())) || !e.SetChordStringCount(static_cast<DWORD>(m))) {
                *c.status = 0;
                return;
            }
            for (DWORD i = 0; i < static_cast<DWORD>(m); ++i) {
                const LONG x = i32(), y = i32();
                e.SetChordFret(i, x);
                e.SetChordFinger(i, y);
            }
            break;
        }
        case EventKind::SYSXDATA: {
            const LONG n = i32();
            if (!Good(c)) return;
            if (n < 0 || static_cast<size_t>(n) > c.Left()) {
                *c.status = 4;
                return;
            }
            const BYTE* bytes = c.data + c.pos;
            c.pos += static_cast<size_t>(n);
            e = CEvent(EventKind::SYSXDATA);
            if (n > 0 && !e.SetSysxData(bytes, n)) {
                *c.status = 0;
                return;
            }
            break;
        }
        case 9:
            e = CEvent(EventKind::SYSX, static_cast<int>(static_cast<WORD>(i32())));
            break;
        case EventKind::SHAPE: {
            CShapeEvent* shape = CShapeEvent::Create(conv);
            if (!shape) {
                *c.status = 0;
                return;
            }
            const BOOL read = ReadShapeRecord(c, load, shape);
            e = CEvent();
            e.SetKind(EventKind::SHAPE, conv);
            const BOOL held = read && e.SetShapePayload(shape);
            CShapeEvent::SafeDelete(shape);
            if (!read) {
                if (Good(c)) *c.status = 4;
                return;
            }
            if (!held) {
                *c.status = 0;
                return;
            }
            break;
        }
        default: return;  // 0, 11-0x5F and 0x80-0x8F carry no event
        }
    }
    if (!Good(c)) return;
    CXTime at(conv, 0);
    at.SetRaw(raw);
    const CXTime& origin = stream->GetAbsoluteStart();
    at -= origin;
    e.SetTime(at);
    if (!stream->PlaceEvent(stream->GetEventCount(), &e)) *c.status = 0;
}

// The envelope part of chunk 0x59.
struct LegacyEnvelopePart {
    GUID classId = GUID_NULL;
    DWORD index = 0;
    GUID container = GUID_NULL;
    GUID group = GUID_NULL;
    GUID item = GUID_NULL;
    GUID target = GUID_NULL;
    DWORD number = 0;
};

void ReadEnvelopePart(LegacyCursor& c, LegacyEnvelopePart* p) {
    p->classId = ReadLegacyGuid(c);
    p->index = ReadLegacyDword(c);
    p->container = ReadLegacyGuid(c);
    p->group = ReadLegacyGuid(c);
    p->item = ReadLegacyGuid(c);
    p->target = ReadLegacyGuid(c);
    p->number = ReadLegacyDword(c);
    std::u16string text;
    ReadLegacyWideString(c, &text);  // the parameter's name: read and dropped
    ReadLegacyGuid(c);
}

// The stream's envelope connection takes the file's connection type, then its binding. FALSE when
// no connection can be made or bound.
BOOL MakeLegacyEnvelope(CStream* stream, const GUID& type, GUID classId, LONG index, GUID container, GUID target,
                        DWORD number, GUID group, GUID item) {
    IParamConnectionEnvelope* face = nullptr;
    if (FAILED(stream->GetEnvelopeConnection(&face)) || !face) return FALSE;
    GUID kind = type;
    if (SUCCEEDED(face->Lock(TRUE))) {
        face->SetConnectionType(&kind);
        face->Lock(FALSE);
    }
    face->Release();
    return SUCCEEDED(stream->BindEnvelope(&classId, index, &container, &target, number, &group, &item, TRUE));
}

void DiscardStream(LegacyLoad& load, CStream* stream, LONG* status) {
    if (!load.project->AddToDiscardSet(stream)) *status = 0;
}

// Chunk 0x59: i32 track, the stream header record, u32 number, i32 option word, the envelope
// marker and part, the clip identity, u32 kind; a source stream then gives its cached index, four
// u32 unused, an i32 count and that many full records; kind 0 shares the events of the stream
// registered under the number.
void ReadHeaderedStream(LegacyCursor& c, LegacyLoad& load) {
    const LONG trackNumber = ReadLegacyLong(c);
    if (!Good(c)) return;
    CTrack* track = load.TrackForNumber(trackNumber);
    CStream* stream = track ? CStream::Create(track, 1, 0) : nullptr;
    if (!stream) {
        *c.status = 0;
        return;
    }
    if (!ReadStreamRecord(c, load, stream) && *c.status == 22) *c.status = 4;  // the chunk goes on
    const CXTime offset(stream->GetStart());
    const CXTime length(stream->GetLength());

    const DWORD number = ReadLegacyDword(c);
    stream->SetOptionWord(ReadLegacyLong(c));
    const GUID marker = ReadLegacyGuid(c);
    LegacyEnvelopePart env;
    // The part is read whenever the marker says it is there: skipping it for want of a connection
    // here would read the rest of the chunk out of step.
    if (marker != kNoEnvelopeMarker) ReadEnvelopePart(c, &env);
    if (Good(c) && env.classId != GUID_NULL && env.classId != kClipContainerClass) {
        if (env.classId == kOldTrackClass && env.group == kOldTrackGroup && env.target == kOldTrackTarget && env.number != 0xFFFFFFFFu)
            env.target = kNewTrackTarget;
        if (!MakeLegacyEnvelope(stream, marker, env.classId, static_cast<LONG>(env.index), env.container, env.target, env.number,
                                env.group, env.item))
            DiscardStream(load, stream, c.status);
    }

    const GUID clipId = ReadLegacyGuid(c);
    if (Good(c)) {
        // Streams of one clip share one clip object again.
        if (IClip* known = load.project->FindClipObject(clipId)) {
            if (FAILED(stream->SetClip(known))) *c.status = 0;
        } else {
            IClip* own = nullptr;
            stream->GetClip(&own);
            if (!own && SUCCEEDED(stream->CreateClip())) stream->GetClip(&own);
            if (own) {
                if (CClip* clip = dynamic_cast<CClip*>(own)) clip->SetId(clipId);
                if (!load.project->AddClipObject(clipId, own)) *c.status = 0;
                own->Release();
            }
        }
    }
    if (Good(c) && env.classId == kClipContainerClass) {
        // The clip's own automation targets need a parameter-collection maker the load does not
        // have; the envelope binds to the clip's container as it is.
        static std::atomic<bool> logged{false};
        LogAbsentOnce(logged, g_sequencerEngineLog, "legacy clip envelopes: clip automation targets absent");
        if (!MakeLegacyEnvelope(stream, marker, kClipContainerClass, static_cast<LONG>(0x80000000), GUID_NULL, env.target,
                                env.number, kOldTrackGroup, GUID_NULL))
            DiscardStream(load, stream, c.status);
    }

    const DWORD kind = ReadLegacyDword(c);
    if (Good(c)) {
        if (kind == 0) {
            auto source = load.streams.find(number);
            if (source != load.streams.end() && !stream->ShareStoreOf(source->second)) {
                *c.status = 0;
                return;
            }
        } else {
            stream->SetCachedIndex(static_cast<LONG>(ReadLegacyDword(c)));
            c.Skip(4 * 4);
            const LONG count = ReadLegacyLong(c);
            if (Good(c)) {
                load.streams[number] = stream;
                // Events go in as given; the store is put in order once at the end.
                CStream::BeginBulkLoad();
                for (LONG i = 0; i < count && Good(c); ++i) ReadLegacyFullEvent(c, load, stream);
                CStream::EndBulkLoad();
                if (CStreamImp* store = stream->GetStore()) store->SetTimeBase(stream->GetAbsoluteStart(), FALSE);
                stream->CommitEdit();
            }
        }
    }
    stream->SetStart(offset);
    stream->SetLength(length, 0);
    if (stream->GetEventCount() == 0) DiscardStream(load, stream, c.status);
}

// Chunk 0x16: u16 count, {short name, u8 code}.
void ReadLegacyKindCodes(LegacyCursor& c, LegacyLoad&) {
    BYTE* codes = GetProjectLoadContext().kindCodes;
    std::fill(codes, codes + 4, 0xFF);
    static const char* const kNames[4] = {"Text", "Lyric", "MCICmd", "Wave"};
    const WORD count = ReadLegacyWord(c);
    for (WORD i = 0; i < count && Good(c); ++i) {
        std::string name;
        ReadLegacyShortString(c, &name);
        const BYTE code = ReadLegacyByte(c);
        if (!Good(c)) break;
        for (int k = 0; k < 4; ++k)
            if (name == kNames[k]) codes[k] = code;
    }
}

// ---- Track header ----------------------------------------------------------------------------

// Chunk 0x01: u16 track, two short names, channel, key and velocity offsets, port, flags.
void ReadTrackHeader(LegacyCursor& c, LegacyLoad& load) {
    const WORD number = ReadLegacyWord(c);
    std::string first;
    std::string second;
    if (!Good(c) || !ReadLegacyShortString(c, &first) || !ReadLegacyShortString(c, &second)) return;
    CTrack* track = load.TrackForNumber(number);
    if (!track) {
        *c.status = 0;
        return;
    }
    // Joined in a buffer of 127 bytes: what does not fit is cut.
    std::string joined = first;
    if (!first.empty() && !second.empty()) joined += " | ";
    joined += second;
    if (joined.size() > 127) joined.resize(127);
    if (!joined.empty()) track->SetName(LegacyTextToWide(joined).c_str());
    const BYTE channel = ReadLegacyByte(c);
    const auto keyOffset = static_cast<signed char>(ReadLegacyByte(c));
    const auto velocityOffset = static_cast<signed char>(ReadLegacyByte(c));
    const auto port = static_cast<signed char>(ReadLegacyByte(c));
    const BYTE flags = ReadLegacyByte(c);
    if (!Good(c)) return;
    CStrip& strip = track->GetStrip();
    strip.SetChannel(channel);
    strip.SetKeyOffset(keyOffset);
    strip.SetVelocityOffset(velocityOffset);
    track->SetOutput(port);
    track->SetMute((flags & 0x02) ? TRUE : FALSE);
    strip.SetArchived((flags & 0x10) ? TRUE : FALSE);
}

// ---- Track properties by track number ----------------------------------------------------------

// The u16 track number that leads these chunks; null (status 0) when the track cannot be made.
CTrack* NumberedTrack(LegacyCursor& c, LegacyLoad& load) {
    const WORD number = ReadLegacyWord(c);
    if (!Good(c)) return nullptr;
    CTrack* track = load.TrackForNumber(number);
    if (!track) *c.status = 0;
    return track;
}

// Chunk 0x18: the track's name.
void ReadTrackName(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    std::string name;
    if (!track || !ReadLegacyShortString(c, &name) || !Good(c)) return;
    track->SetName(LegacyTextToWide(name).c_str());
}

// Chunks 0x09 (i16) and 0x1b (i32): the time offset in file ticks.
void ApplyTimeOffset(CTrack* track, const LegacyLoad& load, LONG fileTicks) {
    const LONG ticks = load.ModelTicks(fileTicks);
    track->GetStrip().SetTimeOffset(&ticks);
}

void ReadShortTimeOffset(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    const LONG value = static_cast<SHORT>(ReadLegacyWord(c));
    if (track && Good(c)) ApplyTimeOffset(track, load, value);
}

void ReadTimeOffset(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    const LONG value = ReadLegacyLong(c);
    if (track && Good(c)) ApplyTimeOffset(track, load, value);
}

// Chunks 0x0e and 0x1e: an i16 patch or bank.
void ReadTrackPatch(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    const LONG patch = static_cast<SHORT>(ReadLegacyWord(c));
    if (track && Good(c)) track->GetStrip().SetPatch(patch);
}

void ReadTrackBank(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    const LONG bank = static_cast<SHORT>(ReadLegacyWord(c));
    if (track && Good(c)) track->GetStrip().SetBank(bank);
}

// Chunk 0x13: i16 volume and pan out of 127; -1 leaves a value as it is.
void ReadVolumeAndPan(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    const LONG volume = static_cast<SHORT>(ReadLegacyWord(c));
    const LONG pan = static_cast<SHORT>(ReadLegacyWord(c));
    if (!track || !Good(c)) return;
    if (volume != -1) track->GetStrip().SetVolume(volume / 127.0);
    if (pan != -1) track->GetStrip().SetPan(pan / 127.0);
}

// The staff's clef pair: a split key k gives the split staff (-127, k), none the clef.
void SetStaffClef(CTrack* track, BYTE splitKey, LONG clef) {
    track->m_staffClef = splitKey != 0 ? -127 : clef;
    track->m_staffParam = splitKey;
}

// Chunk 0x6f: u32 version; version 1 holds u16 track, f64 value and the track's description
// text. The value is an audio track's pan, a MIDI track's velocity offset.
void ReadTrackValueAndText(LegacyCursor& c, LegacyLoad& load) {
    const DWORD version = ReadLegacyDword(c);
    if (!Good(c) || version != 1) return;
    CTrack* track = NumberedTrack(c, load);
    const double value = ReadLegacyDouble(c);
    std::string text;
    if (!track || !ReadLegacyShortString(c, &text) || !Good(c)) return;
    if (track->IsAudioTrack()) {
        track->GetStrip().SetPan(value);  // the strip refuses a value outside 0..1 and NaN
    } else if (std::isfinite(value)) {
        track->GetStrip().SetVelocityOffset(static_cast<LONG>(std::clamp(value, -127.0, 127.0)));
    }
    track->m_userText = LegacyTextToWide(text).c_str();
}

// Chunk 0x1d: u8 split key, i8 clef, u16 unused.
void ReadStaffClef(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    const BYTE splitKey = ReadLegacyByte(c);
    const LONG clef = static_cast<signed char>(ReadLegacyByte(c));
    ReadLegacyWord(c);
    if (track && Good(c)) SetStaffClef(track, splitKey, clef);
}

// ---- Track records ---------------------------------------------------------------------------

struct LegacyTrackRecord {
    WORD number = 0;
    std::string name;
    LONG bank = 0;
    LONG patch = 0;
    LONG volume = 0;
    LONG pan = 0;
    LONG keyOffset = 0;
    LONG velocityOffset = 0;
    LONG timeOffset = 0;
    BYTE splitKey = 0;
    LONG clef = 0;
    LONG port = 0;
    LONG channel = 0;
    BYTE muteBits = 0;
    BYTE archived = 0;
};

BOOL ReadTrackRecordFields(LegacyCursor& c, LegacyTrackRecord* r) {
    r->number = ReadLegacyWord(c);
    ReadLegacyShortString(c, &r->name);
    r->bank = static_cast<SHORT>(ReadLegacyWord(c));
    r->patch = static_cast<SHORT>(ReadLegacyWord(c));
    r->volume = static_cast<SHORT>(ReadLegacyWord(c));
    r->pan = static_cast<SHORT>(ReadLegacyWord(c));
    r->keyOffset = static_cast<signed char>(ReadLegacyByte(c));
    r->velocityOffset = static_cast<signed char>(ReadLegacyByte(c));
    r->timeOffset = ReadLegacyLong(c);
    r->splitKey = ReadLegacyByte(c);
    r->clef = static_cast<signed char>(ReadLegacyByte(c));
    std::string discarded;
    ReadLegacyShortString(c, &discarded);
    r->port = static_cast<signed char>(ReadLegacyByte(c));
    r->channel = static_cast<signed char>(ReadLegacyByte(c));
    r->muteBits = ReadLegacyByte(c);
    r->archived = ReadLegacyByte(c);
    return Good(c);
}

// Chunks 0x24 (the older layouts) and 0x5c: a track's properties in one record. Nothing is
// applied from a record cut short.
void ReadLegacyTrackRecord(LegacyCursor& c, LegacyLoad& load) {
    LegacyTrackRecord r;
    if (!ReadTrackRecordFields(c, &r)) return;
    CTrack* track = load.TrackForNumber(r.number);
    if (!track) {
        *c.status = 0;
        return;
    }
    const BOOL old = OldLayout();
    CStrip& strip = track->GetStrip();
    track->SetName(LegacyTextToWide(r.name).c_str());
    ApplyTimeOffset(track, load, r.timeOffset);
    SetStaffClef(track, r.splitKey, r.clef);
    strip.SetChannel(r.channel);
    LONG port = r.port;
    if (port < 0) {
        // An audio output: the track goes onto the legacy bus it names and sends to every aux bus.
        const LONG code = -1 - GetLastProjMetrics().m_nMaxAudioOutput - port;
        ILegacyBusRouting& buses = load.buses ? *load.buses : AbsentLegacyBusRouting();
        const HRESULT hr = buses.ConnectTrackToLegacyBuses(track, code);
        if (hr == E_NOTIMPL) {
            // No legacy buses can be built here: the track stays on the default output and the
            // song opens with the warning that its engine state came in part, rather than not at all.
            GetProjectLoadContext().engineStateIncomplete = 1;
        } else if (FAILED(hr)) {
            *c.status = 0;
            return;
        }
        port = -1;
    }
    track->SetOutput(port);
    strip.SetBank(r.bank);
    strip.SetPatch(r.patch);
    const BOOL volumeSet = r.volume >= 0 && old;
    const BOOL panSet = r.pan >= 0 && old;
    if (!track->IsAudioTrack()) {
        if (volumeSet) track->EnableMidiParamGroup(7);
        if (panSet) track->EnableMidiParamGroup(10);
    }
    if (old) {
        strip.SetVolume((r.volume < 0 ? 127 : r.volume) / 127.0);
        strip.SetPan((r.pan < 0 ? 64 : r.pan) / 127.0);
    }
    strip.SetKeyOffset(r.keyOffset);
    if (old && port < 0)
        strip.SetPan(r.velocityOffset / 254.0 + 0.5);  // an audio track's byte is its pan
    else
        strip.SetVelocityOffset(r.velocityOffset);
    const BYTE mute = static_cast<BYTE>(r.muteBits & ~CStrip::kMuteWhileRunning);
    strip.SetMuteState(mute, static_cast<BYTE>(~mute));
    strip.SetArchived(r.archived != 0 ? TRUE : FALSE);
}

void ReadTrackRecordOldLayout(LegacyCursor& c, LegacyLoad& load) {
    if (OldLayout()) ReadLegacyTrackRecord(c, load);
}

// Chunk 0x0c: u16 track, i16 loop count; counts of 2 and more are kept for the end of the load.
void ReadTrackLoopCount(LegacyCursor& c, LegacyLoad& load) {
    CTrack* track = NumberedTrack(c, load);
    const LONG count = static_cast<SHORT>(ReadLegacyWord(c));
    if (!track || !Good(c) || count < 2) return;
    auto& counts = GetProjectLoadContext().trackLoopCounts;
    if (!counts) {
        *c.status = 0;
        return;
    }
    counts->emplace(track, count);
}

// Chunk 0x36: i32 track (negative: none), u32 bank select method.
void ReadTrackBankMethod(LegacyCursor& c, LegacyLoad& load) {
    const LONG number = ReadLegacyLong(c);
    const DWORD method = ReadLegacyDword(c);
    if (!Good(c) || number < 0) return;
    CTrack* track = load.TrackForNumber(number);
    if (!track) {
        *c.status = 0;
        return;
    }
    track->GetStrip().SetBankSelectMethod(static_cast<LONG>(method));
}

// The layout object behind a track's notation part (null for another kind or none).
template <class Layout>
Layout* NotationLayout(ITrackNotation* notation) {
    return notation ? dynamic_cast<Layout*>(notation->GetPersistFace()) : nullptr;
}

// Chunk 0x32: u16 track, then the rest of the chunk is a percussion layout in its byte form; it
// replaces the track's layout only when it reads whole.
void ReadTrackPercLayout(LegacyCursor& c, LegacyLoad& load) {
    const WORD number = ReadLegacyWord(c);
    if (!Good(c)) return;
    CTrack* track = load.TrackForNumber(number);
    ITrackLink* link = load.project->GetServices().trackLink;
    ITrackNotation* notation = track && link ? link->CreatePercLayout() : nullptr;
    CPercLayout* layout = NotationLayout<CPercLayout>(notation);
    if (!layout) {
        if (notation) notation->Free();
        *c.status = 0;
        return;
    }
    const size_t n = c.Left();
    const BYTE* bytes = c.data + c.pos;
    c.pos += n;
    if (n > CPercLayout::kMaxBlob || !layout->LoadLegacy(bytes, static_cast<DWORD>(n))) {
        notation->Free();
        *c.status = 4;
        return;
    }
    track->SetPercLayout(notation);
}

// Chunk 0x46: i32 track; a track with a tablature layout reads its legacy record from the rest.
void ReadTrackTabLayout(LegacyCursor& c, LegacyLoad& load) {
    const LONG number = ReadLegacyLong(c);
    if (!Good(c)) return;
    CTrack* track = load.TrackForNumber(number);
    if (!track) {
        *c.status = 0;
        return;
    }
    CTabLayout* layout = NotationLayout<CTabLayout>(track->GetTabLayout());
    if (!layout) return;
    CMemFile file(const_cast<BYTE*>(c.data + c.pos), static_cast<UINT>(c.Left()));
    layout->LoadLegacy(&file, c.status);
    c.pos += static_cast<size_t>(file.GetPosition());
}

// ---- Lists in file track order -----------------------------------------------------------------

// Reads one entry per track of the file's order and hands it on; the list ends at the first
// index without a track (the rest of the chunk is passed over with it) or at a short entry.
template <typename Entry>
void ForEachTrackInFileOrder(LegacyCursor& c, LegacyLoad& load, Entry entry) {
    for (LONG i = 0; Good(c); ++i) {
        CTrack* track = load.TrackInFileOrder(i);
        if (!track) return;
        entry(track);
    }
}

// Chunk 0x64: each track's description text.
void ReadTrackDescriptions(LegacyCursor& c, LegacyLoad& load) {
    ForEachTrackInFileOrder(c, load, [&c](CTrack* track) {
        std::string text;
        if (ReadLegacyShortString(c, &text) && Good(c)) track->m_userText = LegacyTextToWide(text).c_str();
    });
}

// Chunk 0x39: each track's input, taken when the project has that many audio inputs.
void ReadTrackInputs(LegacyCursor& c, LegacyLoad& load) {
    ISeqTransportServices* transport = load.project->GetServices().transport;
    ForEachTrackInFileOrder(c, load, [&](CTrack* track) {
        const LONG input = ReadLegacyLong(c);
        if (Good(c) && input < transport->GetAudioInputCount(load.project)) track->SetInput(input);
    });
}

// Chunk 0x3a: each track's MIDI channel mask, set for every MIDI input device.
void ReadTrackChannelMasks(LegacyCursor& c, LegacyLoad& load) {
    std::vector<LONG> devices;
    if (IStripLink* link = load.project->GetServices().stripLink) link->GetMidiInDeviceIds(&devices);
    ForEachTrackInFileOrder(c, load, [&](CTrack* track) {
        const DWORD mask = ReadLegacyDword(c);
        IStripInputFilter* filter = track->GetStrip().GetInputFilter();
        if (!Good(c) || !filter) return;
        for (LONG d : devices) filter->SetChannelMask(d, mask);
    });
}

// Chunk 0x3c: a word per track that held the track's output against later changes. The track
// keeps no such word, so the values are read in step and dropped.
void ReadTrackOutputHolds(LegacyCursor& c, LegacyLoad& load) {
    ForEachTrackInFileOrder(c, load, [&c](CTrack* track) {
        const DWORD word = ReadLegacyDword(c);
        if (Good(c)) track->SetOutputHold(word);
    });
}

// Chunk 0x56: the engine track is rebuilt with the route value in bits 8-15.
void ReadTrackRouteValues(LegacyCursor& c, LegacyLoad& load) {
    ForEachTrackInFileOrder(c, load, [&c](CTrack* track) {
        const DWORD value = static_cast<DWORD>(ReadLegacyLong(c));
        const LONG route = static_cast<LONG>((value >> 8) & 0xFF);
        if (!Good(c) || route == 0) return;
        if (CAudTrack* engineTrack = track->GetTrackStream()) engineTrack->Rebuild(route);
    });
}

// Chunk 0x57: the engine track's bus word.
void ReadTrackBusValues(LegacyCursor& c, LegacyLoad& load) {
    ForEachTrackInFileOrder(c, load, [&c](CTrack* track) {
        const DWORD value = static_cast<DWORD>(ReadLegacyLong(c));
        if (!Good(c)) return;
        if (track->GetTrackStream()) track->GetStrip().SetPhase(LONG(value));
    });
}

// Chunk 0x66: 16 output-stream switches per track, the j-th (from 1) for output stream j of an
// audio track's engine node; streams the node does not have are left alone.
void ReadTrackOutputSwitches(LegacyCursor& c, LegacyLoad& load) {
    ForEachTrackInFileOrder(c, load, [&c](CTrack* track) {
        DWORD values[16] = {};
        for (DWORD& v : values) v = ReadLegacyDword(c);
        if (!Good(c)) return;
        CAudTrack* engineTrack = track->GetTrackStream();
        IAudioProcessor* node = engineTrack ? engineTrack->GetGraphNode() : nullptr;
        DWORD count = 0;
        if (!node || FAILED(node->GetOutputStreamCount(&count))) return;
        for (DWORD j = 1; j <= 16 && j < count; ++j) node->EnableOutputStream(static_cast<LONG>(j), values[j - 1] != 0);
    });
}

// Chunk 0x3b: i32 n and n engine pairs for the audio document, then per track i32 m and m
// (u32 key, u32 value): key high word the controller (91 or 94), low word the channel entry.
void ReadControllerTables(LegacyCursor& c, LegacyLoad& load) {
    const LONG pairs = ReadLegacyLong(c);
    if (!Good(c)) return;
    if (pairs < 0 || static_cast<size_t>(pairs) > c.Left() / 8) {
        *c.status = 4;
        return;
    }
    // Without the audio layers' readers the rest of the pairs are passed over.
    for (LONG i = 0; i < pairs; ++i) {
        const DWORD a = ReadLegacyDword(c);
        const DWORD b = ReadLegacyDword(c);
        if (!load.audio || load.audio->SetLegacyPair(load.project, a, b) == E_NOTIMPL) {
            c.Skip(static_cast<size_t>(pairs - i - 1) * 8);
            break;
        }
    }
    ForEachTrackInFileOrder(c, load, [&c](CTrack* track) {
        const LONG m = ReadLegacyLong(c);
        if (!Good(c)) return;
        if (m < 0 || static_cast<size_t>(m) > c.Left() / 8) {
            *c.status = 4;
            return;
        }
        CStrip& strip = track->GetStrip();
        for (LONG k = 0; k < m; ++k) {
            const DWORD key = ReadLegacyDword(c);
            const DWORD value = ReadLegacyDword(c);
            const DWORD controller = key >> 16;
            const auto index = static_cast<SHORT>(key & 0xFFFF);
            // An entry outside the sixteen channels names no channel.
            if (index < 0 || index >= 16) continue;
            if (controller == 91) strip.m_channelTableA[index] = static_cast<WORD>(value);
            else if (controller == 94) strip.m_channelTableB[index] = static_cast<WORD>(value);
        }
    });
}

// Chunk 0x70: i32 n and a soft-synth identity per display index; a track whose synth is in the
// project's rack plays through that rack entry's port, after the hardware outputs.
void ReadSoftSynthOutputs(LegacyCursor& c, LegacyLoad& load) {
    const LONG n = ReadLegacyLong(c);
    if (!Good(c)) return;
    if (n < 0 || static_cast<size_t>(n) > c.Left() / 16) {
        *c.status = 4;
        return;
    }
    const ProjectServices& services = load.project->GetServices();
    ISynthRack* rack = services.midiPlugIns->GetSynthRack(load.project);
    const LONG entries = rack ? rack->GetEntryCount() : 0;
    for (LONG i = 0; i < n && Good(c); ++i) {
        const GUID id = ReadLegacyGuid(c);
        if (!Good(c) || id == GUID_NULL || entries <= 0 || static_cast<size_t>(i) >= load.displayOrder.size()) continue;
        for (LONG j = 0; j < entries; ++j) {
            const GUID* synth = rack->GetSynthId(j);
            if (!synth || *synth != id) continue;
            load.displayOrder[static_cast<size_t>(i)]->SetOutput(j + services.transport->GetMidiOutDevCount());
            break;
        }
    }
}

// Chunks 0x3f and 0x65: i32 track, i32 n, then n MIDI-effect records (a 152- or 160-byte
// descriptor, u32 state length, the state) into the track's MIDI-effects insert, made when
// missing. An audio track passes the chunk over.
void ReadMidiFxChain(LegacyCursor& c, LegacyLoad& load, size_t descriptorBytes) {
    const LONG number = ReadLegacyLong(c);
    const LONG n = ReadLegacyLong(c);
    if (!Good(c)) return;
    if (n < 0 || static_cast<size_t>(n) > c.Left() / (descriptorBytes + 4)) {
        *c.status = 4;
        return;
    }
    CTrack* track = load.TrackForNumber(number);
    if (!track) {
        *c.status = 0;
        return;
    }
    if (track->IsAudioTrack()) {
        c.pos = c.limit;
        return;
    }
    IFxChain* chain = nullptr;
    if (!load.project->GetMidiFxInsert(track->GetId(), &chain, TRUE) || !chain) {
        *c.status = 0;
        return;
    }
    LoadLegacyMidiFxRecords(c, chain, n, descriptorBytes != 152);
}
void ReadMidiFxChainUnversioned(LegacyCursor& c, LegacyLoad& load) { ReadMidiFxChain(c, load, 152); }
void ReadMidiFxChainVersioned(LegacyCursor& c, LegacyLoad& load) { ReadMidiFxChain(c, load, 160); }

// ---- Song header and settings ----------------------------------------------------------------

constexpr LONG kKeyTable[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

BOOL AsBool(LONGLONG v) { return v != 0 ? TRUE : FALSE; }

// The current time at project ticks (960 per quarter note).
void SetNowTicks(CSeq* seq, LONG ticks) {
    seq->SetNowTime(CXTime(seq->GetTimeServer(), static_cast<LONGLONG>(ticks) * xtime::kFixedPerTick));
}

// File ticks at the file's resolution as fixed-point project ticks, the fraction kept.
LONGLONG FixedFromFileTicks(const LegacyLoad& load, DWORD ticks) {
    const LONGLONG resolution = load.tickResolution > 0 ? load.tickResolution : 960;
    return static_cast<LONGLONG>(ticks) * xtime::kFixedPerTick * 960 / resolution;
}

// The tempo map's three presets, then the selection (the map hands the selected one on).
void ApplyTempoPresets(CSeq* seq, const LONG values[3], LONG selected) {
    CTempoMap* tm = seq->GetTempoMap();
    if (!tm) return;
    for (LONG i = 0; i < 3; ++i) tm->SetPreset(i, values[i]);
    tm->SelectPreset(selected);
}

// Chunk 0x03: one 89-byte record.
void ReadSongHeader(LegacyCursor& c, LegacyLoad& load) {
    if (!OldLayout()) return;
    BYTE b[89] = {};
    if (!c.Read(b, sizeof b)) return;
    // A key byte beyond the twelve pitch classes names no key.
    if (b[12] > 11) {
        *c.status = 4;
        return;
    }
    CSeq* seq = load.project;
    SetNowTicks(seq, load.ModelTicks(static_cast<LONG>(persistio::GetU32(b))));
    GetProjectLoadContext().songKey = kKeyTable[b[12]];
    static const LONG kPlayState[5] = {0, 1, 0, 2, 3};
    seq->SetPlayState(b[13] <= 4 ? kPlayState[b[13]] : 0);
    CSeqOutputProps& out = seq->m_outputProps;
    out.m_outWord1 = persistio::GetU16(b + 15);
    out.m_outFlag1 = AsBool(b[17]);
    out.m_outFlag2 = AsBool(b[18]);
    out.m_outFlag4 = b[19] == 0 ? TRUE : FALSE;
    out.m_fastCpu = AsBool(b[20]);
    CSeqShuttleProps& loop = seq->m_loop;
    loop.m_loopEnable = AsBool(b[21]);
    loop.m_loopEnd = FixedFromFileTicks(load, persistio::GetU32(b + 22));
    loop.m_rewindToLoopStart = AsBool(b[26]);
    loop.m_loopStart = FixedFromFileTicks(load, persistio::GetU32(b + 27));
    CMetronome& m = seq->m_metronome;
    m.m_clickPlayback = AsBool(b[31]);
    m.m_clickRecording = AsBool(b[32]);
    m.m_reserved = AsBool(b[33]);
    m.m_countInLength = b[34];
    m.m_countInUnit = CMetronome::kCountInMeasures;
    const WORD input = persistio::GetU16(b + 38);
    if (input != 0) seq->m_inputProps.m_inputWord = input;
    loop.m_loopArmed = AsBool(b[57]);
    loop.PublishLoop();
    const LONG presets[3] = {b[59], b[60], b[61]};
    ApplyTempoPresets(seq, presets, std::min<LONG>(b[58], 2));
    load.inputMapSet = b[40] != 0;
    std::memcpy(load.inputPorts, b + 41, 16);
    if (b[77] == 0xFE || b[77] == 0xFF) out.m_outFlag3 = b[77] & 1;
}

// Chunk 0x5b: the project settings, i32 fields.
void ReadProjectSettings(LegacyCursor& c, LegacyLoad& load) {
    LONG v[33] = {};
    for (LONG& x : v) x = ReadLegacyLong(c);
    if (!Good(c)) return;
    CSeq* seq = load.project;
    seq->SetPlayState(v[0]);
    seq->SetTimebase(v[1]);  // a timebase the project cannot take leaves its own
    CSeqOutputProps& out = seq->m_outputProps;
    out.m_fastCpu = AsBool(v[2]);
    out.m_outFlag1 = AsBool(v[3]);
    out.m_outFlag2 = AsBool(v[4]);
    out.m_outFlag3 = AsBool(v[5]);
    out.m_outFlag4 = AsBool(v[6]);
    out.m_outWord1 = static_cast<DWORD>(v[7]);
    CSeqShuttleProps& loop = seq->m_loop;
    loop.m_loopEnable = AsBool(v[8]);
    loop.m_rewindToLoopStart = AsBool(v[9]);
    loop.m_loopArmed = AsBool(v[10]);
    loop.m_loopStart = static_cast<LONGLONG>(v[11]) * xtime::kFixedPerTick;
    loop.m_loopEnd = static_cast<LONGLONG>(v[12]) * xtime::kFixedPerTick;
    loop.PublishLoop();
    CMetronome& m = seq->m_metronome;
    m.m_clickPlayback = AsBool(v[13]);
    m.m_clickRecording = AsBool(v[14]);
    m.m_countInLength = v[15];
    m.m_countInUnit = v[16];
    m.m_reserved = AsBool(v[17]);
    m.m_speaker = AsBool(v[18]);
    m.m_midiNote = AsBool(v[19]);
    m.m_port = v[20];
    m.m_channel = v[21];
    m.m_accentNote = v[22];
    m.m_accentVelocity = v[23];
    m.m_normalNote = v[24];
    m.m_normalVelocity = v[25];
    m.m_noteLength = v[26];
    seq->m_inputProps.m_inputWord = static_cast<DWORD>(v[28]);
    const LONG presets[3] = {v[29], v[30], v[31]};
    ApplyTempoPresets(seq, presets, v[32]);
}

// The metronome chunks of the older layouts, u16 fields.
BOOL ReadLegacyWords(LegacyCursor& c, WORD* words, size_t n) {
    for (size_t i = 0; i < n; ++i) words[i] = ReadLegacyWord(c);
    return Good(c) && OldLayout();
}

LONG SignExtended(WORD w) { return static_cast<SHORT>(w); }

// Chunk 0x11: the MIDI click's port, channel, notes, velocities and length.
void ReadMetronomeClick(LegacyCursor& c, LegacyLoad& load) {
    WORD w[5] = {};
    if (!ReadLegacyWords(c, w, 5)) return;
    ReadLegacyDword(c);
    if (!Good(c)) return;
    CMetronome& m = load.project->m_metronome;
    m.m_port = std::max<LONG>(SignExtended(w[0]), 0);
    m.m_channel = w[1];
    m.m_accentNote = m.m_normalNote = w[2];
    m.m_accentVelocity = m.m_normalVelocity = w[3];
    m.m_noteLength = w[4];
}

// Chunks 0x2b (14 values, the 5th and 6th unused) and 0x2f (13 values, with the note length).
void ReadMetronomeRecord(LegacyCursor& c, LegacyLoad& load, BOOL withLength) {
    WORD w[14] = {};
    if (!ReadLegacyWords(c, w, withLength ? 13 : 14)) return;
    CMetronome& m = load.project->m_metronome;
    const WORD* rest = withLength ? w + 4 : w + 6;
    m.m_clickPlayback = AsBool(w[0]);
    m.m_clickRecording = AsBool(w[1]);
    m.m_countInLength = w[2];
    m.m_reserved = AsBool(w[3]);
    m.m_countInUnit = CMetronome::kCountInMeasures;
    m.m_speaker = AsBool(rest[0]);
    m.m_midiNote = AsBool(rest[1]);
    m.m_accentNote = rest[2];
    m.m_accentVelocity = rest[3];
    m.m_normalNote = rest[4];
    m.m_normalVelocity = rest[5];
    if (withLength) m.m_noteLength = rest[6];
    const WORD* ports = withLength ? rest + 7 : rest + 6;
    m.m_port = SignExtended(ports[0]);
    m.m_channel = SignExtended(ports[1]);
}

void ReadMetronomeWithoutLength(LegacyCursor& c, LegacyLoad& load) { ReadMetronomeRecord(c, load, FALSE); }
void ReadMetronomeWithLength(LegacyCursor& c, LegacyLoad& load) { ReadMetronomeRecord(c, load, TRUE); }

// Chunk 0x40: the count-in length and unit.
void ReadCountIn(LegacyCursor& c, LegacyLoad& load) {
    WORD w[2] = {};
    if (!ReadLegacyWords(c, w, 2)) return;
    load.project->m_metronome.m_countInLength = w[0];
    load.project->m_metronome.m_countInUnit = w[1];
}

// Chunk 0x1f: two output values.
void ReadOutputWords(LegacyCursor& c, LegacyLoad& load) {
    const WORD a = ReadLegacyWord(c);
    const WORD b = ReadLegacyWord(c);
    if (!Good(c)) return;
    load.project->m_outputProps.m_outFlag5 = AsBool(a);
    load.project->m_outputProps.m_outWord2 = b;
}

// Chunk 0x2e: the output port list, one port or none.
void ReadOutputPort(LegacyCursor& c, LegacyLoad& load) {
    const LONG v = SignExtended(ReadLegacyWord(c));
    if (!Good(c)) return;
    const BYTE port = static_cast<BYTE>(v & 0xFF);
    load.project->m_outputProps.SetPortList1(&port, v >= 0 ? 1 : 0);
}

// Chunk 0x69: the loop, From and Thru as stored.
void ReadLoopAndSelection(LegacyCursor& c, LegacyLoad& load) {
    LONGLONG v[4] = {};
    for (LONGLONG& x : v) x = ReadLegacyLongLong(c);
    if (!Good(c)) return;
    load.project->m_loop.m_loopStart = v[0];
    load.project->m_loop.m_loopEnd = v[1];
    load.project->m_loop.PublishLoop();
    load.project->SetFromTime(v[2]);
    load.project->SetThruTime(v[3]);
}

// Chunks 0x10 and 0x4b: read and not used.
void ReadUnusedSettings(LegacyCursor& c, LegacyLoad&) { c.Skip(14); }
void ReadUnusedWord(LegacyCursor& c, LegacyLoad&) { c.Skip(2); }

// Chunk 0x0a: the timebase of the tick values that follow.
void ReadTimebase(LegacyCursor& c, LegacyLoad& load) {
    if (!OldLayout()) return;
    const WORD timebase = ReadLegacyWord(c);
    if (!Good(c)) return;
    if (timebase == 0) {
        *c.status = 4;  // no tick could be converted
        return;
    }
    load.tickResolution = timebase;
}

// Chunk 0x0b: frame rate and SMPTE offset.
void ReadSmpteFormat(LegacyCursor& c, LegacyLoad& load) {
    const WORD rate = ReadLegacyWord(c);
    const LONG offset = ReadLegacyLong(c);
    if (!Good(c)) return;
    CTempoMap* tm = load.project->GetTempoMap();
    if (!tm) {
        *c.status = 0;
        return;
    }
    tm->SetSmpteFormat(rate == 24 ? 0 : rate == 25 ? 1 : rate == 29 ? 2 : 3);
    tm->SetSmpteOffset(offset);
}

// Chunk 0x1c: u16 that must be 6, u16, u16 value.
void ReadMidiIdMarker(LegacyCursor& c, LegacyLoad& load) {
    const WORD six = ReadLegacyWord(c);
    ReadLegacyWord(c);
    const WORD value = ReadLegacyWord(c);
    if (!Good(c)) return;
    if (six != 6) {
        *c.status = 4;
        return;
    }
    load.project->SetMidiIdMarker(value);
}

// Chunk 0x34.
void ReadVelocityScale(LegacyCursor& c, LegacyLoad&) {
    const DWORD v = ReadLegacyDword(c);
    if (Good(c)) GetProjectLoadContext().velocityScaleCurrent = static_cast<LONG>(v);
}

// Chunk 0x4a: the writer's version text.
void ReadLegacyWriterVersion(LegacyCursor& c, LegacyLoad& load) {
    std::string text;
    if (!ReadLegacyShortString(c, &text)) return;
    SplitLegacyVersion(text, &load.writerMajor, &load.writerMinor, &load.writerBuild);
    if (load.writerMajor == 10 && load.writerMinor == 1 && load.writerBuild < 101) *c.status = 6;
}

// Chunk 0x50: u32, i32 from, i32 thru.
void ReadFromThru(LegacyCursor& c, LegacyLoad& load) {
    ReadLegacyDword(c);
    const LONG from = ReadLegacyLong(c);
    const LONG thru = ReadLegacyLong(c);
    if (!Good(c)) return;
    load.project->SetFromTime(load.ModelTicks(from));
    load.project->SetThruTime(load.ModelTicks(thru));
}

// Chunk 0x6a: the current time in ticks.
void ReadNowTime(LegacyCursor& c, LegacyLoad& load) {
    const LONG ticks = ReadLegacyLong(c);
    if (!Good(c)) return;
    SetNowTicks(load.project, load.ModelTicks(ticks));
}

// Chunk 0x48: u16 record placement, u16 a second word kept as read.
void ReadRecordPlacement(LegacyCursor& c, LegacyLoad& load) {
    const LONG placement = ReadLegacyWord(c);
    const LONG word = ReadLegacyWord(c);
    if (!Good(c)) return;
    load.project->SetRecordPlacement(placement);
    load.project->SetRecordPlacementWord(word);
}

// Chunk 0x6c: the marker map's default pitch.
void ReadMarkerMapValue(LegacyCursor& c, LegacyLoad& load) {
    const LONG value = ReadLegacyLong(c);
    if (!Good(c)) return;
    CMarkerMap* markers = load.project->GetMarkerMap();
    if (!markers) {
        *c.status = 0;
        return;
    }
    markers->SetDefaultPitch(value);
}

// Chunk 0x58: the file revision.
void ReadFileRevision(LegacyCursor& c, LegacyLoad&) {
    const DWORD revision = ReadLegacyDword(c);
    if (Good(c)) GetProjectLoadContext().fileRevision = static_cast<LONG>(std::min<DWORD>(revision, INT32_MAX));
}

// Chunk 0x68: content this program refuses.
void RefuseChunk(LegacyCursor& c, LegacyLoad&) { *c.status = 2; }

// ---- Tempo, meter and markers ----------------------------------------------------------------

BOOL ResetTempoMap(LegacyLoad& load, LONG* status) {
    CTempoMap* tm = load.project->GetTempoMap();
    TempoEntry e;
    MakeTempoEntry(&e, 0, 10000);
    if (!tm || !tm->ResetToEntry(load.project, e)) {
        *status = 0;
        return FALSE;
    }
    return TRUE;
}

void AddTempo(LegacyLoad& load, LONG fileTick, LONG tempo, LONG* status) {
    // A tempo of 0 (or below) would stop time: the file is damaged.
    if (tempo <= 0 || fileTick < 0) {
        *status = 4;
        return;
    }
    TempoEntry e;
    MakeTempoEntry(&e, load.ModelTicks(fileTick), tempo);
    LONG index = 0;
    if (!load.project->GetTempoMap()->SetTempoEntry(load.project, e, &index)) *status = 0;
}

void FinishTempoMap(LegacyLoad& load) {
    CSeq* seq = load.project;
    LONG now = 0;
    seq->GetNowTicks(&now);
    SetNowTicks(seq, now);
}

// Chunks 0x04 (whole beats per minute) and 0x0f (hundredths): u16 count, 18-byte records.
void ReadTempoRecords(LegacyCursor& c, LegacyLoad& load, LONG factor) {
    if (!OldLayout() || !ResetTempoMap(load, c.status)) return;
    const WORD count = ReadLegacyWord(c);
    for (WORD i = 0; i < count && Good(c); ++i) {
        BYTE b[18] = {};
        if (!c.Read(b, sizeof b)) break;
        const LONG tick = static_cast<LONG>(persistio::GetU32(b));
        AddTempo(load, tick, static_cast<LONG>(persistio::GetU16(b + 8)) * factor, c.status);
    }
    FinishTempoMap(load);
}
void ReadTempoWhole(LegacyCursor& c, LegacyLoad& load) { ReadTempoRecords(c, load, 100); }
void ReadTempoHundredths(LegacyCursor& c, LegacyLoad& load) { ReadTempoRecords(c, load, 1); }

// Chunk 0x5a: u32 count, {u32 tempo in hundredths, i32 tick}.
void ReadTempoMap(LegacyCursor& c, LegacyLoad& load) {
    if (!ResetTempoMap(load, c.status)) return;
    const DWORD count = ReadLegacyDword(c);
    for (DWORD i = 0; i < count && Good(c); ++i) {
        const DWORD tempo = ReadLegacyDword(c);
        const LONG tick = ReadLegacyLong(c);
        if (!Good(c)) break;
        AddTempo(load, tick, static_cast<LONG>(std::min<DWORD>(tempo, INT32_MAX)), c.status);
    }
    FinishTempoMap(load);
}

void AddMeter(LegacyLoad& load, LONG measure, LONG beats, LONG unit, LONG key, LONG* status) {
    if (unit > CMeterMap::kMaxBeatUnit) {
        *status = 4;  // no note is that short
        return;
    }
    MeterEntry e{};
    e.measure = measure;
    e.beats = beats;
    e.beatUnit = unit;
    e.key = key;
    if (!load.project->GetMeterMap() || !load.project->GetMeterMap()->SetMeterEntry(e)) *status = 0;
}

// Chunk 0x05: u16 count, 12-byte records; every entry takes the song key.
void ReadMeterWithSongKey(LegacyCursor& c, LegacyLoad& load) {
    const WORD count = ReadLegacyWord(c);
    for (WORD i = 0; i < count && Good(c); ++i) {
        BYTE b[12] = {};
        if (!c.Read(b, sizeof b)) break;
        AddMeter(load, persistio::GetU16(b + 4), b[6], b[7], GetProjectLoadContext().songKey, c.status);
    }
}

// Chunk 0x17: u16 count, {u16 measure, u8 beats, u8 unit, i8 key}.
void ReadMeterKeyMap(LegacyCursor& c, LegacyLoad& load) {
    const WORD count = ReadLegacyWord(c);
    for (WORD i = 0; i < count && Good(c); ++i) {
        BYTE b[5] = {};
        if (!c.Read(b, sizeof b)) break;
        AddMeter(load, persistio::GetU16(b), b[2], b[3], static_cast<signed char>(b[4]), c.status);
    }
}

// i32 count, then markers of {u16 SMPTE flag, the time fields readTime takes, short name}. A
// short marker is not inserted and gives 0.
template <typename ReadTime>
void ReadMarkerList(LegacyCursor& c, LegacyLoad& load, ReadTime readTime) {
    CMarkerMap* markers = load.project->GetMarkerMap();
    if (!markers) {
        *c.status = 0;
        return;
    }
    const LONG count = ReadLegacyLong(c);
    for (LONG i = 0; i < count && Good(c); ++i) {
        MarkerEntry e;
        InitMarkerEntry(&e);
        const WORD smpte = ReadLegacyWord(c);
        e.timeKind = smpte ? MARKER_SMPTE : MARKER_MUSICAL;
        const auto setTime = readTime(c);
        std::string name;
        ReadLegacyShortString(c, &name);
        if (!Good(c)) {
            *c.status = 0;
            break;
        }
        setTime(markers, &e);
        e.name = CString(LegacyTextToWide(name).c_str());
        if (!markers->InsertMarker(e)) {
            *c.status = 0;
            break;
        }
    }
}

// Chunk 0x15: i32 ticks and a u32; a SMPTE marker holds the frame count of its time.
void ReadMarkersFirstForm(LegacyCursor& c, LegacyLoad& load) {
    if (!OldLayout()) return;
    ReadMarkerList(c, load, [&load](LegacyCursor& in) {
        const LONG model = load.ModelTicks(ReadLegacyLong(in));
        ReadLegacyDword(in);
        return [&load, model](CMarkerMap* markers, MarkerEntry* e) {
            if (e->timeKind == MARKER_SMPTE)
                e->time = load.project->GetTempoMap()->TicksToSmpteFrames(model, 1);
            else
                markers->SetMarkerTime(e, static_cast<LONGLONG>(model) * xtime::kFixedPerTick);
        };
    });
}

// Chunk 0x5e: the 8 time bytes and an i32 identifier.
void ReadMarkersSecondForm(LegacyCursor& c, LegacyLoad& load) {
    ITimeConvert* conv = load.project->GetTimeServer();
    ReadMarkerList(c, load, [conv](LegacyCursor& in) {
        const DWORD lo = ReadLegacyDword(in);
        const DWORD hi = ReadLegacyDword(in);
        ReadLegacyLong(in);
        return [conv, lo, hi](CMarkerMap* markers, MarkerEntry* e) { markers->SetMarkerTime(e, CXTime(conv, lo, hi).GetFixedTicks()); };
    });
}

// ---- System-exclusive banks ------------------------------------------------------------------

// The three bank layouts: number and length widths, what sits between them and the name, the
// bank numbers a layout can hold.
enum class BankFields { Flag, FlagAndValueBits, ValueThenFlag };

struct BankLayout {
    int numberBytes;
    int lengthBytes;
    BankFields fields;
    DWORD numberLimit;
};

DWORD ReadLegacyUnsigned(LegacyCursor& c, int bytes) {
    switch (bytes) {
    case 1: return ReadLegacyByte(c);
    case 2: return ReadLegacyWord(c);
    default: return ReadLegacyDword(c);
    }
}

void ReadSysxBankChunk(LegacyCursor& c, LegacyLoad& load, const BankLayout& layout) {
    const DWORD number = ReadLegacyUnsigned(c, layout.numberBytes);
    if (!Good(c)) return;
    if (number >= layout.numberLimit) {
        *c.status = 1;
        return;
    }
    const DWORD n = ReadLegacyUnsigned(c, layout.lengthBytes);
    BOOL flag = FALSE;
    LONG value = 0;
    BOOL hasValue = TRUE;
    switch (layout.fields) {
    case BankFields::Flag:
        flag = ReadLegacyByte(c) != 0;
        hasValue = FALSE;
        break;
    case BankFields::FlagAndValueBits: {
        const BYTE bits = ReadLegacyByte(c);
        flag = bits & 1;
        value = bits >> 4;
        break;
    }
    case BankFields::ValueThenFlag:
        value = ReadLegacyWord(c);
        flag = ReadLegacyByte(c) != 0;
        break;
    }
    std::string name;
    ReadLegacyShortString(c, &name);
    if (!Good(c) || n == 0) return;
    if (n > c.Left()) {
        *c.status = 4;
        return;
    }
    const BYTE* bytes = c.data + c.pos;
    c.pos += n;
    if (bytes[0] != 0xF0 || bytes[n - 1] != 0xF7) {
        *c.status = 4;  // not one system-exclusive message block
        return;
    }
    CSysxBank* bank = CSysxBank::Create(load.project, static_cast<LONG>(number));
    if (!bank) {
        *c.status = 0;
        return;
    }
    bank->SetAutoSend(flag);
    if (hasValue) bank->SetPort(value);
    bank->SetName(LegacyTextToWide(name).c_str());
    if (!bank->AppendData(bytes, n)) *c.status = 0;
}

// Chunk 0x06: u8 number, u16 length, u8 flag, short name, data.
void ReadSysxBankFirstForm(LegacyCursor& c, LegacyLoad& load) { ReadSysxBankChunk(c, load, {1, 2, BankFields::Flag, 64}); }
// Chunk 0x14: u16 number, u32 length, u8 bits (flag, value in the high nibble), short name, data.
void ReadSysxBank(LegacyCursor& c, LegacyLoad& load) { ReadSysxBankChunk(c, load, {2, 4, BankFields::FlagAndValueBits, 256}); }
// Chunks 0x2c and 0x4f: u16 number, u32 length, u16 value, u8 flag, short name, data.
void ReadSysxBankWide(LegacyCursor& c, LegacyLoad& load) { ReadSysxBankChunk(c, load, {2, 4, BankFields::ValueThenFlag, 8192}); }

// ---- File information, comments, bags and SoundFont banks ------------------------------------

// A bag of the name holding the bytes, added to the project's set. A bag of that name already
// there is kept and the later one skipped with a warning: a repeated tag costs that data, not the song.
void AddLegacyBag(LegacyLoad& load, const std::u16string& name, const BYTE* bytes, DWORD n, LONG* status) {
    CSeqBagSet* set = load.project->GetBagSet();
    CSeqBag* existing = nullptr;
    if (set && set->Find(name.c_str(), &existing)) {
        *status = kLegacyPartlyRead;
        return;
    }
    CSeqBag* bag = set ? CSeqBag::Create() : nullptr;
    if (!bag) {
        *status = 0;
        return;
    }
    bag->SetName(name.c_str());
    if (!bag->SetData(bytes, n) || !set->Add(bag)) {
        CSeqBag::Destroy(bag);
        *status = 0;
    }
}

// The Japanese language setting switches the process ANSI code page to 932; the reader, below
// the application, reads it from there.
BOOL IsJapaneseTextSetting() { return GetACP() == 932; }

// The first single-byte 0xA9 (the copyright sign of the Western code page) becomes "(C)";
// double-byte characters are stepped over whole, so a trail byte of that value is left alone.
void ReplaceLegacyCopyrightSign(std::string* text) {
    const UINT codePage = GetACP();
    for (size_t i = 0; i < text->size(); ++i) {
        const BYTE b = static_cast<BYTE>((*text)[i]);
        if (b == 0xA9) {
            text->replace(i, 1, "(C)");
            return;
        }
        if (IsDBCSLeadByteEx(codePage, b)) ++i;
    }
}

// Chunk 0x1a: a 32-byte tag, then the rest of the chunk as the text or the bag's data.
void ReadFileInformation(LegacyCursor& c, LegacyLoad& load) {
    if (c.Left() < 32) {
        c.pos = c.limit;
        *c.status = 0;
        return;
    }
    const char* tagBytes = reinterpret_cast<const char*>(c.data + c.pos);
    const std::string tag(tagBytes, strnlen(tagBytes, 32));
    c.pos += 32;
    const BYTE* value = c.data + c.pos;
    const DWORD n = static_cast<DWORD>(c.Left());
    c.pos = c.limit;
    static const char* const kTexts[] = {"Title", "Subtitle", "Instructions", "Author", "Copyright", "Keywords"};
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        if (tag != kTexts[i]) continue;
        std::string text(reinterpret_cast<const char*>(value), n);
        if (i == 4 && IsJapaneseTextSetting()) ReplaceLegacyCopyrightSign(&text);
        load.project->m_info[i] = LegacyTextToWide(text).c_str();
        return;
    }
    if (n > 0) AddLegacyBag(load, LegacyTextToWide(tag), value, n, c.status);
}

// Chunk 0x08: u16 length and the comments in the OEM code page; a leading '@' sets the flag,
// each line feed gets a carriage return in front.
void ReadLegacyComments(LegacyCursor& c, LegacyLoad& load) {
    const WORD n = ReadLegacyWord(c);
    if (!Good(c)) return;
    if (n > c.Left()) {
        c.Skip(n);
        return;
    }
    std::string bytes(reinterpret_cast<const char*>(c.data + c.pos), n);
    c.pos += n;
    // The text ends at its first zero, as a C string would.
    bytes.resize(strnlen(bytes.data(), bytes.size()));
    BOOL flag = FALSE;
    if (!bytes.empty() && bytes[0] == '@') {
        flag = TRUE;
        bytes.erase(0, 1);
    }
    std::string lines;
    lines.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        if (ch == '\n') lines += '\r';
        lines += ch;
    }
    load.project->m_notes = lines.size() >= kLegacyMaxTextBytes ? CString() : CString(AnsiToUtf16(lines, CP_OEMCP).c_str());
    load.project->m_commentFlag = flag;
}

// Chunk 0x19: the mixer's bytes, kept as the bag "FADERS".
void ReadMixerBag(LegacyCursor& c, LegacyLoad& load) {
    const DWORD n = static_cast<DWORD>(c.Left());
    const BYTE* bytes = c.data + c.pos;
    c.pos = c.limit;
    if (n > 0) AddLegacyBag(load, u"FADERS", bytes, n, c.status);
}

// Chunk 0x37: u32 bank, short name of its SoundFont file.
void ReadSoundFontBank(LegacyCursor& c, LegacyLoad& load) {
    const DWORD bank = ReadLegacyDword(c);
    std::string file;
    ReadLegacyShortString(c, &file);
    if (!Good(c)) return;
    CSoundFontBanks* banks = load.project->GetSoundFontBanks();
    if (!banks) {
        *c.status = 0;
        return;
    }
    banks->SetBankFile(static_cast<LONG>(bank), LegacyTextToWide(file).c_str());
}

struct HandlerEntry {
    BYTE id;
    LegacyHandler handler;
};

constexpr HandlerEntry kHandlers[] = {
    {0x01, ReadTrackHeader},
    {0x02, ReadPackedEventList},
    {0x03, ReadSongHeader},
    {0x04, ReadTempoWhole},
    {0x05, ReadMeterWithSongKey},
    {0x06, ReadSysxBankFirstForm},
    {0x08, ReadLegacyComments},
    {0x09, ReadShortTimeOffset},
    {0x0a, ReadTimebase},
    {0x0b, ReadSmpteFormat},
    {0x0c, ReadTrackLoopCount},
    {0x0e, ReadTrackPatch},
    {0x0f, ReadTempoHundredths},
    {0x10, ReadUnusedSettings},
    {0x11, ReadMetronomeClick},
    {0x12, ReadCompactEventList},
    {0x13, ReadVolumeAndPan},
    {0x14, ReadSysxBank},
    {0x15, ReadMarkersFirstForm},
    {0x16, ReadLegacyKindCodes},
    {0x17, ReadMeterKeyMap},
    {0x18, ReadTrackName},
    {0x19, ReadMixerBag},
    {0x1a, ReadFileInformation},
    {0x1b, ReadTimeOffset},
    {0x1c, ReadMidiIdMarker},
    {0x1d, ReadStaffClef},
    {0x1e, ReadTrackBank},
    {0x1f, ReadOutputWords},
    {0x24, ReadTrackRecordOldLayout},
    {0x23, ReadNamedCompactStream},
    {0x2b, ReadMetronomeWithoutLength},
    {0x2c, ReadSysxBankWide},
    {0x2d, ReadNamedCompactStream},
    {0x2e, ReadOutputPort},
    {0x2f, ReadMetronomeWithLength},
    {0x30, ReadNamedCompactStream},
    {0x31, ReadIdentifiedCompactStream},
    {0x32, ReadTrackPercLayout},
    {0x34, ReadVelocityScale},
    {0x36, ReadTrackBankMethod},
    {0x37, ReadSoundFontBank},
    {0x39, ReadTrackInputs},
    {0x3a, ReadTrackChannelMasks},
    {0x3b, ReadControllerTables},
    {0x3c, ReadTrackOutputHolds},
    {0x3f, ReadMidiFxChainUnversioned},
    {0x40, ReadCountIn},
    {0x46, ReadTrackTabLayout},
    {0x47, ReadTablatureAttributes},
    {0x48, ReadRecordPlacement},
    {0x4a, ReadLegacyWriterVersion},
    {0x4b, ReadUnusedWord},
    {0x4f, ReadSysxBankWide},
    {0x50, ReadFromThru},
    {0x56, ReadTrackRouteValues},
    {0x57, ReadTrackBusValues},
    {0x58, ReadFileRevision},
    {0x59, ReadHeaderedStream},
    {0x5a, ReadTempoMap},
    {0x5b, ReadProjectSettings},
    {0x5c, ReadLegacyTrackRecord},
    {0x5e, ReadMarkersSecondForm},
    {0x64, ReadTrackDescriptions},
    {0x65, ReadMidiFxChainVersioned},
    {0x66, ReadTrackOutputSwitches},
    {0x68, RefuseChunk},
    {0x69, ReadLoopAndSelection},
    {0x6a, ReadNowTime},
    {0x6c, ReadMarkerMapValue},
    {0x6f, ReadTrackValueAndText},
    {0x70, ReadSoftSynthOutputs},
};

}  // namespace

LegacyHandler FindLegacyHandler(BYTE id) {
    for (const HandlerEntry& e : kHandlers)
        if (e.id == id) return e.handler;
    return nullptr;
}
