/*
 * Works out starting options from the chosen tracks, then lets the dialog edit them through bound
 * properties. The events value found when the dialog is constructed decides whether its events and
 * link boxes can be used at all, so the options have to be filled before that. The dialog gathers
 * the chosen tracks again only to see whether one of them is audio.
 */
#include "app/documents/CloneDlg.h"

#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/user/Controls.h"

namespace {

// The document's current and selected tracks, in track order.
std::vector<CTrack*> ChosenTracks(CFenwirthDoc* document) {
    // Walking the sequence's ids and not the selection gives track order, and a track both current
    // and selected is listed once. Without a document or sequence the list is empty.
    std::vector<CTrack*> out;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    std::vector<LONG> ids;
    if (!seq || FAILED(seq->GetTrackIds(&ids, FALSE))) return out;
    const LONG current = document->GetCurrentTrack();
    CTrkEvtSelection* selection = document->GetSelection();
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if ((id == current || (selection && selection->IsTrackInSelection(id))) &&
            SUCCEEDED(seq->GetTrackById(id, &track)) && track)
            out.push_back(track);
    }
    return out;
}

}  // namespace

CloneOptions MakeCloneOptions(CFenwirthDoc* document) {
    CloneOptions options;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    const LONG count = seq ? seq->GetTrackCount(FALSE) : 0;
    LONG last = -1;
    BOOL clips = FALSE;
    for (CTrack* track : ChosenTracks(document)) {
        // seq cannot be null here, because ChosenTracks returns nothing without one.
        last = seq->TrackIdToIndex(track->GetId());
        if (track->GetClipCount() > 0) clips = TRUE;
    }
    options.position.SetLimits(1, count + 1);
    // last counts from 0 and the position from 1, so adding 2 lands just after that track: index 2
    // of 5 tracks gives 4, within a limit of 6. In an empty project the limit is 1, so the default
    // of 2 drops to 1.
    options.position.SetValue(last >= 0 ? last + 2 : 2 > count + 1 ? count + 1 : 2);
    options.events.SetValue(clips);
    return options;
}

CCloneDlg::CCloneDlg(CloneOptions* options, CFenwirthDoc* document, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_options(options), m_document(document) {
    BindProperty(kEvents, &options->events);
    BindProperty(kProperties, &options->properties);
    BindProperty(kSends, &options->sends);
    BindProperty(kEffects, &options->effects);
    BindProperty(kLink, &options->link);
    BindProperty(kRepetitions, &options->repetitions);
    BindProperty(kPosition, &options->position);
    // Kept apart from the option itself, which the user can switch off and which would then no
    // longer tell whether events were on offer.
    m_eventsOffered = options->events.GetValue();
}

BOOL CCloneDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    BOOL audio = FALSE;
    for (CTrack* track : ChosenTracks(m_document))
        if (track->IsAudioTrack()) audio = TRUE;
    if (CWnd* events = GetDlgItem(kEvents)) events->EnableWindow(m_eventsOffered);
    if (CWnd* link = GetDlgItem(kLink)) link->EnableWindow(m_eventsOffered && m_options->events.GetValue());
    if (CWnd* sends = GetDlgItem(kSends)) sends->EnableWindow(audio);
    return result;
}

BOOL CCloneDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The link box means something only while the events are copied.
    if (LOWORD(wParam) == kEvents && HIWORD(wParam) == BN_CLICKED)
        if (CWnd* link = GetDlgItem(kLink))
            link->EnableWindow(m_eventsOffered && IsDlgButtonChecked(kEvents) == BST_CHECKED);
    return CGenDialog::OnCommand(wParam, lParam);
}
