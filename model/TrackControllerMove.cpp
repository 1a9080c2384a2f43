// Two track operations that turn events of one form into another: gathering one kind of event
// (one controller on one channel, say) out of the MIDI clips into a new clip, and building shape
// envelopes from the point lists that audio clips of an older file layout kept beside them.
#include <algorithm>
#include <bit>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/props/FaderTaper.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/File.h"

namespace {

// Holds the process-wide bulk-load counter raised for a scope.
struct BulkLoad {
    // Tied to the scope so that whichever return ends the work, an early one or an exception
    // included, lowers the counter exactly once.
    BulkLoad() { CStream::BeginBulkLoad(); }
    ~BulkLoad() { CStream::EndBulkLoad(); }
    // A copy would lower the counter a second time for a single raise, so copying is ruled out.
    BulkLoad(const BulkLoad&) = delete;
    BulkLoad& operator=(const BulkLoad&) = delete;
};

// The low four bits of an event's kind byte hold its channel. A channel outside 0 to 15, such as
// -1, lets events of all channels through; ctrlNum counts for the three controller kinds and is
// ignored for the rest.
bool Matches(const CEvent& e, LONG kind, LONG ctrlNum, LONG channel) {
    if (channel >= 0 && channel <= 15 && (e.kind & 0x0F) != channel) return false;
    if (e.GetKind() != kind) return false;
    if (kind == EventKind::CONTROL || kind == EventKind::RPN || kind == EventKind::NRPN) return e.GetCtrlNum() == ctrlNum;
    return true;
}

// The legacy envelope record as stored beside an audio clip.
constexpr BYTE kLegacyGainKind = 7;
// Three words of four bytes: sample, value, shape.
constexpr ULONGLONG kLegacyPointSize = 12;
constexpr DWORD kContainerNumberClip = 0x80000000u;

// The shape belongs to the segment that starts at this point and runs to the next one.
struct LegacyPoint {
    LONG sample;
    float value;
    LONG shape;
};

// Codes without a case of their own, 1 for instance, give a linear segment.
LONG CurveOfLegacyShape(LONG code) {
    switch (code) {
    case -2:
        return MP_CURVE_SQUARE;
    case 0:
        return MP_CURVE_JUMP;
    case 2:
        return MP_CURVE_INVSQUARE;
    default:
        return MP_CURVE_LINEAR;
    }
}

// Little-endian words; FALSE on a short read.
BOOL ReadDword(CFile* file, DWORD* out) {
    // Putting the word together byte by byte gives the same value whatever the byte order of the
    // machine. On a short read *out is left as it was.
    BYTE b[4] = {};
    if (file->Read(b, 4) != 4) return FALSE;
    *out = static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
           static_cast<DWORD>(b[3]) << 24;
    return TRUE;
}

BOOL ReadPoints(CFile* file, LONG count, std::vector<LegacyPoint>* out) {
    // The count comes from the file: never more points than bytes are left for.
    const ULONGLONG left = file->GetLength() > file->GetPosition() ? file->GetLength() - file->GetPosition() : 0;
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 30 bytes
    // left 30 / 12 allows 2 points, so a count of 3 is refused before anything is allocated. A
    // negative count turns into a huge unsigned one and is refused too.
    if (static_cast<ULONGLONG>(count) > left / kLegacyPointSize) return FALSE;
    out->resize(static_cast<size_t>(count));
    for (LegacyPoint& p : *out) {
        DWORD sample = 0, value = 0, shape = 0;
        if (!ReadDword(file, &sample) || !ReadDword(file, &value) || !ReadDword(file, &shape)) return FALSE;
        p.sample = static_cast<LONG>(sample);
        p.value = std::bit_cast<float>(value);
        p.shape = static_cast<LONG>(shape);
    }
    return TRUE;
}

// One segment of a legacy envelope, inserted raw at index.
void AddLegacySegment(CStream* s, CShapeEvent* shape, LONG index, const LegacyPoint& from, LONG lengthSamples,
                      double startValue, double endValue, LONG curve) {
    // The caller passes one shape object for all segments of an envelope, so curve, start, both
    // values and length are set anew on each call.
    ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
    CXTime start;
    start.InitSeconds(conv, 0.0);
    start.SetSamples(from.sample);
    start.MakeMusical();
    CXTime length;
    length.InitSeconds(conv, 0.0);
    length.SetSamples(lengthSamples);
    shape->SetCurve(curve);
    shape->SetStart(start);
    shape->SetStartValue(startValue);
    // A jump holds its start value and has no length; the endValue and lengthSamples passed in do
    // not count.
    if (curve == MP_CURVE_JUMP) {
        shape->SetEndValue(startValue);
        length.SetSeconds(0.0);
    } else {
        shape->SetEndValue(endValue);
    }
    shape->SetLength(&length);
    CEvent ev;
    if (!ev.InitAsShape(shape)) return;
    ev.SetTime(start);
    s->AddEvent(index, &ev, 2);
}

}  // namespace

// Works in three passes: copy the matching events with their absolute times, remove them from
// their clips, then place them in time order in the new clip. An event for which leave returns
// TRUE stays where it is. Null comes back only for a missing time or when the clip cannot be
// created; with no match the new clip is still returned.
CStream* CTrack::ExtractEvents(LONG kind, LONG ctrlNum, LONG channel, const CXTime* from, const CXTime* to,
                              BOOL lastPerTick, BOOL (*leave)(void*, const CEvent&), void* context) {
    if (!from || !to) return nullptr;
    CStream* target = CStream::Create(this, 1, 0);
    if (!target) return nullptr;
    // Declared before the lock, so that on return the target is unlocked first and the counter
    // lowered last.
    BulkLoad bulk;
    CSeqContLock targetLock(target);
    // clip and index say where the event came from, and hold only until the removal pass. A
    // superseded entry stays in its clip and never reaches the target.
    struct Taken {
        CEvent event;
        LONGLONG fixed;
        LONG clip, index;
        bool superseded;
    };
    std::vector<Taken> taken;
    // Channel and whole tick -> the event in force there among those taken so far.
    std::unordered_map<ULONGLONG, size_t> inForce;
    const LONG clips = GetClipCount();
    for (LONG i = 0; i < clips; ++i) {
        CStream* clip = GetClipAt(i);
        if (!clip || clip == target || clip->GetStreamKind() != 0) continue;
        if (!clip->GetAbsStart().IsBeforeRounded(*to)) continue;
        CXTime contentEnd;
        clip->GetContentEnd(&contentEnd, 1, TRUE);
        if (!contentEnd.IsAfter(*from)) continue;
        CSeqContLock lock(clip);
        const LONG first = clip->FindEventByTimeEx(*from, TRUE, FALSE);
        const LONG last = clip->FindLastEventBefore(*to, TRUE);
        const LONG count = clip->GetEventCount();
        // A last below first gets past this test, but the loop over j then makes no pass.
        if (first >= count || last >= count) continue;
        // Nothing is taken out of a store that linked clips still show.
        if (!clip->DetachSharedEvents()) continue;
        // The indexes were found before the store was detached, so they rely on the detached store
        // keeping the same events in the same order.
        for (LONG j = first; j <= last; ++j) {
            if (!Matches(*clip->GetEventAt(j), kind, ctrlNum, channel)) continue;
            Taken t{CEvent(), 0, i, j, false};
            clip->GetAbsoluteEvent(&t.event, j);
            if (leave && leave(context, t.event)) continue;
            t.fixed = t.event.GetFixedTicks();
            // The key is the channel above 48 bits of rounded tick. A fixed time of 0x18000, one
            // and a half ticks, plus 0x8000 is 0x20000 and gives tick 2, while 0x17FFF gives tick
            // 1.
            if (lastPerTick) {
                // The later of two values on one tick is the one in force; the earlier stays.
                const ULONGLONG key = static_cast<ULONGLONG>(t.event.GetChannel()) << 48 |
                                      static_cast<ULONGLONG>((t.fixed + 0x8000) >> 16 & 0xFFFFFFFFFFFFull);
                // taken.size() is the place this event gets from the push_back below, so nothing
                // else may be pushed in between.
                auto [at, fresh] = inForce.emplace(key, taken.size());
                if (!fresh) {
                    Taken& earlier = taken[at->second];
                    // At equal times the event met later wins.
                    if (t.fixed >= earlier.fixed) {
                        earlier.superseded = true;
                        at->second = taken.size();
                    } else {
                        t.superseded = true;
                    }
                }
            }
            // Superseded entries are pushed too: the map holds positions in this vector, and they
            // must not shift while events are being gathered.
            taken.push_back(std::move(t));
        }
    }
    // Out of each clip in one pass.
    std::vector<LONG> indexes;
    // Events were gathered clip by clip with rising indexes, so each clip forms one unbroken run.
    // Sorting by time would break the runs, which is why it comes after the removal.
    for (size_t k = 0; k < taken.size();) {
        const LONG clip = taken[k].clip;
        indexes.clear();
        for (; k < taken.size() && taken[k].clip == clip; ++k)
            if (!taken[k].superseded) indexes.push_back(taken[k].index);
        GetClipAt(clip)->RemoveEventsAt(indexes.data(), static_cast<LONG>(indexes.size()));
    }
    std::erase_if(taken, [](const Taken& t) { return t.superseded; });
    const auto earlier = [](const Taken& a, const Taken& b) { return a.fixed < b.fixed; };
    // Events from a single clip are normally in order already. With several clips the stable sort
    // keeps clip order among equal times.
    if (!std::is_sorted(taken.begin(), taken.end(), earlier)) std::stable_sort(taken.begin(), taken.end(), earlier);
    // Room for them all at once: growing block by block would copy the store each time.
    target->ReserveEvents(static_cast<LONG>(taken.size()));
    // Each event goes in at the end, so the target's order rests entirely on the sort above.
    for (Taken& t : taken) target->PlaceEvent(target->GetEventCount(), &t.event);
    target->SetKeepAllocation(FALSE);
    target->CommitEdit();
    CXTime end;
    target->GetContentEnd(&end, 1, FALSE);
    // One fixed-point unit, 1/65536 of a tick, beyond the content's end: a window's end is
    // exclusive, as in GetClipsAt, and an event right on it would fall outside.
    target->SetLength(CXTime(end.PeekConverter(), end.GetFixedTicks() + 1), 0);
    return target;
}

// The data is a count, then for each envelope a kind word, six unused words, a point count and the
// points. Gain envelopes stay on the holding track and are noted under the clip's audio event; the
// others go to the clip's own track. An eventIndex out of range only means that nothing is noted.
BOOL CTrack::LoadLegacyClipEnvelopes(CStream* clip, LONG eventIndex, CFile* reader, CTrack* holdingTrack) {
    if (!clip || !reader) return FALSE;
    auto payloadOf = [&]() -> CAudEvent* {
        if (eventIndex < 0 || eventIndex >= clip->GetEventCount()) return nullptr;
        return clip->GetEventTime(eventIndex, nullptr)->GetAudEvent();
    };
    CAudEvent* payload = payloadOf();
    DWORD countWord = 0;
    if (!ReadDword(reader, &countWord)) return FALSE;
    const LONG envelopes = static_cast<LONG>(countWord);
    if (envelopes <= 0) return TRUE;
    if (clip->HasLinkedCloneInProject()) {
        clip->DetachSharedEvents();
        // Detaching may give the clip other event objects, so the payload that serves as
        // dictionary key is looked up again.
        payload = payloadOf();
    }
    CSeq* project = clip->GetProject();
    CDict<CAudEvent*, CStream*>* converted = project ? &project->GetConvertedClipEnvelopes() : nullptr;
    CTrack* target = holdingTrack;
    // Once a gain envelope has been converted, its track takes the place of the holdingTrack
    // passed in, so later ones gather on the same track.
    if (converted && !converted->IsEmpty())
        if (CTrack* t = converted->GetAt(0)->GetTrack()) target = t;
    if (!target) return FALSE;
    CTrack* clipTrack = clip->GetTrack();

    try {
        for (LONG k = 0; k < envelopes; ++k) {
            DWORD kindWord = 0, reserved = 0, countOfPoints = 0;
            if (!ReadDword(reader, &kindWord)) return FALSE;
            // Read only to move past them; the point count comes next.
            for (int w = 0; w < 6; ++w)
                if (!ReadDword(reader, &reserved)) return FALSE;
            if (!ReadDword(reader, &countOfPoints)) return FALSE;
            const LONG n = static_cast<LONG>(countOfPoints);
            // An envelope without points has had its header read in full, so the reader already
            // stands at the next one.
            if (n <= 0) continue;
            std::vector<LegacyPoint> points;
            if (!ReadPoints(reader, n, &points)) return FALSE;
            // Only the low byte tells the kind: 0x107 counts as gain just as 7 does. Whatever is
            // not gain is treated as pan.
            const bool gain = static_cast<BYTE>(kindWord) == kLegacyGainKind;
            auto value = [gain](float v) { return gain ? static_cast<double>(GainToFaderPosition(v)) : static_cast<double>(v); };

            CStream* s = CStream::Create(target, 1, 0);
            if (!s) return FALSE;
            CShapeEvent* shape = CShapeEvent::Create(s->GetAbsoluteStart().PeekConverter());
            if (!shape) return FALSE;
            if (n == 1) {
                AddLegacySegment(s, shape, 0, points[0], 0, value(points[0].value), value(points[0].value), MP_CURVE_JUMP);
            } else {
                LONG curve = MP_CURVE_LINEAR;
                // n points make n - 1 segments: points at samples 0, 100 and 400 give lengths of
                // 100 and 300.
                for (LONG j = 0; j + 1 < n; ++j) {
                    const LegacyPoint& a = points[static_cast<size_t>(j)];
                    const LegacyPoint& b = points[static_cast<size_t>(j) + 1];
                    curve = CurveOfLegacyShape(a.shape);
                    AddLegacySegment(s, shape, j, a, b.sample - a.sample, value(a.value), value(b.value), curve);
                }
                // A closing jump holds its start value, so the last point's value would be lost
                // without an event of its own. Other curves already carry it as their end value.
                if (curve == MP_CURVE_JUMP) {
                    const LegacyPoint& z = points.back();
                    AddLegacySegment(s, shape, n - 1, z, 0, value(z.value), value(z.value), CurveOfLegacyShape(z.shape));
                }
            }
            CShapeEvent::SafeDelete(shape);

            IClip* clipObject = nullptr;
            s->GetClip(&clipObject);
            // The clip object has to exist before the connection is set up, since a gain
            // connection is tied to the clip's id.
            if (!clipObject && SUCCEEDED(s->CreateClip())) s->GetClip(&clipObject);
            IParamConnectionEnvelope* connection = nullptr;
            if (SUCCEEDED(s->GetEnvelopeConnection(&connection)) && connection) {
                GUID category = CATEGORY_TRACK;
                connection->Lock(TRUE);
                if (gain) {
                    GUID type = CONN_TYPE_LEGACY_CLIP, container = CONTAINER_CLIP, param = PARAM_TYPE_VOLUME, id = GUID_NULL;
                    s->GetClipId(&id);
                    connection->SetConnectionType(&type);
                    connection->SetCategoryAttributes(&category, nullptr);
                    connection->SetContainerAttributes(&container, static_cast<LONG>(kContainerNumberClip), &id);
                    connection->SetParameterAttributes(&param, kAnyParamNumber);
                    // The attributes are set between Lock(TRUE) and Lock(FALSE), and binding waits
                    // until all of them are in place.
                    connection->Lock(FALSE);
                    connection->BindToConnectionGroup();
                } else {
                    GUID type = CONN_TYPE_LEGACY_TRACK, container = CONTAINER_TRACK, param = PARAM_TYPE_PAN;
                    connection->SetConnectionType(&type);
                    connection->SetCategoryAttributes(&category, nullptr);
                    // Names the clip's track, not the one the stream was created on, because the
                    // stream moves there below.
                    connection->SetContainerAttributes(&container, clipTrack ? clipTrack->GetId() : 0, nullptr);
                    connection->SetParameterAttributes(&param, kAnyParamNumber);
                    connection->Lock(FALSE);
                }
                connection->Release();
            }
            if (gain) {
                if (clipObject) clipObject->SetTrack(s->GetTrack());
                // The first gain envelope noted for a payload stays; a further one is created but
                // not entered.
                if (converted && payload && !converted->Lookup(payload, nullptr)) converted->Add(payload, s);
            } else if (clipTrack) {
                s->MoveToTrack(clipTrack, TRUE);
            }
            if (clipObject) clipObject->Release();
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory, for the points or anything else in the loop, is reported as a
        // failed load instead of reaching the caller as an exception.
        return FALSE;
    }
    return TRUE;
}
