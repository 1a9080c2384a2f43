#include "projectfiles/SmfWriter.h"

#include <algorithm>
#include <cstdio>
#include <queue>
#include <string>
#include <unistd.h>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "platform/mfc/String.h"
#include "platform/win/Text.h"
#include "projectfiles/MidiFileOptions.h"
#include "projectfiles/SmfReader.h"
#include "seqengine/MidiConvert.h"

namespace {

constexpr size_t kMaxText = 32767;

struct Item {
    LONG tick;    // model ticks
    int source;   // merge order on equal times
    size_t order; // file order within a source
    std::vector<BYTE> bytes;  // what follows the delta
    BOOL channelStatus = FALSE;  // bytes[0] is a channel status that running status may drop
    LONG offTick = -1;           // a note: the tick of its note-off
};

struct ItemLater {
    bool operator()(const Item& a, const Item& b) const {
        if (a.tick != b.tick) return a.tick > b.tick;
        if (a.source != b.source) return a.source > b.source;
        return a.order > b.order;
    }
};

void Be(std::vector<BYTE>* out, DWORD v, int n) {
    for (int s = 8 * (n - 1); s >= 0; s -= 8) out->push_back(static_cast<BYTE>(v >> s));
}

std::string Ansi(const std::u16string& s) { return s.size() > kMaxText ? std::string() : Utf16ToAnsi(s); }

std::vector<BYTE> MetaBytes(BYTE type, const std::string& data) {
    std::vector<BYTE> out{0xFF, type};
    AppendVarLen(&out, static_cast<LONG>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class ChunkWriter {
public:
    ChunkWriter(LONG division, const MidiFileOptions& opt) : m_division(division), m_opt(opt) {}

    void Add(LONG tick, int source, std::vector<BYTE> bytes, BOOL channel = FALSE, LONG offTick = -1) {
        Item it{std::max<LONG>(tick, 0), source, m_order++, std::move(bytes), channel, offTick};
        m_items.push(std::move(it));
    }
    void Header(std::vector<BYTE> bytes) {
        m_body.push_back(0);
        m_body.insert(m_body.end(), bytes.begin(), bytes.end());
    }
    // Lyrics in the syllable convention: hyphens removed, a blank at word ends, line breaks as
    // lyrics of their own.
    void AddLyric(LONG tick, const std::u16string& text) {
        if (!m_opt.rolandStyleLyrics) {
            Add(tick, 6, MetaBytes(0x05, Ansi(text)));
            return;
        }
        std::u16string syllable;
        size_t i = 0;
        BOOL hyphen = FALSE;
        for (; i < text.size() && syllable.size() < 254; ++i) {
            const char16_t c = text[i];
            if (c == u'\r' || c == u'\n' || c == u' ') break;
            if (c == u'-') {
                hyphen = TRUE;
                break;
            }
            syllable += c;
        }
        // A syllable that does not continue into the next one ends its word with a blank.
        if (!hyphen) syllable += u' ';
        Add(tick, 6, MetaBytes(0x05, Ansi(syllable)));
        BOOL first = TRUE;
        for (; i < text.size(); ++i) {
            if (text[i] == u'\r' || text[i] == u'\n') {
                Add(tick, 6, MetaBytes(0x05, first ? "\r" : "\n"));
                first = FALSE;
            }
        }
    }
    std::vector<BYTE> Finish() {
        LONG last = 0;
        BYTE running = 0;
        while (!m_items.empty()) {
            Item it = m_items.top();
            m_items.pop();
            const LONG t = ToFile(it.tick);
            // The clock never runs backwards, so file times never drift from model times.
            AppendVarLen(&m_body, t > last ? t - last : 0);
            last = std::max(last, t);
            size_t from = 0;
            if (it.channelStatus) {
                if (it.bytes[0] == running) from = 1;
                running = it.bytes[0];
            } else {
                running = 0;
            }
            m_body.insert(m_body.end(), it.bytes.begin() + static_cast<std::ptrdiff_t>(from), it.bytes.end());
            if (it.offTick >= 0) {
                Item off{it.offTick, 4, m_order++, {it.bytes[0], it.bytes[1], 0}, TRUE, -1};
                m_items.push(std::move(off));
            }
        }
        m_body.insert(m_body.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<BYTE> chunk{'M', 'T', 'r', 'k'};
        Be(&chunk, static_cast<DWORD>(m_body.size()), 4);
        chunk.insert(chunk.end(), m_body.begin(), m_body.end());
        return chunk;
    }

private:
    LONG ToFile(LONG tick) const {
        if (m_division == 960) return tick;
        return static_cast<LONG>(static_cast<LONGLONG>(tick) * m_division / 960);
    }
    LONG m_division;
    const MidiFileOptions& m_opt;
    std::priority_queue<Item, std::vector<Item>, ItemLater> m_items;
    size_t m_order = 0;
    std::vector<BYTE> m_body;
};

void AddConductor(ChunkWriter& w, CSeq* seq, const SmfReadInfo* info) {
    if (info) {
        if (info->loopPresent)
            w.Header({0xFF, 0x7F, 0x09, 0x00, 0x01, 0x21, 0x10, 0x03, static_cast<BYTE>((info->loopBeats >> 7) & 0x7F),
                      static_cast<BYTE>(info->loopBeats & 0x7F), static_cast<BYTE>(info->loopFollowPitch & 1),
                      static_cast<BYTE>(info->loopRootNote & 0x0F)});
        if (!info->title.empty()) w.Header(MetaBytes(0x03, Ansi(info->title)));
        if (!info->subtitle.empty()) w.Header(MetaBytes(0x03, Ansi(info->subtitle)));
        if (!info->copyright.empty()) w.Header(MetaBytes(0x02, Ansi(info->copyright)));
        // Notes: one text event per line (at most 254 characters), each ending in LF.
        std::u16string notes = info->notes;
        if (!notes.empty() && notes[0] == u'@') notes.erase(0, 1);
        size_t i = 0;
        while (i < notes.size()) {
            while (i < notes.size() && (notes[i] == u'\r' || notes[i] == u'\n')) ++i;
            size_t j = i;
            while (j < notes.size() && notes[j] != u'\r' && notes[j] != u'\n') ++j;
            if (j > i) w.Header(MetaBytes(0x01, Ansi(notes.substr(i, std::min<size_t>(j - i, 254))) + "\n"));
            i = j;
        }
    }
    CTempoMap* tm = seq->GetTempoMap();
    if (tm && tm->GetSmpteOffset() != 0) {
        LONG h = 0, m = 0, s = 0, f = 0;
        tm->FramesToSmpte(tm->GetSmpteOffset(), &h, &m, &s, &f);
        static const BYTE kRate[] = {0x00, 0x20, 0x40, 0x60, 0x40, 0x60};
        const LONG fmt = tm->GetSmpteFormat();
        const BYTE rate = fmt >= 0 && fmt < 6 ? kRate[fmt] : 0x60;
        w.Header({0xFF, 0x54, 0x05, static_cast<BYTE>((h & 0x1F) | rate), static_cast<BYTE>(m), static_cast<BYTE>(s),
                  static_cast<BYTE>(f), 0});
    }
    if (info && info->midiIdMarker) w.Header({0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41});
    // Meter and key: a time signature when it changes, a key signature when it changes.
    if (CMeterMap* mm = seq->GetMeterMap()) {
        LONG beats = -1, unit = -1, key = 1000;
        for (LONG i = 0; i < mm->GetCount(); ++i) {
            const MeterEntry* e = mm->GetEntry(i);
            if (e->beats != beats || e->beatUnit != unit) {
                const BYTE dd = static_cast<BYTE>(std::clamp<LONG>(e->beatUnit, 0, 6));
                w.Add(e->tick, 0, {0xFF, 0x58, 0x04, static_cast<BYTE>(e->beats), dd, static_cast<BYTE>(96 >> dd), 0x08});
                beats = e->beats;
                unit = e->beatUnit;
            }
            if (e->key != key) {
                w.Add(e->tick, 0, {0xFF, 0x59, 0x02, static_cast<BYTE>(static_cast<signed char>(e->key)), 0x00});
                key = e->key;
            }
        }
    }
    if (tm) {
        for (LONG i = 0; i < tm->GetCount(); ++i) {
            const TempoEntry& e = tm->GetEntry(i);
            if (e.tempo <= 0) continue;
            // Tempos below 3.58 BPM do not fit 24 bits: the slowest the file can hold.
            const LONGLONG us = std::min<LONGLONG>((6000000000LL + e.tempo / 2) / e.tempo, 0xFFFFFF);
            w.Add(e.tick, 1, {0xFF, 0x51, 0x03, static_cast<BYTE>(us >> 16), static_cast<BYTE>(us >> 8), static_cast<BYTE>(us)});
        }
    }
    if (info) {
        const std::vector<BYTE>& bag = info->unhandledBag;
        size_t p = 0;
        while (p + 8 <= bag.size()) {
            const DWORD t = static_cast<DWORD>(bag[p]) << 24 | static_cast<DWORD>(bag[p + 1]) << 16 | static_cast<DWORD>(bag[p + 2]) << 8 | bag[p + 3];
            const DWORD n = static_cast<DWORD>(bag[p + 4]) << 24 | static_cast<DWORD>(bag[p + 5]) << 16 | static_cast<DWORD>(bag[p + 6]) << 8 | bag[p + 7];
            p += 8;
            if (n > bag.size() - p) break;
            w.Add(static_cast<LONG>(std::min<DWORD>(t, 0x7FFFFFFF)), 2, std::vector<BYTE>(bag.begin() + static_cast<std::ptrdiff_t>(p), bag.begin() + static_cast<std::ptrdiff_t>(p + n)));
            p += n;
        }
    }
    if (CMarkerMap* markers = seq->GetMarkerMap()) {
        for (LONG i = 0; i < markers->GetCount(); ++i) {
            const MarkerEntry& m = markers->GetMarker(i);
            const LONGLONG fixed = markers->GetMarkerTicks(m);
            const LONG tick = static_cast<LONG>((fixed >> 16) + ((fixed >> 15) & 1));
            w.Add(tick, 3, MetaBytes(m.timeKind != 0 ? 0x07 : 0x06, Ansi(std::u16string(m.name.GetString()))));
        }
    }
}

// Bank, program and the first volume, pan and sends, at tick 0, for a track whose strip forces a
// channel. The level values come from the file the project was read from (the strip holds none).
void AddInitialTrackSettings(ChunkWriter& w, CTrack* track, const SmfStripSettings* levels) {
    CStrip& strip = track->GetStrip();
    const LONG c = strip.GetChannel();
    if (c < 0 || c > 15) return;
    if (strip.GetPatch() >= 0) {
        CEvent patch(static_cast<BYTE>(EventKind::PATCH | c));
        SetPatchFields(patch, strip.GetPatch(), strip.GetBankSelectMethod(), strip.GetBank());
        DWORD msgs[3];
        const int n = PatchMessages(patch, c, msgs);
        for (int i = 0; i < n; ++i) {
            std::vector<BYTE> b{static_cast<BYTE>(msgs[i]), static_cast<BYTE>(msgs[i] >> 8)};
            if ((b[0] & 0xF0) != 0xC0) b.push_back(static_cast<BYTE>(msgs[i] >> 16));
            w.Add(0, 5, std::move(b), TRUE);
        }
    }
    if (!levels) return;
    const std::pair<BYTE, LONG> ccs[] = {{7, levels->volume}, {10, levels->pan}, {91, levels->reverb}, {93, levels->chorus}};
    for (const auto& [number, value] : ccs)
        if (value >= 0) w.Add(0, 5, {static_cast<BYTE>(0xB0 | c), number, static_cast<BYTE>(value & 0x7F)}, TRUE);
}

void AddTrackEvents(ChunkWriter& w, CTrack* track) {
    CStrip& strip = track->GetStrip();
    const LONG forced = strip.GetChannel();
    const LONG keyOffset = strip.GetKeyOffset();
    const LONG velOffset = strip.GetVelocityOffset();
    LONG timeOffset = strip.GetTimeOffset();
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* clip = track->GetClipAt(c);
        if (!clip) continue;
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CEvent e;
            clip->GetAbsoluteEvent(&e, i);
            const LONGLONG fixed = e.GetFixedTicks();
            const LONG tick = static_cast<LONG>(std::clamp<LONGLONG>(fixed / 65536 + timeOffset, 0, 0x7FFFFFFF));
            BYTE status = e.kind;
            if (e.IsChannelEvent() && forced >= 0 && forced <= 15) status = static_cast<BYTE>((status & 0xF0) | forced);
            switch (e.GetKind()) {
            case EventKind::NOTE: {
                LONG key = e.GetKey() + keyOffset;
                if (key < 0) key = (key + 132) % 12;
                else if (key > 127) key = key % 12 + 108;
                LONG vel = e.data2 & 0x7F;
                if (velOffset != 0) vel = std::clamp<LONG>(vel + velOffset, 1, 127);
                w.Add(tick, 5, {status, static_cast<BYTE>(key), static_cast<BYTE>(vel)}, TRUE, tick + static_cast<LONG>(e.GetDurationTicks()));
                break;
            }
            case EventKind::KEYAFT:
            case EventKind::CONTROL:
            case EventKind::WHEEL:
                w.Add(tick, 5, {status, static_cast<BYTE>(e.data1 & 0x7F), static_cast<BYTE>(e.data2 & 0x7F)}, TRUE);
                break;
            case EventKind::PATCH:
            case EventKind::CHANAFT:
                w.Add(tick, 5, {status, static_cast<BYTE>(e.data1 & 0x7F)}, TRUE);
                break;
            case EventKind::RPN:
            case EventKind::NRPN: {
                const BYTE cc = static_cast<BYTE>(0xB0 | (status & 0x0F));
                const BOOL rpn = e.GetKind() == EventKind::RPN;
                const int num = e.GetCtrlNum();
                const int val = e.GetCtrlVal();
                const LONG t0 = std::max<LONG>(tick - 3, 0);
                w.Add(t0, 5, {cc, static_cast<BYTE>(rpn ? 101 : 99), static_cast<BYTE>((num >> 7) & 0x7F)}, TRUE);
                w.Add(t0 + 1, 5, {cc, static_cast<BYTE>(rpn ? 100 : 98), static_cast<BYTE>(num & 0x7F)}, TRUE);
                w.Add(t0 + 2, 5, {cc, 6, static_cast<BYTE>((val >> 7) & 0x7F)}, TRUE);
                w.Add(t0 + 3, 5, {cc, 38, static_cast<BYTE>(val & 0x7F)}, TRUE);
                break;
            }
            case EventKind::TEXT:
                w.Add(tick, 5, MetaBytes(0x01, Ansi(std::u16string(e.GetText().GetString()))));
                break;
            case EventKind::LYRIC:
                w.AddLyric(tick, std::u16string(e.GetText().GetString()));
                break;
            case EventKind::SYSXDATA: {
                const BYTE* p = e.GetSysxData();
                const int n = e.GetSysxLength();
                for (int s = 0; p && s < n && p[s] == 0xF0;) {
                    int f = s + 1;
                    while (f < n && p[f] != 0xF7) ++f;
                    if (f >= n) break;
                    std::vector<BYTE> b{0xF0};
                    AppendVarLen(&b, f - s);
                    b.insert(b.end(), p + s + 1, p + f + 1);
                    w.Add(tick, 5, std::move(b));
                    s = f + 1;
                }
                break;
            }
            case EventKind::SMF_META:
                if (e.GetMetaLength() > 0)
                    w.Add(tick, 5, std::vector<BYTE>(e.GetMetaData(), e.GetMetaData() + e.GetMetaLength()));
                break;
            default:
                break;  // audio, shapes, notation, chords, bank references (no bank table access yet)
            }
        }
    }
}

}  // namespace

void SaveSmfToBytes(CSeq* project, const SmfReadInfo* info, LONG format, BOOL riff, std::vector<BYTE>* out, LONG* status) {
    if (!status) return;
    *status = kSmfOk;
    if (!project || !out || (format != 0 && format != 1)) {
        *status = kSmfMemory;
        return;
    }
    try {
        const MidiFileOptions& opt = LoadMidiFileOptions();
        ITimeServer* ts = project->GetTimeServerObject();
        const LONG division = ts ? std::clamp<LONG>(ts->GetTimebase(), 48, 960) : 960;
        std::vector<LONG> ids;
        if (FAILED(project->GetTrackIds(&ids, FALSE))) ids.clear();
        // Without a display order from the topology the tracks go out by id.
        const LONG count = project->GetTrackCount(FALSE);
        if (static_cast<LONG>(ids.size()) < count) {
            ids.clear();
            for (LONG id = 0; id < 65536 && static_cast<LONG>(ids.size()) < count; ++id)
                if (id != 2047 && project->HasTrackId(id)) ids.push_back(id);
        }
        std::vector<CTrack*> tracks;
        for (LONG id : ids) {
            CTrack* t = nullptr;
            if (SUCCEEDED(project->GetTrackById(id, &t)) && t && !t->IsSystemTrack()) tracks.push_back(t);
        }
        std::vector<std::vector<BYTE>> chunks;
        ChunkWriter conductor(division, opt);
        AddConductor(conductor, project, info);
        if (format == 0) {
            for (size_t i = 0; i < tracks.size(); ++i) {
                AddInitialTrackSettings(conductor, tracks[i], info && i < info->strips.size() ? &info->strips[i] : nullptr);
                AddTrackEvents(conductor, tracks[i]);
            }
            chunks.push_back(conductor.Finish());
        } else {
            chunks.push_back(conductor.Finish());
            for (size_t i = 0; i < tracks.size(); ++i) {
                CTrack* t = tracks[i];
                ChunkWriter w(division, opt);
                const LONG port = t->GetStrip().GetOutput();
                if (opt.useCableMetaEvents && port >= 0) w.Header({0xFF, 0x21, 0x01, static_cast<BYTE>(port)});
                LPCWSTR name = t->GetName();
                if (name && *name) w.Header(MetaBytes(0x03, Ansi(std::u16string(name))));
                AddInitialTrackSettings(w, t, info && i < info->strips.size() ? &info->strips[i] : nullptr);
                AddTrackEvents(w, t);
                chunks.push_back(w.Finish());
            }
        }
        std::vector<BYTE> smf{'M', 'T', 'h', 'd', 0, 0, 0, 6};
        Be(&smf, static_cast<DWORD>(format), 2);
        Be(&smf, static_cast<DWORD>(chunks.size()), 2);  // the chunks actually written
        Be(&smf, static_cast<DWORD>(division), 2);
        for (auto& c : chunks) smf.insert(smf.end(), c.begin(), c.end());
        if (!riff) {
            out->swap(smf);
            return;
        }
        std::vector<BYTE> r{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
        for (int s = 0; s < 32; s += 8) r.push_back(static_cast<BYTE>(smf.size() >> s));
        r.insert(r.end(), smf.begin(), smf.end());
        if (smf.size() & 1) r.push_back(0);
        const DWORD size = static_cast<DWORD>(r.size() - 8);
        for (int s = 0; s < 4; ++s) r[4 + s] = static_cast<BYTE>(size >> (8 * s));
        out->swap(r);
    } catch (...) {
        *status = kSmfMemory;
    }
}

void SaveSmfToPath(CSeq* project, const SmfReadInfo* info, LONG format, BOOL riff, const char* path, LONG* status) {
    if (!status) return;
    std::vector<BYTE> bytes;
    SaveSmfToBytes(project, info, format, riff, &bytes, status);
    if (*status != kSmfOk) return;
    if (!path) {
        *status = kSmfMemory;
        return;
    }
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    BOOL ok = f != nullptr;
    if (ok) ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) ok = (std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok);
    if (f && std::fclose(f) != 0) ok = FALSE;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        *status = kSmfWriteError;
    }
}
