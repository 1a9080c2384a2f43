// The kind half of a widget: its rectangles, range, colours, flags and the layout all kinds
// share, the eight kinds' controls and factories, and the registry that maps kind numbers and
// class GUIDs to factories.
#pragma once

#include <cstdint>
#include <string>

#include "panels/SharedBitmap.h"
#include "platform/win/GuidType.h"
#include "platform/win/Types.h"

class CPanelWindow;
class CWidget;
class CWidgetCtlFactory;

// Kind numbers, as the controls answer them and panel blocks know them.
enum : int {
    kWidgetCluster = 0,
    kWidgetButton = 1,
    kWidgetKnob = 2,
    kWidgetSlider = 3,
    kWidgetLed = 4,
    kWidgetMeter = 5,
    kWidgetText = 6,
    kWidgetImage = 7,
    kWidgetKindCount = 8,
};

// The widget state record and the control's part of it.
const int kWidgetRecordBytes = 196;
struct WidgetRecord {
    BYTE bytes[kWidgetRecordBytes] = {};
    DWORD U32(int offset) const;
    int32_t I32(int offset) const { return static_cast<int32_t>(U32(offset)); }
    void Put(int offset, DWORD v);
    RECT Rect(int offset) const;
    void PutRect(int offset, const RECT& r);
};

class CWidgetCtl {
public:
    explicit CWidgetCtl(CWidget* widget);
    virtual ~CWidgetCtl() = default;
    CWidgetCtl(const CWidgetCtl&) = delete;
    CWidgetCtl& operator=(const CWidgetCtl&) = delete;

    virtual int GetKind() const = 0;
    virtual int GetDefaultRangeEnd() const { return 127; }
    virtual CWidgetCtl* Clone(CWidget* newOwner) const;
    virtual CWidgetCtlFactory* GetFactory() const = 0;
    virtual void SetPosition(int x, int y, int width, int height);

    CWidget* GetWidget() const { return m_widget; }
    void SetName(const WCHAR* text) { m_name = text ? text : u""; }
    const std::u16string& GetName() const { return m_name; }

    void SetRange(int start, int end, int defaultValue, int spare);
    void GetRange(int* start, int* end, int* defaultValue, int* spare) const;
    int GetMin() const { return m_rangeStart < m_rangeEnd ? m_rangeStart : m_rangeEnd; }
    int GetMax() const { return m_rangeStart < m_rangeEnd ? m_rangeEnd : m_rangeStart; }
    int GetRangeStart() const { return m_rangeStart; }

    void SetShown(BOOL shown);
    BOOL IsShownFlag() const { return m_shown; }
    BOOL IsVisible() const;
    void SetEnabled(BOOL enabled) { m_enabled = enabled; }
    BOOL IsEnabled() const { return m_enabled; }
    void SetVisibilityBound(BOOL bound) { m_visibilityBound = bound; }
    BOOL IsVisibilityBound() const { return m_visibilityBound; }
    void SetShowName(BOOL v) { m_showName = v; }
    void SetShowValue(BOOL v) { m_showValue = v; }
    void SetSquareFace(BOOL v) { m_squareFace = v; }
    void SetEraseAround(BOOL v) { m_eraseAround = v; }
    BOOL GetShowName() const { return m_showName; }
    BOOL GetShowValue() const { return m_showValue; }
    BOOL GetEraseAround() const { return m_eraseAround; }

    const RECT& GetBounds() const { return m_bounds; }
    const RECT& GetInner() const { return m_inner; }
    const RECT& GetFace() const { return m_face; }
    const RECT& GetValueArea() const { return m_valueArea; }
    const RECT& GetNameArea() const { return m_nameArea; }
    void GetOrigin(int* x, int* y) const;
    void GetSize(int* width, int* height) const;
    COLORREF GetColour(int which) const { return m_colours[(which - 1) & 3]; }
    void SetColour(int which, COLORREF c) { m_colours[(which - 1) & 3] = c; }

    BOOL PointInBounds(int x, int y) const;

    // Painting onto a context in panel coordinates: the frame, the face and, when disabled, the
    // hatch over it all. Nothing for a control that is not visible or lies outside clip.
    virtual void Paint(HDC dc, const RECT* clip);
    // The background under r: the nearest enclosing cluster's picture or colour.
    virtual void EraseBackground(HDC dc, const RECT* r);
    virtual void DrawFace(HDC dc) { (void)dc; }
    // The value ("%d") centred at the top of the value area, and the name in the name area.
    virtual void DrawValue(HDC dc);
    virtual void DrawName(HDC dc);
    // After a value change: the value and the face again, under any sibling in front.
    virtual void Refresh(HDC dc, int oldValue);
    // Where the control would go moved by (dx, dy) and grown by (dw, dh), in the context's pen and
    // brush and kept inside that place; the plain form is the bounds as a rectangle.
    virtual void DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh);
    // Buttons and LEDs are on while enabled with their value away from the range start.
    BOOL IsOn() const;
    // Whether the panel draws widget pictures (it does without a panel).
    BOOL ShowsBitmaps() const;
    // The dotted hatch of a disabled control over r's pixels.
    static void DrawDisabledHatch(HDC dc, const RECT& r);
    // A one-pixel raised edge on r: highlight top and left, shadow bottom and right.
    static void DrawRaisedEdge(HDC dc, const RECT& r);

    // Pictures: the first (thumb, pressed face, pointer) and the second (background, body).
    void SetBitmapA(const CSharedBitmap& b);
    void SetBitmapB(const CSharedBitmap& b);
    BOOL HasBitmapA() const { return m_bitmapAId != 0 && !m_bitmapA.IsEmpty(); }
    BOOL HasBitmapB() const { return m_bitmapBId != 0 && !m_bitmapB.IsEmpty(); }
    const CSharedBitmap& GetBitmapA() const { return m_bitmapA; }
    const CSharedBitmap& GetBitmapB() const { return m_bitmapB; }
    // The ids a record named, turned into the pictures the panel read with it.
    void ResolveBitmaps();

    // The mouse as the panel window hands it on: points on the panel's surface, keys as the
    // mouse messages carry them (MK_LBUTTON, MK_SHIFT). Kinds without gestures ignore it.
    virtual void OnButtonDown(CPanelWindow* window, BOOL doubleClick, int x, int y, UINT keys);
    virtual void OnMouseMove(CPanelWindow* window, int x, int y, UINT keys, BOOL force);
    virtual void OnButtonUp(CPanelWindow* window, int x, int y, UINT keys);
    virtual void OnReleaseHot(CPanelWindow* window);
    // While the pointer hovers, the value area shows the value under it, not the widget's.
    void SetPreview(BOOL previewing, int value) { m_previewing = previewing, m_previewValue = value; }
    BOOL IsPreviewing() const { return m_previewing; }

    void CopyFrom(const CWidgetCtl* other);
    void GetState(WidgetRecord* record) const;
    void SetState(const WidgetRecord& record);

    // Farthest place, in pixels from the panel origin, a record may put a widget.
    static const LONG kFarthest = 1 << 20;

protected:
    // Text centred at the top of area, clipped to area widened to the parent's inside.
    void DrawCentredText(HDC dc, const RECT& area, const std::u16string& text, COLORREF colour, HFONT font);
    // Height of one line of the value font (nameFont FALSE) or of the name font.
    int TextHeight(BOOL nameFont) const;

    CWidget* m_widget;
    std::u16string m_name;
    RECT m_bounds{}, m_inner{}, m_face{}, m_valueArea{}, m_nameArea{};
    int m_rangeStart = 0, m_rangeEnd = 127, m_defaultValue = 0, m_spareValue = 0;
    COLORREF m_colours[4];
    BOOL m_squareFace = FALSE, m_shown = TRUE, m_eraseAround = FALSE, m_showName = TRUE, m_showValue = TRUE;
    BOOL m_enabled = TRUE, m_visibilityBound = FALSE;
    CSharedBitmap m_bitmapB, m_bitmapA;
    DWORD m_bitmapBId = 0, m_bitmapAId = 0;  // as read from a record until resolved
    BOOL m_previewing = FALSE;
    int m_previewValue = 0;
};

class CWClusterCtl : public CWidgetCtl {
public:
    explicit CWClusterCtl(CWidget* widget);
    int GetKind() const override { return kWidgetCluster; }
    CWidgetCtlFactory* GetFactory() const override;
    void SetPosition(int x, int y, int width, int height) override;
    void EraseBackground(HDC dc, const RECT* r) override;
    // The drop shadow of a cluster shown by an expression, its frame and its background.
    void Paint(HDC dc, const RECT* clip) override;
    // A cluster's value change repaints its bounds through the window instead.
    void Refresh(HDC dc, int oldValue) override { (void)dc, (void)oldValue; }
};

// The moved and grown bounds, which a drag outline is clipped to.
RECT DragOutlineBounds(const CWidgetCtl* ctl, int dx, int dy, int dw, int dh);

// The seven other kinds: the shared layout, their own identity.
template <int Kind>
class CWKindCtl : public CWidgetCtl {
public:
    explicit CWKindCtl(CWidget* widget) : CWidgetCtl(widget) { KindDefaults(); }
    int GetKind() const override { return Kind; }
    CWidgetCtlFactory* GetFactory() const override;
    void SetPosition(int x, int y, int width, int height) override { CWidgetCtl::SetPosition(x, y, width, height); }
    void DrawFace(HDC dc) override { (void)dc; }
    void DrawValue(HDC dc) override { CWidgetCtl::DrawValue(dc); }
    void DrawName(HDC dc) override { CWidgetCtl::DrawName(dc); }
    void OnButtonDown(CPanelWindow* window, BOOL doubleClick, int x, int y, UINT keys) override {
        CWidgetCtl::OnButtonDown(window, doubleClick, x, y, keys);
    }
    void DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) override { CWidgetCtl::DrawDragOutline(dc, dx, dy, dw, dh); }

private:
    void KindDefaults() {}
};
// The kinds' own defaults, layouts and faces.
template <>
void CWKindCtl<kWidgetButton>::KindDefaults();
template <>
void CWKindCtl<kWidgetButton>::DrawFace(HDC dc);
// Every click toggles the button between its range's start and end.
template <>
void CWKindCtl<kWidgetButton>::OnButtonDown(CPanelWindow* window, BOOL doubleClick, int x, int y, UINT keys);
// A button's outline has its face too, an LED's its lamp, a meter's its face and value line.
template <>
void CWKindCtl<kWidgetButton>::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh);
template <>
void CWKindCtl<kWidgetLed>::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh);
template <>
void CWKindCtl<kWidgetMeter>::DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh);
template <>
void CWKindCtl<kWidgetLed>::KindDefaults();
template <>
void CWKindCtl<kWidgetLed>::DrawFace(HDC dc);
template <>
void CWKindCtl<kWidgetMeter>::KindDefaults();
template <>
void CWKindCtl<kWidgetMeter>::DrawFace(HDC dc);
template <>
void CWKindCtl<kWidgetImage>::SetPosition(int x, int y, int width, int height);
template <>
void CWKindCtl<kWidgetText>::KindDefaults();
template <>
void CWKindCtl<kWidgetText>::SetPosition(int x, int y, int width, int height);
template <>
void CWKindCtl<kWidgetText>::DrawFace(HDC dc);
// Texts and images show neither a value nor a caption.
template <>
void CWKindCtl<kWidgetText>::DrawValue(HDC dc);
template <>
void CWKindCtl<kWidgetText>::DrawName(HDC dc);
template <>
void CWKindCtl<kWidgetImage>::DrawValue(HDC dc);
template <>
void CWKindCtl<kWidgetImage>::DrawName(HDC dc);
// What a text widget shows: its name, or with a source the name as a format for the source's
// value ("%d" when empty), with its first "$TrackName$" made its track's name when there is one.
std::u16string WidgetDisplayText(const CWidgetCtl* text);
template <>
void CWKindCtl<kWidgetImage>::DrawFace(HDC dc);
using CWButton = CWKindCtl<kWidgetButton>;

// A thumb moved along a straight groove, across its face's longer side.
class CWSlider : public CWidgetCtl {
public:
    explicit CWSlider(CWidget* widget) : CWidgetCtl(widget) { m_colours[0] = 0x008000; }
    int GetKind() const override { return kWidgetSlider; }
    CWidgetCtlFactory* GetFactory() const override;
    void SetPosition(int x, int y, int width, int height) override;

    BOOL IsHorizontal(int dw = 0, int dh = 0) const;
    int ValueToPixel(int v) const;
    int PixelToValue(int p) const;
    const RECT& GetGroove() const { return m_groove; }
    int GetThumbSize() const { return m_thumbSize; }
    // The groove (or the body picture), then the thumb at the value.
    void DrawFace(HDC dc) override;
    void DrawThumb(HDC dc, int v);
    // What the thumb covers at v, taken into the range as the thumb is drawn.
    RECT GetThumbRect(int v) const;
    // Only the value, and the face where the old and the new thumb lie.
    void Refresh(HDC dc, int oldValue) override;
    // The bounds, and the groove and thumb laid out for the grown face, with the thumb's middle line.
    void DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) override;
    void OnButtonDown(CPanelWindow* window, BOOL doubleClick, int x, int y, UINT keys) override;
    void OnMouseMove(CPanelWindow* window, int x, int y, UINT keys, BOOL force) override;
    void OnButtonUp(CPanelWindow* window, int x, int y, UINT keys) override;
    void OnReleaseHot(CPanelWindow* window) override;

private:
    // The value the point gives: fine steps of one while it moves a pixel at a time.
    BOOL ValueAt(CPanelWindow* window, int x, int y, BOOL dragging, int* v);

    int m_lastMouse = INT32_MIN;
    int m_hoverValue = 0;
    RECT m_groove{};
    int m_thumbSize = 13;
};

// A pointer turned over a 270-degree arc, from down-left (range start) over the top to
// down-right (range end).
class CWKnob : public CWidgetCtl {
public:
    explicit CWKnob(CWidget* widget);
    int GetKind() const override { return kWidgetKnob; }
    CWidgetCtlFactory* GetFactory() const override;
    int PointToValue(int x, int y) const;
    void ValueToPoint(int v, int cx, int cy, POINT* pt) const;
    // The body (or its picture), then the pointer at the value.
    void DrawFace(HDC dc) override;
    void DrawBody(HDC dc);
    void DrawPointer(HDC dc, int v);
    // What the pointer covers at v: its picture's place, or the line's box with a pixel round it.
    RECT GetPointerRect(int v) const;
    // Only the value, the body where the old pointer lay, and the new pointer.
    void Refresh(HDC dc, int oldValue) override;
    // The bounds, the knob's circle in the grown face and a line from its centre along the value.
    void DrawDragOutline(HDC dc, int dx, int dy, int dw, int dh) override;
    void OnButtonDown(CPanelWindow* window, BOOL doubleClick, int x, int y, UINT keys) override;
    void OnMouseMove(CPanelWindow* window, int x, int y, UINT keys, BOOL force) override;
    void OnButtonUp(CPanelWindow* window, int x, int y, UINT keys) override;
    void OnReleaseHot(CPanelWindow* window) override;

private:
    int m_hoverValue = 0;
};
using CWLed = CWKindCtl<kWidgetLed>;
using CWMeter = CWKindCtl<kWidgetMeter>;
using CWText = CWKindCtl<kWidgetText>;
using CWImage = CWKindCtl<kWidgetImage>;

class CWidgetCtlFactory {
public:
    CWidgetCtlFactory(int kind, const GUID& id, int width, int height) : m_kind(kind), m_id(id), m_width(width), m_height(height) {}
    virtual ~CWidgetCtlFactory() = default;
    void GetClassId(GUID* out) const { *out = m_id; }
    BOOL HasClassId(const GUID& id) const;
    CWidgetCtl* CreateControl(CWidget* widget) const;
    void GetDefaultSize(int* width, int* height) const;
    int GetKind() const { return m_kind; }

private:
    int m_kind;
    GUID m_id;
    int m_width, m_height;
};

CWidgetCtlFactory* GetFactoryOfKind(int kind);
CWidgetCtlFactory* FindFactoryByClassId(const GUID& id);
int GetKindOfFactory(const CWidgetCtlFactory* factory);
int GetFactoryCount();
