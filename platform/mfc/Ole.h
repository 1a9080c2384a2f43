// The framework's drag and drop: COleDataObject reads what a drag carries, COleDataSource offers
// data and runs a drag, COleDropTarget turns the drags over a window into overridable calls
// with client coordinates.
#pragma once

#include <vector>

#include "platform/com/DragDrop.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Geometry.h"

class CWnd;

class COleDataObject {
public:
    COleDataObject() = default;
    ~COleDataObject() { Release(); }
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;

    void Attach(IDataObject* data, BOOL autoRelease = TRUE);
    IDataObject* Detach();
    void Release();
    // The object attached (with a reference of its own when addRef), null when none.
    IDataObject* GetIDataObject(BOOL addRef);

    BOOL IsDataAvailable(CLIPFORMAT format, FORMATETC* formatEtc = nullptr);
    // The medium is the caller's to release (ReleaseStgMedium).
    BOOL GetData(CLIPFORMAT format, STGMEDIUM* medium, FORMATETC* formatEtc = nullptr);
    // A global block of the format that the caller frees, null when there is none.
    HGLOBAL GetGlobalData(CLIPFORMAT format, FORMATETC* formatEtc = nullptr);
    void BeginEnumFormats();
    BOOL GetNextFormat(FORMATETC* formatEtc);

private:
    IDataObject* m_data = nullptr;
    BOOL m_autoRelease = TRUE;
    IEnumFORMATETC* m_formats = nullptr;
};

// Ends a drag when its button goes up (drop) or Escape is pressed (cancel).
class COleDropSource : public CCmdTarget {
public:
    COleDropSource();
    ~COleDropSource() override = default;
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState);
    virtual HRESULT GiveFeedback(DROPEFFECT effect);
    IDropSource* GetInterface() { return &m_xDropSource; }

private:
    friend class COleDataSource;
    struct XDropSource : IDropSource {
        COleDropSource* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
        STDMETHODIMP GiveFeedback(DWORD effect) override;
    } m_xDropSource;
    DWORD m_button = 0x0001;  // the button (MK_) that started the drag: the left one unless told
};

// Data to offer by format; the source owns the blocks it caches.
class COleDataSource : public CCmdTarget {
public:
    COleDataSource();
    ~COleDataSource() override;

    // Takes the block (freed with the source); a format cached again replaces the old block.
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL block, FORMATETC* formatEtc = nullptr);
    void Empty();
    // Runs the drag from the pointer's place; the effect the target took, DROPEFFECT_NONE when
    // the drag was cancelled or nothing took it.
    DROPEFFECT DoDragDrop(DWORD okEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                          LPCRECT startRect = nullptr, COleDropSource* source = nullptr);
    IDataObject* GetInterface() { return &m_xDataObject; }

private:
    struct Entry {
        FORMATETC format;
        HGLOBAL block;
    };
    const Entry* Find(const FORMATETC* format) const;

    struct XDataObject : IDataObject {
        COleDataSource* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
        STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
        STDMETHODIMP QueryGetData(FORMATETC* format) override;
        STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
        STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
        STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
        STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
        STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
        STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    } m_xDataObject;
    std::vector<Entry> m_entries;
};

// Registered for one window; the calls get the window and client coordinates. The drop target
// must outlive its registration (the destructor revokes it).
class COleDropTarget : public CCmdTarget {
public:
    COleDropTarget();
    ~COleDropTarget() override;

    BOOL Register(CWnd* wnd);
    void Revoke();

    virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
    virtual void OnDragLeave(CWnd* wnd);

private:
    CPoint ClientPoint(POINTL pt) const;
    struct XDropTarget : IDropTarget {
        COleDropTarget* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
        STDMETHODIMP DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
        STDMETHODIMP DragLeave() override;
        STDMETHODIMP Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    } m_xDropTarget;
    HWND m_hWnd = nullptr;
    COleDataObject m_data;  // the drag's data while one is over the window
};
