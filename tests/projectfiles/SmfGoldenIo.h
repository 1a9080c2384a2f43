// A text dump of everything the MIDI file reader puts into a project, for comparing two reads.
#pragma once

#include <cstdio>
#include <string>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "platform/win/Text.h"
#include "projectfiles/SmfReader.h"
#include "seqengine/SysxBank.h"

// Turns a project that was just read into plain text, one fact per line, so that two reads can be
// compared as strings. DumpSmfProject prints the read info and project texts first, then the maps,
// banks and bags, and last each track with its clips and events; the small helpers render strings
// as UTF-8 (null as empty), bytes as hex and long stretches as a digest. The info must come from
// the same read as the project. Stored dumps are compared byte for byte, so a change to the
// wording, order or number format here makes them all differ.
inline std::string SmfDumpText(LPCWSTR s) { return s ? Utf16ToUtf8(std::u16string(s)) : std::string(); }

// Two upper-case digits per byte with no separator: 0A then FF gives 0AFF. With n at 0 the pointer
// is not touched and the result is empty.
inline std::string SmfDumpHex(const BYTE* p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

// FNV-1a over bytes, for files too large to store as they are.
inline unsigned long long SmfDigest(const void* p, size_t n, unsigned long long h = 0xCBF29CE484222325ull) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    // The XOR comes before the multiplication, which is what makes it the 1a variant, and the
    // product wraps at 64 bits. Passing an earlier result as h continues that digest over more
    // bytes.
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

// With digestEvents, each clip's event lines are given as their count and digest, so that the
// dump of a large file stays small.
inline std::string DumpSmfProject(CSeq* seq, const SmfReadInfo& info, bool digestEvents = false) {
    std::string out;
    char buf[512];
    // A line holds at most 511 characters and the rest is cut, so a long hex payload shows only
    // its beginning. The line end is added separately and survives a cut. Strings must be passed
    // as c_str(); the temporaries behind them live until the call returns.
    auto line = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
        out += '\n';
    };
    line("fileType %d format %d division %d timebase %d", info.fileType, info.format, info.division, info.timebase);
    line("loop %d beats %d follow %d root %d", info.loopPresent, info.loopBeats, info.loopFollowPitch, info.loopRootNote);
    for (int i = 0; i < 6; ++i) line("info%d [%s]", i, SmfDumpText(seq->m_info[i].GetString()).c_str());
    line("notes [%s]", SmfDumpText(seq->m_notes.GetString()).c_str());
    line("copyrightConverted %d idMarker %d timebase %d", seq->m_copyrightConverted, seq->GetMidiIdMarker(), seq->GetTimebase());
    for (const SmfStripSettings& s : info.strips)
        line("strip %d vol %d pan %d rev %d cho %d", s.trackIndex, s.volume, s.pan, s.reverb, s.chorus);
    // A project without a tempo map gives no lines here, while an empty map still gives the smpte
    // line.
    if (CTempoMap* tm = seq->GetTempoMap()) {
        line("smpte format %d offset %d", tm->GetSmpteFormat(), tm->GetSmpteOffset());
        for (LONG i = 0; i < tm->GetCount(); ++i) line("tempo %d @%d", tm->GetEntry(i).tempo, tm->GetEntry(i).tick);
    }
    if (CMeterMap* mm = seq->GetMeterMap())
        for (LONG i = 0; i < mm->GetCount(); ++i) {
            const MeterEntry* e = mm->GetEntry(i);
            line("meter m%d %d/%d key %d @%d", e->measure, e->beats, e->beatUnit, e->key, e->tick);
        }
    if (CMarkerMap* markers = seq->GetMarkerMap())
        for (LONG i = 0; i < markers->GetCount(); ++i) {
            const MarkerEntry& m = markers->GetMarker(i);
            // This position is fixed-point, the tick times 65536, whereas the tempo lines above
            // print whole ticks.
            line("marker kind %u @%lld [%s]", static_cast<unsigned>(m.timeKind), static_cast<long long>(markers->GetMarkerTicks(m)),
                 SmfDumpText(m.name.GetString()).c_str());
        }
    for (int i = 0; i < seq->GetSysxBankCount(); ++i) {
        CSysxBank* b = seq->GetSysxBankAt(i);
        // An empty slot prints nothing. The lines show each bank's own number and not the index,
        // so a gap stays visible.
        if (!b) continue;
        line("bank %d port %d auto %d [%s] %s", b->GetNumber(), b->GetPort(), b->GetAutoSend(), SmfDumpText(b->GetName()).c_str(),
             SmfDumpHex(b->GetData(), b->GetLength()).c_str());
    }
    if (CSeqBagSet* bags = seq->GetBagSet())
        for (LONG i = 0; i < bags->GetCount(); ++i)
            if (CSeqBag* bag = bags->GetAt(i))
                line("bag [%s] %s", SmfDumpText(bag->GetName()).c_str(), SmfDumpHex(bag->GetData(), bag->GetSize()).c_str());
    // Tracks are listed by ascending id, which does not depend on their position in the project.
    // Ids from 2048 up are not looked at.
    for (LONG id = 0; id < 2048; ++id) {
        CTrack* t = nullptr;
        if (!seq->HasTrackId(id) || FAILED(seq->GetTrackById(id, &t)) || !t) continue;
        CStrip& s = t->GetStrip();
        line("track %d [%s] out %d ch %d method %d bank %d patch %d mute %d", id, SmfDumpText(t->GetName()).c_str(), s.GetOutput(),
             s.GetChannel(), s.GetBankSelectMethod(), s.GetBank(), s.GetPatch(), s.GetMuteBits());
        // Volume, pan, reverb and chorus. A controller without a starting value prints no line,
        // which keeps it apart from one that starts at 0.
        for (LONG n : {7, 10, 91, 93}) {
            double v = 0;
            if (s.GetStartingController(n, &v)) line("  start c%d %.6f", n, v);
        }
        for (LONG c = 0; c < t->GetClipCount(); ++c) {
            CStream* clip = t->GetClipAt(c);
            // Times are printed as raw 64-bit values in hex, so even a difference in the fraction
            // of a tick shows up.
            line("  clip [%s] origin %016llX start %016llX length %016llX", SmfDumpText(clip->GetName()).c_str(),
                 static_cast<unsigned long long>(clip->GetAbsoluteStart().GetRaw()),
                 static_cast<unsigned long long>(clip->GetStart().GetRaw()),
                 static_cast<unsigned long long>(clip->GetLength().GetRaw()));
            if (const CStreamLoopRemix* r = clip->FindLoopRemix())
                line("  loop beatMode %d beats %u follow %d root %u", r->IsBeatMode(), r->GetBeats(), r->GetFollowPitch(), r->GetRootNote());
            // Remembers where this clip's event lines begin, so that the digest can replace them
            // and leave the clip and loop lines readable.
            const size_t eventsFrom = out.size();
            for (LONG i = 0; i < clip->GetEventCount(); ++i) {
                CEvent e;
                clip->GetAbsoluteEvent(&e, i);
                std::string payload;
                // Kinds that carry data of variable length print that data; all others print their
                // packed data word and duration.
                switch (e.GetKind()) {
                case EventKind::TEXT:
                case EventKind::LYRIC: payload = "[" + SmfDumpText(e.GetText().GetString()) + "]"; break;
                case EventKind::SYSXDATA: payload = SmfDumpHex(e.GetSysxData(), static_cast<size_t>(e.GetSysxLength())); break;
                case EventKind::SMF_META: payload = SmfDumpHex(e.GetMetaData(), static_cast<size_t>(e.GetMetaLength())); break;
                default: {
                    char d[40];
                    std::snprintf(d, sizeof d, "w%08X d%u", e.dataWord, e.duration);
                    payload = d;
                }
                }
                line("    %02X p%u t%016llX %s", e.kind, e.port, static_cast<unsigned long long>(e.GetRawTime()), payload.c_str());
            }
            // A clip without events gets no digest line, so its dump is the same in both modes.
            if (digestEvents && clip->GetEventCount() > 0) {
                // The digest is taken over the finished text, line ends included, and has to be
                // computed before the resize drops that text.
                const unsigned long long h = SmfDigest(out.data() + eventsFrom, out.size() - eventsFrom);
                out.resize(eventsFrom);
                line("    %d events digest %016llX", clip->GetEventCount(), h);
            }
        }
    }
    return out;
}
