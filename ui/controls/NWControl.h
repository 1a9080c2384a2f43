// CNWControl: the root of the windowless controls, drawn inside one host window (a
// CNWControlSite) instead of being windows themselves. Value with range and defaults, name and
// value text, a colour and style record and a word of two-bit state fields.
#pragma once

#include <atomic>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

class CDC;
class CFont;
class CPen;
class CNWControlSite;
class COleDataObject;
typedef DWORD DROPEFFECT;
struct tagLOGFONTW;

struct CNWControlColors {
    DWORD background;
    DWORD pressedBackground;
    DWORD highlightBackground;
    DWORD text;
    DWORD highlightText;
    DWORD disabledText;
    DWORD border;
    DWORD style;
    DWORD alignment;
    DWORD margin;
    DWORD shortNameLength;
    DWORD secondNameLength;
    DWORD mask;
};
void InitControlColors(CNWControlColors* colors);
// A one-pixel outline through the rectangle's four corners (right and bottom included) in pen;
// nothing without a pen.
void NwOutline(CDC* dc, const RECT& r, CPen* pen);

// Two-bit fields of the style word (colour field 7).
enum : DWORD {
    NWS_NAME = 0,
    NWS_VALUETEXT = 2,
    NWS_HOVER = 4,
    NWS_FOCUSBORDER = 6,
    NWS_MOUSETIP = 8,
    NWS_BOLD = 10,
    NWS_SELFUPDATE = 12,
    NWS_TRANSPARENT = 14,
    NWS_CUSTOMFONT = 16,
};
// Two-bit fields of the state word.
enum : DWORD {
    NWST_MARK = 0,
    NWST_PRESSED = 2,
    NWST_VISIBLE = 4,
    NWST_TABSTOP = 6,
    NWST_FOCUSED = 8,
    NWST_HOT = 10,
    NWST_MENUOPEN = 12,
    NWST_ENABLED = 16,
    NWST_RECENT = 18,
    NWST_ALTERNATE = 20,
    NWST_INDICATOR = 22,
    NWST_HIGHLIGHT = 24,
    NWST_THICK = 26,
    NWST_ACTIVE = 28,
};

class CNWControl {
public:
    explicit CNWControl(CNWControlSite* site);
    virtual ~CNWControl();
    CNWControl(const CNWControl&) = delete;
    CNWControl& operator=(const CNWControl&) = delete;

    virtual void Draw(CDC* dc) = 0;
    virtual void OnColorsChanged(int) {}
    virtual void SetFocused(BOOL focused, BOOL redraw);
    virtual void Refresh();
    virtual BOOL SetSize(const SIZE& size, BOOL redraw);
    virtual void GetSize(SIZE* size) const;
    virtual void MoveTo(const POINT& at, BOOL redraw);
    virtual int GetMark() const { return Field(NWST_MARK); }
    virtual void SetMark(int mark) { SetField(NWST_MARK, mark); }
    virtual void Show(BOOL show);
    virtual void Enable(BOOL enable);
    virtual int IsEnabled() const { return Field(NWST_ENABLED); }
    virtual DWORD GetMsSinceChange() const;
    virtual void UpdateRecentChange();
    virtual BOOL QueryCapability(int) { return TRUE; }
    virtual void SetColors(const CNWControlColors* colors);
    virtual void GetColors(CNWControlColors* colors) const;
    virtual BOOL HitTest(const POINT* pt) const;
    virtual int IsPressed() const { return Field(NWST_PRESSED); }
    virtual void ClearPressed() { SetField(NWST_PRESSED, 0); }
    virtual void OnLButtonDown(UINT flags, const POINT* pt);
    virtual void OnLButtonUp(UINT flags, const POINT* pt);
    virtual void OnRButtonDown(UINT flags, const POINT* pt);
    virtual void OnRButtonUp(UINT flags, const POINT* pt);
    virtual void OnLButtonDblClk(UINT flags, const POINT* pt);
    virtual void OnMouseMove(UINT flags, const POINT* pt);
    virtual BOOL OnAction(int code);
    virtual BOOL OnActionEnd(int) { return FALSE; }
    virtual void OnControlHook(int) {}
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();
    virtual BOOL OnDrop(const POINT*, COleDataObject*, DROPEFFECT) { return FALSE; }
    virtual BOOL CanAcceptDrop(const POINT*, COleDataObject*) { return FALSE; }
    virtual BOOL IsDropPoint(const POINT*, COleDataObject*) { return FALSE; }
    virtual void SetDropHighlight(BOOL) {}
    virtual int BeginEdit();
    virtual int EndEdit();
    virtual const CString& GetName() const { return m_name; }
    virtual void SetName(const CString& name);
    virtual const CString& GetValueText() const { return m_valueText; }
    virtual void GetStatusText(CString* out) const;
    virtual double GetValue() const { return m_value; }
    virtual void SetValue(double value, BOOL notify);
    virtual double GetDefaultValue() const;
    virtual void SetDefaultValue(double value);
    virtual void SetRange(double minimum, double maximum);
    virtual const CString& GetDisplayText() const { return m_valueText; }
    virtual void SetIndicatorSize(int cx, int cy);
    virtual void UpdateToolRect();
    // The tip's rectangle for this control was set elsewhere (the tool added): the next update sends it.
    void ForgetToolRect() { m_toolTipSent = nullptr; }
    virtual void SetSeparator(const CString& separator) { m_separator = separator; }
    virtual void GetTooltipText(CString* out) const;
    virtual int GetTag() const { return m_tag; }
    virtual void SetTag(int tag) { m_tag = tag; }
    virtual void SetAlternate(BOOL on) { SetStateRedraw(NWST_ALTERNATE, on); }
    virtual void ShowIndicator(BOOL on) { SetStateRedraw(NWST_INDICATOR, on); }
    virtual void SetIndicatorColor(COLORREF colour);
    COLORREF GetIndicatorColour() const { return m_indicatorColour; }
    virtual void ShowHighlightFrame(BOOL on) { SetStateRedraw(NWST_HIGHLIGHT, on); }
    virtual int IsHighlightFrameShown() const { return Field(NWST_HIGHLIGHT); }
    virtual void SetHighlightFrameThick(BOOL on) { SetStateRedraw(NWST_THICK, on); }
    virtual void SetActive(BOOL on) { SetStateRedraw(NWST_ACTIVE, on); }
    virtual double GetStep() const { return (m_maximum - m_minimum) / m_smallDivisor; }
    virtual double GetPageStep() const { return (m_maximum - m_minimum) / m_largeDivisor; }
    virtual double ValueToNormalized(double v) const { return v; }
    virtual double NormalizedToValue(double v) const { return v; }
    virtual void UpdateShortName();
    virtual void DrawBorder(CDC* dc);
    virtual void DrawIndicator(CDC* dc);
    virtual void ShowMouseTip(POINT pt);
    virtual void UpdateMouseTip(const POINT* pt);
    virtual void CloseMouseTip();
    virtual void DrawThinFrame(CDC* dc);
    virtual void DrawThickFrame(CDC* dc);
    virtual void OnLayout() {}
    virtual const RECT& GetRect() const { return m_rect; }

    void SetFont(const tagLOGFONTW* font);
    CFont* GetCustomFont() const { return m_customFont; }
    static int CharsToPixels(int n);
    static CFont* NormalFont();
    static CFont* BoldFont();
    static CFont* SmallFont();
    static CFont* LargeFont();

    int GetId() const { return m_id; }
    CNWControlSite* GetSite() const { return m_site; }
    const CString& GetShortName() const { return m_shortName; }
    // Its name and value as one text: the tip's, and the face's where it shows both.
    CString NameAndValue() const;
    // What its face writes for its name where that differs (a row's label already says the rest);
    // the tip and the cell still give the whole name.
    void SetFaceName(const CString& name) { m_faceName = name; }
    const CString& FaceName() const { return m_faceName.IsEmpty() ? m_name : m_faceName; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    const POINT& GetAnchor() const { return m_anchor; }
    int GetEditDepth() const { return m_editDepth; }
    void SetParameter(const GUID& owner, const GUID& parameter) {
        m_owner = owner;
        m_parameter = parameter;
    }
    const GUID& GetOwnerGuid() const { return m_owner; }
    const GUID& GetParameterGuid() const { return m_parameter; }
    // Two-bit fields, read as set when non-zero.
    int StyleField(DWORD shift) const { return static_cast<int>((m_colors.style >> shift) & 3); }
    void SetStyleField(DWORD shift, int v);
    int Field(DWORD shift) const { return static_cast<int>((m_state.load(std::memory_order_relaxed) >> shift) & 3); }
    void SetField(DWORD shift, int v);
    BOOL IsVisible() const { return Field(NWST_VISIBLE) != 0; }
    BOOL IsSelfUpdating() const { return StyleField(NWS_SELFUPDATE) != 0; }
    BOOL CanTakeFocus() const { return IsEnabled() && Field(NWST_TABSTOP); }
    void SetValueText(const CString& text) { m_valueText = text; }
    // Body-independent tail of faders, knobs and similar: indicator, focus border, highlight.
    void DrawTail(CDC* dc);
    // A relative drag puts the system pointer back on the press point after every move.
    void ReturnPointerToAnchor();
    // Context-menu request: an empty popup menu to the site.
    void RequestContextMenu(UINT flags);
    // The texts its last drawing drew (the lines of CDC::SetTextLog), filled by the site's paint.
    std::u16string* DrawnTexts() { return &m_drawnTexts; }
    // The parts of its face no text may cover, a line each ("arrow left top right bottom").
    virtual void DescribeFace(std::u16string* /*out*/) const {}

protected:
    void SetStateRedraw(DWORD shift, BOOL on);
    void Redraw();

    CNWControlSite* m_site;
    int m_id;
    GUID m_parameter{};
    GUID m_owner{};
    int m_tag = -1;
    RECT m_rect{};
    POINT m_anchor{};
    POINT m_lastMouse{};
    double m_value = -1.0;
    double m_default = 0.5;
    double m_altDefault = 0.5;
    double m_minimum = 0.0;
    double m_maximum = 1.0;
    double m_smallDivisor = 127.0;
    double m_largeDivisor = 30.0;
    CString m_name;
    CString m_shortName;
    CString m_faceName;
    CString m_valueText;
    DWORD m_lastChange = 0;
    int m_editDepth = 0;
    CNWControlColors m_colors{};
    CString m_separator;
    // Changed on the UI thread only; a meter's tick on the schedule thread reads whether it is shown.
    std::atomic<DWORD> m_state{0};
    COLORREF m_indicatorColour = 0;
    int m_indicatorCx = 5, m_indicatorCy = 4;
    CFont* m_customFont = nullptr;
    // The rectangle last given to the tip, and the tip it went to.
    RECT m_toolRect{};
    HWND m_toolTipSent = nullptr;
    std::u16string m_drawnTexts;
};

// Selects the control's text font and colour while it lives, when the control draws text.
class CNWTextSelector {
public:
    CNWTextSelector(const CNWControl* control, CDC* dc);
    ~CNWTextSelector();
    CNWTextSelector(const CNWTextSelector&) = delete;
    CNWTextSelector& operator=(const CNWTextSelector&) = delete;

private:
    CDC* m_dc = nullptr;
    CFont* m_oldFont = nullptr;
    COLORREF m_oldColour = 0;
    bool m_selected = false;
};

// A tile of three-slice drawing: the caps stay, the middle repeats. With a middle of no width
// there is nothing to repeat, and the tiles are skipped. The left cap is read at (sourceX,
// sourceY), the middle right of it, the right cap at (rightSourceX, sourceY).
void NWTileThreeSlice(CDC* dc, CDC* source, const RECT& dest, int height, int leftCap, int rightCap, int middle,
                      int rightSourceX, int sourceX = 0, int sourceY = 0);
// A skin bitmap of the cache over the rectangle: copied whole without caps, else in three slices.
void NWBlitFace(CDC* dc, UINT id, const RECT& rect, int cap, int bitmapWidth, int bitmapHeight, int middle);
