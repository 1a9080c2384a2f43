#include "app/documents/ExportAutomation.h"

HRESULT CExportAutomation::GetAutomationDoc(fwauto::IAutomationDoc** doc) { return GetProjectAutomationDoc(m_project, doc); }

HRESULT CExportAutomation::Begin() {
    if (m_begun) return E_UNEXPECTED;
    m_current = 0;
    // A project without automation renders as it stands (the sender holds nothing then).
    if (!m_sender.Begin(0)) {
        m_sender.Release();
        return E_FAIL;
    }
    m_begun = true;
    return S_OK;
}

HRESULT CExportAutomation::Render(LONGLONG from, LONGLONG length, LONG mode) {
    if (!m_begun) return E_UNEXPECTED;
    if (length < 0) return E_INVALIDARG;
    m_current = from + length;
    if (!m_sender.IsRunning()) return S_OK;
    // The look-ahead before the start gives every envelope's value at the start first.
    if (mode == 2) m_sender.Relocate(from);
    return m_sender.Send(from, from + length, FALSE, 0) ? S_OK : E_FAIL;
}

HRESULT CExportAutomation::End() {
    if (!m_begun) return S_OK;
    m_begun = false;
    const BOOL ended = m_sender.IsRunning() ? m_sender.End() : TRUE;
    m_sender.Release();
    return ended ? S_OK : E_FAIL;
}
