// The widgets' mouse gestures: hovering previews the value under the pointer, a click commits
// it, a drag changes it continuously, Shift keeps the gang out of it, and a spring control goes
// back to its default when let go.
#include <algorithm>
#include <climits>

#include "panels/PanelWindow.h"
#include "panels/Widget.h"
#include "panels/WidgetCtl.h"
#include "platform/user/WindowMessages.h"

namespace {

BOOL InRect(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

int ClampToGangRange(const CWidget* w, int v) {
    const int lo = w->GetGangLow(), hi = w->GetGangHigh();
    return std::clamp(v, std::min(lo, hi), std::max(lo, hi));
}

// One step from v toward the end (or the start) of the widget's gang range, not past it.
int StepInGangRange(const CWidget* w, int v, BOOL towardEnd) {
    const int lo = w->GetGangLow(), hi = w->GetGangHigh();
    const int up = hi >= lo ? 1 : -1;
    return ClampToGangRange(w, v + (towardEnd ? up : -up));
}

// The value a drag or click gives: the gang follows unless Shift is held.
void TakeValue(CWidget* w, int v, UINT keys, BOOL force) {
    if (keys & MK_SHIFT) w->SetValue(v, TRUE, w, FALSE);
    else w->SetGangValue(v, force, FALSE);
}

// Back to the default on release, for controls that spring.
void SpringBack(CWidgetCtl* c, UINT keys) {
    int s = 0, e = 0, d = 0, spare = 0;
    c->GetRange(&s, &e, &d, &spare);
    if (spare == 0) return;
    CWidget* w = c->GetWidget();
    if (keys & MK_SHIFT) w->SetValue(d, TRUE, nullptr, FALSE);
    else w->SetGangValue(d, FALSE, FALSE);
}

void ShowPreview(CPanelWindow* window, CWidgetCtl* c, BOOL on, int v) {
    c->SetPreview(on, v);
    window->InvalidateWidget(c->GetWidget());
}

}  // namespace

void CWidgetCtl::OnButtonDown(CPanelWindow*, BOOL, int, int, UINT) {}
void CWidgetCtl::OnMouseMove(CPanelWindow*, int, int, UINT, BOOL) {}
void CWidgetCtl::OnButtonUp(CPanelWindow*, int, int, UINT) {}
void CWidgetCtl::OnReleaseHot(CPanelWindow*) {}

template <>
void CWKindCtl<kWidgetButton>::OnButtonDown(CPanelWindow*, BOOL, int, int, UINT keys) {
    CWidget* w = m_widget;
    if (!w) return;
    TakeValue(w, w->GetValue() == m_rangeStart ? m_rangeEnd : m_rangeStart, keys, FALSE);
}

// Sliders.

BOOL CWSlider::ValueAt(CPanelWindow* window, int x, int y, BOOL dragging, int* v) {
    CWidget* w = m_widget;
    const BOOL horizontal = IsHorizontal();
    const int q = horizontal ? x : y;
    // Hovering previews the value under the pointer itself; fine steps are for a drag, where the
    // pointer is held on its pixel (holding it while it only hovers would trap it).
    if (!dragging) {
        *v = ClampToGangRange(w, PixelToValue(q));
        m_lastMouse = q;
        return TRUE;
    }
    // Up a vertical groove or right along a horizontal one runs toward the range's end.
    const int endward = horizontal ? 1 : -1;
    if (m_lastMouse != INT32_MIN && (q == m_lastMouse + endward || q == m_lastMouse - endward)) {
        const int from = w->GetValue();
        const int stepped = StepInGangRange(w, from, q == m_lastMouse + endward);
        if (stepped == from) return FALSE;
        if (ValueToPixel(stepped) == m_lastMouse) {
            // Held on its pixel, so the next one-pixel move steps again.
            window->PutCursor(horizontal ? m_lastMouse : x, horizontal ? y : m_lastMouse);
            *v = stepped;
            return TRUE;
        }
    }
    int p = q;
    p = horizontal ? std::clamp<int>(p, m_groove.left, m_groove.right) : std::clamp<int>(p, m_groove.top, m_groove.bottom);
    if (p == m_lastMouse) return FALSE;
    m_lastMouse = p;
    *v = ClampToGangRange(w, PixelToValue(p));
    return TRUE;
}

void CWSlider::OnMouseMove(CPanelWindow* window, int x, int y, UINT keys, BOOL force) {
    CWidget* w = m_widget;
    if (!w) return;
    if (!(keys & MK_LBUTTON)) {
        if (!InRect(m_face, x, y)) {
            if (CWidget* hot = window->GetHot())
                if (hot->GetControl()) hot->GetControl()->OnReleaseHot(window);
            return;
        }
        int v = 0;
        const BOOL got = ValueAt(window, x, y, FALSE, &v);
        if (!window->GetHot()) window->SetHot(w, window->GetHwnd());
        if (got && window->GetHot() == w) {
                    m_hoverValue = v;
            ShowPreview(window, this, TRUE, v);
        }
        return;
    }
    if (window->GetHot() != w) return;
    int v = 0;
    if (!ValueAt(window, x, y, TRUE, &v)) {
        if (!force) return;
        v = w->GetValue();
    }
    if (v != w->GetValue() || force) {
        m_hoverValue = v;
        SetPreview(FALSE, v);
        TakeValue(w, v, keys, force);
    }
}

void CWSlider::OnButtonDown(CPanelWindow* window, BOOL, int x, int y, UINT keys) {
    CWidget* w = m_widget;
    if (!w) return;
    if (window->GetHot() != w) {
        window->SetHot(w, window->GetHwnd());
        m_lastMouse = INT32_MIN;
        OnMouseMove(window, x, y, keys | MK_LBUTTON, TRUE);
        return;
    }
    SetPreview(FALSE, m_hoverValue);
    if (!(keys & MK_SHIFT)) w->SetGangValue(m_hoverValue, TRUE, FALSE);
    else if (m_hoverValue != w->GetValue()) w->SetValue(m_hoverValue, TRUE, w, FALSE);
    window->InvalidateWidget(w);
}

void CWSlider::OnButtonUp(CPanelWindow* window, int x, int y, UINT keys) {
    if (!window->GetHot()) return;
    window->ReleaseHot();
    m_lastMouse = INT32_MIN;
    SetPreview(FALSE, 0);
    SpringBack(this, keys);
    window->InvalidateWidget(m_widget);
    if (InRect(m_face, x, y)) {
        if (IsHorizontal()) window->PutCursor(x, m_groove.bottom - 1);
        else window->PutCursor(m_groove.right - 1, y);
    }
}

void CWSlider::OnReleaseHot(CPanelWindow* window) {
    if (window->GetHot() != m_widget) return;
    window->ReleaseHot();
    m_lastMouse = INT32_MIN;
    SetPreview(FALSE, 0);
    window->InvalidateWidget(m_widget);
}

// Knobs.

void CWKnob::OnMouseMove(CPanelWindow* window, int x, int y, UINT keys, BOOL force) {
    CWidget* w = m_widget;
    if (!w) return;
    const int v = ClampToGangRange(w, PointToValue(x, y));
    if (!(keys & MK_LBUTTON)) {
        if (!InRect(m_face, x, y)) {
            if (window->GetHot() == w) OnReleaseHot(window);
            return;
        }
        if (!window->GetHot()) window->SetHot(w, window->GetHwnd());
        if (window->GetHot() == w) {
            m_hoverValue = v;
            ShowPreview(window, this, TRUE, v);
        }
        return;
    }
    if (window->GetHot() != w) return;
    if (v != w->GetValue() || force) {
        m_hoverValue = v;
        SetPreview(FALSE, v);
        TakeValue(w, v, keys, force);
    }
}

void CWKnob::OnButtonDown(CPanelWindow* window, BOOL, int x, int y, UINT keys) {
    CWidget* w = m_widget;
    if (!w) return;
    if (window->GetHot() != w) {
        window->SetHot(w, window->GetHwnd());
        OnMouseMove(window, x, y, keys | MK_LBUTTON, TRUE);
        return;
    }
    SetPreview(FALSE, m_hoverValue);
    if (!(keys & MK_SHIFT)) w->SetGangValue(m_hoverValue, TRUE, FALSE);
    else if (m_hoverValue != w->GetValue()) w->SetValue(m_hoverValue, TRUE, w, FALSE);
    window->InvalidateWidget(w);
}

void CWKnob::OnButtonUp(CPanelWindow* window, int, int, UINT keys) {
    if (!window->GetHot()) return;
    window->ReleaseHot();
    SetPreview(FALSE, 0);
    SpringBack(this, keys);
    window->InvalidateWidget(m_widget);
}

void CWKnob::OnReleaseHot(CPanelWindow* window) {
    if (window->GetHot() != m_widget) return;
    window->ReleaseHot();
    SetPreview(FALSE, 0);
    window->InvalidateWidget(m_widget);
}
