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
    // A key seen before (a loaded console) keeps the rows it has.
    const std::vector<MixerStripItem> controllerRows = CMixerTrackStrip::DefaultControllerItems();
    if (!track || FAILED(RegisterStripKey(key, 1, &controllerRows))) return nullptr;
    if (track->IsAudioTrack())
        return new CMixerAudioTrackStrip(this, doc, key);
    return new CMixerMidiTrackStrip(this, doc, key);
}

BOOL CMixerTrackView::MakeStripWindow(CMixerBaseStrip* strip) {
    const BOOL audio = dynamic_cast<CMixerAudioTrackStrip*>(strip) != nullptr;
    if (!CreateStripWindow(strip, audio ? u"audiotrackstrip" : u"miditrackstrip")) return FALSE;
    // Record arm waits while the transport runs.
    strip->OnPaneRefresh();
    CatchUpMadeStrip(strip);
    return TRUE;
}

namespace {
// The document's tracks as the rebuild reads them.
class DocumentTrackList final : public IMixerTrackList {
public:
    explicit DocumentTrackList(CFenwirthDoc* doc) : m_doc(doc) {}
    LONG CountTracks() override { return m_doc->GetTrackCount(FALSE); }
    BOOL KeyAt(LONG index, int* key) override {
        CTrack* track = m_doc->GetTrackAt(index);
        if (!track) return FALSE;
        *key = int(track->GetId());
        return TRUE;
    }
    BOOL HasKey(int key) override { return m_doc->HasTrack(key); }
    int CurrentKey() override {
        const LONG current = m_doc->GetCurrentTrack();
        return current != CSeq::kSystemTrackId && m_doc->HasTrack(current) ? int(current) : -1;
    }

private:
    CFenwirthDoc* m_doc;
};
}  // namespace

HRESULT CMixerTrackView::BuildStrips() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq()) return E_UNEXPECTED;
    DocumentTrackList tracks(doc);
    return BuildStripsFrom(tracks);
}

HRESULT CMixerTrackView::BuildStripsFrom(IMixerTrackList& tracks) {
    // The new list is made beside the old one and swapped in whole. A place without a track is
    // passed over: the other tracks keep or get their strips, and a strip whose track the project
    // still has stays (after the others, its place unknown), while one of a gone track goes.
    std::vector<CMixerBaseStrip*> next;
    const LONG count = tracks.CountTracks();
    BOOL missing = FALSE;
    for (LONG i = 0; i < count; ++i) {
        int key = -1;
        if (!tracks.KeyAt(i, &key)) {
            missing = TRUE;
            continue;
        }
        CMixerBaseStrip* strip = FindStrip(key);
        if (!strip) strip = CreateTrackStrip(key);
        if (strip) next.push_back(strip);
    }
    if (missing)
        for (CMixerBaseStrip* s : m_strips)
            if (std::find(next.begin(), next.end(), s) == next.end() && tracks.HasKey(s->GetId())) next.push_back(s);
    ReplaceStrips(std::move(next));
    // The focus follows the project's current track; the reserved track or none leaves it.
    const int current = tracks.CurrentKey();
    if (current >= 0) SetFocusStrip(FindStrip(current), FALSE);
    UpdateScrollSizes();
    // Active before the layout: a strip whose window the layout makes takes it then.
    SetStripsActive(TRUE);
    // A strip whose window is made now takes the styles then and its layout when it is placed
    // (its first size); the ones that had their windows take both again.
    std::vector<CMixerBaseStrip*> kept;
    for (CMixerBaseStrip* s : m_strips)
        if (s->GetSafeHwnd()) kept.push_back(s);
    LayoutStrips(FALSE);
    for (CMixerBaseStrip* s : kept) s->OnStylesChanged();
    UpdateScrollSizes();
    Invalidate(FALSE);
    return missing ? S_FALSE : S_OK;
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
