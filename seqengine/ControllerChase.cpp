#include "seqengine/ControllerChase.h"

#include <algorithm>

#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/PlayedClips.h"

DWORD ChaseKey(const CEvent& e, LONG port, int channel, BOOL chaseNotes) {
    const DWORD p = static_cast<DWORD>(port) & 0xFF;
    const DWORD c = static_cast<DWORD>(channel) & 0x0F;
    switch (e.GetKind()) {
    case EventKind::CONTROL: {
        const int number = e.GetCtrlNum();
        if (number < 0 || number > 119) return 0;  // the channel mode messages are never chased
        return ((static_cast<DWORD>(number) | 0x3000) << 8 | p) << 8 | c;
    }
    case EventKind::NOTE: return chaseNotes ? ((static_cast<DWORD>(e.GetKey()) | 0x4000) << 8 | p) << 8 | c : 0;
    case EventKind::PATCH: return (p | 0x100000) << 8 | c;
    case EventKind::WHEEL: return (p | 0x200000) << 8 | c;
    case EventKind::RPN: return ((static_cast<DWORD>(e.GetCtrlNum()) | 0x50000) << 8 | p) << 4 | c;
    case EventKind::NRPN: return ((static_cast<DWORD>(e.GetCtrlNum()) | 0x60000) << 8 | p) << 4 | c;
    default: return 0;
    }
}

const PumpPlayedClip* FindPlayedClip(const PumpPlayedClips& table, const CStream* clip) { return table.Find(clip); }

CControllerChase::CControllerChase(size_t capacity) : m_capacity(capacity) { m_table.reserve(capacity); }

void CControllerChase::Begin() {
    m_table.clear();
    m_dropped = 0;
    m_clip = 0;
}

void CControllerChase::Put(DWORD key, const CEvent& e, LONG tick, CTrack* track, bool onlyNew) {
    auto at = std::lower_bound(m_table.begin(), m_table.end(), key,
                               [](const Chased& c, DWORD k) { return c.key < k; });
    if (at != m_table.end() && at->key == key) {
        // A later event at the same tick wins within a clip, the earlier clip's between clips.
        if (!onlyNew && (tick > at->tick || (tick == at->tick && at->clip == m_clip))) {
            at->event = e;
            at->tick = tick;
            at->track = track;
            at->clip = m_clip;
        }
        return;
    }
    if (m_table.size() >= m_capacity) {
        ++m_dropped;
        return;
    }
    m_table.insert(at, Chased{key, e, tick, track, m_clip});
}

BOOL CControllerChase::AddClip(LONG startTick, const PumpPlayedClips& table, const PumpPlayedClip& clip,
                               IChaseHost* host) {
    CTrack* track = clip.track;
    if (!track) return TRUE;
    if (clip.start > startTick) return FALSE;
    ++m_clip;
    const CStrip& strip = track->GetStrip();
    const LONG port = strip.GetOutput();
    if (port < 0) return TRUE;
    if (host->IsSequencerBusy() && !host->IsStreamPlaying(clip.clip)) return TRUE;
    const LONG forced = strip.GetChannel();
    int channelSeen = -1;
    // In time order; the rounded tick may be one past the whole ticks the start compares.
    for (PumpPlayedClip::Cursor at = clip.Begin(); const PumpPlayedEvent* pe = clip.At(at); clip.Next(&at)) {
        if (pe->tick > startTick + 1) break;
        const LONG tick = static_cast<LONG>(pe->fixed / xtime::kFixedPerTick);
        if (tick > startTick) continue;
        if (host->IsMutedAt(track, tick)) continue;
        const CEvent& e = pe->event;
        const int channel = forced >= 0 ? static_cast<int>(forced) : e.GetChannel();
        if (e.IsChannelEvent()) channelSeen = e.GetChannel();
        const DWORD key = ChaseKey(e, port, channel, host->ChasesNotes(port, channel));
        if (key) Put(key, e, tick, track);
    }
    // The track's own patch as published, unless a patch change lies before the start.
    const PumpPlayedTrack* played = nullptr;
    for (const PumpPlayedTrack& t : table.tracks)
        if (t.track == track) played = &t;
    if (played && played->patch != -1) {
        const int channel = forced >= 0 ? static_cast<int>(forced) : (channelSeen >= 0 ? channelSeen : 0);
        CEvent patch(static_cast<BYTE>(EventKind::PATCH | channel));
        SetPatchFields(patch, static_cast<int>(played->patch), static_cast<int>(played->bankSelectMethod),
                       static_cast<int>(played->bank));
        patch.SetTicks(0);
        Put(ChaseKey(patch, port, channel, FALSE), patch, 0, track, true);
    }
    return TRUE;
}

int CControllerChase::Deliver(LONG startTick, IChaseHost* host) {
    int delivered = 0;
    for (const Chased& c : m_table)
        if (host->DeliverEvent(c.track, startTick, c.event)) ++delivered;
    return delivered;
}
