/*
 * Ties one control to a parameter connection: values, frames and states pass from the connection
 * to the control, values and touches pass the other way. Connect has to store a connection first,
 * and until then sending, touching and syncing return E_UNEXPECTED. The control is used without a
 * null check, so it must outlive the calls made here.
 */
#include "ui/controls/WidgetAutomation.h"

#include "ui/controls/NWControl.h"

const GUID kUngroupedWidgetConnection = {0xF35A36A3, 0x276D, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

CWidgetAutomationImpl::~CWidgetAutomationImpl() {
    // Unadvise goes before Release, because the connection was given this object to call back and
    // may outlive the reference dropped here.
    if (m_connection) {
        m_connection->Unadvise();
        m_connection->Release();
        m_connection = nullptr;
    }
}

// The range is fixed rather than asked of the control, and SetValue and GetValue pass values on
// unscaled.
HRESULT CWidgetAutomationImpl::GetRange(double* minimum, double* maximum) {
    if (!minimum || !maximum) return E_POINTER;
    *minimum = 0.0;
    *maximum = 1.0;
    return S_OK;
}

HRESULT CWidgetAutomationImpl::SetValue(double v) {
    m_control->SetValue(v, FALSE);
    return S_OK;
}

HRESULT CWidgetAutomationImpl::GetValue(double* v) {
    if (!v) return E_POINTER;
    *v = m_control->GetValue();
    return S_OK;
}

HRESULT CWidgetAutomationImpl::ShowWriteFrame(BOOL on) {
    m_control->ShowHighlightFrame(on);
    return S_OK;
}

HRESULT CWidgetAutomationImpl::SetIndicator(const COLORREF* colour) {
    if (!colour) {
        m_control->ShowIndicator(FALSE);
    } else {
        m_control->ShowIndicator(TRUE);
        m_control->SetIndicatorColor(*colour);
    }
    return S_OK;
}

HRESULT CWidgetAutomationImpl::Enable(BOOL on) {
    m_control->SetActive(on);
    return S_OK;
}

int CWidgetAutomationImpl::SetStateField(BOOL on) {
    m_control->SetHighlightFrameThick(on);
    return 1;
}

int CWidgetAutomationImpl::SetConnectionMode(BOOL on) {
    m_control->SetAlternate(on);
    return 1;
}

HRESULT CWidgetAutomationImpl::GetParameterAttributes(DWORD* a, DWORD* b) {
    if (!a || !b) return E_POINTER;
    if (!m_connection) return E_UNEXPECTED;
    return m_connection->GetParameterAttributes(a, b);
}

HRESULT CWidgetAutomationImpl::GetCategoryAttributes(DWORD* a, DWORD* b) {
    if (!a || !b) return E_POINTER;
    if (!m_connection) return E_UNEXPECTED;
    return m_connection->GetCategoryAttributes(a, b);
}

HRESULT CWidgetAutomationImpl::Connect(IWidgetConnectionFactory* factory, const WidgetConnectArgs& args) {
    // Taken before the early return, so a second call still updates the read-only state while it
    // keeps the existing connection.
    m_readOnly = args.readOnly != 0;
    if (m_connection) return S_OK;
    if (!factory) return E_ACCESSDENIED;
    m_control->SetParameter(args.owner, m_control->GetParameterGuid());
    m_control->SetTag(args.tag);
    IWidgetParamConnection* connection = nullptr;
    HRESULT hr = factory->CreateConnection(args, this, &connection);
    if (FAILED(hr)) return hr;
    // A success code without a connection counts as a failure, so the lines below can use the
    // pointer unchecked.
    if (!connection) return E_UNEXPECTED;
    m_connection = connection;
    m_connection->SetInitialOffset(args.initialOffset);
    if (m_connection->IsInConnectionGroup()) m_control->ShowIndicator(TRUE);
    // The connection is already stored here, so a failed group binding returns its error with
    // IsConnected TRUE.
    if (args.type != kUngroupedWidgetConnection) return m_connection->BindToConnectionGroup();
    return S_OK;
}

HRESULT CWidgetAutomationImpl::SendValue(double value) {
    if (!m_connection) return E_UNEXPECTED;
    return m_connection->NotifyValue(value);
}

HRESULT CWidgetAutomationImpl::Punch(bool in) {
    if (!m_connection) return E_UNEXPECTED;
    // A connection without a group (the ungrouped type never has one) cannot punch: its lookup's
    // failure is the answer.
    IWidgetConnectionGroup* group = nullptr;
    HRESULT hr = m_connection->GetConnectionGroup(&group);
    if (FAILED(hr) || !group) return FAILED(hr) ? hr : E_UNEXPECTED;
    hr = in ? group->PunchIn(m_connection, 0, 1) : group->PunchOut(m_connection, 0, 1);
    // The lookup handed over a reference, which is given back whether or not the punch worked; hr
    // still holds the punch's result.
    group->Release();
    m_control->SetHighlightFrameThick(in ? TRUE : FALSE);
    return hr;
}

HRESULT CWidgetAutomationImpl::BeginTouch() { return Punch(true); }

HRESULT CWidgetAutomationImpl::EndTouch() { return Punch(false); }

HRESULT CWidgetAutomationImpl::Sync() {
    if (!m_connection) return E_UNEXPECTED;
    // S_FALSE is a success code, so an unbound connection is not reported as an error.
    if (!m_connection->IsBound()) return S_FALSE;
    return m_connection->SyncWidget();
}
