/*
 * Ties a console control to its automatable parameter in both directions. Connect creates the
 * connection, joins its group and refreshes the control. Afterwards SendValue carries the
 * control's changes out as 0 to 1, while SetValue brings the parameter's values in. Those may come
 * on any thread, so they pass through an atomic and are applied in OnDeferredNotify. The control
 * is borrowed and must outlive the binding.
 */
#include "app/views/console/MixerControlBinding.h"

#include <cmath>
#include <cstring>

#include "ui/controls/NWControl.h"
#include "ui/controls/WidgetAutomation.h"

namespace {
constexpr int kPunchNow = 1;
}

CMixerControlBinding::CMixerControlBinding(CNWControl* control) : m_control(control) {
    m_registered = DeferredNotify().Register(this);
}

CMixerControlBinding::~CMixerControlBinding() {
    // The connection forgets the control before the binding goes; values posted meanwhile are
    // dropped with the registration.
    if (m_connection) {
        m_connection->Disconnect(TRUE);
        m_connection->DetachWidget(FALSE);
        m_connection->Release();
        m_connection = nullptr;
    }
    if (m_registered) DeferredNotify().Unregister(this);
}

// A second call changes nothing and returns S_OK. The saved args keep the caller's pointers, which
// may name locals, so later code reads just their plain values; the parameter type is copied for
// that reason.
HRESULT CMixerControlBinding::Connect(IUnknown* automationDoc, const MixerBindingArgs& args) {
    if (m_connection) return S_OK;
    if (!automationDoc) return E_ACCESSDENIED;
    if (!args.container || !args.parameterType) return E_POINTER;
    m_args = args;
    m_parameterType = *args.parameterType;
    m_control->SetParameter(*args.container, *args.parameterType);
    const GUID none = GUID_NULL;
    const GUID& type = args.switchConnection ? GUID_SwitchWidgetConnection : GUID_WidgetConnection;
    CWidgetParamConnection* c = nullptr;
    HRESULT hr = CreateWidgetParamConnection(
        u"", args.neutral, &type, args.container, args.containerNumber, args.containerGuid ? args.containerGuid : &none,
        args.category ? args.category : &GUID_StripParamCategory, args.categoryClsid ? args.categoryClsid : &none,
        args.parameterType, args.parameterNumber, this, automationDoc, &c);
    if (FAILED(hr)) return hr;
    // Stored before the group is joined, so that the destructor still disconnects and releases it
    // if joining fails.
    m_connection = c;
    c->SetInitialOffset(args.initial);
    hr = c->BindToConnectionGroup();
    if (SUCCEEDED(hr)) c->RefreshWidget();
    return hr;
}

HRESULT CMixerControlBinding::SendValue(double value) {
    if (!m_connection) return E_UNEXPECTED;
    const double lo = m_control->GetMinimum(), hi = m_control->GetMaximum();
    // Maps the control's range to 0 to 1: with a range of -60 to 12, -24 gives 36 / 72 = 0.5. An
    // empty range gives 0, and the negated test below also turns a NaN into 0.
    double v = hi != lo ? (value - lo) / std::fabs(hi - lo) : 0.0;
    if (!(v >= 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    if (m_args.twoState) v = v >= 0.5 ? 1.0 : 0.0;
    return m_connection->NotifyValue(v, FALSE);
}

HRESULT CMixerControlBinding::Punch(BOOL in) {
    if (!m_connection) return E_UNEXPECTED;
    IWidgetParamConnection* face = m_connection->GetControlFace();
    if (!face) return E_UNEXPECTED;
    IWidgetConnectionGroup* group = nullptr;
    HRESULT hr = face->GetConnectionGroup(&group);
    if (SUCCEEDED(hr) && group) {
        hr = in ? group->PunchIn(face, 0, kPunchNow) : group->PunchOut(face, 0, kPunchNow);
        group->Release();
    }
    face->Release();
    // The frame follows the request even if the group refused it; the caller learns of that from
    // the result.
    m_control->SetHighlightFrameThick(in);
    return hr;
}

HRESULT CMixerControlBinding::Resync() {
    if (!m_connection) return E_UNEXPECTED;
    return m_connection->RefreshWidget();
}

HRESULT CMixerControlBinding::GetRange(double* minimum, double* maximum) {
    if (!minimum || !maximum) return E_POINTER;
    *minimum = m_control->GetMinimum();
    *maximum = m_control->GetMaximum();
    return S_OK;
}

HRESULT CMixerControlBinding::SetValue(double value) {
    // Stored before the notification, so the delivery reads the newest value; when several come
    // before it runs, the last one wins.
    m_requested.store(value);
    // On the UI thread the control takes the value at once, as the notifier would have it: the
    // binding is registered for as long as it lives, so its registry need not be asked.
    if (m_registered && DeferredNotify().IsDeliveryThread()) return OnDeferredNotify();
    const HRESULT hr = DeferredNotify().Notify(this);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CMixerControlBinding::GetValue(double* value) {
    if (!value) return E_POINTER;
    *value = m_control->GetValue();
    return S_OK;
}

HRESULT CMixerControlBinding::SetGang(const void* gangData) {
    if (!gangData) {
        m_control->ShowIndicator(FALSE);
    } else {
        DWORD colour = 0;
        // The gang data begins with the group's colour; null means no gang and hides the
        // indicator.
        std::memcpy(&colour, gangData, sizeof colour);
        m_control->SetIndicatorColor(static_cast<COLORREF>(colour));
        m_control->ShowIndicator(TRUE);
    }
    return S_OK;
}

HRESULT CMixerControlBinding::OnDeferredNotify() {
    m_control->SetValue(m_requested.load(), FALSE);
    return S_OK;
}

HRESULT CMixerControlBinding::SetPunched(BOOL punchedIn) {
    m_control->SetHighlightFrameThick(punchedIn);
    return S_OK;
}
