// Files dropped on a window that accepts them (DragAcceptFiles): a window with no drop target of
// its own, or whose target turns a file list away, is offered the list by a site of this layer,
// which takes it as a copy and posts WM_DROPFILES with the block (the point in the window's client
// coordinates). The window's handler owns the block and lets it go with DragFinish.
#include <new>

#include "platform/com/ComObject.h"
#include "platform/com/DataObject.h"
#include "platform/user/Clipboard.h"
#include "platform/user/DragDropInternal.h"
#include "platform/user/Message.h"
#include "platform/user/OleDragDrop.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace talvo::user {
namespace {

bool CarriesFileList(IDataObject* data) {
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data && data->QueryGetData(&format) == S_OK;
}

class FilesDropSite final : public ComObject<IDropTarget, IID_IDropTarget> {
public:
    explicit FilesDropSite(HWND window) : window_(window) {}

    STDMETHODIMP DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        files_ = CarriesFileList(data);
        *effect = Offer(*effect);
        return S_OK;
    }
    STDMETHODIMP DragOver(DWORD, POINTL, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        *effect = Offer(*effect);
        return S_OK;
    }
    STDMETHODIMP DragLeave() override {
        files_ = false;
        return S_OK;
    }
    STDMETHODIMP Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
        if (!effect) return E_INVALIDARG;
        const DWORD offered = *effect;
        *effect = DROPEFFECT_NONE;
        files_ = false;
        if (!CarriesFileList(data) || !IsWindow(window_) || !(offered & DROPEFFECT_COPY)) return S_OK;
        FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        if (FAILED(data->GetData(&format, &medium))) return S_OK;
        std::vector<std::u16string> paths;
        const bool listed = medium.tymed == TYMED_HGLOBAL && ReadDropFiles(medium.hGlobal, &paths);
        ReleaseStgMedium(&medium);
        if (!listed || paths.empty()) return S_OK;
        HGLOBAL block = CreateDropFiles(paths);
        if (!block) return E_OUTOFMEMORY;
        POINT at = {pt.x, pt.y};
        ScreenToClient(window_, &at);
        RECT client = {};
        GetClientRect(window_, &client);
        const bool inside = at.x >= client.left && at.x < client.right && at.y >= client.top && at.y < client.bottom;
        if (auto* bytes = static_cast<BYTE*>(GlobalLock(block))) {
            auto put = [&](int offset, DWORD v) {
                for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(v >> (8 * i));
            };
            put(4, static_cast<DWORD>(at.x));
            put(8, static_cast<DWORD>(at.y));
            put(12, inside ? 0u : 1u);
            GlobalUnlock(block);
        }
        // Posted: the drag's source has its answer before the window works through the files.
        if (!PostMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
            GlobalFree(block);
            return S_OK;
        }
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }

private:
    DWORD Offer(DWORD allowed) const { return files_ && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE; }

    HWND window_;
    bool files_ = false;
};

}  // namespace

HWND FindFilesWindow(HWND window) {
    for (HWND w = window; w && IsWindow(w); w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
        if (static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) return w;
    return nullptr;
}

IDropTarget* CreateFilesDropSite(HWND window) {
    if (!window) return nullptr;
    return new (std::nothrow) FilesDropSite(window);
}

bool OffersFileList(IDataObject* data) { return CarriesFileList(data); }

}  // namespace talvo::user

void DragAcceptFiles(HWND window, BOOL accept) {
    if (!IsWindow(window)) return;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    const DWORD wanted = accept ? style | WS_EX_ACCEPTFILES : style & ~DWORD(WS_EX_ACCEPTFILES);
    if (wanted != style) SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(wanted));
}
