/*
 * Ties a strip control to an automation parameter and turns its edits into punches and undo steps.
 * ConnectIn creates the connection around an Advise object, through which the parameter's group
 * sends values, gang colour and record state back to the control. BeginEdit punches the group in
 * and notes its value; EndEdit punches out and, if the value moved, files a step that works on the
 * groups alone. A Ctrl gesture has to span the whole edit: BeginGesture before it, EndGesture
 * after EndEdit, because the step takes its companions and its way of setting them from the open
 * gesture.
 */
#include "app/views/strips/controls/TVControl.h"

#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/DeferredNotify.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "model/Seq.h"
#include "commands/UndoHistory.h"
#include "app/views/strips/controls/StripValueStep.h"
#include "foundation/AutomationTypeLib.h"
#include "model/engine/ParamConnection.h"
#include <memory>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/mfc/Dc.h"
#include "ui/controls/WidgetAutomation.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"

CTVControl::CTVControl(CNWControlSite* site, CTVStripBase* strip) : CNWControl(site), m_strip(strip) {}

// ---- The widget face the parameter connection calls ----

// Values from the group go through the deferred notification, so they land on the UI thread
// whatever thread the group notified on, and a control gone in between hears none.
class CTVControl::Advise final : public CStripWidgetAdvise, public IDeferredNotifyWidget {
public:
    explicit Advise(CTVControl* control) : m_control(control) { DeferredNotify().Register(this); }
    ~Advise() { DeferredNotify().Unregister(this); }
    HRESULT GetRange(double* minimum, double* maximum) override {
        if (!minimum || !maximum) return E_POINTER;
        *minimum = m_control->GetMinimum();
        *maximum = m_control->GetMaximum();
        return S_OK;
    }
    // The value is stored before the notification is posted, so the UI thread finds it in place.
    // If 0.2 and then 0.7 arrive before that thread runs, both notifications read 0.7. Success
    // codes other than S_OK are folded into S_OK.
    HRESULT SetValue(double value) override {
        m_control->m_requested.store(value);
        const HRESULT hr = DeferredNotify().Notify(this);
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT GetValue(double* value) override {
        if (!value) return E_POINTER;
        *value = m_control->GetValue();
        return S_OK;
    }
    HRESULT EnableRecord(BOOL enabled) override {
        if (m_control->m_recordArmed != enabled) {
            m_control->m_recordArmed = enabled;
            m_control->Redraw();
        }
        return S_OK;
    }
    HRESULT SetGang(const void* gangData) override {
        if (!gangData) {
            m_control->ShowIndicator(FALSE);
        } else {
            DWORD colour = 0;
            // The gang data starts with the colour as a DWORD; copying the bytes makes no demand
            // on the pointer's alignment.
            std::memcpy(&colour, gangData, sizeof colour);
            m_control->SetIndicatorColor(static_cast<COLORREF>(colour));
            m_control->ShowIndicator(TRUE);
        }
        m_control->Redraw();
        return S_OK;
    }
    BOOL IsContinuous() override { return !m_control->m_twoState; }
    HRESULT EnableAutomation(BOOL enabled) override {
        const BOOL disabled = !enabled;
        if (m_control->m_automationDisabled != disabled) {
            m_control->m_automationDisabled = disabled;
            m_control->Redraw();
        }
        return S_OK;
    }
    HRESULT OnDeferredNotify() override {
        // Runs on the UI thread with notify FALSE, since the value came from the group and need
        // not be sent back to it.
        m_control->SetValue(m_control->m_requested.load(), FALSE);
        return S_OK;
    }
    HRESULT OnConnectionUnadvised(IParamConnection*) override { return S_OK; }
    HRESULT OnConnectionAdvised(IParamConnection*) override { return S_OK; }
    HRESULT SetPunched(BOOL punchedIn) override {
        m_control->SetPunched(punchedIn);
        return S_OK;
    }
    HRESULT SetConnectionMode(LONG offsetMode) override {
        const BOOL offset = offsetMode != 0;
        if (offset != m_control->m_offsetMode) {
            m_control->m_offsetMode = offset;
            m_control->SetAlternate(offset);
        }
        return S_OK;
    }

private:
    CTVControl* m_control;
};

CTVControl::~CTVControl() {
    EndGesture();
    // The connection forgets the control before the control goes, and values posted for it
    // meanwhile are dropped with its registration.
    if (m_widgetConnection) {
        // m_widgetConnection holds no reference of its own, so both calls must come before
        // m_connection is released, which may free the object.
        m_widgetConnection->Disconnect(TRUE);
        m_widgetConnection->DetachWidget(m_widgetConnection->KeepsAdvised());
        m_widgetConnection = nullptr;
    }
    if (m_connection) m_connection->Release();
    // The connection was created with this pointer, so it goes last.
    delete m_advise;
}

// Takes over the caller's reference, as no AddRef is made. With m_widgetConnection null, edits
// through such a connection still punch but file no undo step, because StripValueGroupOf finds no
// group.
void CTVControl::SetConnection(IWidgetParamConnection* connection) {
    if (m_connection) m_connection->Release();
    m_connection = connection;
    m_widgetConnection = nullptr;
}

HRESULT CTVControl::Connect(LPCWSTR name, double neutral, double initialOffset, const GUID* connectionType,
                            const GUID* containerId, LONG containerNumber, const GUID* parameterType, UINT,
                            DWORD parameterNumber) {
    if (m_connection) return S_OK;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    IUnknown* automation = doc && doc->GetSeq() ? doc->GetSeq()->GetAudioDocumentInterface() : nullptr;
    if (!automation) return E_ACCESSDENIED;
    const HRESULT hr = ConnectIn(automation, name, neutral, initialOffset, connectionType, containerId,
                                 containerNumber, parameterType, parameterNumber);
    automation->Release();
    return hr;
}

HRESULT CTVControl::ConnectIn(IUnknown* automationDoc, LPCWSTR name, double neutral, double initialOffset,
                              const GUID* connectionType, const GUID* containerId, LONG containerNumber,
                              const GUID* parameterType, DWORD parameterNumber) {
    if (m_connection) return S_OK;
    if (!automationDoc) return E_ACCESSDENIED;
    if (!connectionType || !containerId || !parameterType) return E_POINTER;
    SetParameter(GetOwnerGuid(), *parameterType);
    SetTag(static_cast<int>(parameterNumber));
    // Made once and kept if the creation below fails, so a later attempt uses the same registered
    // object.
    if (!m_advise) m_advise = new Advise(this);
    const GUID none = GUID_NULL;
    CWidgetParamConnection* c = nullptr;
    HRESULT hr = CreateWidgetParamConnection(name, neutral, connectionType, containerId, containerNumber, &none,
                                             &GUID_StripParamCategory, &none, parameterType, parameterNumber,
                                             m_advise, automationDoc, &c);
    if (FAILED(hr)) return hr;
    IWidgetParamConnection* face = c->GetControlFace();
    if (!face) {
        c->Release();
        return E_OUTOFMEMORY;
    }
    // The face holds the control's reference from here on.
    c->Release();
    m_widgetConnection = c;
    m_connection = face;
    // The offset is set first so that the connection already has it when it joins its group. An
    // unbound connection joins none. If the bind fails, its error is returned while the connection
    // stays held until the destructor.
    c->SetInitialOffset(initialOffset);
    if (*connectionType != GUID_UnboundConnection) hr = c->BindToConnectionGroup();
    return hr;
}

namespace {
// The group of a connection (a reference), or null.
IWidgetConnectionGroup* GroupOf(IWidgetParamConnection* connection) {
    IWidgetConnectionGroup* group = nullptr;
    if (!connection || FAILED(connection->GetConnectionGroup(&group))) return nullptr;
    return group;
}
constexpr int kPunchNow = 1;
}  // namespace

namespace {
// A strip value edit as its parameters' groups hold it: undone and redone through the groups, so
// the engine, the other views and the saved project follow as after any other change of them. The
// step holds the groups, not the controls, which may be gone by then. A plain edit's one group
// passes the value on to its gang as the edit did; the groups of a gesture that moved without
// the gangs, or with the quick gang, are each set alone, as they moved.
class CCmdStripGroupValue final : public CStripEditStep {
public:
    struct Moved {
        IParamConnectionGroup* group;  // one reference
        double from, to;
    };
    CCmdStripGroupValue(CFenwirthDoc* doc, std::vector<Moved> moved, bool alone, const CString& name)
        : CStripEditStep(name), m_doc(doc), m_moved(std::move(moved)), m_alone(alone) {
        // The step takes its own references; the caller still releases those it came with.
        for (const Moved& m : m_moved) m.group->AddRef();
    }
    ~CCmdStripGroupValue() override {
        for (const Moved& m : m_moved) m.group->Release();
    }

protected:
    // Undo sends each group its start value and redo its end value: for a move from 0.2 to 0.6,
    // before gives 0.2. A failing group does not stop the rest, and the first failure is the one
    // returned. For a gesture the source argument is a marker value, not a real connection.
    HRESULT SetSide(bool before) override {
        IParamConnection* source = m_alone ? reinterpret_cast<IParamConnection*>(fwauto::kFromGang) : nullptr;
        HRESULT hr = S_OK;
        for (const Moved& m : m_moved)
            if (const HRESULT one = m.group->Notify(source, before ? m.from : m.to, TRUE); FAILED(one) && SUCCEEDED(hr))
                hr = one;
        m_doc->SetModifiedFlag(TRUE);
        return hr;
    }

private:
    CFenwirthDoc* m_doc;
    std::vector<Moved> m_moved;
    bool m_alone;
};

IParamConnectionGroup* StripValueGroupOf(CWidgetParamConnection* connection) {
    IParamConnectionGroup* group = nullptr;
    // Stricter than GroupOf: a success code other than S_OK also counts as no group.
    if (!connection || connection->GetConnectionGroup(&group) != S_OK) return nullptr;
    return group;
}
}  // namespace

int CTVControl::BeginEdit() {
    // A disabled control takes no edit, so it must not punch in: nothing would punch out.
    if (!m_connection || GetEditDepth() > 0 || !IsEnabled()) return S_FALSE;
    IWidgetConnectionGroup* group = GroupOf(m_connection);
    if (!group) return S_FALSE;
    const HRESULT hr = group->PunchIn(m_connection, 0, kPunchNow);
    SetPunched(TRUE);
    // The base may still refuse the edit. The punch is then taken back at once, since EndEdit does
    // nothing at depth 0 and would leave it open.
    if (CNWControl::BeginEdit() != 0) {
        group->PunchOut(m_connection, 0, kPunchNow);
        SetPunched(FALSE);
        group->Release();
        return S_FALSE;
    }
    group->Release();
    m_undoArmed = FALSE;
    if (FilesValueUndo()) {
        if (IParamConnectionGroup* values = StripValueGroupOf(m_widgetConnection)) {
            // Without a readable start value the edit goes on but files no step.
            m_undoArmed = SUCCEEDED(values->GetValue(&m_undoFrom));
            values->Release();
        }
    }
    return hr;
}

int CTVControl::EndEdit() {
    if (!m_connection || GetEditDepth() == 0) return S_FALSE;
    IWidgetConnectionGroup* group = GroupOf(m_connection);
    HRESULT hr = S_FALSE;
    if (group) {
        hr = group->PunchOut(m_connection, 0, kPunchNow);
        group->Release();
    }
    if (m_strip) m_strip->SetDocumentModified();
    SetPunched(FALSE);
    CNWControl::EndEdit();
    // A changed value files its step; an edit that left the value as it was files none.
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    // The depth is read after the base has closed its edit. Clearing the flag keeps one edit from
    // filing twice.
    if (m_undoArmed && doc && GetEditDepth() == 0) {
        m_undoArmed = FALSE;
        std::vector<CCmdStripGroupValue::Moved> moved;
        if (IParamConnectionGroup* values = StripValueGroupOf(m_widgetConnection)) {
            double to = m_undoFrom;
            // The group's reference moves into the list when the value changed; otherwise it is
            // released here.
            if (SUCCEEDED(values->GetValue(&to)) && to != m_undoFrom) moved.push_back({values, m_undoFrom, to});
            else values->Release();
        }
        // The groups that moved with this one; only if this one moved.
        for (const Companion& c : m_companions) {
            double to = c.from;
            // m_companions keeps its own reference, so the list needs another. If this group went
            // from 0.5 to 0.7, a companion from 0.3 to 0.5 joins the step, and one still at 1.0 is
            // left out.
            if (!moved.empty() && SUCCEEDED(c.group->GetValue(&to)) && to != c.from) {
                c.group->AddRef();
                moved.push_back({c.group, c.from, to});
            }
        }
        if (!moved.empty()) {
            auto step = std::make_unique<CCmdStripGroupValue>(doc, moved, m_gesture != FALSE, GetName());
            for (const CCmdStripGroupValue::Moved& m : moved) m.group->Release();  // the step holds its own
            // The history owns the step once Add accepts it; in the other cases the unique_ptr
            // deletes it and its group references go too.
            if (SUCCEEDED(step->Do()) && doc->GetUndoHistory().Add(step.get())) step.release();
        }
    }
    return hr;
}

// An earlier gesture still open is dropped first. Null groups and groups whose value cannot be
// read are skipped, as they would have no start value to undo to.
void CTVControl::BeginGesture(const std::vector<IParamConnectionGroup*>& companions) {
    EndGesture();
    m_gesture = TRUE;
    for (IParamConnectionGroup* g : companions) {
        double from = 0.0;
        if (!g || FAILED(g->GetValue(&from))) continue;
        g->AddRef();
        m_companions.push_back({g, from});
    }
}

void CTVControl::EndGesture() {
    for (const Companion& c : m_companions) c.group->Release();
    m_companions.clear();
    m_gesture = FALSE;
}

HRESULT CTVControl::NotifyConnection(double value) {
    if (!m_connection) return E_NOINTERFACE;
    const double width = m_maximum - m_minimum;
    // For a range of -60 to 12, the value -24 is sent as 36 / 72 = 0.5. The width test avoids a
    // division by zero.
    const double v = width != 0.0 ? (value - m_minimum) / std::fabs(width) : 0.0;
    return m_connection->NotifyValue(v);
}

// LineTo stops one pixel short of its end, which keeps the four corners open. For 0, 0, 10, 6 the
// top edge covers x 1 to 8 and the right edge, at x 9, covers y 1 to 4. Below 3 pixels either way
// no edge would be left between the corners.
void CTVControl::DrawRoundFrame(CDC* dc, const RECT& r) {
    if (r.right - r.left < 3 || r.bottom - r.top < 3) return;
    dc->MoveTo(r.left + 1, r.top);
    dc->LineTo(r.right - 1, r.top);
    dc->MoveTo(r.right - 1, r.top + 1);
    dc->LineTo(r.right - 1, r.bottom - 1);
    dc->MoveTo(r.right - 2, r.bottom - 1);
    dc->LineTo(r.left, r.bottom - 1);
    dc->MoveTo(r.left, r.bottom - 2);
    dc->LineTo(r.left, r.top);
}

void CTVControl::DrawFocusFrame(CDC* dc) {
    if (!Field(NWST_FOCUSED)) return;
    RECT r = m_rect;
    r.left += 2;
    r.top += 2;
    r.right -= 2;
    r.bottom -= 2;
    // A control 4 pixels wide or high, or less, has nothing left after the inset and shows no
    // focus frame.
    if (r.right > r.left && r.bottom > r.top) dc->DrawFocusRect(&r);
}

void CTVControl::DrawFrame3d(CDC* dc, const RECT& r) {
    dc->Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

COLORREF StripScreenColor(int index) { return ProgramScreenColor(index); }
