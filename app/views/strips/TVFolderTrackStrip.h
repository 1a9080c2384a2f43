// The strip of one track folder: the base's title band with the folder's open/closed icon at its
// left, a press and release on which opens or closes the folder, so its member strips show or go
// out of sight. The open flag travels in the folder's own block before the base's.
#pragma once

#include "app/views/strips/TVStripBase.h"

class CFolderTrack;

class CTVFolderTrackStrip : public CTVStripBase {
public:
    // The zone of the folder icon.
    static constexpr int kZoneFolderIcon = 10;
    // The icon: 11 x 11, 2 right of the band's left, its top 13 above the band's bottom.
    static constexpr int kIconSize = 11;
    // The number box: a press selects the members, as a track's number box selects its track.
    static constexpr int kZoneNumberBox = 4, kNumberBoxWidth = 22;
    const RECT& GetNumberBox() const { return m_numberBox; }

    CTVFolderTrackStrip(int folderId, CTVBaseView* pane, CFenwirthDoc* doc);

    BOOL IsOpen() const { return m_open; }
    // The flag alone, as a loaded layout gives it; the pane applies it to the member rows.
    void SetOpenFlag(BOOL open) { m_open = open ? TRUE : FALSE; }
    const RECT& GetFolderIconRect() const { return m_iconRect; }
    // Opens or closes the folder through the pane.
    void ToggleOpen();
    CFolderTrack* GetFolder() const;

    int HitTestZone(int x, int y) override;
    void LoadStripState(CFile* file, CTVStateManager* manager) override;
    BOOL SaveStripState(CFile* file, CTVStateManager* manager) override;
    void DrawBackground(CDC* dc) override;

    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);

protected:
    void LayoutTitleBand() override;
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_open = TRUE;
    DWORD m_reserved = 0;
    RECT m_iconRect{};
    RECT m_numberBox{};
    BOOL m_iconPressed = FALSE;
};
