// Small shared drawing and text helpers of the interface: a guard that puts back a device
// context's state, an off-screen context with a growing bitmap, the amount parsers of the
// toolbars, the yes/no/all dialog, phrase crunching and the
// shared strip font. UI thread only.
#pragma once

#include "platform/mfc/Dc.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/String.h"

// Mask bits of CAutoDCRestorer: which parts of the DC state are saved.
enum : UINT {
    kDCRestoreBkColor = 0x001,
    kDCRestoreTextColor = 0x002,
    kDCRestoreBkMode = 0x004,
    kDCRestorePen = 0x008,
    kDCRestoreBrush = 0x010,
    kDCRestoreBitmap = 0x020,
    kDCRestoreFont = 0x040,
    kDCRestoreRop2 = 0x100,
    kDCRestoreStretchMode = 0x200,
    kDCRestoreMapMode = 0x400,
};

class CAutoDCRestorer {
public:
    CAutoDCRestorer(CDC* dc, UINT mask);
    virtual ~CAutoDCRestorer();
    CAutoDCRestorer(const CAutoDCRestorer&) = delete;
    CAutoDCRestorer& operator=(const CAutoDCRestorer&) = delete;

private:
    CDC* m_dc;
    UINT m_mask;
    COLORREF m_bkColor = 0;
    COLORREF m_textColor = 0;
    int m_bkMode = 0;
    int m_rop2 = 0;
    int m_stretchMode = 0;
    int m_mapMode = 0;
    HGDIOBJ m_pen = nullptr;
    HGDIOBJ m_brush = nullptr;
    HGDIOBJ m_bitmap = nullptr;
    HGDIOBJ m_font = nullptr;
};

// A memory DC whose bitmap only grows: asking for a size that fits keeps the bitmap.
class COffscreenDC : public CDC {
public:
    COffscreenDC() = default;
    ~COffscreenDC() override;

    // FALSE when the DC or the bitmap could not be made (then nothing is selected).
    BOOL Prepare(CDC* reference, int width, int height);
    void ReleaseBitmap();
    int BitmapWidth() const { return m_width; }
    int BitmapHeight() const { return m_height; }

private:
    CBitmap m_bitmap;
    CBitmap* m_previous = nullptr;
    int m_width = -1;
    int m_height = -1;
};

// Button codes of the yes/no/all dialog beside IDYES and IDNO.
constexpr int kIdYesToAll = 16080;
constexpr int kIdNoToAll = 16081;
constexpr UINT kYesNoAllTemplate = 16079;
constexpr int kYesNoAllMessageItem = 16082;

class CYesNoAllDlg : public CDialog {
public:
    CYesNoAllDlg(const CString& message, const CString& caption, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CString m_message;
    CString m_caption;
};

// IDYES, IDNO, kIdYesToAll or kIdNoToAll (IDCANCEL when closed otherwise).
int DoYesNoAllDialog(const CString& message, const CString& caption);

// Turns a phrase into capitalised words without single spaces ("midi out port" -> "MidiOutPort").
class CCrunchString {
public:
    explicit CCrunchString(const CString& text);
    virtual ~CCrunchString();
    CCrunchString(const CCrunchString&) = delete;
    CCrunchString& operator=(const CCrunchString&) = delete;

    const CString& Source() const { return m_source; }
    const CString& Crunched() const { return m_crunched; }
    static int LiveCount();

private:
    CString m_source;
    CString m_crunched;
};

// Kinds of ParseSignedAmount.
enum SignedAmountKind { kSignedInvalid = 0, kSignedAbsolute = 1, kSignedOutOfRange = 2, kSignedRelative = 3,
                        kSignedPercent = 4 };
// Kinds of ParseAmountOrPercent.
enum AmountKind { kAmountInvalid = 0, kAmountAbsolute = 1, kAmountRelative = 2, kAmountPercent = 3 };

// Digit runs too long for an int saturate at +/-INT_MAX (so they land out of range, never wrap).
int ParseSignedAmount(const CString& text, int& value);
int ParseAmountOrPercent(const CString& text, int& value);

// The shared 12-pixel strip font; null face takes the face from string 16203. Each acquire
// counts one user (also when creation failed, so acquire and release stay paired).
CFont* AcquireStripFont(LPCWSTR faceName);
void ReleaseStripFont();
// The font while it has users and could be made, else null.
CFont* GetStripFont();
