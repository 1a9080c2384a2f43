// The surround panner of a console strip whose main output feeds a surround bus: a small display
// in the pan row, the LFE level under it when the format has an LFE channel, both bound to the
// output's surround parameters (the ones the track view's panner and the large panner show). A
// right click gives the surround menu, a double click the large panner.
#pragma once

#include <memory>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CMixerBaseStrip;
class CNWBitmapSurroundCtrl;
class CNWControl;
class CNWHorizGradientCtrl;
class CTopologySurroundSource;

class CMixerStripSurround {
public:
    static constexpr UINT kFace = 2285, kName = 18487, kLfeName = 18478;
    static constexpr int kSize = 37;

    explicit CMixerStripSurround(CMixerBaseStrip* strip);
    ~CMixerStripSurround();
    CMixerStripSurround(const CMixerStripSurround&) = delete;
    CMixerStripSurround& operator=(const CMixerStripSurround&) = delete;

    // The display and the LFE slider added to the strip, hidden, and styled.
    void Create();
    // The display in the knobs' record with its drag tip on, the LFE slider in the bars' record
    // and their colour.
    void ApplyStyles();
    // Whether the strip's main output plays to a surround bus now.
    BOOL OutputIsSurround() const;
    // Bound when the output is surround, unbound otherwise (the first failure ends it). TRUE
    // while bound.
    BOOL Follow();
    BOOL IsBound() const;
    // The panner followed, and the strip's stereo pan bound (at 0.5) exactly when it is not.
    HRESULT BindPanControls(CNWControl* pan, const GUID& panType);
    // In the pan row at top inside inner: the display centred, the LFE slider under it as wide
    // as inner, the stereo pan hidden; the panner hidden while unbound or with the row hidden.
    void Layout(const RECT& inner, int top, BOOL rowShown, CNWControl* pan);
    // Its display or a face of it, or the LFE slider.
    BOOL Owns(const CNWControl* control) const;
    // The surround menu at the display's bottom-right corner: TRUE when control was the display.
    BOOL OnContextMenu(CNWControl* control);
    // The large panner pointed at the strip's main output: TRUE when control was the display.
    BOOL OnDoubleClick(CNWControl* control);
    CNWBitmapSurroundCtrl* GetDisplay() const { return m_pDisplay; }
    CNWHorizGradientCtrl* GetLfeSlider() const { return m_pLfe; }

private:
    BOOL Bind();
    // How many channels the strip's source pans: FALSE when the project cannot tell.
    BOOL SourceChannels(DWORD* channels) const;
    BOOL Unbind();

    CMixerBaseStrip* m_strip;
    std::unique_ptr<CTopologySurroundSource> m_source;
    CNWBitmapSurroundCtrl* m_pDisplay = nullptr;
    CNWHorizGradientCtrl* m_pLfe = nullptr;
};
