/*
 * Holds one track's mixing settings and its clip list for the streams to render from. Placing
 * clips or swapping in a built list also raises a stored widest channel count, which answers
 * quickly but knows no range. GetMaxChannelsInRange works its answer out from the entries instead.
 */
#include "audio/streams/tracks/EngineTrack.h"

#include <algorithm>
#include <cmath>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"

namespace aud {

CAudTrack::CAudTrack() : m_created(__int64(std::time(nullptr))), m_modified(m_created) {}

CAudTrack::~CAudTrack() { m_clips.RemoveAll(); }

void CAudTrack::SetBusValue(DWORD value) { SetPhase(LONG(value)); }

HRESULT CAudTrack::Rebuild(LONG routeValue) {
    if (routeValue != 1 && routeValue != 2) return E_INVALIDARG;
    m_channelMode.store(routeValue, std::memory_order_relaxed);
    return S_OK;
}

// Settings, names and dates are taken over; this record's clips, channel mode, widest channel
// count and graph id stay as they are.
void CAudTrack::CopyFrom(const CAudTrack& o) {
    m_archived.store(o.m_archived.load());
    m_recordArmed.store(o.m_recordArmed.load());
    m_solo = o.m_solo;
    m_inputEcho.store(o.m_inputEcho.load());
    m_phase.store(o.m_phase.load());
    m_input.store(o.m_input.load());
    m_gain.store(o.m_gain.load());
    m_mute.store(o.m_mute.load());
    m_pan.store(o.m_pan.load());
    m_timeOffset.store(o.m_timeOffset.load());
    m_name = o.m_name;
    m_description = o.m_description;
    m_created = o.m_created;
    m_modified = o.m_modified;
}

// Amplitude decibels: 0 dB stores 1.0, and -6 dB stores 10 to the power -0.3, about 0.501.
void CAudTrack::SetGainDb(float db) { m_gain.store(float(std::pow(10.0, double(db) * 0.05))); }

double CAudTrack::GetGainDb() const {
    const float g = m_gain.load();
    // A gain of zero has no logarithm, so it reads as -1e30 dB.
    return g <= 0.0f ? -1e30 : 20.0 * std::log10(double(g));
}

LONG CAudTrack::PlaceClip(LONG start, CAudClip* clip, IClipWindow* window, IClipPlaySettings* settings, BOOL link) {
    CAudEventInTrack entry(clip, start);
    entry.SetWindow(window);
    const LONG i = m_clips.Place(entry, settings, link);
    // The count only grows; RemoveClip does not lower it again.
    if (clip) m_maxClipChannels = std::max(m_maxClipChannels, clip->GetChannelCount());
    return i;
}

BOOL CAudTrack::RemoveClip(LONG start, CAudClip* clip, IClipWindow* window) {
    if (!clip) return EngineFail(E_FAIL), FALSE;
    CAudEventInTrack probe(clip, start);
    probe.SetWindow(window);
    LONG ps = 0, pe = 0;
    probe.GetPlayRange(&ps, &pe, nullptr);
    for (LONG i = 0; i < m_clips.GetCount(); ++i) {
        const CAudClipEntry& e = m_clips.At(i);
        // The early break relies on entries sorted by playStart. Several may share one start, so
        // the search runs through all of those.
        if (e.playStart < ps) continue;
        if (e.playStart > ps) break;
        IClipWindow* w = nullptr;
        e.event.GetWindow(&w);
        // The reference is given back at once, since only the pointer's identity is compared
        // below.
        if (w) w->Release();
        if (e.event.GetClip() == clip && w == window) return m_clips.RemoveAt(i, 1);
    }
    return FALSE;
}

void CAudTrack::ReplaceClips(CAudClipList& built) {
    m_clips.SwapEntries(built);
    for (LONG i = 0; i < m_clips.GetCount(); ++i)
        if (const CAudClip* clip = m_clips.At(i).event.GetClip())
            m_maxClipChannels = std::max(m_maxClipChannels, clip->GetChannelCount());
}

LONG CAudTrack::GetMaxChannelsInRange(LONG from, LONG to) const {
    if (to < 0) to = std::max(m_clips.GetEnd(), from);
    for (LONG i = 0; i < m_clips.GetCount(); ++i) {
        const CAudClipEntry& e = m_clips.At(i);
        const CAudClip* clip = e.event.GetClip();
        // The range is half open: for from = 100, a clip whose rawEnd is 100 does not count.
        if (!clip || e.event.GetStart() >= to || e.rawEnd <= from) continue;
        if (clip->GetChannelCount() >= 2 || clip->IsPanned()) return 2;
    }
    return 1;
}

}  // namespace aud
