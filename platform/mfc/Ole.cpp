/*
 * Carries data through OLE drag and drop in both directions. The sending side caches global memory
 * blocks and hands out copies while a modal drag runs; the receiving side registers a window,
 * holds the incoming data object from enter to leave or drop, and passes it to its handlers. Each
 * COM interface is a nested member object that reaches its enclosing object through an owner
 * pointer, set in the constructor. A data object wrapper reads what was received and keeps track
 * of whose reference it holds.
 */
#include "platform/mfc/Ole.h"

#include <cstring>

#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/OleDragDrop.h"
#include "platform/user/WindowMessages.h"

namespace {

FORMATETC formatOf(CLIPFORMAT format, const FORMATETC* given) {
    // A given descriptor wins as a whole and format is then ignored. Otherwise the request is for
    // the full content (index -1) in global memory.
    if (given) return *given;
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// A copy the receiver owns.
HGLOBAL copyBlock(HGLOBAL block) {
    const SIZE_T size = GlobalSize(block);
    const void* from = GlobalLock(block);
    if (!from) return nullptr;
    // At least one byte is requested, because a moveable block of size zero has no memory to lock.
    // The copy below still uses the real size.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size ? size : 1);
    void* to = copy ? GlobalLock(copy) : nullptr;
    if (to) {
        std::memcpy(to, from, size);
        GlobalUnlock(copy);
    } else if (copy) {
        GlobalFree(copy);
        copy = nullptr;
    }
    GlobalUnlock(block);
    return copy;
}

template <class Inner>
HRESULT answerQuery(Inner* self, REFIID riid, const IID& own, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == own) {
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

// ---- COleDataObject ----

void COleDataObject::Attach(IDataObject* data, BOOL autoRelease) {
    // Release also sets m_autoRelease back to TRUE, so the new flag has to be stored after it.
    Release();
    m_data = data;
    m_autoRelease = autoRelease;
}

// Passes the pointer on with its reference count unchanged. The format enumerator belongs to that
// data, so it ends here too.
IDataObject* COleDataObject::Detach() {
    IDataObject* data = m_data;
    m_data = nullptr;
    if (m_formats) m_formats->Release();
    m_formats = nullptr;
    return data;
}

void COleDataObject::Release() {
    const BOOL release = m_autoRelease;
    // Detach clears m_data first, so a call that comes back during the final release finds no data
    // attached.
    IDataObject* data = Detach();
    if (data && release) data->Release();
    m_autoRelease = TRUE;
}

IDataObject* COleDataObject::GetIDataObject(BOOL addRef) {
    if (m_data && addRef) m_data->AddRef();
    return m_data;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format, FORMATETC* formatEtc) {
    if (!m_data) return FALSE;
    FORMATETC f = formatOf(format, formatEtc);
    // With no descriptor, any one of the three media is enough. GetData without a descriptor asks
    // for global memory only, so TRUE here does not promise that it will succeed.
    if (!formatEtc) f.tymed = TYMED_HGLOBAL | TYMED_ISTREAM | TYMED_FILE;
    return m_data->QueryGetData(&f) == S_OK;
}

BOOL COleDataObject::GetData(CLIPFORMAT format, STGMEDIUM* medium, FORMATETC* formatEtc) {
    if (!m_data || !medium) return FALSE;
    FORMATETC f = formatOf(format, formatEtc);
    return SUCCEEDED(m_data->GetData(&f, medium));
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, FORMATETC* formatEtc) {
    STGMEDIUM medium = {};
    FORMATETC f = formatOf(format, formatEtc);
    // Set even over the caller's own choice, since the result is a bare memory handle. f is a
    // copy, so the caller's descriptor stays as it was.
    f.tymed = TYMED_HGLOBAL;
    if (!GetData(format, &medium, &f)) return nullptr;
    if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) {
        ReleaseStgMedium(&medium);
        return nullptr;
    }
    if (!medium.pUnkForRelease) return medium.hGlobal;  // already the caller's
    // A set pUnkForRelease means the provider still owns the block, so it is copied before
    // ReleaseStgMedium gives it up.
    HGLOBAL copy = copyBlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return copy;
}

void COleDataObject::BeginEnumFormats() {
    // Each call starts a new enumeration. If that fails, m_formats stays null and GetNextFormat
    // returns FALSE.
    if (m_formats) m_formats->Release();
    m_formats = nullptr;
    if (m_data && FAILED(m_data->EnumFormatEtc(DATADIR_GET, &m_formats))) m_formats = nullptr;
}

BOOL COleDataObject::GetNextFormat(FORMATETC* formatEtc) {
    ULONG fetched = 0;
    return m_formats && formatEtc && m_formats->Next(1, formatEtc, &fetched) == S_OK && fetched == 1;
}

// ---- COleDropSource ----

COleDropSource::COleDropSource() { m_xDropSource.owner = this; }

HRESULT COleDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    // Escape is tested first, so it cancels even when the button goes up at the same moment. With
    // m_button MK_LBUTTON, a state of MK_LBUTTON | MK_CONTROL continues the drag and MK_CONTROL
    // alone drops.
    if (escapePressed) return DRAGDROP_S_CANCEL;
    if (!(keyState & m_button)) return DRAGDROP_S_DROP;
    return S_OK;
}

HRESULT COleDropSource::GiveFeedback(DROPEFFECT) { return DRAGDROP_S_USEDEFAULTCURSORS; }

STDMETHODIMP COleDropSource::XDropSource::QueryInterface(REFIID riid, void** object) {
    return answerQuery(static_cast<IDropSource*>(this), riid, IID_IDropSource, object);
}
STDMETHODIMP COleDropSource::XDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    return owner->QueryContinueDrag(escapePressed, keyState);
}
STDMETHODIMP COleDropSource::XDropSource::GiveFeedback(DWORD effect) { return owner->GiveFeedback(effect); }

// ---- COleDataSource ----

COleDataSource::COleDataSource() { m_xDataObject.owner = this; }

COleDataSource::~COleDataSource() { Empty(); }

// Takes ownership of block, which is freed when another replaces it or by Empty. There is one
// entry per pair of format and aspect.
void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL block, FORMATETC* formatEtc) {
    FORMATETC f = formatOf(format, formatEtc);
    f.tymed = TYMED_HGLOBAL;
    for (Entry& e : m_entries) {
        if (e.format.cfFormat != f.cfFormat || e.format.dwAspect != f.dwAspect) continue;
        // Caching the handle that is already held must not free it.
        if (e.block && e.block != block) GlobalFree(e.block);
        e.block = block;
        return;
    }
    m_entries.push_back(Entry{f, block});
}

void COleDataSource::Empty() {
    for (Entry& e : m_entries)
        if (e.block) GlobalFree(e.block);
    m_entries.clear();
}

const COleDataSource::Entry* COleDataSource::Find(const FORMATETC* format) const {
    // Aspect and medium are matched by bits: a request for TYMED_HGLOBAL | TYMED_ISTREAM finds an
    // entry, TYMED_ISTREAM alone does not. The first match in caching order wins.
    for (const Entry& e : m_entries)
        if (e.format.cfFormat == format->cfFormat && (format->dwAspect & e.format.dwAspect) &&
            (format->tymed & TYMED_HGLOBAL))
            return &e;
    return nullptr;
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD okEffects, LPCRECT, COleDropSource* source) {
    // The drag is modal, so a source on the stack lives long enough.
    COleDropSource fallback;
    COleDropSource* s = source ? source : &fallback;
    // The drag ends when the button that is down now goes up.
    s->m_button = GetKeyState(VK_RBUTTON) < 0 && GetKeyState(VK_LBUTTON) >= 0 ? MK_RBUTTON : MK_LBUTTON;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = ::DoDragDrop(&m_xDataObject, s->GetInterface(), okEffects, &effect);
    // Only a completed drop reports its effect. A cancel or failure gives DROPEFFECT_NONE,
    // whatever effect holds by then.
    return hr == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

STDMETHODIMP COleDataSource::XDataObject::QueryInterface(REFIID riid, void** object) {
    return answerQuery(static_cast<IDataObject*>(this), riid, IID_IDataObject, object);
}

STDMETHODIMP COleDataSource::XDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!format || !medium) return E_INVALIDARG;
    const Entry* e = owner->Find(format);
    if (!e) return DV_E_FORMATETC;
    HGLOBAL copy = e->block ? copyBlock(e->block) : nullptr;
    if (!copy) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    // Null makes the receiver the owner of the copy; the cached block stays here for further
    // requests.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

STDMETHODIMP COleDataSource::XDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }

STDMETHODIMP COleDataSource::XDataObject::QueryGetData(FORMATETC* format) {
    if (!format) return E_INVALIDARG;
    return owner->Find(format) ? S_OK : DV_E_FORMATETC;
}

STDMETHODIMP COleDataSource::XDataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

STDMETHODIMP COleDataSource::XDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

STDMETHODIMP COleDataSource::XDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) {
    if (!formats) return E_POINTER;
    *formats = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> list;
    // Formats are listed in the order they were first cached, as a replaced block keeps its
    // entry's place.
    for (const Entry& e : owner->m_entries) list.push_back(e.format);
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), formats);
}

// ---- COleDropTarget ----

COleDropTarget::COleDropTarget() { m_xDropTarget.owner = this; }

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* wnd) {
    // One target serves one window at a time; a second Register fails until Revoke.
    if (!wnd || !wnd->GetSafeHwnd() || m_hWnd) return FALSE;
    if (FAILED(RegisterDragDrop(wnd->GetSafeHwnd(), &m_xDropTarget))) return FALSE;
    m_hWnd = wnd->GetSafeHwnd();
    return TRUE;
}

void COleDropTarget::Revoke() {
    if (!m_hWnd) return;
    // OLE was given a pointer to a member of this object, so the destructor must come through here
    // as well.
    RevokeDragDrop(m_hWnd);
    m_hWnd = nullptr;
    m_data.Release();
}

// These defaults refuse: with no effect from OnDragOver, Drop does not reach OnDrop.
DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
void COleDropTarget::OnDragLeave(CWnd*) {}

// OLE reports screen coordinates. With the client area's origin at (100, 50), a point at (130, 70)
// becomes (30, 20).
CPoint COleDropTarget::ClientPoint(POINTL pt) const {
    POINT p = {pt.x, pt.y};
    ::ScreenToClient(m_hWnd, &p);
    return CPoint(p);
}

STDMETHODIMP COleDropTarget::XDropTarget::QueryInterface(REFIID riid, void** object) {
    return answerQuery(static_cast<IDropTarget*>(this), riid, IID_IDropTarget, object);
}

STDMETHODIMP COleDropTarget::XDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    COleDropTarget* t = owner;
    // The extra reference is taken before Attach releases the previous object, so getting the same
    // object again cannot destroy it.
    if (data) data->AddRef();
    t->m_data.Attach(data, TRUE);
    *effect = t->OnDragEnter(CWnd::FromHandle(t->m_hWnd), &t->m_data, keyState, t->ClientPoint(pt));
    return S_OK;
}

STDMETHODIMP COleDropTarget::XDropTarget::DragOver(DWORD keyState, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    // OLE passes no data object here, so the handler gets the one attached in DragEnter.
    COleDropTarget* t = owner;
    *effect = t->OnDragOver(CWnd::FromHandle(t->m_hWnd), &t->m_data, keyState, t->ClientPoint(pt));
    return S_OK;
}

STDMETHODIMP COleDropTarget::XDropTarget::DragLeave() {
    COleDropTarget* t = owner;
    t->OnDragLeave(CWnd::FromHandle(t->m_hWnd));
    t->m_data.Release();
    return S_OK;
}

STDMETHODIMP COleDropTarget::XDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    COleDropTarget* t = owner;
    if (data) data->AddRef();
    t->m_data.Attach(data, TRUE);
    CWnd* wnd = CWnd::FromHandle(t->m_hWnd);
    const CPoint at = t->ClientPoint(pt);
    // The target says once more what it would do here, and only then takes the drop.
    DROPEFFECT e = t->OnDragOver(wnd, &t->m_data, keyState, at);
    // A refusal at either step ends like a leave, so the handler can clean up. If OnDragOver
    // returns DROPEFFECT_COPY but OnDrop returns FALSE, the source is told DROPEFFECT_NONE.
    if (e == DROPEFFECT_NONE || !t->OnDrop(wnd, &t->m_data, e, at)) {
        t->OnDragLeave(wnd);
        e = DROPEFFECT_NONE;
    }
    // OLE sends no DragLeave after a Drop, so the reference has to be given up here.
    t->m_data.Release();
    *effect = e;
    return S_OK;
}
