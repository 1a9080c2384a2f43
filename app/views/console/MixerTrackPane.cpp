#include <algorithm>
#include <memory>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackUndoActions.h"
#include "app/views/console/MixerAudioTrackStrip.h"
#include "app/views/console/MixerMidiTrackStrip.h"
#include "app/views/console/MixerPanes.h"
#include "commands/UndoHistory.h"
#include "model/Seq.h"
#include "platform/mfc/File.h"
#include "model/Track.h"

namespace mixertrackpane {
// The track list changed (rows inserted, moved or removed).
constexpr int kHintTrackRows = 20;
}  // namespace mixertrackpane

CMixerBaseStrip* CMixerTrackView::CreateTrackStrip(int key) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc ? doc->GetTrack(key) : nullptr;
    if (!track || FAILED(RegisterStripKey(key, 1))) return nullptr;
    CMixerTrackStrip* strip = nullptr;
    if (track->IsAudioTrack())
        strip = new CMixerAudioTrackStrip(this, doc, key);
    else
        strip = new CMixerMidiTrackStrip(this, doc, key);
    if (!CreateStripWindow(strip, track->IsAudioTrack() ? u"audiotrackstrip" : u"miditrackstrip")) {
        delete strip;
        return nullptr;
    }
    // Record arm waits while the transport runs.
    strip->OnPaneRefresh();
    return strip;
}

HRESULT CMixerTrackView::BuildStrips() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return E_UNEXPECTED;
    // The new list is made beside the old one, which nothing here touches until it is whole.
    std::vector<CMixerBaseStrip*> next, made;
    const LONG count = seq->GetTrackCount(FALSE);
    HRESULT failure = S_OK;
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = doc->GetTrackAt(i);
        if (!track) {
            failure = E_UNEXPECTED;
            break;
        }
        const int key = int(track->GetId());
        if (CMixerBaseStrip* kept = FindStrip(key)) {
            next.push_back(kept);
            continue;
        }
        CMixerBaseStrip* strip = CreateTrackStrip(key);
        if (!strip) continue;
        next.push_back(strip);
        made.push_back(strip);
    }
    if (FAILED(failure)) {
        for (CMixerBaseStrip* s : made) {
            if (s->GetSafeHwnd()) s->DestroyWindow();
            delete s;
        }
        return failure;
    }
    ReplaceStrips(std::move(next));
    // The focus follows the project's current track; the reserved track or none leaves it.
    const LONG current = doc->GetCurrentTrack();
    if (current != CSeq::kSystemTrackId && doc->HasTrack(current)) SetFocusStrip(FindStrip(int(current)), FALSE);
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    SetStripsActive(TRUE);
    RebuildLayout();
    Invalidate(FALSE);
    return S_OK;
}

void CMixerTrackView::MoveStrip(int from, int to) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || from < 0 || to < 0 || from >= int(m_strips.size()) || to >= int(m_strips.size())) return;
    const LONG source = seq->TrackIdToIndex(m_strips[size_t(from)]->GetId());
    const LONG target = seq->TrackIdToIndex(m_strips[size_t(to)]->GetId());
    if (source < 0 || target < 0 || source == target) return;
    // A move that fails puts back what it changed itself; nothing enters the history then.
    auto move = std::make_unique<CCmdMoveTrack>(doc, source, target, -1, -1);
    if (move->Do() && doc->GetUndoHistory().Add(move.get())) move.release();
}

void CMixerTrackView::OnUpdate(CView* sender, LPARAM hint, CObject* extra) {
    CMixerBaseView::OnUpdate(sender, hint, extra);
    if (int(hint) == mixertrackpane::kHintTrackRows) BuildStrips();
}

// The pane's block: four reserved words, then the base's.
BOOL CMixerTrackView::SaveState(CFile* file, BOOL asTemplate) {
    if (!file) return FALSE;
    const BYTE reserved[16] = {};
    if (!file->Write(reserved, sizeof reserved)) return FALSE;
    return CMixerBaseView::SaveState(file, asTemplate);
}

BOOL CMixerTrackView::LoadState(CFile* file, const GUID* blockId, DWORD size, int mode) {
    if (!file) return FALSE;
    BYTE reserved[16];
    if (file->Read(reserved, sizeof reserved) != sizeof reserved) return FALSE;
    return CMixerBaseView::LoadState(file, blockId, size, mode);
}
