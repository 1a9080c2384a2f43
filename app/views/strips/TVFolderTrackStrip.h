// The strip of one track folder: the base's title band with the folder's open/closed icon at its
// left, a press and release on which opens or closes the folder, so its member strips show or go
// out of sight, and the folder-wide archive and mute lamps, which show whether no member, some or
// all have the state and switch all members at a press. The open flag travels in the folder's own
// block before the base's. Four labels after the name count the members (audio, MIDI, audio fed
// by a soft synth, hidden) and a notes box below the band shows the folder's notes.
#pragma once

#include <memory>
#include <string>

#include "app/views/strips/TVStripBase.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"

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
    // The folder-wide lamps: archive, then mute, solo, record arm and input echo.
    enum Lamp : int { kLampArchive = 0, kLampMute, kLampSolo, kLampArm, kLampEcho, kLampCount };
    static constexpr int kZoneArchive = 11, kZoneMute = 12, kZoneSolo = 13, kZoneArm = 14, kZoneEcho = 15;
    static constexpr int kLampWidth = 16, kLampHeight = 14, kLampsRoom = 162;
    // The lamps' pictures: mute off, all, some; archive off, all, some.
    enum : UINT { kMuteOff = 731, kMuteAll = 740, kMuteSome = 2402, kArchiveOff = 2408, kArchiveAll = 743, kArchiveSome = 2409 };
    enum : UINT { kSoloOff = 739, kSoloAll = 736, kSoloSome = 2403, kArmOff = 717, kArmAll = 718, kArmSome = 2404,
                  kEchoOff = 984, kEchoAll = 983, kEchoSome = 2405 };

    CTVFolderTrackStrip(int folderId, CTVBaseView* pane, CFenwirthDoc* doc);
    ~CTVFolderTrackStrip() override;

    // The count labels, in the order they stand: audio, MIDI, other audio, hidden.
    enum CountLabel : int { kCountAudio = 0, kCountMidi, kCountOtherAudio, kCountHidden, kCountLabels };
    static constexpr UINT kCountFormats[kCountLabels] = {17870, 17871, 17890, 17889};
    static constexpr UINT kNotesTip = 17922;
    static constexpr int kLabelHeight = 14, kNotesMinHeight = 14;
    // The folder's existing members by kind (audio, MIDI, audio fed by a soft synth) and those
    // hidden (their strip state's first flag), as the labels and the folder's dialog show them;
    // FALSE without the folder. states may be null: none counts as hidden.
    static BOOL CountMembers(CFenwirthDoc* doc, LONG folderId, CTVStateManager* states, int counts[kCountLabels]);
    // Recounts the members and shows the counts and the folder's notes; FALSE without the folder.
    BOOL UpdateFolderSummary();
    // The in-place editor over the notes box; a changed text becomes the folder's notes.
    void EditNotes();
    int GetAudioCount() const { return m_audioCount; }
    int GetHiddenCount() const { return m_hiddenCount; }
    const CNWLabelButton* GetCountLabel(CountLabel which) const { return m_labels[which].get(); }
    const CNWEditControlLong* GetNotesBox() const { return m_notes.get(); }

    BOOL IsOpen() const { return m_open; }
    // The flag alone, as a loaded layout gives it; the pane applies it to the member rows.
    void SetOpenFlag(BOOL open) { m_open = open ? TRUE : FALSE; }
    const RECT& GetFolderIconRect() const { return m_iconRect; }
    // Opens or closes the folder through the pane.
    void ToggleOpen();
    CFolderTrack* GetFolder() const;

    // 0 when no existing member has the lamp's state (also without members), 1 some, 2 all. The
    // arm lamp counts only the members that can be armed.
    int MembersWith(Lamp lamp) const;
    int MembersMuted() const { return MembersWith(kLampMute); }
    int MembersArchived() const { return MembersWith(kLampArchive); }
    // A press on a lamp: with any member on all go off, else all on; archived members keep their
    // mute, solo, arm and echo. The archive lamp archives all unless all are already. Arm and
    // archive do nothing while the transport plays or records.
    void ToggleMembers(Lamp lamp);
    void ToggleMembersMute() { ToggleMembers(kLampMute); }
    void ToggleMembersArchive() { ToggleMembers(kLampArchive); }
    // The lamps: 16 x 14, 2 below the band's top; archive 181 before the band's right end (not
    // left of the icon's right + 1), mute 3 after it, solo and arm 1 after the one before, echo 3
    // after arm, so that they stand over the members' own. Mute, solo and arm are not shown (nor
    // pressed) while every member is archived.
    const RECT& GetLampRect(Lamp lamp) const { return m_lampRects[lamp]; }
    const RECT& GetArchiveRect() const { return m_lampRects[kLampArchive]; }
    const RECT& GetMuteRect() const { return m_lampRects[kLampMute]; }

    BOOL IsLampShown(Lamp lamp) const;

    // Return or F2 on the focused notes box, as a double click on it, edits the notes.
    void OnControlClicked(CNWControl* control, UINT flags) override;

    int HitTestZone(int x, int y) override;
    void OnUpdateHint(int hint) override;
    void LoadStripState(CFile* file, CTVStateManager* manager) override;
    BOOL SaveStripState(CFile* file, CTVStateManager* manager) override;
    void DrawBackground(CDC* dc) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    // The folder's menu (submenu 6 of the strip menus): its members' switches, or the selected
    // tracks' while tracks are selected; the folder's delete and properties; a new track into the
    // folder, or, with the menu opened over the title band, above the folder in none.
    void OnRButtonUp(UINT nFlags, CPoint point);
    static constexpr UINT kStripMenu = 690, kFolderSubmenu = 6;
    enum : UINT { kCmdMute = 32993, kCmdSolo = 32927, kCmdArm = 32994, kCmdArchive = 32917, kCmdDeleteFolder = 34043,
                  kCmdFolderProperties = 34045, kCmdHideFolder = 34044, kCmdShowMembers = 34078,
                  kCmdInsertAudioTrack = 33445, kCmdInsertMidiTrack = 33446 };
    // x, y: where the menu was opened, in the strip's client area.
    BOOL OnStripCommand(UINT id, int x, int y);

protected:
    void LayoutTitleBand() override;
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_open = TRUE;
    DWORD m_reserved = 0;
    RECT m_iconRect{};
    RECT m_numberBox{};
    RECT m_lampRects[kLampCount]{};
    BOOL m_iconPressed = FALSE;
    std::unique_ptr<CNWLabelButton> m_labels[kCountLabels];
    std::unique_ptr<CNWEditControlLong> m_notes;
    // The labels' and the notes box's colours from the screen colour table.
    void ApplySummaryColours();
    SIZE m_labelSize{};
    int m_audioCount = 0, m_hiddenCount = 0;
    std::u16string m_shownItems;
};
