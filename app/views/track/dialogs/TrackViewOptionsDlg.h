// The track window's options dialog: track separators, vertical rules, clip names and contents,
// which click sets the now time, the splitter's scales, and the editors that open for audio and
// for MIDI clips. It only edits the values its caller copies in and reads back after OK.
#pragma once

#include "foundation/props/PropBool.h"
#include "ui/framework/GenDialog.h"

class CTrackViewOptionsDlg : public CGenDialog {
public:
    enum : UINT {
        kTemplate = 296,
        kTrackSeparators = 1431,
        kVerticalRules = 1426,
        kDrawClipNames = 1427,
        kDrawClipContents = 1428,
        kSetNowOnLeftClick = 1430,
        kSetNowOnRightClick = 1429,
        kShowScales = 2078,
        kAudioViewer = 1737,
        kMidiViewer = 1736,
    };
    explicit CTrackViewOptionsDlg(CWnd* parent = nullptr);

    // The viewer values, as the combos' tables have them (another value shows no selection and
    // is kept).
    int m_nAudioViewer = -1;
    int m_nMidiViewer = -1;
    CPropBool m_trackSeparators, m_verticalRules, m_drawClipNames, m_drawClipContents, m_setNowOnLeftClick,
        m_setNowOnRightClick;
    // Carried through unchanged: no control edits it.
    CPropBool m_audioInDecibels;
    CPropBool m_showScales;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
