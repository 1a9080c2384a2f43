// The strip of one track folder: the base's title band with the folder's open/closed icon at its
// left, a press and release on which opens or closes the folder, so its member strips show or go
// out of sight, and the folder-wide archive and mute lamps, which show whether no member, some or
// all have the state and switch all members at a press. The open flag travels in the folder's own
// block before the base's.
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
    static constexpr int kZoneArchive = 11, kZoneMute = 12;
    static constexpr int kLampWidth = 16, kLampHeight = 14, kLampsRoom = 162;
    // The lamps' pictures: mute off, all, some; archive off, all, some.
    enum : UINT { kMuteOff = 731, kMuteAll = 740, kMuteSome = 2402, kArchiveOff = 2408, kArchiveAll = 743, kArchiveSome = 2409 };

    CTVFolderTrackStrip(int folderId, CTVBaseView* pane, CFenwirthDoc* doc);

    BOOL IsOpen() const { return m_open; }
    // The flag alone, as a loaded layout gives it; the pane applies it to the member rows.
    void SetOpenFlag(BOOL open) { m_open = open ? TRUE : FALSE; }
    const RECT& GetFolderIconRect() const { return m_iconRect; }
    // Opens or closes the folder through the pane.
    void ToggleOpen();
    CFolderTrack* GetFolder() const;

    // 0 when no existing member has the state (also without members), 1 some, 2 all.
    int MembersMuted() const;
    int MembersArchived() const;
    // A press on the mute lamp: with any member muted all are unmuted, else all muted; archived
    // members keep their state. On the archive lamp: all archived unless all are already.
    void ToggleMembersMute();
    void ToggleMembersArchive();
    // The lamps: 16 x 14, 2 below the band's top; archive 181 before the band's right end (not
    // left of the icon's right + 1), mute 3 after it.
    const RECT& GetArchiveRect() const { return m_archiveRect; }
    const RECT& GetMuteRect() const { return m_muteRect; }

    int HitTestZone(int x, int y) override;
    void OnUpdateHint(int hint) override;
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
    RECT m_archiveRect{}, m_muteRect{};
    BOOL m_iconPressed = FALSE;
};
