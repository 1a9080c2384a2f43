// The dialogs of the Edit and Process menus' commands: Select by Time, the options of Quantize,
// Transpose, Scale Velocity and Deglitch, and those of Insert Time, Split Clips, Unlink Clips and
// Selection Fade.
// Times are typed as measure:beat:tick.
#pragma once

#include "app/documents/AuditionDlg.h"
#include "platform/mfc/String.h"

class CMeterMap;

// A time in fixed-point ticks as measure:beat:tick, and back (FALSE for a text that is none).
CString FormatMbt(const CMeterMap* meters, LONGLONG fixedTicks);
BOOL ParseMbtText(const CMeterMap* meters, const CString& text, LONGLONG* fixedTicks);

class CSelectByTimeDlg : public CDialog {
public:
    CSelectByTimeDlg(const CMeterMap* meters, LONGLONG from, LONGLONG thru, BOOL focusFrom, CWnd* parent = nullptr);
    LONGLONG m_from, m_thru;

protected:
    BOOL OnInitDialog() override;
    // A From after Thru is refused with a message; the dialog stays open.
    void OnOK() override;

private:
    const CMeterMap* m_meters;
    int m_focus;
};

struct QuantizeOptions;
class CQuantizeDlg : public CAuditionDlg<QuantizeOptions> {
public:
    explicit CQuantizeDlg(QuantizeOptions* options, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
};

class CTransposeDlg : public CDialog {
public:
    explicit CTransposeDlg(CWnd* parent = nullptr) : CDialog(286, parent) {}
    int m_interval = 0;
    int m_audio = 0;
    int m_diatonic = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class CScaleVelocityDlg : public CDialog {
public:
    explicit CScaleVelocityDlg(CWnd* parent = nullptr) : CDialog(287, parent) {}
    int m_begin = 100, m_end = 100, m_percentage = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class CDeglitchDlg : public CDialog {
public:
    explicit CDeglitchDlg(CWnd* parent = nullptr) : CDialog(288, parent) {}
    int m_useDuration = 0, m_duration = 0;
    int m_usePitch = 0, m_pitch = 127;
    int m_useVelocity = 0, m_velocity = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

// A dialog with one time box (control 1019) typed as measure:beat:tick.
class CTimeFieldDlg : public CDialog {
protected:
    CTimeFieldDlg(UINT templateId, const CMeterMap* meters, CWnd* parent) : CDialog(templateId, parent), m_meters(meters) {}
    void ShowTime(LONGLONG fixedTicks);
    // The time typed; a text that is none is refused with a message and the box takes the focus
    // again (FALSE: the dialog stays open).
    BOOL ReadTime(LONGLONG* fixedTicks);
    const CMeterMap* m_meters;
};

struct InsertTimeOptions;
// Insert Time's options: where, how much, in which units, and what moves.
class CInsertTimeDlg : public CTimeFieldDlg {
public:
    CInsertTimeDlg(const CMeterMap* meters, InsertTimeOptions* options, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

private:
    InsertTimeOptions* m_options;
};

struct SplitClipsOptions;
// Split Clips: how and where to cut. For cuts at measures the split time becomes the start of
// the start measure.
class CSplitClipsDlg : public CTimeFieldDlg {
public:
    CSplitClipsDlg(const CMeterMap* meters, SplitClipsOptions* options, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

private:
    SplitClipsOptions* m_options;
};

// What both controller dialogs share: the kind (1 pitch wheel .. 5 NRPN), the number (controllers
// 0..127, RPN and NRPN 0..16383) and the channel (0..15, or -1 for every channel where offered)
// in a kind box, a number field and a channel box. A number outside its kind's range is refused
// with the range message and the dialog stays.
class CControllerChoiceDlg : public CDialog {
public:
    struct Boxes {
        int kind, number, channel;
        bool everyChannel;  // "All" first in the channel box, read as -1
        bool keepNumber;    // the wheel and aftertouch keep the number they came with (else 0)
    };

protected:
    CControllerChoiceDlg(UINT templateId, const Boxes& boxes, LONG* type, LONG* number, LONG* channel, CWnd* parent)
        : CDialog(templateId, parent), m_boxes(boxes), m_type(type), m_number(number), m_channel(channel) {}
    // Fills the kind and channel boxes.
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    Boxes m_boxes;
    LONG* m_type;
    LONG* m_number;
    LONG* m_channel;
};

// MIDI to Shapes: no number for the wheel and aftertouch, every channel offered.
class CMidiToShapesDlg : public CControllerChoiceDlg {
public:
    CMidiToShapesDlg(LONG* type, LONG* number, LONG* channel, CWnd* parent = nullptr);
};

// The controller a MIDI envelope or a value lane follows: the wheel and aftertouch keep their
// number, no "every channel". A caption, when given, replaces the title.
class CMidiEnvelopeDlg : public CControllerChoiceDlg {
public:
    static constexpr UINT kTemplate = 710;
    CMidiEnvelopeDlg(LONG* type, LONG* number, LONG* channel, LPCWSTR caption = nullptr, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;

private:
    CString m_caption;
};

// Unlink Clips: as a group or each alone.
class CUnlinkClipsDlg : public CDialog {
public:
    // method: in the method offered, out the one chosen on OK.
    explicit CUnlinkClipsDlg(LONG* method, CWnd* parent = nullptr) : CDialog(302, parent), m_method(method) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    LONG* m_method;
};

struct SelectionFadeSettings;
// Selection Fade's lengths (ms), curves and switches. OK stores them into the settings only when
// every value is taken; a length outside 0..5000 is refused and the dialog stays.
class CSelectionFadeDlg : public CDialog {
public:
    explicit CSelectionFadeDlg(SelectionFadeSettings* settings, CWnd* parent = nullptr)
        : CDialog(2423, parent), m_settings(settings) {}

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    SelectionFadeSettings* m_settings;
};
