/*
 * Builds and lays out the console strip of a surround bus on top of the ordinary bus strip, which
 * supplies volume, input gain, mute, solo, meter, effects bin and sends. CreateControls makes
 * either an output drop-down or an output text, and the styling and layout work with whichever
 * exists. ApplyWidthState picks the button and fader faces from the strip's width mode and the
 * meter's channel count. It runs after creation, in each layout and when a meter draw finds a new
 * channel count.
 */
#include "app/views/console/MixerSurroundBusStrip.h"

#include <algorithm>

#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerValueText.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"
#include "ui/controls/NWKnob.h"
#include "ui/meters/NWBarMeter.h"

namespace {

using mixerparam::kWavePreview;

// In the button pairs the first number is the up face and the second the down face, the order
// SetBitmaps is given them in.
constexpr UINT kKnobWide = 1053, kKnobNarrow = 1069, kOutputBitmap = 2522;
constexpr UINT kMuteWide[2] = {437, 438}, kSoloWide[2] = {434, 433};
constexpr UINT kMuteNarrow[2] = {1081, 1080}, kSoloNarrow[2] = {1084, 1071};
constexpr UINT kPreviewUp = 2415, kPreviewDown = 2417;
constexpr int kKnobFrames = 117;

}  // namespace

CMixerSurroundBusStrip::CMixerSurroundBusStrip(CMixerBaseView* view, CFenwirthDoc* doc, int busId)
    : CMixerBusStrip(view, doc, busId) {}

void CMixerSurroundBusStrip::CreateControls() {
    // As the bus strip: a binding that cannot be made ends here with what was made.
    auto add = [&](CNWControl* c) { return AddStripControl(c); };
    if (!CreateVolumeControls() || !CreateInputGain() || !CreateMuteSolo()) return;
    CreateMeterAndBin();
    m_pWavePreview = static_cast<CNWBitmapButton*>(add(new CNWBitmapButton(this, kPreviewUp, kPreviewDown, 0, FALSE, 0, FALSE)));
    m_pWavePreview->SetName(u"Preview");
    if (FAILED(BindStripControl(m_pWavePreview, kWavePreview, 0.0, TRUE, TRUE))) return;
    // Routing a surround bus is the inspector's: the console only tells where it plays.
    if (m_bInInspector) {
        // Just one of m_pOutput and m_pOutputText is made, and the other stays null. Code that
        // handles the output has to test for that.
        m_pOutput = static_cast<CNWBitmapDropDownCtrl*>(add(new CNWBitmapDropDownCtrl(this, kOutputBitmap, 0, 0, 6)));
        m_pOutput->SetStyleField(NWS_VALUETEXT, 1);
    } else {
        m_pOutputText = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(this, kOutputBitmap, 6)));
        m_pOutputText->SetStyleField(NWS_VALUETEXT, 1);
    }
    m_pName = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(this, kOutputBitmap, 6)));
    m_pName->SetStyleField(NWS_VALUETEXT, 1);
    m_pHeader = m_pName;
    for (CNWControl* c : GetControls()) OnControlRefresh(c);
    CMixerBaseStrip::CreateControls();
    ApplyWidthState();
    m_pFxBin->ReloadItems();
    m_sends->RebuildSends();
    // The strip tells its kind as every bus strip does; its name control tells the bus.
    SetWindowText(u"busstrip");
}

void CMixerSurroundBusStrip::OnControlRefresh(CNWControl* control) {
    // The null test matters in the inspector, where m_pOutputText is null and a null control would
    // otherwise match it.
    if (control && control == m_pOutputText) {
        m_pOutputText->SetText(GetDestinationName());
        return;
    }
    CMixerBusStrip::OnControlRefresh(control);
}

void CMixerSurroundBusStrip::ApplyStyles() {
    int mode = 1;
    if (!QueryWidthMode(&mode)) return;
    // The bus strip's styles go on first, so that the output and name colours set below are the
    // ones that last.
    CMixerBusStrip::ApplyStyles();
    CNWControlColors output = NameStyle(mode, 20, 20);
    output.text = MixerScreenColor(232);
    for (CNWControl* c : {static_cast<CNWControl*>(m_pOutput), static_cast<CNWControl*>(m_pOutputText)})
        if (c) c->SetColors(&output);
    ApplyNameStyle(m_pName, 232);
}

void CMixerSurroundBusStrip::OnMeterDraw() {
    CMixerBusStrip::OnMeterDraw();
    // The meter learns its channels from the bus once it reads it; the fader's face follows.
    const int channels = m_pMeter ? m_pMeter->GetChannelCount() : 0;
    // Acts only on a change, so an ordinary meter draw neither swaps bitmaps nor repaints the
    // whole strip.
    if (channels != m_meterChannels) {
        m_meterChannels = channels;
        ApplyWidthState();
        Invalidate();
    }
}

// A width mode other than 0, 1 or 2, or one that can't be read, leaves the current faces as they
// are.
void CMixerSurroundBusStrip::ApplyWidthState() {
    int mode = 1;
    CMixerManager* m = GetManager();
    if (!m || FAILED(m->GetStripWidthMode(m_nId, &mode))) return;
    const UINT* mute = nullptr;
    const UINT* solo = nullptr;
    UINT knob = kKnobNarrow;
    if (mode == 1 || mode == 2) {
        mute = kMuteWide;
        solo = kSoloWide;
        // A meter of six channels, or of more than seven, needs the fader's narrow face.
        const int channels = m_pMeter && m_pMeter->IsVisible() ? m_pMeter->GetChannelCount() : 0;
        // In the wide modes 2 and 7 channels give the wide fader, while 6 and 8 give the narrow
        // one. A hidden or missing meter counts as 0 channels, so the fader is wide.
        knob = channels == 6 || channels > 7 ? kKnobNarrow : kKnobWide;
    } else if (mode == 0) {
        mute = kMuteNarrow;
        solo = kSoloNarrow;
    } else {
        return;
    }
    if (auto* b = GetMuteButton()) b->SetBitmaps(mute[0], mute[1], 0);
    if (m_pSolo) m_pSolo->SetBitmaps(solo[0], solo[1], 0);
    if (m_pVolume) m_pVolume->SetBitmap(knob, kKnobFrames, 1);
}

// Nothing is placed when BeginBusLayout gives no manager. The volume and meter are laid out before
// the faces are chosen, because that choice depends on whether the meter is visible.
void CMixerSurroundBusStrip::OnRecalcLayout() {
    RECT client{};
    int left = 0, width = 0;
    CMixerManager* m = BeginBusLayout(&client, &left, &width);
    if (!m) return;
    CNWControl* output = m_pOutput ? static_cast<CNWControl*>(m_pOutput) : m_pOutputText;
    CMixerBaseStrip::PlaceControl(output, left, RowTop(0) + 2, width);
    if (output) output->Show(IsRowShown(0));
    LayoutVolumeAndMeter(left);
    // The fader's face follows the meter just laid out.
    ApplyWidthState();
    LayoutSendsAndBin(m, client);
    LayoutMuteRow();
    CMixerBaseStrip::OnRecalcLayout();
}

void CMixerSurroundBusStrip::LayoutMuteRow() {
    if (!m_pMute || !m_pSolo) return;
    if (!IsRowShown(3)) {
        for (CNWControl* c : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pWavePreview)})
            if (c) c->Show(FALSE);
        return;
    }
    SIZE mute{}, solo{};
    m_pMute->GetSize(&mute);
    m_pSolo->GetSize(&solo);
    // Aligns the buttons to the foot of the row: a row at 200, 40 high, with buttons 18 high gives
    // 223, so they end at 241, one pixel past the row.
    const int top = RowTop(3) + RowHeight(3) + 1 - mute.cy;
    CMixerBaseStrip::PlaceControl(m_pMute, 7, top);
    CMixerBaseStrip::PlaceControl(m_pSolo, 7 + mute.cx + 1, top);
    m_pMute->Show(TRUE);
    m_pSolo->Show(TRUE);
    if (m_pWavePreview) {
        // With mute and solo 20 wide the three buttons start at 7, 28 and 49. The preview button
        // is placed in the console as well, but shown only in the inspector.
        CMixerBaseStrip::PlaceControl(m_pWavePreview, 7 + mute.cx + 1 + solo.cx + 1, top);
        m_pWavePreview->Show(m_bInInspector);
    }
}
