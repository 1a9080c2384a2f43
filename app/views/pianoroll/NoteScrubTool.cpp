#include "app/views/pianoroll/NoteScrubTool.h"

#include <algorithm>

#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/Wnd.h"
#include "seqengine/MidiDevices.h"

namespace {

constexpr LONGLONG kTick = xtime::kFixedPerTick;

}  // namespace

CNoteToolScrub::CNoteToolScrub(INoteToolHost* grid) : CNoteTool(grid, nullptr, 400) {
    m_hCursor = GetSharedCursor(kScrub);
}

CNoteToolScrub::~CNoteToolScrub() {
    if (m_grid) ScrubTo(-1);
}

BOOL CNoteToolScrub::GetLineTicks(LONG* ticks) const {
    if (m_lineTicks < 0) return FALSE;
    if (ticks) *ticks = m_lineTicks;
    return TRUE;
}

void CNoteToolScrub::MoveLine(LONG ticks) {
    // Only the columns of the old and the new line are painted again.
    CWnd* window = m_grid->GetToolWindow();
    RECT client{};
    window->GetClientRect(&client);
    for (LONG t : {m_lineTicks, ticks}) {
        if (t < 0) continue;
        const LONG x = m_grid->TicksToClientX(t);
        RECT column{x - 1, client.top, x + 2, client.bottom};
        window->InvalidateRect(&column, FALSE);
    }
    m_lineTicks = ticks;
}

void CNoteToolScrub::ScrubTo(LONG ticks) {
    std::vector<std::pair<LONG, CEvent>> under;
    std::vector<CStream*> clips;
    std::vector<LONG> tracks;
    if (ticks >= 0) m_grid->SoundingClips(&clips, &tracks);
    for (size_t k = 0; k < clips.size(); ++k) {
        CStream* clip = clips[k];
        if (!clip || clip->GetStreamKind() == 2) continue;
        // Every note starting at or before the line, long ones from far back included.
        for (LONG i = 0, last = EventInsertIndex(clip, ticks); i < last; ++i) {
            LONGLONG abs = 0;
            CEvent* e = clip->GetEventAt(i, &abs);
            if (!e || e->GetKind() != EventKind::NOTE) continue;
            const LONGLONG start = (abs + kTick / 2) >> 16;
            const LONGLONG end = start + std::max<LONGLONG>(kShortest, e->GetDurationTicks());
            if (start <= ticks && ticks < end) under.emplace_back(tracks[k], *e);
        }
    }
    auto same = [](const Sounding& s, LONG track, const CEvent& e) {
        return s.track == track && s.channel == e.GetChannel() && s.key == e.GetKey();
    };
    // Off first for the notes the line left, exactly as they were started.
    for (auto it = m_sounding.begin(); it != m_sounding.end();) {
        const bool stays = std::any_of(under.begin(), under.end(), [&](const auto& u) { return same(*it, u.first, u.second); });
        if (stays) {
            ++it;
            continue;
        }
        CEvent off(EventKind::NOTE, it->key, 0);
        off.SetChannel(it->channel);
        AuditionEventOnTrack(m_grid->GetTrack(it->track), off);
        it = m_sounding.erase(it);
    }
    for (const auto& entry : under) {
        const auto& track = entry.first;
        const auto& note = entry.second;
        const bool sounding =
            std::any_of(m_sounding.begin(), m_sounding.end(), [&](const Sounding& s) { return same(s, track, note); });
        if (sounding) continue;
        CEvent on(EventKind::NOTE, note.GetKey(), std::max(1, note.GetVelocity()));
        on.SetChannel(note.GetChannel());
        AuditionEventOnTrack(m_grid->GetTrack(track), on);
        m_sounding.push_back(Sounding{track, note.GetChannel(), note.GetKey()});
    }
}

void CNoteToolScrub::OnLButtonDown(CWnd* window, UINT flags, int x, int y) {
    if (m_nDragState != kIdle) return;
    CNoteTool::OnLButtonDown(window, flags, x, y);
    window->SetCapture();
    m_nDragState = kPending;
    m_bActive = true;
    const LONG ticks = m_grid->ClientXToTicks(std::max(0, x));
    MoveLine(ticks);
    ScrubTo(ticks);
}

void CNoteToolScrub::OnMouseMove(CWnd* window, UINT flags, int x, int y) {
    CNoteTool::OnMouseMove(window, flags, x, y);
    if (m_nDragState == kIdle) return;
    const LONG ticks = m_grid->ClientXToTicks(std::max(0, x));
    if (ticks == m_lineTicks) return;
    MoveLine(ticks);
    ScrubTo(ticks);
}

void CNoteToolScrub::OnLButtonUp(CWnd* window, UINT flags, int x, int y) {
    const BOOL scrubbing = m_nDragState != kIdle;
    m_nDragState = kIdle;
    m_bActive = false;
    ScrubTo(-1);
    if (scrubbing) MoveLine(-1);
    CNoteTool::OnLButtonUp(window, flags, x, y);
}

void CNoteToolScrub::OnCancelMode(CWnd* window) {
    m_nDragState = kIdle;
    m_bActive = false;
    ScrubTo(-1);
    MoveLine(-1);
    CNoteTool::OnCancelMode(window);
}
