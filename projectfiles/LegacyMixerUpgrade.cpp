#include "projectfiles/LegacyMixerUpgrade.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/props/FaderTaper.h"
#include "model/AudEvent.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

std::atomic<bool> g_noCurvesLogged{false};

constexpr double kPanRangeDb = 18.0;
constexpr LONG kUnityVelocity = 103;

// Containers and parameters of the envelopes an older song's mixer moves become.
constexpr GUID kBusContainer = {0xb7bdd964, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kAuxPairContainer = {0xb7bdd965, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kSendLevel = {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kSendPan = {0xe7c35994, 0x2a89, 0x11d4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kAuxBusLevel = {0xf2e61c62, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kAuxBusPan = {0xf70b12d4, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr LONG kClipContainerNumber = static_cast<LONG>(0x80000000u);

// The older pan was a level: 0..1 across velocities 103 - 127 .. 103 + 127.
double UpgradedPan(double pan, ILegacyMixerServices& curves) {
    const LONG v = std::clamp<LONG>(static_cast<LONG>(std::trunc(254.0 * pan - 127.0 + kUnityVelocity)), 0, 127);
    const double gain = curves.VelocityToGain(v);
    // A gain of 0 (or below) is as far left as the range goes.
    const double db = gain > 0.0 ? 20.0 * std::log10(gain) : -kPanRangeDb;
    return std::clamp(db, -kPanRangeDb, kPanRangeDb) / (2.0 * kPanRangeDb) + 0.5;
}

struct Binding {
    const GUID* container;
    LONG number;
    GUID object;  // GUID_NULL: none
    const GUID* param;
    DWORD paramNumber;
    BOOL typed;  // the envelope connection type is set
    BOOL bind;   // the connection joins its group
};

// The envelope connection of s takes the binding's attributes (out of its group while they change).
HRESULT SetUpEnvelope(CStream* s, const Binding& b) {
    IParamConnectionEnvelope* face = nullptr;
    HRESULT hr = s->GetEnvelopeConnection(&face);
    if (FAILED(hr) || !face) return FAILED(hr) ? hr : E_FAIL;
    IParamConnectionGroup* group = nullptr;
    if (face->GetConnectionGroup(&group) == S_OK && group) {
        group->Unadvise(face);
        group->Release();
        s->PeekEnvelopeConnection()->SetConnectionGroup(nullptr);
    }
    GUID type = CONN_TYPE_LEGACY_CLIP, category = CATEGORY_TRACK, container = *b.container, param = *b.param;
    GUID object = b.object, noClass = GUID_NULL;
    HRESULT set = face->Lock(TRUE);
    if (SUCCEEDED(set) && b.typed) set = face->SetConnectionType(&type);
    if (SUCCEEDED(set)) set = face->SetContainerAttributes(&container, b.number, object == GUID_NULL ? nullptr : &object);
    if (SUCCEEDED(set)) set = face->SetCategoryAttributes(&category, &noClass);
    if (SUCCEEDED(set)) set = face->SetParameterAttributes(&param, b.paramNumber);
    hr = face->Lock(FALSE);
    if (SUCCEEDED(set) && SUCCEEDED(hr) && b.bind) set = face->BindToConnectionGroup();
    face->Release();
    return FAILED(set) ? set : hr;
}

BOOL IsBoundTo(CStream* s, const GUID& param) {
    CParamConnectionEnvelope* c = s ? s->PeekEnvelopeConnection() : nullptr;
    if (!c) return FALSE;
    GUID type = GUID_NULL;
    DWORD number = 0;
    return SUCCEEDED(c->GetParameterAttributes(&type, &number)) && type == param;
}

// A jump to value at time, zero length, placed at index.
BOOL PlaceJump(CStream* s, LONG index, const CXTime& at, double value) {
    ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
    CShapeEvent* shape = CShapeEvent::Create(conv);
    if (!shape) return FALSE;
    shape->SetCurve(MP_CURVE_JUMP);
    shape->SetStart(at);
    shape->SetStartValue(value);
    shape->SetEndValue(value);
    const CXTime zero(conv, 0);
    shape->SetLength(&zero);
    CEvent ev;
    const BOOL made = ev.InitAsShape(shape);
    CShapeEvent::SafeDelete(shape);
    if (!made) return FALSE;
    ev.SetTime(at);
    return s->PlaceEvent(index, &ev) != 0;
}

// A track envelope spans the song from its start: origin and start at 0, the length its content.
void SpanFromZero(CStream* s) {
    ITimeConvert* conv = s->GetAbsoluteStart().PeekConverter();
    const CXTime zero(conv, 0);
    if (s->GetAbsStart().GetFixedTicks() > 0 || s->GetAbsoluteStart().GetFixedTicks() > 0) {
        s->MoveOrigin(zero);
        s->SetStart(zero);
    }
    CXTime end;
    s->GetContentEnd(&end, 1, FALSE);
    s->SetLength(CXTime(conv, std::max<LONGLONG>(end.GetFixedTicks(), 1)), 0);
}

void Tidy(CStream* s) {
    s->CommitEdit();
    s->RepairEnvelopeSegments();
}

// The scratch track is where the first envelope of the map was left.
CTrack* ScratchTrackOf(CSeq* project) {
    CDict<CAudEvent*, CStream*>& map = project->GetConvertedClipEnvelopes();
    return !map.IsEmpty() && map.GetAt(0) ? map.GetAt(0)->GetTrack() : nullptr;
}

void DropEnvelopes(CSeq* project, CTrack* scratch) {
    CDict<CAudEvent*, CStream*>& map = project->GetConvertedClipEnvelopes();
    // Envelopes no clip took over go with the map.
    for (int i = map.GetCount() - 1; i >= 0; --i)
        if (CStream* s = map.GetAt(i); s && s->GetTrack() == scratch) CStream::Destroy(s);
    map.RemoveAll();
    CSeq* scratchProject = scratch ? scratch->GetProject() : nullptr;
    if (scratchProject && scratchProject != project) {
        CTrack::Detach(scratch);
        CSeq::Close(scratchProject);
    }
}

class Upgrade {
public:
    Upgrade(CSeq* project, LONG* status, ILegacyMixerServices& curves)
        : m_project(project), m_status(status), m_curves(curves) {}

    void Run();

private:
    BOOL Ask() {
        if (m_curves.AskProgress(m_step, m_total)) {
            ++m_step;
            return TRUE;
        }
        *m_status = 2;
        return FALSE;
    }
    void UpgradeStrip(CTrack* track);
    CTrack* FindSpecialTrack();
    BOOL ConvertSpecialTrack(CTrack* special);
    void ConvertTrackClips(CTrack* track, BOOL* cancelled);
    void SplitControllerKeys(CTrack* track, CStream* clip, std::vector<CStream*>* work);
    void ConvertControllerClip(CTrack* track, CStream* clip);
    void SplitAudioClip(CTrack* track, CStream* clip);
    void MergePanEnvelopes(CTrack* track);
    void Leftover(LONG controller, LONG count);
    void CleanUp();

    CSeq* m_project;
    LONG* m_status;
    ILegacyMixerServices& m_curves;
    LONG m_step = 0;
    LONG m_total = 0;
    CTrack* m_scratch = nullptr;
};

void Upgrade::UpgradeStrip(CTrack* track) {
    CStrip& strip = track->GetStrip();
    strip.SetPan(UpgradedPan(strip.GetPan(), m_curves));
    const LONG m = static_cast<LONG>(std::trunc(127.0 * strip.GetVolume() + 0.5));
    strip.SetVolume(m_curves.MidiVolumeToFaderPosition(std::clamp<LONG>(m, 0, 127)));
}

CTrack* Upgrade::FindSpecialTrack() {
    std::vector<LONG> ids;
    if (FAILED(m_project->GetTrackIds(&ids, TRUE))) return nullptr;
    CTrack* flagged = nullptr;
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrackById(id, &track)) || !track || !track->IsSystemTrack()) continue;
        if (id == CTrack::kSystemTrackId) return track;
        if (!flagged) flagged = track;
    }
    return flagged;
}

void Upgrade::Leftover(LONG controller, LONG count) {
    if (count <= 0) return;
    char text[160];
    if (controller < 0)
        std::snprintf(text, sizeof text, "Special track: %ld events other than controllers were kept as they were",
                      static_cast<long>(count));
    else
        std::snprintf(text, sizeof text, "Special track: %ld events of controller %ld were kept as they were, not as envelopes",
                      static_cast<long>(count), static_cast<long>(controller));
    m_project->AddFileResult(kLoadWarningMixerMovesLeft);
    m_project->AddLoadNote(kLoadWarningMixerMovesLeft, CString(text));
}

// Controllers of the special track that have an envelope to go to: aux pairs, bus volume, pan
// and aux levels.
bool IsBusController(const CEvent& ev) {
    if (ev.GetKind() != EventKind::CONTROL) return false;
    const int c = ev.GetCtrlNum();
    return (c >= 40 && c <= 55) || c == 92 || c == 93 || c == 95 || c == 96;
}

// The special track's bus and aux controllers become envelopes on it. The progress steps of its
// clips are asked first, so that a cancel leaves the track as it was.
BOOL Upgrade::ConvertSpecialTrack(CTrack* special) {
    std::vector<CStream*> clips;
    for (LONG i = 0; i < special->GetClipCount(); ++i)
        if (CStream* c = special->GetClipAt(i)) clips.push_back(c);
    for (size_t i = 0; i < clips.size(); ++i)
        if (!Ask()) return FALSE;
    if (clips.empty()) return TRUE;

    struct Move {
        CXTime time;
        LONGLONG fixed;
        int controller;
        int channel;
        int value;
    };
    std::vector<Move> moves;
    std::map<LONG, LONG> leftovers;  // controller (-1: other kinds) -> events
    for (CStream* clip : clips) {
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CEvent ev;
            clip->GetAbsoluteEvent(&ev, i);
            if (ev.GetKind() != EventKind::CONTROL) {
                ++leftovers[-1];
                continue;
            }
            const int c = ev.GetCtrlNum();
            if (!IsBusController(ev)) {
                ++leftovers[c];
                continue;
            }
            const CXTime t = ev.GetTime(conv);
            moves.push_back({t, t.GetFixedTicks(), c, ev.GetChannel(), ev.GetCtrlVal()});
        }
    }
    std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.fixed < b.fixed; });

    // Each aux pair side starts at the audio document's value, unity where it has none.
    LONG sides[2][128];
    for (LONG i = 0; i < 128; ++i)
        for (LONG side = 0; side < 2; ++side) {
            const LONG v = m_curves.GetLegacyMixerValue(m_project, (i % 8) * 2 + side, 40 + i / 8);
            sides[side][i] = v >= 0 && v <= 127 ? v : kUnityVelocity;
        }
    std::map<LONG, CStream*> envelopes;  // controller | channel << 8
    std::vector<CStream*> made;
    auto envelopeOf = [&](LONG key) -> CStream* {
        auto it = envelopes.find(key);
        if (it != envelopes.end()) return it->second;
        CStream* s = CStream::Create(special, 1, 0);
        if (!s) return nullptr;
        envelopes[key] = s;
        made.push_back(s);
        return s;
    };
    for (const Move& m : moves) {
        const LONG key = m.controller | m.channel << 8;
        if (m.controller >= 40 && m.controller <= 55) {
            const LONG even = key & ~0x100, odd = key | 0x100;
            const LONG pair = (m.controller - 40) * 8 + (m.channel / 2) % 8;
            sides[m.channel & 1][pair] = m.value;
            double level = 0.0, pan = 0.5;
            m_curves.PairToLevelAndPan(sides[0][pair], sides[1][pair], &level, &pan);
            CStream* a = envelopeOf(even);
            CStream* b = envelopeOf(odd);
            if (!a || !b) {
                *m_status = 0;
                continue;
            }
            PlaceJump(a, a->UpperBoundTicks(m.time), m.time, level);
            PlaceJump(b, b->UpperBoundTicks(m.time), m.time, pan);
        } else {
            CStream* s = envelopeOf(key);
            if (!s) {
                *m_status = 0;
                continue;
            }
            const double value = m.controller == 93 ? m.value / 127.0 : m_curves.MidiVolumeToFaderPosition(m.value);
            PlaceJump(s, s->UpperBoundTicks(m.time), m.time, value);
        }
    }
    // The controllers now live in the envelopes: they leave the clips, and a clip left empty goes.
    // What was not converted stays where it was.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
        CStream* clip = *it;
        if (!clip->DetachSharedEvents()) {
            *m_status = 0;
            continue;
        }
        for (LONG i = clip->GetEventCount() - 1; i >= 0; --i)
            if (IsBusController(*clip->GetEventAt(i))) clip->RemoveEvents(i, 1);
        if (clip->GetEventCount() == 0) CStream::Destroy(clip);
    }

    for (const auto& [key, s] : envelopes) {
        const LONG c = key & 0xFF, n = key >> 8;
        Binding b{&kBusContainer, n, GUID_NULL, &PARAM_TYPE_VOLUME, kAnyParamNumber, TRUE, TRUE};
        if (c == 93) b.param = &PARAM_TYPE_PAN;
        if (c == 95) b.param = &kAuxBusLevel;
        if (c == 96) b.param = &kAuxBusPan;
        if (c >= 40 && c <= 55) {
            b.container = &kAuxPairContainer;
            b.number = (c - 40) * 8 + n / 2;
            b.param = (n & 1) ? &PARAM_TYPE_PAN : &PARAM_TYPE_VOLUME;
        }
        Tidy(s);
        SpanFromZero(s);
        if (FAILED(SetUpEnvelope(s, b))) *m_status = 0;
    }
    for (const auto& [controller, count] : leftovers) Leftover(controller, count);
    return TRUE;
}

bool IsTrackMixerController(int c) { return c == 7 || c == 10 || c == 91 || c == 94; }

// Controllers 7 and 10 bind to the track whatever their channel; 91 and 94 to the send of theirs.
LONG TrackMixerKey(const CEvent& ev) {
    const int c = ev.GetCtrlNum();
    return (c == 91 || c == 94) ? c | ev.GetChannel() << 8 : c;
}

// A controller clip of an audio track holding more than one mixer controller (or other events
// beside one) gives each controller a clip of its own, so that each becomes one envelope; what is
// not a mixer controller stays in the clip.
void Upgrade::SplitControllerKeys(CTrack* track, CStream* clip, std::vector<CStream*>* work) {
    std::set<LONG> keys;
    LONG others = 0;
    for (LONG i = 0; i < clip->GetEventCount(); ++i) {
        const CEvent* ev = clip->GetEventAt(i);
        if (ev->GetKind() == EventKind::CONTROL && IsTrackMixerController(ev->GetCtrlNum()))
            keys.insert(TrackMixerKey(*ev));
        else
            ++others;
    }
    if (keys.empty()) return;
    if (keys.size() == 1 && others == 0) {
        work->push_back(clip);
        return;
    }
    if (!clip->DetachSharedEvents()) {
        *m_status = 0;
        return;
    }
    for (LONG key : keys) {
        CStream* copy = clip->Duplicate(track, 2, 1, nullptr, 0);
        if (!copy) {
            *m_status = 0;
            continue;
        }
        for (LONG i = copy->GetEventCount() - 1; i >= 0; --i) {
            const CEvent* ev = copy->GetEventAt(i);
            if (!(ev->GetKind() == EventKind::CONTROL && TrackMixerKey(*ev) == key)) copy->RemoveEvents(i, 1);
        }
        for (LONG i = clip->GetEventCount() - 1; i >= 0; --i) {
            const CEvent* ev = clip->GetEventAt(i);
            if (ev->GetKind() == EventKind::CONTROL && TrackMixerKey(*ev) == key) clip->RemoveEvents(i, 1);
        }
        work->push_back(copy);
    }
    if (clip->GetEventCount() == 0) CStream::Destroy(clip);
}

// Controller automation inside an audio track becomes an envelope of the track in place.
void Upgrade::ConvertControllerClip(CTrack* track, CStream* clip) {
    if (!clip->DetachSharedEvents()) {
        *m_status = 0;
        return;
    }
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    const DWORD outputIndex = static_cast<DWORD>(-1 - track->GetStrip().GetOutput());
    for (LONG i = clip->GetEventCount() - 1; i >= 0; --i) {
        CEvent ev;
        clip->GetAbsoluteEvent(&ev, i);
        if (ev.GetKind() != EventKind::CONTROL || !IsTrackMixerController(ev.GetCtrlNum())) continue;
        const int c = ev.GetCtrlNum(), v = ev.GetCtrlVal();
        const double value = (c == 7 || c == 91) ? m_curves.MidiVolumeToFaderPosition(v) : v / 127.0;
        const CXTime t = ev.GetTime(conv);
        clip->RemoveEvents(i, 1);
        if (!PlaceJump(clip, i, t, value)) {
            *m_status = 0;
            continue;
        }
        if (i != 0) continue;
        Binding b{&CONTAINER_TRACK, track->GetId(), GUID_NULL, &PARAM_TYPE_VOLUME, outputIndex, TRUE, TRUE};
        if (c == 10) {
            // The track's pan envelope is bound once its pan envelopes are merged.
            b.param = &PARAM_TYPE_PAN;
            b.typed = b.bind = FALSE;
        } else if (c == 91 || c == 94) {
            b.param = c == 91 ? &kSendLevel : &kSendPan;
            b.paramNumber = ev.GetChannel();
        }
        if (FAILED(SetUpEnvelope(clip, b))) *m_status = 0;
    }
    if (clip->IsStreamKind(2)) {
        SpanFromZero(clip);
        Tidy(clip);
    }
}

// Each audio event of a clip ends in a clip of its own; a velocity other than unity becomes the
// new clip's gain envelope (the one its clip record left, scaled, or a new one).
void Upgrade::SplitAudioClip(CTrack* track, CStream* clip) {
    CDict<CAudEvent*, CStream*>& map = m_project->GetConvertedClipEnvelopes();
    const LONG count = clip->GetEventCount();
    LONG audio = 0;
    for (LONG i = 0; i < count; ++i)
        if (clip->GetEventAt(i)->GetKind() == EventKind::WAVE) ++audio;
    const BOOL reuse = audio == 1 && count == 1;
    if (!reuse && !clip->DetachSharedEvents()) {
        *m_status = 0;
        return;
    }
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    for (LONG e = count - 1; e >= 0; --e) {
        if (clip->GetEventAt(e)->GetKind() != EventKind::WAVE) continue;
        CAudEvent* payload = clip->GetEventAt(e)->GetAudEvent();
        CStream* found = nullptr;
        if (payload && !map.Lookup(payload, &found)) found = nullptr;
        CEvent copy;
        clip->GetAbsoluteEvent(&copy, e);
        // The event moves back by the two offsets its payload opens with (in samples); its clip
        // then starts the second offset into it.
        LONG start = 0, offset = 0;
        if (payload) payload->GetLegacyOffsets(&start, &offset);
        CXTime at = copy.GetTime(conv);
        if (start != 0 || offset != 0) {
            CXTime moved(conv, 0);
            moved.SetSeconds(0.0);
            moved.SetSamples(std::max<LONGLONG>(0, at.GetSamples() - LONGLONG(start) - LONGLONG(offset)));
            at.SetFixedTicks(moved.GetFixedTicks());
            copy.SetFixedTicks(at.GetFixedTicks());
        }
        CStream* n = clip;
        if (reuse && (start != 0 || offset != 0)) {
            // The clip keeps its one event, placed again at its new time.
            if (!clip->ReplaceEventAt(0, &copy)) *m_status = 0;
        }
        if (!reuse) {
            n = CStream::Create(track, 1, 0);
            if (!n) {
                *m_status = 0;
                continue;
            }
            n->SetAbsOrigin(at);
            if (!n->PlaceEvent(0, &copy)) {
                CStream::Destroy(n);
                *m_status = 0;
                continue;
            }
            n->SetName(clip->GetName());
            n->SetCachedIndex(clip->GetCachedIndex());
            clip->RemoveEvents(e, 1);
        }
        IClip* clipObject = nullptr;
        if (found) {
            found->MoveToTrack(track, TRUE);
            found->CopyWindowFrom(*n);
            if (SUCCEEDED(found->GetClip(&clipObject)) && clipObject) {
                n->SetClip(clipObject);
                clipObject->Release();
            }
            map.RemoveKey(payload);
        }
        if (offset != 0) {
            if (FAILED(n->GetClip(&clipObject)) || !clipObject) {
                clipObject = nullptr;
                if (SUCCEEDED(n->CreateClip())) n->GetClip(&clipObject);
            }
            // As with the clip settings of chunk 0x63, a clip that takes no start offset (its
            // content not in seconds) is left as it is.
            if (CClip* settings = clipObject ? dynamic_cast<CClip*>(clipObject) : nullptr)
                settings->SetStartOffsetSamples(offset);
            if (clipObject) clipObject->Release();
            clipObject = nullptr;
        }
        const LONG velocity = copy.GetVelocity();
        if (velocity == kUnityVelocity) continue;
        const double g = m_curves.VelocityToGain(velocity);
        if (found) {
            for (LONG i = found->GetEventCount() - 1; i >= 0; --i) {
                CEvent point;
                found->GetAbsoluteEvent(&point, i);
                CShapeEvent* shape = point.GetShapeEvent();
                if (!shape) continue;
                const double a = GainToFaderPosition(static_cast<float>(FaderPositionToGain(static_cast<float>(shape->GetStartValue())) * g));
                const double b = GainToFaderPosition(static_cast<float>(FaderPositionToGain(static_cast<float>(shape->GetEndValue())) * g));
                shape->SetStartValue(a);
                shape->SetEndValue(shape->GetCurve() == MP_CURVE_JUMP ? a : b);
                found->ReplaceEventAt(i, &point);
            }
            continue;
        }
        CStream* gain = CStream::Create(track, 1, 0);
        if (!gain) {
            *m_status = 0;
            continue;
        }
        gain->CopyWindowFrom(*n);
        if (SUCCEEDED(n->GetClip(&clipObject)) && clipObject) {
            gain->SetClip(clipObject);
            clipObject->Release();
        }
        GUID clipId = GUID_NULL;
        n->GetClipId(&clipId);
        if (!PlaceJump(gain, 0, at, GainToFaderPosition(static_cast<float>(g))) ||
            FAILED(SetUpEnvelope(gain, {&CONTAINER_CLIP, kClipContainerNumber, clipId, &PARAM_TYPE_VOLUME,
                                        kAnyParamNumber, TRUE, TRUE})))
            *m_status = 0;
    }
    // The clip that gave all its events away goes; one that keeps other events stays.
    if (!reuse && clip->GetEventCount() == 0) CStream::Destroy(clip);
}

// Every pan envelope of the track gives its points to the last one, which is bound to the
// track's pan; the others keep theirs, unbound.
void Upgrade::MergePanEnvelopes(CTrack* track) {
    std::vector<CStream*> pans;
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        if (CStream* s = track->GetClipAt(i); s && s->IsStreamKind(2) && IsBoundTo(s, PARAM_TYPE_PAN)) pans.push_back(s);
    if (pans.empty()) return;
    CStream* last = pans.back();
    for (size_t i = 0; i + 1 < pans.size(); ++i) {
        if (!last->MergeFrom(pans[i], pans[i]->GetEventCount(), 0, TRUE)) *m_status = 0;
        pans[i]->MarkEnvelopeChanged();
    }
    SpanFromZero(last);
    const DWORD outputIndex = static_cast<DWORD>(-1 - track->GetStrip().GetOutput());
    if (FAILED(SetUpEnvelope(last, {&CONTAINER_TRACK, track->GetId(), GUID_NULL, &PARAM_TYPE_PAN, outputIndex, TRUE, TRUE})))
        *m_status = 0;
    Tidy(last);
}

void Upgrade::ConvertTrackClips(CTrack* track, BOOL* cancelled) {
    std::vector<CStream*> clips;
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        if (CStream* c = track->GetClipAt(i)) clips.push_back(c);
    // The special track's envelopes are more clips than were counted.
    m_total = std::max<LONG>(m_total, m_step + static_cast<LONG>(clips.size()));
    std::vector<CStream*> controllerClips;
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
        if (!Ask()) {
            *cancelled = TRUE;
            return;
        }
        CStream* clip = *it;
        if (clip->GetEventCount() == 0) continue;
        if (clip->GetAudioEventCount() > 0)
            SplitAudioClip(track, clip);
        else if (track->IsAudioTrack())
            SplitControllerKeys(track, clip, &controllerClips);
    }
    for (CStream* clip : controllerClips) ConvertControllerClip(track, clip);
    if (!track->IsSystemTrack()) MergePanEnvelopes(track);
    track->SortClips();
}

void Upgrade::CleanUp() { DropEnvelopes(m_project, m_scratch); }

void Upgrade::Run() {
    m_scratch = ScratchTrackOf(m_project);
    const LONG tracks = m_project->GetTrackCount(TRUE);
    CTrack* special = FindSpecialTrack();
    m_total = tracks + (special ? special->GetClipCount() : 0);
    for (LONG i = 0; i < tracks; ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(m_project->GetTrack(i, &track)) && track) m_total += track->GetClipCount();
    }
    std::set<CTrack*> done;  // a track listed twice in the display order is upgraded once
    std::vector<CTrack*> order;
    for (LONG i = 0; i < tracks; ++i) {
        if (!Ask()) return CleanUp();
        CTrack* track = nullptr;
        // A track that cannot be fetched ends the upgrade.
        if (FAILED(m_project->GetTrack(i, &track)) || !track) return CleanUp();
        if (!done.insert(track).second) continue;
        order.push_back(track);
        if (track->IsAudioTrack()) UpgradeStrip(track);
    }
    if (special) {
        if (!ConvertSpecialTrack(special)) return CleanUp();
        if (done.insert(special).second) order.push_back(special);
    }
    BOOL cancelled = FALSE;
    for (CTrack* track : order) {
        ConvertTrackClips(track, &cancelled);
        if (cancelled) break;
    }
    CleanUp();
}

}  // namespace

void DropLegacyClipEnvelopes(CSeq* project) {
    if (project) DropEnvelopes(project, ScratchTrackOf(project));
}

void UpgradeLegacyMixer(CSeq* project, LONG* status, ILegacyMixerServices* services) {
    if (!project || !status) return;
    if (!services) {
        LogAbsentOnce(g_noCurvesLogged, g_audioEngineLog,
                      "legacy mixer upgrade: the engine's value curves are absent; audio strips keep their older values");
        return;
    }
    Upgrade(project, status, *services).Run();
}
