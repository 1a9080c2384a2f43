// The walk of an OMF file's mobs into an arrangement of clips on project tracks.
#include <algorithm>
#include <set>
#include <string_view>

#include "projectfiles/omf/OmfImport.h"

// Converts n units of num/den per second to samples at rate: 100 units at 30000/1001 become 100 *
// 1001 * 48000 / 30000 = 160160 samples at 48000.
LONGLONG OmfToProjectSamples(LONGLONG n, LONG num, LONG den, LONG rate) {
    if (den < 1) den = 1;
    if (num < 1 || rate < 1) return 0;
    if (num / den == rate) return n;
    // Multiplying before dividing keeps the fraction until the final truncation, and the 128-bit
    // type holds a product that 64 bits could not.
    const __int128 v = __int128(n) * den * rate / num;
    // Positions beyond what a project holds saturate.
    return v > __int128(0x7FFFFFFF) ? 0x7FFFFFFF : v < 0 ? 0 : LONGLONG(v);
}

namespace {

// Turns "a%20b" into "a b". A '%' without two hex digits after it is kept as it stands, so "50%"
// comes back unchanged.
CString UrlUnescape(const CString& in) {
    auto hex = [](char16_t c) {
        return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    };
    std::u16string out;
    const std::u16string s = in.GetString();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char16_t(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out.c_str();
}

}  // namespace

// The order of kinds is the priority: a WINL locator wins over a MACL one listed before it. Among
// locators of one kind the first with a path is taken. An empty result makes ImportMedia fall back
// to the mob's name.
CString PreferredOmfLocatorName(const std::vector<OmfLocator>& locators) {
    static constexpr char kinds[6][5] = {"WINL", "DOSL", "UNXL", "NETL", "MACL", "TXTL"};
    for (const char* kind : kinds) {
        // The first letter goes into the low byte, so "WINL" is compared as 0x4C4E4957.
        const DWORD k = DWORD(BYTE(kind[0])) | DWORD(BYTE(kind[1])) << 8 | DWORD(BYTE(kind[2])) << 16 | DWORD(BYTE(kind[3])) << 24;
        for (const OmfLocator& l : locators) {
            if (l.kind != k || l.path.IsEmpty()) continue;
            if (std::string_view(kind) != "NETL") return l.path;
            // A URL: its last part, unescaped.
            CString name = l.path;
            const int slash = name.ReverseFind(u'/');
            // The cut comes before the unescaping, so an escaped slash inside the name is not
            // taken for a separator: "/media/a%20b.wav" gives "a b.wav".
            if (slash >= 0) name = name.Mid(slash + 1);
            return UrlUnescape(name);
        }
    }
    return CString();
}

namespace {

constexpr LONG kCancelled = 209;
constexpr int kMaxNesting = 32;

// Carries one import. The methods pass the position, in project samples, down the segment tree,
// and items that take up time move it on. A false return means Fail has stored a code in error;
// callers hand the false straight up, which ends the whole import.
struct Walk {
    IOmfFile& file;
    LONG rate;
    OmfArrangement& out;
    IOmfImportNotices* notices;
    LONG soundKind = 0;
    LONG timecodeKind = 0;
    LONG error = kOmfOk;
    std::set<const OmfMob*> visited;  // compositions walked as nested ones
    // ImportSourceClip searches this list before it descends, so a composition that contains
    // itself, directly or through others, does not recurse forever.
    std::vector<const OmfMob*> open;  // the compositions being walked, outermost first

    // Per sequence: the transition waiting for the next item and what came last.
    struct Track {
        LONG index = 0;
        CString name;
        LONG num = 1, den = 1;
        std::vector<OmfPlacement>* placements = nullptr;
        bool pending = false;
        LONGLONG pendingLength = 0, pendingCut = 0;
        // Decides what a pending transition does to the item before it: a Clip is shortened, a
        // Filler only gives back time, and None leaves the position alone.
        enum { None, Clip, Filler } last = None;
        // An index, since push_back may move the placements; it is meaningful only while last is
        // Clip.
        size_t lastClip = 0;
    };

    LONGLONG Conv(const Track& t, LONGLONG n) const { return OmfToProjectSamples(n, t.num, t.den, rate); }

    // The pending transition becomes a cut at its cut point: the item before ends there and the
    // next starts there (a clip's media start moves on by the cut point).
    void ApplyPending(Track& t, LONGLONG* position, LONGLONG* mediaStart, LONGLONG* length) {
        if (!t.pending) return;
        t.pending = false;
        // For a transition of 100 with its cut at 40, back is 60: a clip ending at 500 now ends at
        // 440. The next clip starts there, 40 further into its media and 40 shorter.
        const LONGLONG back = std::max<LONGLONG>(t.pendingLength - t.pendingCut, 0);
        if (t.last == Track::Clip) {
            OmfPlacement& p = (*t.placements)[t.lastClip];
            // A clip shorter than the overlap shrinks to 0 and no further, and the position goes
            // back only by what was really removed.
            const LONGLONG cut = std::min(back, p.length);
            p.length -= cut;
            *position -= cut;
        } else if (t.last == Track::Filler) {
            *position = std::max<LONGLONG>(*position - back, 0);
        }
        // Fillers and missing media pass null here, as they have no media start to move.
        if (mediaStart) *mediaStart += t.pendingCut;
        if (length) *length = std::max<LONGLONG>(*length - t.pendingCut, 0);
    }

    // Finds media already opened for this mob, so that clips sharing a mob share one entry;
    // size_t(-1) means none yet.
    size_t MediaOf(const OmfMob* mob) {
        for (size_t i = 0; i < out.media.size(); ++i)
            if (out.media[i].mob == mob) return i;
        return size_t(-1);
    }

    void Place(Track& t, size_t media, LONGLONG* position, LONGLONG mediaStart, LONGLONG length) {
        // This must come first: it may change the position, the media start and the length that
        // are stored below.
        ApplyPending(t, position, &mediaStart, &length);
        OmfPlacement p;
        p.track = t.index;
        p.media = media;
        p.position = *position;
        p.mediaStart = mediaStart;
        p.length = length;
        p.trackName = t.name;
        t.placements->push_back(p);
        t.last = Track::Clip;
        t.lastClip = t.placements->size() - 1;
        *position += length;
    }

    // The media of a master mob placed at the position; a media that cannot be found is listed
    // and the position moves on by the clip's length.
    bool ImportMedia(Track& t, const OmfMob* mob, LONGLONG* position, LONGLONG mediaStart, LONGLONG length) {
        size_t index = MediaOf(mob);
        if (index == size_t(-1)) {
            std::unique_ptr<IOmfMedia> media;
            const LONG code = file.OpenMedia(mob, &media);
            if (code == kOmfErrNoMedia) {
                const auto* locators = file.GetLocators(mob);
                CString name = locators ? PreferredOmfLocatorName(*locators) : CString();
                if (name.IsEmpty()) name = mob->name;
                if (name.IsEmpty()) name = u"(unnamed media)";
                // Names are listed once, so several clips of the same lost media give a single
                // entry.
                if (std::find(out.missing.begin(), out.missing.end(), name) == out.missing.end()) out.missing.push_back(name);
                ApplyPending(t, position, nullptr, &length);
                // A negative length asks for the whole media, whose size is unknown here, so the
                // position stays.
                if (length >= 0) *position += length;
                t.last = Track::Filler;
                return true;
            }
            if (code != kOmfOk) return Fail(code);
            const OmfMediaInfo& info = media->GetInfo();
            // Checked before the media joins out.media, so a refused one never gets an index.
            if (info.channels < 1 || info.samples < 0) return Fail(kOmfErrBadMedia);
            OmfMediaUse use;
            use.mob = mob;
            use.media = std::move(media);
            out.media.push_back(std::move(use));
            index = out.media.size() - 1;
        }
        // MastersOnly passes -1 here to ask for the media from end to end.
        if (length < 0) {
            // The whole media, in samples of the project's rate.
            const OmfMediaInfo& info = out.media[index].media->GetInfo();
            LONG num = info.rateNum, den = info.rateDen < 1 ? 1 : info.rateDen;
            // A rate below 100 is not accepted as a sample rate; the media then counts as being at
            // the project's rate and its sample count is used unchanged. Otherwise 88200 samples
            // at 44100 become 96000 at 48000.
            if (num / den < 100) num = rate, den = 1;
            length = OmfToProjectSamples(info.samples, num, den, rate);
        }
        Place(t, index, position, mediaStart, length);
        return true;
    }

    // Keeps the first code and always returns false, so a caller can report and leave in one
    // statement.
    bool Fail(LONG code) {
        if (error == kOmfOk) error = code;
        return false;
    }

    bool ImportSourceClip(Track& t, const OmfSegment& clip, LONGLONG* position) {
        LONGLONG length = Conv(t, clip.length);
        const LONGLONG start = Conv(t, clip.start);
        const OmfMob* mob = file.ResolveMob(clip.mob);
        if (!mob) return true;
        if (mob->kind == OmfMobKind::Master) {
            // Material of another kind still takes up its time on the track but places no clip.
            if (clip.dataKind != soundKind) {
                ApplyPending(t, position, nullptr, &length);
                *position += length;
                t.last = Track::Filler;
                return true;
            }
            return ImportMedia(t, mob, position, start, length);
        }
        // A nested composition: its track of the clip's label, walked on its own and trimmed to
        // the clip's window [start, start + length) of it.
        if (std::find(open.begin(), open.end(), mob) != open.end() || open.size() >= size_t(kMaxNesting)) {
            *position += length;
            t.last = Track::Filler;
            return true;
        }
        // Lets the last loop of Compositions pass over a composition whose material has already
        // come in through another.
        visited.insert(mob);
        // Inner clips are collected apart, in the nested composition's own time from 0, because
        // they must be trimmed before they join the outer track. Their media indexes already refer
        // to the shared out.media.
        std::vector<OmfPlacement> inner;
        open.push_back(mob);
        for (const OmfTrack& nt : mob->tracks) {
            if (nt.label != clip.trackLabel || nt.segment.dataKind != soundKind) continue;
            Track n;
            n.index = t.index;
            n.name = t.name;
            // The nested track has its own edit rate, while the clip's start and length were
            // converted with the outer track's. Both end up in project samples and can be
            // compared.
            n.num = nt.rateNum;
            n.den = nt.rateDen;
            n.placements = &inner;
            LONGLONG at = 0;
            if (!ImportSegment(n, nt.segment, &at)) {
                open.pop_back();
                return false;
            }
            // Only the first sound track with the clip's label is used.
            break;
        }
        // Without this, a second use of the same composition later in the sequence would be taken
        // for a cycle.
        open.pop_back();
        // The clip's own window: the transition before it applies to it as to any clip.
        LONGLONG mediaStart = start;
        ApplyPending(t, position, &mediaStart, &length);
        const LONGLONG from = mediaStart, to = mediaStart + length;
        bool endsAtWindow = false;
        for (const OmfPlacement& p : inner) {
            // The part of the inner clip inside the window. With a window of 100 to 300, an inner
            // clip at 50 of length 100 and media start 10 keeps 100 to 150: it lands at the outer
            // position with media start 60 and length 50.
            const LONGLONG a = std::max(p.position, from), b = std::min(p.position + p.length, to);
            if (b <= a) continue;
            OmfPlacement q = p;
            q.position = *position + (a - from);
            q.mediaStart = p.mediaStart + (a - p.position);
            q.length = b - a;
            t.placements->push_back(q);
            t.lastClip = t.placements->size() - 1;
            // Follows the last clip kept: only one that reaches the window's end touches the next
            // item. After a gap at the end, a transition must take back silence and not shorten
            // the clip before it.
            endsAtWindow = b == to;
        }
        *position += length;
        t.last = endsAtWindow ? Track::Clip : Track::Filler;
        return true;
    }

    bool ImportComponent(Track& t, const OmfSegment& c, LONGLONG* position) {
        switch (c.kind) {
            case OmfClass::SourceClip:
                return ImportSourceClip(t, c, position);
            case OmfClass::Filler: {
                LONGLONG length = Conv(t, c.length);
                ApplyPending(t, position, nullptr, &length);
                *position += length;
                t.last = Track::Filler;
                return true;
            }
            case OmfClass::Transition:
                // The transition takes no time itself; it waits here until the next item applies
                // it.
                t.pending = true;
                t.pendingLength = Conv(t, c.length);
                // Holding the cut within the transition keeps the part taken from the item before
                // from going negative.
                t.pendingCut = std::min(Conv(t, c.cutPoint), t.pendingLength);
                return true;
            case OmfClass::Effect:
                // Only the first component of an effect is imported, in place of the effect.
                if (!c.components.empty()) return ImportComponent(t, c.components[0], position);
                break;
            case OmfClass::NestedScope:
                for (const OmfSegment& slot : c.components)
                    if (slot.dataKind == soundKind) return ImportComponent(t, slot, position);
                break;
            case OmfClass::Sequence:
                return ImportSegment(t, c, position);
            // Kinds without a case, effects without components and scopes without a sound slot all
            // become a gap of the segment's own length.
            default:
                break;
        }
        *position += Conv(t, c.length);
        return true;
    }

    bool ImportSegment(Track& t, const OmfSegment& s, LONGLONG* position) {
        if (s.kind == OmfClass::Sequence) {
            // All components share one track state and position, which is how a transition reaches
            // both of its neighbours, even across the edge of an inner sequence.
            for (const OmfSegment& c : s.components)
                if (!ImportComponent(t, c, position)) return false;
            return true;
        }
        if (s.kind == OmfClass::SourceClip) return ImportSourceClip(t, s, position);
        return ImportComponent(t, s, position);
    }

    static const OmfSegment* FirstTimecode(const OmfSegment& s) {
        if (s.kind == OmfClass::Timecode) return &s;
        for (const OmfSegment& c : s.components)
            if (const OmfSegment* found = FirstTimecode(c)) return found;
        return nullptr;
    }

    bool ImportTrack(const OmfSegment& segment, const OmfTrack& track) {
        if (segment.dataKind == soundKind) {
            Track t;
            // The index is the count of finished tracks, raised only once the walk below succeeds.
            t.index = out.tracks;
            t.name = track.name;
            t.num = track.rateNum;
            t.den = track.rateDen;
            t.placements = &out.placements;
            NameTrack(t.index, track.name);
            LONGLONG at = 0;
            if (!ImportSegment(t, segment, &at)) return false;
            ++out.tracks;
            return true;
        }
        if (segment.dataKind == timecodeKind) {
            const OmfSegment* tc = FirstTimecode(segment);
            // A timecode track that holds no timecode segment is accepted and changes nothing.
            if (!tc) return true;
            const double r = double(track.rateNum) / (track.rateDen < 1 ? 1 : track.rateDen);
            // The frame count alone settles 24 and 25. For the rest the track's rate decides:
            // 30000/1001 is about 29.97 and gives 4 or 5, while 30/1 gives 2 or 3. A later
            // timecode track overwrites an earlier one.
            if (tc->fps == 24) out.smpteFormat = 0;
            else if (tc->fps == 25) out.smpteFormat = 1;
            else if (r >= 29 && r < 30) out.smpteFormat = tc->drop ? 4 : 5;
            else out.smpteFormat = tc->drop ? 2 : 3;
            out.smpteOffset = tc->timecodeStart;
            ++out.timecodeTracks;
        }
        return true;
    }

    void NameTrack(LONG index, const CString& name) {
        if (out.trackNames.size() <= size_t(index)) out.trackNames.resize(size_t(index) + 1);
        out.trackNames[size_t(index)] = name;
    }

    // Without a listener the import runs on; a listener that returns false ends it with
    // kCancelled.
    bool Progress(LONG step, LONG total) {
        if (!notices || notices->Progress(step, total)) return true;
        return Fail(kCancelled);
    }

    // For a file without compositions: each sound track of a master mob becomes a project track
    // holding the whole media from position 0. The track's rate stays at its default, since no
    // edit units are converted here.
    bool MastersOnly() {
        const LONG masters = file.GetMobCount(OmfMobKind::Master);
        for (LONG m = 0; m < masters; ++m) {
            const OmfMob* mob = file.GetMob(OmfMobKind::Master, m);
            const LONG count = LONG(mob->tracks.size());
            for (LONG i = 0; i < count; ++i) {
                const OmfTrack& track = mob->tracks[size_t(i)];
                if (track.segment.dataKind != soundKind) continue;
                // The percentage covers the tracks of the current mob and starts again at 0 for
                // the next one.
                if (!Progress(i * 100 / count, 100)) return false;
                Track t;
                t.index = out.tracks;
                t.name = track.name;
                t.placements = &out.placements;
                NameTrack(t.index, track.name);
                LONGLONG at = 0;
                if (!ImportMedia(t, mob, &at, 0, -1)) return false;
                ++out.tracks;
            }
        }
        return true;
    }

    bool WalkComposition(const OmfMob* mob) {
        open.push_back(mob);
        const LONG count = LONG(mob->tracks.size());
        for (LONG i = 0; i < count; ++i) {
            const OmfTrack& track = mob->tracks[size_t(i)];
            if (!Progress(i * 100 / count, 100)) return false;
            // Each sound slot of a scope at track level gets a project track of its own under the
            // same name, whereas a scope inside a sequence yields its first sound slot only.
            if (track.segment.kind == OmfClass::NestedScope) {
                for (const OmfSegment& slot : track.segment.components)
                    if (slot.dataKind == soundKind && !ImportTrack(slot, track)) return false;
            } else if (!ImportTrack(track.segment, track)) {
                return false;
            }
        }
        open.pop_back();
        return true;
    }

    // The out parameter is the caller's set and hides the member of that name. References of a
    // composition to itself are ignored, so they do not cost it its place at the top level.
    void CollectNested(const OmfMob* owner, const OmfSegment& s, std::set<const OmfMob*>* out, int depth) {
        if (s.kind == OmfClass::SourceClip) {
            const OmfMob* mob = file.ResolveMob(s.mob);
            if (mob && mob != owner && mob->kind == OmfMobKind::Composition) out->insert(mob);
        }
        // Bounds the descent through nested segments. Referenced mobs are not entered, as
        // Compositions calls this for every composition itself.
        if (depth < 128)
            for (const OmfSegment& c : s.components) CollectNested(owner, c, out, depth + 1);
    }

    bool Compositions() {
        const LONG count = file.GetMobCount(OmfMobKind::Composition);
        // A composition another one uses as nested material is not a top-level one, or its
        // sound would be imported twice.
        std::set<const OmfMob*> nested;
        // The set must be complete before the next loop chooses, because a composition may be used
        // by one that comes later in the file.
        for (LONG m = 0; m < count; ++m) {
            const OmfMob* mob = file.GetMob(OmfMobKind::Composition, m);
            for (const OmfTrack& t : mob->tracks) CollectNested(mob, t.segment, &nested, 0);
        }
        std::vector<const OmfMob*> top;
        for (LONG m = 0; m < count; ++m) {
            const OmfMob* mob = file.GetMob(OmfMobKind::Composition, m);
            if (nested.count(mob)) continue;
            // One track that is a Sequence is enough to qualify.
            for (const OmfTrack& t : mob->tracks)
                if (t.segment.kind == OmfClass::Sequence) {
                    top.push_back(mob);
                    break;
                }
        }
        if (!top.empty()) {
            for (const OmfMob* mob : top)
                if (!WalkComposition(mob)) return false;
            return true;
        }
        // Reached when no composition qualifies, for instance when two use each other. They are
        // walked in file order, leaving out those an earlier walk brought in as nested material.
        for (LONG m = 0; m < count; ++m) {
            const OmfMob* mob = file.GetMob(OmfMobKind::Composition, m);
            if (!visited.count(mob) && !WalkComposition(mob)) return false;
        }
        return true;
    }
};

}  // namespace

LONG COMF::ReadArrangement(IOmfFile& file, LONG rate, OmfArrangement* out, IOmfImportNotices* notices) {
    *out = OmfArrangement();
    // The braces fill the fields in the order Walk declares them, so a new field there needs its
    // place here. Walk refers to *out directly: after a failure it still holds what was placed
    // until then.
    Walk w{file, rate, *out, notices, 0, 0, kOmfOk, {}, {}};
    w.soundKind = file.LookupDataKind("omfi:data:Sound");
    w.timecodeKind = file.LookupDataKind("omfi:data:Timecode");
    // Without a sound kind no segment can be recognised as sound, so the result is an empty
    // arrangement and not an error.
    if (w.soundKind == 0) return kOmfOk;
    const bool ok = file.GetMobCount(OmfMobKind::Composition) == 0 ? w.MastersOnly() : w.Compositions();
    return ok ? kOmfOk : w.error;
}
