/*
 * Loads the stored freeze options into the page's properties on construction and writes them back
 * in OnApply. The silence gate travels beside them: it is bound to no control here, is edited
 * through a nested dialog, and reaches the store with the same SaveFreezeOptions call.
 */
#include "app/documents/FreezeOptionsDlg.h"

#include "app/documents/RemoveSilenceDlg.h"
#include "app/documents/TrackFreeze.h"

namespace {

constexpr int kTailField = 1010, kFastBounceBox = 2225, kHideMidiBox = 2281, kSingleBounceBox = 2282,
              kRemoveSilenceBox = 2283;

}  // namespace

CFreezeOptionsDlg::CFreezeOptionsDlg() : CGenPropertyPage(kTemplate) {
    const CFreezeOptions stored = GetFreezeOptions();
    tailSeconds.SetValue(stored.tailSeconds);
    fastBounce.SetValue(stored.fastBounce);
    hideMidiTracks.SetValue(stored.hideMidiTracks);
    singleBouncePerTrack.SetValue(stored.singleBouncePerTrack);
    removeSilence.SetValue(stored.removeSilence);
    silence = GetFreezeSilenceOptions();
    AddProperty(kTailField, &tailSeconds);
    AddProperty(kFastBounceBox, &fastBounce);
    AddProperty(kHideMidiBox, &hideMidiTracks);
    AddProperty(kSingleBounceBox, &singleBouncePerTrack);
    AddProperty(kRemoveSilenceBox, &removeSilence);
}

BOOL CFreezeOptionsDlg::OnApply() {
    // A page that fails its own checks saves nothing, so the stored options stay as they were.
    if (!CGenPropertyPage::OnApply()) return FALSE;
    CFreezeOptions options;
    options.tailSeconds = tailSeconds.GetValue();
    options.fastBounce = fastBounce.GetValue();
    options.hideMidiTracks = hideMidiTracks.GetValue();
    options.singleBouncePerTrack = singleBouncePerTrack.GetValue();
    options.removeSilence = removeSilence.GetValue();
    SaveFreezeOptions(options, silence);
    return TRUE;
}

BOOL CFreezeOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kSilenceButton) {
        // The gate is kept with the page's other values: Cancel on the sheet drops it too.
        RemoveSilenceOptions edited = silence;
        // The nested dialog works on a copy; any result but IDOK leaves the page's gate untouched.
        CRemoveSilenceDlg dialog(&edited);
        if (dialog.DoModal() == IDOK) silence = edited;
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
