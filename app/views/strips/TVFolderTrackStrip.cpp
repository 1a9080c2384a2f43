#include "app/views/strips/TVFolderTrackStrip.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackStateToggles.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "app/views/track/panes/TrackView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "platform/win/Text.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "foundation/DrawUtil.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/win/Resource.h"
#include "ui/framework/BitmapCache.h"

BEGIN_MESSAGE_MAP(CTVFolderTrackStrip, CTVStripBase)
    ON_WM_CREATE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

namespace {

// The notes box names what it holds and how it is edited in its tool tip.
class CFolderNotesBox : public CNWEditControlLong {
public:
    using CNWEditControlLong::CNWEditControlLong;
    void GetTooltipText(CString* out) const override {
        if (out) out->LoadString(CTVFolderTrackStrip::kNotesTip);
    }
};

}  // namespace

CTVFolderTrackStrip::CTVFolderTrackStrip(int folderId, CTVBaseView* pane, CFenwirthDoc* doc)
    : CTVStripBase(folderId, pane, doc, kStripFolder) {
    // A folder starts as the project keeps it; a loaded layout may say otherwise.
    if (CFolderTrack* folder = GetFolder()) m_open = folder->IsOpen();
    // The lamps' pictures stay loaded for the process once the first folder strip is made.
    static bool loaded = false;
    if (!loaded)
        for (UINT id : {kMuteOff, kMuteAll, kMuteSome, kArchiveOff, kArchiveAll, kArchiveSome})
            CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
    if (!loaded)
        for (UINT id : {kSoloOff, kSoloAll, kSoloSome, kArmOff, kArmAll, kArmSome, kEchoOff, kEchoAll, kEchoSome})
            CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
    loaded = true;
}

CTVFolderTrackStrip::~CTVFolderTrackStrip() {
    for (auto& label : m_labels) DropControl(&label);
    DropControl(&m_notes);
}

int CTVFolderTrackStrip::OnCreate(LPCREATESTRUCT lpcs) {
    if (CTVStripBase::OnCreate(lpcs) == -1) return -1;
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfWeight = 400;
    font.lfCharSet = 1;
    font.lfQuality = 4;
    CString face;
    face.LoadString(16203);
    wcsncpy(font.lfFaceName, face.GetString(), LF_FACESIZE - 1);
    for (auto& label : m_labels) {
        label = std::make_unique<CNWLabelButton>(this, FALSE);
        AddControl(label.get(), FALSE, FALSE);
        label->SetFont(&font);
        label->SetStyleField(NWS_NAME, 1);
        // They only show their counts.
        label->Enable(FALSE);
    }
    m_notes = std::make_unique<CFolderNotesBox>(this);
    AddControl(m_notes.get(), TRUE, FALSE);
    m_notes->SetFont(&font);
    // The box shows its name, the notes, word-wrapped.
    m_notes->SetStyleField(NWS_VALUETEXT, 1);
    ApplySummaryColours();
    // Every label as wide as the widest count it should need.
    {
        CClientDC dc(this);
        CFont measure;
        CFont* old = measure.CreateFontIndirect(&font) ? dc.SelectObject(&measure) : nullptr;
        const CSize extent = dc.GetTextExtent(CString(u"999 Hidden"));
        if (old) dc.SelectObject(old);
        m_labelSize = SIZE{extent.cx, kLabelHeight};
    }
    for (auto& label : m_labels) label->SetSize(m_labelSize, FALSE);
    UpdateFolderSummary();
    LayoutTitleBand();
    return 0;
}

void CTVFolderTrackStrip::ApplySummaryColours() {
    // The labels in the body's face with light text; they are disabled, so they draw in the
    // grey-text entry. The notes box writes in the same text and marks in the highlight colour.
    CNWControlColors colours{};
    InitControlColors(&colours);
    colours.background = colours.highlightBackground = StripScreenColor(72);
    colours.text = colours.disabledText = StripScreenColor(64);
    // The backgrounds, texts, alignment (left) and margin; the controls keep their own styles
    // and fonts.
    colours.mask = 0x302D;
    for (auto& label : m_labels)
        if (label) label->SetColors(&colours);
    colours.highlightText = StripScreenColor(70);
    colours.mask |= 0x10;
    if (m_notes) m_notes->SetColors(&colours);
}

CFolderTrack* CTVFolderTrackStrip::GetFolder() const {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(m_stripId, &folder))) return nullptr;
    return folder;
}

void CTVFolderTrackStrip::LayoutTitleBand() {
    CTVStripBase::LayoutTitleBand();
    const int bandBottom = m_titleBand.bottom > m_titleBand.top ? int(m_titleBand.bottom) : kTitleHeight;
    m_iconRect = RECT{m_titleBand.left + 2, bandBottom - 13, m_titleBand.left + 2 + kIconSize, bandBottom - 13 + kIconSize};
    // The number box after the icon, over the band's height; the lamps where a track strip has its
    // mute group, less the archive lamp's room; the name follows the number box and stops short of them.
    m_numberBox = RECT{m_iconRect.right, m_titleBand.top, m_iconRect.right + kNumberBoxWidth, bandBottom};
    const int top = m_titleBand.top + 2;
    const int archiveLeft = std::max(int(m_titleBand.right) - (kLampsRoom + 3 + kLampWidth), int(m_numberBox.right) + 1);
    // Archive, then mute, solo and arm as one group 3 after it, then echo 3 after arm.
    static constexpr int kGapBefore[kLampCount] = {0, 3, 1, 1, 3};
    int x = archiveLeft;
    for (int i = 0; i < kLampCount; ++i) {
        if (i > 0) x = int(m_lampRects[i - 1].right) + kGapBefore[i];
        m_lampRects[i] = RECT{x, top, x + kLampWidth, top + kLampHeight};
    }
    const int left = m_numberBox.right + 3;
    const int room = std::max(0, std::min(int(GetMinimizeButton().GetRect().left), archiveLeft) - 2 - left);
    m_name->MoveTo(POINT{left, 2}, FALSE);
    m_name->SetSize(SIZE{std::min(m_nameWidth, room), kTitleHeight - 4}, FALSE);
    // The count labels in one row after the name, below the band when it has no room for them;
    // the notes box under them.
    if (!m_notes) return;
    const int gap = 2;
    const int rowWidth = kCountLabels * m_labelSize.cx + (kCountLabels - 1) * gap;
    int x0 = int(m_name->GetRect().right) + gap, y0 = top;
    int rowBottom = bandBottom;
    if (x0 + rowWidth > archiveLeft - gap) {
        x0 = m_titleBand.left + 4 + 7;
        y0 = bandBottom + 1;
        rowBottom = y0 + m_labelSize.cy;
    }
    for (int i = 0; i < kCountLabels; ++i) {
        m_labels[i]->MoveTo(POINT{x0 + i * (m_labelSize.cx + gap), y0}, FALSE);
        m_labels[i]->Show(TRUE);
    }
    const int notesLeft = m_titleBand.left + 4 + 7;
    const int notesTop = rowBottom + 2;
    const int notesWidth = std::max(0, int(m_client.right) - notesLeft - 7);
    const int notesHeight = std::max(kNotesMinHeight, int(m_client.bottom) - 2 - notesTop);
    m_notes->MoveTo(POINT{notesLeft, notesTop}, FALSE);
    m_notes->SetSize(SIZE{notesWidth, notesHeight}, FALSE);
    m_notes->Show(TRUE);
}

namespace {

struct FolderLampKind {
    TrackToggle toggle;
    int zone;
    UINT off, all, some;
};
constexpr FolderLampKind kFolderLampKinds[CTVFolderTrackStrip::kLampCount] = {
    {TrackToggle::Archive, CTVFolderTrackStrip::kZoneArchive, CTVFolderTrackStrip::kArchiveOff,
     CTVFolderTrackStrip::kArchiveAll, CTVFolderTrackStrip::kArchiveSome},
    {TrackToggle::Mute, CTVFolderTrackStrip::kZoneMute, CTVFolderTrackStrip::kMuteOff, CTVFolderTrackStrip::kMuteAll,
     CTVFolderTrackStrip::kMuteSome},
    {TrackToggle::Solo, CTVFolderTrackStrip::kZoneSolo, CTVFolderTrackStrip::kSoloOff, CTVFolderTrackStrip::kSoloAll,
     CTVFolderTrackStrip::kSoloSome},
    {TrackToggle::Arm, CTVFolderTrackStrip::kZoneArm, CTVFolderTrackStrip::kArmOff, CTVFolderTrackStrip::kArmAll,
     CTVFolderTrackStrip::kArmSome},
    {TrackToggle::InputEcho, CTVFolderTrackStrip::kZoneEcho, CTVFolderTrackStrip::kEchoOff,
     CTVFolderTrackStrip::kEchoAll, CTVFolderTrackStrip::kEchoSome},
};

BOOL FolderMemberHas(CTrack* t, TrackToggle toggle) {
    const CStrip& s = t->GetStrip();
    switch (toggle) {
    case TrackToggle::Mute: return (s.GetMuteBits() & CStrip::kMuteExplicit) ? TRUE : FALSE;
    case TrackToggle::Solo: return s.GetSolo() ? TRUE : FALSE;
    case TrackToggle::Arm: return s.GetRecordArm() ? TRUE : FALSE;
    case TrackToggle::Archive: return s.IsArchived() ? TRUE : FALSE;
    case TrackToggle::InputEcho: return s.GetInputEcho() ? TRUE : FALSE;
    }
    return FALSE;
}

// An audio track whose input is a soft synth is not armed.
BOOL FolderMemberArmable(CTrack* t) { return !(t->IsAudioTrack() && t->IsInputFromSynth()); }

// The folder's members that exist (only the armable ones for the arm lamp; without the archived
// ones when asked).
std::vector<CTrack*> FolderMembers(CFolderTrack* folder, CSeq* seq, TrackToggle toggle, BOOL skipArchived) {
    std::vector<CTrack*> out;
    std::set<LONG> ids;
    if (!folder || !seq || FAILED(folder->GetTracks(&ids))) return out;
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (folder->IsNotMember(id) || FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        if (toggle == TrackToggle::Arm && !FolderMemberArmable(track)) continue;
        if (skipArchived && track->GetStrip().IsArchived()) continue;
        out.push_back(track);
    }
    return out;
}

}  // namespace

BOOL CTVFolderTrackStrip::CountMembers(CFenwirthDoc* doc, LONG folderId, CTVStateManager* states,
                                       int counts[kCountLabels]) {
    std::fill(counts, counts + kCountLabels, 0);
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(folderId, &folder)) || !folder) return FALSE;
    for (CTrack* track : FolderMembers(folder, seq, TrackToggle::Mute, FALSE)) {
        // An audio track fed by a soft synth counts apart; without a synth rack there is none.
        if (!track->IsAudioTrack()) ++counts[kCountMidi];
        else if (track->IsInputFromSynth()) ++counts[kCountOtherAudio];
        else ++counts[kCountAudio];
        StripState state;
        if (states && states->GetStripState(int(track->GetId()), &state) == S_OK && (state.flags & 1))
            ++counts[kCountHidden];
    }
    return TRUE;
}

BOOL CTVFolderTrackStrip::UpdateFolderSummary() {
    CFolderTrack* folder = GetFolder();
    int counts[kCountLabels] = {};
    if (!folder || !CountMembers(m_document, m_stripId, m_pane ? m_pane->GetStateManager() : nullptr, counts))
        return FALSE;
    m_audioCount = counts[kCountAudio];
    m_hiddenCount = counts[kCountHidden];
    CString notes;
    folder->GetNotes(&notes);
    // The texts shown, a line each, are the strip window's item list, for other clients to read.
    std::u16string items;
    for (int i = 0; i < kCountLabels; ++i) {
        CString text;
        text.Format(kCountFormats[i], counts[i]);
        if (m_labels[i]) m_labels[i]->SetName(text);
        items += std::u16string(text.GetString()) + u"\n";
    }
    if (m_notes) m_notes->SetName(notes);
    items += std::u16string(notes.GetString()) + u"\n";
    // Only what changed is published and drawn again: the pane asks at every relayout.
    if (GetSafeHwnd() && items != m_shownItems) {
        m_shownItems = items;
        ::Display().WindowItems(m_hWnd, items);
        for (auto& label : m_labels)
            if (label) InvalidateRect(&label->GetRect(), FALSE);
        if (m_notes) InvalidateRect(&m_notes->GetRect(), FALSE);
    }
    return TRUE;
}

void CTVFolderTrackStrip::EditNotes() {
    CFolderTrack* folder = GetFolder();
    if (!folder || !m_notes) return;
    CString notes;
    folder->GetNotes(&notes);
    const LONG folderId = m_stripId;
    BeginInPlaceEdit(notes, m_notes->GetRect(), [this, folderId, notes](const CString& typed) {
        CFolderTrack* f = GetFolder();
        if (!f || f->GetId() != folderId || typed == notes) return;
        // The notes hold at most 1024 characters.
        f->SetNotes(typed.GetLength() > 1024 ? typed.Left(1024) : typed);
        UpdateFolderSummary();
        SetDocumentModified();
    });
}

int CTVFolderTrackStrip::MembersWith(Lamp lamp) const {
    const TrackToggle toggle = kFolderLampKinds[lamp].toggle;
    const std::vector<CTrack*> members =
        FolderMembers(GetFolder(), m_document ? m_document->GetSeq() : nullptr, toggle, FALSE);
    const size_t with = size_t(std::count_if(members.begin(), members.end(),
                                             [&](CTrack* t) { return FolderMemberHas(t, toggle); }));
    return with == 0 ? 0 : with == members.size() ? 2 : 1;
}

BOOL CTVFolderTrackStrip::IsLampShown(Lamp lamp) const {
    if (lamp == kLampArchive || lamp == kLampEcho) return TRUE;
    return MembersArchived() != 2;
}

void CTVFolderTrackStrip::ToggleMembers(Lamp lamp) {
    if (!IsLampShown(lamp)) return;
    const TrackToggle toggle = kFolderLampKinds[lamp].toggle;
    if ((lamp == kLampArm || lamp == kLampArchive) && (IsProgramPlaying() || IsProgramRecording())) return;
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    const BOOL on = lamp == kLampArchive ? MembersArchived() != 2 : MembersWith(lamp) == 0;
    std::vector<LONG> targets;
    for (CTrack* t : FolderMembers(GetFolder(), seq, toggle, lamp != kLampArchive)) targets.push_back(t->GetId());
    if (targets.empty()) return;
    SetTrackState(m_document, toggle, targets, on);
    Invalidate();
}

void CTVFolderTrackStrip::OnUpdateHint(int hint) {
    CTVStripBase::OnUpdateHint(hint);
    // The screen colours changed: the counts and the notes take them (the base redraws).
    if (hint == 26) ApplySummaryColours();
    if (hint == 5 || hint == 20 || hint == 30 || hint == 38) UpdateFolderSummary();
    // A member's mute or archive changed somewhere: the lamps follow.
    if ((hint == 6 || hint == 20) && GetSafeHwnd()) {
        for (const RECT& r : m_lampRects) InvalidateRect(&r, FALSE);
    }
}

int CTVFolderTrackStrip::HitTestZone(int x, int y) {
    const POINT pt{x, y};
    if (PtInRect(&m_iconRect, pt)) return kZoneFolderIcon;
    for (int i = 0; i < kLampCount; ++i)
        if (PtInRect(&m_lampRects[i], pt) && IsLampShown(Lamp(i))) return kFolderLampKinds[i].zone;
    const int zone = CTVStripBase::HitTestZone(x, y);
    return zone == 1 && PtInRect(&m_numberBox, pt) ? kZoneNumberBox : zone;
}

void CTVFolderTrackStrip::ToggleOpen() {
    m_open = !m_open;
    if (m_pane) m_pane->OnToggleFolder(m_stripId, m_open);
    if (GetSafeHwnd()) InvalidateRect(&m_iconRect, FALSE);
}

void CTVFolderTrackStrip::OnLButtonDown(UINT flags, CPoint point) {
    const int zone = HitTestZone(point.x, point.y);
    if (zone >= kZoneArchive && zone <= kZoneEcho) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        ToggleMembers(Lamp(zone - kZoneArchive));
        Default();
        return;
    }
    m_iconPressed = zone == kZoneFolderIcon;
    if (m_iconPressed) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        SetCapture();
        Default();
        return;
    }
    // A press on the notes box gives it the focus and nothing more: Return, F2 or a double
    // click edits the notes.
    if (m_notes && m_notes->IsVisible() && PtInRect(&m_notes->GetRect(), POINT{point.x, point.y})) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        SetFocusControl(m_notes.get(), FALSE);
        // The strip takes the keyboard for it.
        if (::GetFocus() != GetSafeHwnd()) SetFocus();
        m_lastPress = point;
        Default();
        return;
    }
    const BOOL number = HitTestZone(point.x, point.y) == kZoneNumberBox;
    CTVStripBase::OnLButtonDown(flags, point);
    if (number && m_pane) m_pane->OnStripClicked(this, flags, 0);
}

void CTVFolderTrackStrip::OnLButtonUp(UINT flags, CPoint point) {
    const BOOL toggle = m_iconPressed && HitTestZone(point.x, point.y) == kZoneFolderIcon;
    if (m_iconPressed) {
        m_iconPressed = FALSE;
        if (GetCapture() == this) ReleaseCapture();
        if (toggle) ToggleOpen();
        Default();
        return;
    }
    CTVStripBase::OnLButtonUp(flags, point);
}

void CTVFolderTrackStrip::OnControlClicked(CNWControl* control, UINT flags) {
    if (control && control == m_notes.get()) {
        EditNotes();
        return;
    }
    CTVStripBase::OnControlClicked(control, flags);
}

// A double click on the icon or a lamp is its two clicks: the second press toggles again.
void CTVFolderTrackStrip::OnLButtonDblClk(UINT flags, CPoint point) {
    const int zone = HitTestZone(point.x, point.y);
    if (zone == kZoneFolderIcon || (zone >= kZoneArchive && zone <= kZoneEcho)) {
        OnLButtonDown(flags, point);
        return;
    }
    if (m_notes && m_notes->IsVisible() && PtInRect(&m_notes->GetRect(), POINT{point.x, point.y})) {
        EditNotes();
        return;
    }
    CTVStripBase::OnLButtonDblClk(flags, point);
}

// The icon: a black-framed square with a bar across, and a bar down it too while the folder is
// closed; the skin's pictures of it are not among our resources.
void CTVFolderTrackStrip::DrawBackground(CDC* dc) {
    CTVStripBase::DrawBackground(dc);
    for (int i = 0; i < kLampCount; ++i) {
        const RECT& r = m_lampRects[i];
        if (IsRectEmpty(&r) || !dc->RectVisible(&r) || !IsLampShown(Lamp(i))) continue;
        const int state = MembersWith(Lamp(i));
        const FolderLampKind& kind = kFolderLampKinds[i];
        DrawBitmapCentered(dc, state == 2 ? kind.all : state == 1 ? kind.some : kind.off, r, viewcolours::kBitmapKey);
    }
    if (!dc->RectVisible(&m_iconRect)) return;
    const RECT& r = m_iconRect;
    const COLORREF face = StripScreenColor(72), ink = viewcolours::kBlack;
    dc->FillSolidRect(&r, face);
    const RECT edges[] = {{r.left, r.top, r.right, r.top + 1},
                          {r.left, r.bottom - 1, r.right, r.bottom},
                          {r.left, r.top, r.left + 1, r.bottom},
                          {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& e : edges) dc->FillSolidRect(&e, ink);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const RECT across{r.left + 2, cy, r.right - 2, cy + 1};
    dc->FillSolidRect(&across, ink);
    if (!m_open) {
        const RECT down{cx, r.top + 2, cx + 1, r.bottom - 2};
        dc->FillSolidRect(&down, ink);
    }
}

// ---- Saved state: the folder's block, then the base's ----

BOOL CTVFolderTrackStrip::SaveStripState(CFile* file, CTVStateManager* manager) {
    using namespace layoutbytes;
    std::vector<BYTE> b;
    PutFolderStripBlock(b, DWORD(m_open ? 1 : 0), m_reserved);
    return WriteAll(file, b) && CTVStripBase::SaveStripState(file, manager);
}

void CTVFolderTrackStrip::LoadStripState(CFile* file, CTVStateManager* manager) {
    using namespace layoutbytes;
    if (!file) return;
    // A block that is not there, or is cut short, leaves the file for the base block.
    FolderStripBlock block;
    if (ReadFolderStripBlock(file, &block)) {
        m_open = block.open ? TRUE : FALSE;
        m_reserved = block.reserved;
    }
    CTVStripBase::LoadStripState(file, manager);
}

// ---- The folder's menu ----

void CTVFolderTrackStrip::OnRButtonUp(UINT, CPoint point) {
    if (GetCapture() == this) {
        Default();
        return;
    }
    if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kStripMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, int(kFolderSubmenu)) : nullptr;
    UINT chosen = 0;
    if (popup) {
        CFolderTrack* folder = GetFolder();
        LONG count = 0;
        if (!folder || FAILED(folder->CountTracks(&count, nullptr))) count = 0;
        const BOOL busy = IsProgramPlaying() || IsProgramRecording();
        CTrkEvtSelection* selection = m_document ? m_document->GetSelection() : nullptr;
        const BOOL selected = selection && selection->HasSelectedTracks();
        for (UINT id : {UINT(kCmdMute), UINT(kCmdSolo), UINT(kCmdArm), UINT(kCmdArchive)}) {
            BOOL enabled = selected || count > 0;
            if ((id == kCmdArm || id == kCmdArchive) && busy) enabled = FALSE;
            if (!selected && id != kCmdArchive && MembersArchived() == 2) enabled = FALSE;
            ::EnableMenuItem(popup, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        }
        ::EnableMenuItem(popup, kCmdDeleteFolder, MF_BYCOMMAND | (folder ? MF_ENABLED : MF_GRAYED));
        ::EnableMenuItem(popup, kCmdHideFolder, MF_BYCOMMAND | (folder ? MF_ENABLED : MF_GRAYED));
        for (UINT id : {UINT(kCmdInsertAudioTrack), UINT(kCmdInsertMidiTrack)})
            ::EnableMenuItem(popup, id, MF_BYCOMMAND | (folder && !IsProgramRecording() ? MF_ENABLED : MF_GRAYED));
        auto* trackPane = dynamic_cast<CTrackView*>(m_pane);
        const BOOL hiddenMembers = folder && m_open && trackPane && trackPane->AnyFolderMemberHidden(m_stripId);
        ::EnableMenuItem(popup, kCmdShowMembers, MF_BYCOMMAND | (hiddenMembers ? MF_ENABLED : MF_GRAYED));
        ::EnableMenuItem(popup, kCmdFolderProperties, MF_BYCOMMAND | (folder ? MF_ENABLED : MF_GRAYED));
        POINT screen = point;
        CWnd::ClientToScreen(&screen);
        chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, GetSafeHwnd(),
                                       nullptr));
    }
    if (menu) ::DestroyMenu(menu);
    if (chosen) OnStripCommand(chosen, point.x, point.y);
}

BOOL CTVFolderTrackStrip::OnStripCommand(UINT id, int x, int y) {
    auto* pane = dynamic_cast<CTrackView*>(m_pane);
    CTrkEvtSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    TrackToggle toggle;
    static constexpr struct {
        UINT id;
        Lamp lamp;
    } kFolderMenuSwitches[] = {{kCmdMute, kLampMute}, {kCmdSolo, kLampSolo}, {kCmdArm, kLampArm}, {kCmdArchive, kLampArchive}};
    for (const auto& sw : kFolderMenuSwitches) {
        if (sw.id != id) continue;
        // With tracks selected the switch is the selected tracks'.
        if (selection && selection->HasSelectedTracks() && TrackToggleFromCommand(id, &toggle))
            ToggleTrackState(m_document, toggle);
        else
            ToggleMembers(sw.lamp);
        Invalidate();
        return TRUE;
    }
    // The pane may go on with the strip destroyed (the folder's rows rebuilt): nothing of this
    // strip is touched after it.
    const LONG folderId = m_stripId;
    if (id == kCmdDeleteFolder) {
        if (pane) pane->DeleteFolderWithPrompt(folderId);
        return TRUE;
    }
    if (id == kCmdFolderProperties) {
        if (pane) pane->ShowFolderProperties(folderId);
        return TRUE;
    }
    if (id == kCmdInsertAudioTrack || id == kCmdInsertMidiTrack) {
        const BOOL inTitle = ::PtInRect(&m_titleBand, POINT{x, y});
        if (pane) pane->InsertTrackIntoFolder(id == kCmdInsertAudioTrack, folderId, id == kCmdInsertAudioTrack, inTitle);
        return TRUE;
    }
    if (id == kCmdHideFolder) {
        if (pane) pane->HideFolderStrip(folderId, TRUE);
        return TRUE;
    }
    if (id == kCmdShowMembers) {
        if (pane) pane->ShowFolderMembers(folderId);
        return TRUE;
    }
    return FALSE;
}
