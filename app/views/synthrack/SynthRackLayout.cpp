/*
 * Works out the widget rectangles of one synth strip from its bounds and the measured text widths,
 * shrinking the name and preset boxes to the room between the fixed buttons.
 */
#include "app/views/synthrack/SynthRackLayout.h"

// Both widths are read and written. Names of 100 and 150 in a room of 200 lack 50: the name gives
// 20, the preset 31, leaving 80 and 119. The extra pixel covers what the two divisions round away.
void FitSynthStripNames(int room, int* nameWidth, int* presetWidth) {
    int wn = *nameWidth, wp = *presetWidth;
    const int over = wn + wp - room;
    if (over > 0) {
        wn -= (2 * over) / 5;
        wp -= (3 * over) / 5 + 1;
        // The preset takes steps of 12 back from the name, their sum unchanged: at -5, k is 2, so
        // the preset gets 19 and the name loses 24.
        if (wp < 12) {
            const int k = (11 - wp) / 12 + 1;
            wn -= 12 * k;
            wp += 12 * k;
        }
    }
    *nameWidth = wn;
    *presetWidth = wp;
}

SynthStripRects LayoutSynthStrip(const RECT& r, const SynthStripMeasures& m) {
    constexpr int K = kSynthWidgetWidth;
    SynthStripRects s;
    s.handle = s.connect = s.container = s.freeze = s.name = s.preset = s.mute = s.solo = r;
    s.handle.right = r.left + kSynthHandleWidth;
    s.connect.left = s.handle.right;
    s.connect.right = s.connect.left + K;
    s.container.left = s.connect.right;
    s.container.right = s.container.left + K;
    s.freeze.left = s.container.right;
    s.freeze.right = s.freeze.left + K;
    s.solo.left = r.right - K;
    s.mute.left = r.right - 2 * K;
    s.mute.right = r.right - K;
    int wn = 2 * m.charWidth + m.widestPort;
    int wp = m.hasPresets ? m.widestPreset + 2 * m.charWidth : m.noPresetChars * m.charWidth + 9;
    FitSynthStripNames(s.mute.left - s.freeze.right, &wn, &wp);
    s.name.left = s.freeze.right;
    s.name.right = s.name.left + wn;
    s.preset.left = s.name.right;
    s.preset.right = s.preset.left + wp;
    s.preset.top = r.top + ((r.bottom - r.top) / 2 - m.textHeight / 2 + 1);
    s.preset.bottom = s.preset.top + m.textHeight - 2;
    return s;
}
