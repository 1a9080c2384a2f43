/*
 * Keeps a list of properties in step with a page's controls and with a COM stream. Controls reach
 * the properties through the binding table during data exchange; Save and GetSizeMax first pull
 * the current control values in, then write the list through one shared helper. Load works in
 * stages, reading all values, checking them, setting them and refreshing the controls, and undoes
 * the setting if a property refuses. Cancel and reset go back through the binding table.
 */
#include "ui/framework/dialogs/GenPropertyPage.h"

#include <memory>

#include "foundation/PropBindingTable.h"
#include "foundation/props/Property.h"
#include "platform/com/Stream.h"
#include "platform/mfc/ArchiveVariant.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/OleStreamFile.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/skins/DialogPainter.h"

BEGIN_MESSAGE_MAP(CGenPropertyPage, CPropertyPage)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CGenPropertyPage::CGenPropertyPage(UINT templateId, UINT captionId)
    : CPropertyPage(templateId, captionId), m_bindings(new CPropBindingTable) {}

CGenPropertyPage::~CGenPropertyPage() {
    delete m_painter;
    m_bindings->DeleteItems();
    delete m_bindings;
}

void CGenPropertyPage::AddProperty(int controlId, CProperty* property) {
    if (!property) return;
    // The position in this list is the position in the stream, so changing the order of
    // AddProperty calls makes data saved earlier fail the type check or land in the wrong
    // property.
    m_properties.push_back(property);
    if (controlId != -1) m_bindings->Bind(this, controlId, property);
}

void CGenPropertyPage::RestoreProperties() { m_bindings->RestoreProperties(); }

BOOL CGenPropertyPage::OnInitDialog() {
    // The controls must be attached before the base initialises, because its data exchange comes
    // back through DoDataExchange to fill them.
    m_bindings->AttachControls(this);
    CPropertyPage::OnInitDialog();
    // Once per window: a painter already hooked here may be in this message's call chain.
    if (!m_painter) m_painter = new CDialogPainter;
    if (m_painter->GetHwnd() != m_hWnd) m_painter->Attach(this);
    return TRUE;
}

void CGenPropertyPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    m_bindings->Exchange(this, pDX);
}

BOOL CGenPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    ConfirmOnDoubleClick(this, wParam, lParam);
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CGenPropertyPage::OnOK() { CPropertyPage::OnOK(); }

void CGenPropertyPage::OnCancel() {
    CPropertyPage::OnCancel();
    RestoreProperties();
}

void CGenPropertyPage::OnReset() { RestoreProperties(); }

// A value that fails validation gives FALSE here, which tells the sheet that the page does not
// accept the apply.
BOOL CGenPropertyPage::OnApply() { return UpdateData(TRUE); }

void CGenPropertyPage::OnDestroy() {
    // The painter stays until the dialog object goes: it is in this message's call chain, and
    // its hook leaves with the window.
    m_bindings->DeleteItems();
    CPropertyPage::OnDestroy();
}

BOOL CGenPropertyPage::TakeControls() { return m_hWnd ? UpdateData(TRUE) : TRUE; }

STDMETHODIMP CGenPropertyPage::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // The three interfaces share one pointer, so a caller comparing IUnknown pointers recognises
    // the same page.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersistStream) || IsEqualIID(iid, IID_IPersist)) {
        *out = static_cast<IPersistStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CGenPropertyPage::AddRef() { return ++m_refs; }

// The count stops at 1: a surplus Release returns 1 instead of wrapping the unsigned count round.
STDMETHODIMP_(ULONG) CGenPropertyPage::Release() { return m_refs > 1 ? --m_refs : 1; }

STDMETHODIMP CGenPropertyPage::GetClassID(CLSID*) { return E_NOTIMPL; }

STDMETHODIMP CGenPropertyPage::IsDirty() { return IsModified() ? S_OK : S_FALSE; }

namespace {
void PageWriteValues(CArchive& ar, const std::vector<CProperty*>& properties) {
    for (CProperty* p : properties) {
        VARIANT v{};
        p->GetVariant(&v);
        ar << v;
        // GetVariant may have allocated, a BSTR for instance, so each value is cleared once it is
        // written.
        VariantClear(&v);
    }
}
}  // namespace

STDMETHODIMP CGenPropertyPage::Save(IStream* stream, BOOL) {
    // A page without properties succeeds before the stream is looked at, so even a null stream
    // gives S_OK.
    if (m_properties.empty()) return S_OK;
    if (!stream) return E_POINTER;
    if (!TakeControls()) return E_FAIL;
    COleStreamFile file(stream);
    BOOL ok;
    {
        CArchive ar(&file, CArchive::store, 4096);
        PageWriteValues(ar, m_properties);
        // The archive buffers 4096 bytes, so a write error may show only when Close flushes them;
        // both results count.
        ok = ar.Close() && !ar.IsFailed();
    }
    // The stream belongs to the caller, so the file lets go of it before being destroyed, and
    // after the archive using it has gone.
    file.Detach();
    return ok ? S_OK : E_FAIL;
}

STDMETHODIMP CGenPropertyPage::Load(IStream* stream) {
    if (m_properties.empty()) return S_OK;
    if (!stream) return E_POINTER;
    // Everything is read and checked first, so a damaged stream changes no property.
    std::vector<VARIANT> values(m_properties.size());
    COleStreamFile file(stream);
    BOOL ok = TRUE;
    {
        CArchive ar(&file, CArchive::load, 4096);
        for (size_t i = 0; i < m_properties.size() && ok; ++i) {
            ar >> values[i];
            VARIANT own{};
            m_properties[i]->GetVariant(&own);
            // The property's present value supplies the expected type: a VT_BSTR read for a
            // property that holds VT_I4 ends the loop with nothing changed yet.
            ok = !ar.IsFailed() && values[i].vt == own.vt;
            VariantClear(&own);
        }
        BYTE extra = 0;
        if (ok && ar.Read(&extra, 1) != 0) ok = FALSE;  // more than the page wrote
        ar.Close();  // the stream is set back to the end of what was read
    }
    file.Detach();
    if (ok) {
        // SetVariant can still refuse a value of the right type. If the third of five refuses, the
        // first two are already changed, so all are copied back from these clones.
        std::vector<std::unique_ptr<CProperty>> backups;
        for (CProperty* p : m_properties) backups.emplace_back(p->Clone());
        for (size_t i = 0; i < m_properties.size() && ok; ++i) ok = m_properties[i]->SetVariant(values[i]);
        if (!ok) {
            for (size_t i = 0; i < m_properties.size(); ++i)
                if (backups[i]) m_properties[i]->CopyFrom(*backups[i]);
        }
    }
    // Entries the read loop did not reach are still zeroed, that is VT_EMPTY, which VariantClear
    // accepts.
    for (VARIANT& v : values) VariantClear(&v);
    if (!ok) return E_FAIL;
    if (m_hWnd) UpdateData(FALSE);
    return S_OK;
}

STDMETHODIMP CGenPropertyPage::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    size->QuadPart = 0;
    if (m_properties.empty()) return S_OK;
    // Measuring has a side effect: the control values go into the properties, and one that fails
    // validation fails the call with the size left at 0.
    if (!TakeControls()) return E_FAIL;
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store, 4096);
        PageWriteValues(ar, m_properties);
        if (!ar.Close()) return E_FAIL;
    }
    size->QuadPart = mem.GetLength();
    return S_OK;
}
