// The clips pane's floating clip effects bins.
#include <algorithm>

#include "app/views/clips/ClipFxBinWnd.h"
#include "app/views/clips/ClipsView.h"
#include "model/Stream.h"

// A clip has one bin here, found by its id: asking again moves that window to the point at its
// present size and focuses it. Bins whose window or clip has gone are dropped first, and a bin
// whose window cannot be made is not kept.
CClipFxBinWnd* CClipsView::OpenClipFxBin(CStream* clip, POINT at) {
    CloseGoneClipFxBins();
    GUID id{};
    if (!clip || !GetSafeHwnd()) return nullptr;
    clip->GetClipId(&id);
    for (auto& bin : m_fxBins)
        if (IsEqualGUID(bin->ClipId(), id)) {
            RECT r;
            bin->GetWindowRect(&r);
            ScreenToClient(&r);
            bin->MoveWindow(at.x, at.y, r.right - r.left, r.bottom - r.top);
            bin->SetFocus();
            return bin.get();
        }
    auto bin = std::make_unique<CClipFxBinWnd>(GetProjectDocument(), clip);
    if (IsEqualGUID(bin->ClipId(), GUID_NULL) || !bin->CreateFloating(this, at)) return nullptr;
    bin->SetFocus();
    m_fxBins.push_back(std::move(bin));
    return m_fxBins.back().get();
}

void CClipsView::CloseGoneClipFxBins() {
    // Windows are destroyed before the erase, which drops the entries left without a window
    // handle, those closed by other means included.
    for (auto& bin : m_fxBins)
        if (bin->GetSafeHwnd() && !bin->FindClip()) bin->DestroyWindow();
    m_fxBins.erase(std::remove_if(m_fxBins.begin(), m_fxBins.end(), [](const auto& bin) { return !bin->GetSafeHwnd(); }),
                   m_fxBins.end());
}

void CClipsView::ReloadClipFxBins() {
    for (auto& bin : m_fxBins)
        if (bin->GetSafeHwnd()) bin->Reload();
}
