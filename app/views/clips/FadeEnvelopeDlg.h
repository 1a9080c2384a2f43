// The fade curve dialog of the audio Fade and Crossfade commands: a list of the built-in curve
// shapes with the chosen one drawn in an envelope control beside it. Fade offers six shapes, the
// crossfade three (each the earlier clip's fade-out; the later clip takes its partner fade-in).
// User-interface thread only.
#pragma once

#include "platform/mfc/Dialog.h"

class CEnvelopeCtl;

// The shapes a list offers with the strings that name them, in the list's order.
struct FadeEnvelopeChoice {
    int shape;
    UINT name;
};
// Six shapes for a fade, three for a crossfade; count out.
const FadeEnvelopeChoice* FadeEnvelopeChoices(BOOL threeChoice, int* count);

class CFadeEnvelopeDlg final : public CDialog {
public:
    static constexpr UINT kTemplate = 0xF2, kShapeList = 0x414, kPreview = 0x4C8, kPreviewCommand = 0x4C7;

    // The control previews the shapes; shape is the one chosen first (and the one chosen at OK).
    CFadeEnvelopeDlg(CEnvelopeCtl* envelope, int shape, BOOL threeChoice, CWnd* parent);
    int GetShape() const { return m_shape; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // The list's chosen shape shown in the control.
    void ShowChosen();

    CEnvelopeCtl* m_envelope;
    BOOL m_threeChoice;
    int m_shape;
};
