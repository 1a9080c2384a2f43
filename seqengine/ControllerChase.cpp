#include "seqengine/ControllerChase.h"

#include <map>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

struct Chased {
    CEvent event;
    LONG tick;
    CTrack* track;
};

LONG TicksOf(const CEvent& e) { return static_cast<LONG>(e.GetFixedTicks() / xtime::kFixedPerTick); }

void Put(std::map<DWORD, Chased>& table, DWORD key, const CEvent& e, LONG tick, CTrack* track) {
    auto it = table.find(key);
    if (it == table.end()) table.emplace(key, Chased{e, tick, track});
    else if (tick > it->second.tick) it->second = Chased{e, tick, track};
}

}  // namespace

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

int ChaseControllers(LONG startTick, const std::vector<CStream*>& streams, IChaseHost* host) {
    if (!host) return 0;
    std::map<DWORD, Chased> table;
    for (CStream* s : streams) {
        CTrack* track = s ? s->GetTrack() : nullptr;
        if (!track) continue;
        if (s->GetAbsStart().GetFixedTicks() / xtime::kFixedPerTick > startTick) break;  // later ones start later
        const CStrip& strip = track->GetStrip();
        const LONG port = strip.GetOutput();
        const LONG n = s->GetEventCount();
        if (port < 0 || n == 0 || s->GetStreamKind() != 0) continue;
        if (host->IsSequencerBusy() && !host->IsStreamPlaying(s)) continue;
        const LONG forced = strip.GetChannel();
        const CXTime after(s->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(startTick) * xtime::kFixedPerTick);
        int channelSeen = -1;
        for (LONG i = s->UpperBoundTicks(after) - 1; i >= 0; --i) {
            CEvent e;
            s->GetAbsoluteEvent(&e, i);
            const LONG tick = TicksOf(e);
            if (tick > startTick) continue;
            if (host->IsMutedAt(track, tick)) continue;
            const int channel = forced >= 0 ? static_cast<int>(forced) : e.GetChannel();
            if (e.IsChannelEvent() && channelSeen < 0) channelSeen = e.GetChannel();
            const DWORD key = ChaseKey(e, port, channel, host->ChasesNotes(port, channel));
            if (key) Put(table, key, e, tick, track);
        }
        // The track's own patch, unless a patch change lies before the start.
        if (strip.GetPatch() != -1) {
            const int channel = forced >= 0 ? static_cast<int>(forced) : (channelSeen >= 0 ? channelSeen : 0);
            CEvent patch(static_cast<BYTE>(EventKind::PATCH | channel));
            SetPatchFields(patch, static_cast<int>(strip.GetPatch()), static_cast<int>(strip.GetBankSelectMethod()),
                           static_cast<int>(strip.GetBank()));
            patch.SetTicks(0);
            const DWORD key = ChaseKey(patch, port, channel, FALSE);
            if (!table.count(key)) table.emplace(key, Chased{patch, 0, track});
        }
    }
    int delivered = 0;
    for (auto& [key, c] : table) {
        (void)key;
        if (host->DeliverEvent(c.track, startTick, c.event)) ++delivered;
    }
    return delivered;
}
