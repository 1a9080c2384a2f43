// CJogFader: the alternative popup of a popup-drag fader. The cursor is held in a narrow vertical
// strip over the track and its height in the strip sets the value linearly between the fader's
// minimum and maximum.
#pragma once

#include "ui/framework/ZoomedFader.h"

class CJogFader : public CFaderPopup {
public:
    explicit CJogFader(CZoomFader* fader);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // The strip the cursor is held in, in client coordinates; its bottom row is included.
    CRect Strip() const;

protected:
    void Place() override;
    void Started() override;
    float ValueAt(POINT pt) const override;
};
