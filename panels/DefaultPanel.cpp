/*
 * Builds the strips a panel opens with, working straight on the panel's widget tree. StripMetrics
 * turns font and screen measurements into pixel sizes, and BuildDefaultPanel empties the root
 * cluster, then walks the sorted tracks from left to right. Each track gets a cluster whose
 * controls come from a small table of rows, so kinds, ranges and actions are data while one loop
 * does the wiring. Once the build has begun, failures break out of the loops instead of returning,
 * so the closing steps still run.
 */
#include "panels/DefaultPanel.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "panels/Panel.h"
#include "panels/Widget.h"
#include "panels/WidgetCtl.h"

namespace {

// The strip's texts: its caption, and each row's label and the pattern of its value's name.
enum : UINT {
    // These ids go to the text callback, so each must match an entry in the program's strings.
    kUnnamedTrack = 29176,
    kMuteLabel = 29177,
    kMuteName = 29178,
    kArmLabel = 29179,
    kChorusLabel = 29180,
    kArmName = 29181,
    kChorusName = 29182,
    kReverbLabel = 29184,
    kReverbName = 29186,
    kPanLabel = 29187,
    kPanName = 29188,
    kVolumeLabel = 29189,
    kVolumeName = 29190,
};

struct StripRow {
    int kind;
    UINT label, name;
    DWORD action;
    int number;  // controller number or property selector
    // For the arm row the range is -1 to the track's id, starting at -1; the other rows use 0 to
    // 127.
    int start, end, defaultValue, value;
};

}  // namespace

// Integer division truncates at each step. With the default metrics (7, 13, 768), rowH is 14 + 13
// + 32 = 59, topH is 4 + 32 = 36, sliderH is 177, stripW is 49 and ctlW is 42.
PanelStripMetrics StripMetrics(const PanelMetrics& m) {
    const int cw = m.charWidth, lh = m.lineHeight;
    PanelStripMetrics s{};
    s.rowH = 2 * cw + lh + (10 * lh) / 4;
    s.topH = lh / 3 + (10 * lh) / 4;
    // With rowH 59 the slider is 98 pixels below a screen height of 500, 118 from 500 to 699, and
    // 177 from 700 up.
    s.sliderH = m.screenHeight < 500 ? (5 * s.rowH) / 3 : m.screenHeight < 700 ? 2 * s.rowH : 3 * s.rowH;
    s.stripW = 6 * cw + 7;
    s.ctlW = 6 * cw;
    return s;
}

BOOL BuildDefaultPanel(CPanel* panel, std::vector<PanelTrackOffer> tracks, const PanelMetrics& metrics,
                       const std::function<std::u16string(UINT)>& text) {
    // Returns before the content build begins, so there is nothing to end here.
    if (!panel) return FALSE;
    const PanelStripMetrics s = StripMetrics(metrics);
    const int lh = metrics.lineHeight;
    // Nothing the build sets is sent, nor written into the tracks.
    panel->BeginContentBuild();
    panel->SetEnabled(FALSE);
    CWCluster* root = panel->Root();
    root->DeleteAllChildren();
    panel->ClearBoundTracks();
    root->SetPosition(0, 0, 0, 0);
    // The vector is a by-value copy, so the caller's order is untouched. Sorting must come first
    // because unique drops only adjacent duplicates; which of two offers with the same id survives
    // is unspecified.
    std::sort(tracks.begin(), tracks.end(), [](const PanelTrackOffer& a, const PanelTrackOffer& b) { return a.id < b.id; });
    tracks.erase(std::unique(tracks.begin(), tracks.end(), [](const PanelTrackOffer& a, const PanelTrackOffer& b) { return a.id == b.id; }),
                 tracks.end());
    auto named = [&](UINT id, int n) { return FormatPanelLine(text(id), n); };
    BOOL ok = TRUE;
    int x = 3;
    for (const PanelTrackOffer& track : tracks) {
        // Track ids count from 0 and the shown numbers from 1: id 0 gives 1 in names and in
        // SetTrackNumber.
        const int n = static_cast<int>(track.id) + 1;
        CWidget* strip = CreateWidget(kWidgetCluster, panel, root);
        if (!strip || !strip->GetControl()) {
            ok = FALSE;
            break;
        }
        auto* cluster = static_cast<CWCluster*>(strip);
        strip->GetControl()->SetName((track.name.empty() ? named(kUnnamedTrack, n) : track.name).c_str());
        const int top = 3;
        strip->SetPosition(x, top, s.stripW, 2 * lh + s.topH + 3 * s.rowH + s.sliderH + 4);
        strip->SetTrackNumber(n);
        const StripRow midiRow1{kWidgetKnob, kChorusLabel, kChorusName, CAction::kController, 93, 0, 127, 0, 0};
        const StripRow audioRow1{kWidgetButton, kArmLabel, kArmName, CAction::kTrackProperty, 3, -1, static_cast<int>(track.id), -1, -1};
        const StripRow rows[5] = {
            {kWidgetButton, kMuteLabel, kMuteName, CAction::kTrackProperty, 0, 0, 127, 0, 0},
            track.audio ? audioRow1 : midiRow1,
            {kWidgetKnob, kReverbLabel, kReverbName, CAction::kController, 91, 0, 127, 0, 0},
            {kWidgetKnob, kPanLabel, kPanName, CAction::kController, 10, 0, 127, 64, 64},
            {kWidgetSlider, kVolumeLabel, kVolumeName, CAction::kController, 7, 0, 127, 127, 127},
        };
        // Offsets from the strip's top. With default metrics a MIDI strip has 15, 51, 110, 169 and
        // 228; an audio strip's second control sits at 63 and is 36 high, ending at 99.
        const int tops[5] = {lh + 2, track.audio ? lh + s.topH + 14 : lh + s.topH + 2, lh + s.topH + s.rowH + 2,
                             lh + s.topH + 2 * s.rowH + 2, lh + s.topH + 3 * s.rowH + 2};
        const int heights[5] = {s.topH, track.audio ? s.topH : s.rowH, s.rowH, s.rowH, s.sliderH};
        for (int i = 0; i < 5 && ok; ++i) {
            // Audio strips have no reverb knob. Its slot stays empty, so pan and volume line up
            // across both kinds of strip.
            if (track.audio && i == 2) continue;
            const StripRow& row = rows[i];
            CWidget* w = CreateWidget(row.kind, panel, cluster);
            if (!w || !w->GetControl()) {
                ok = FALSE;
                break;
            }
            CWidgetCtl* c = w->GetControl();
            c->SetName(text(row.label).c_str());
            c->SetRange(row.start, row.end, row.defaultValue, 0);
            w->SetPosition(x + 3, top + tops[i], s.ctlW, heights[i]);
            const std::u16string name = named(row.name, n);
            // Sixteen characters hold any 32-bit int with its sign and terminator. Digits and the
            // minus sign are ASCII, so widening char by char gives valid UTF-16.
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", row.number);
            const std::u16string number(digits, digits + std::char_traits<char>::length(digits));
            // A controller's number travels as text in the third argument, a track property's
            // selector as the integer in the last.
            if (row.action == CAction::kController)
                w->MainAction().Setup(CAction::kController, u"", number.c_str(), name.c_str(), 0, 0);
            else
                w->MainAction().Setup(CAction::kTrackProperty, u"", nullptr, name.c_str(), 0, row.number);
            w->SetSource(name.c_str());
            w->SetTrackNumber(n);
            w->SetValue(row.value, TRUE, nullptr, TRUE);
        }
        if (!ok) break;
        // Reached only when the strip has all its controls, so a strip cut short by a failure is
        // not bound.
        panel->BindTrack(static_cast<DWORD>(track.id));
        // The cluster's own rectangle, not its children's union.
        x = strip->GetControl()->GetBounds().right;
    }
    if (!root->Children().empty()) root->FitToChildren(nullptr, FALSE);
    // A strip's track number was set before it held its controls: enabled now from them.
    root->RefreshEnabled();
    panel->SetEnabled(TRUE);
    panel->EndContentBuild();
    return ok;
}
