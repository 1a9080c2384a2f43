/*
 * Puts labels, edit fields and combo boxes into the separators of two toolbars and ties them to
 * the loop shown in the frame's view. UpdateFields copies the loop's values into the controls. A
 * field that is left posts itself a message that ends in CommitField, while a box reports through
 * its bar's OnCommand to OnSelChange; both make the change through CLoopEdits and then call
 * UpdateFields again. m_updating marks the time when the controls are being filled by code, so
 * that their notices are not taken for the user's input.
 */
#include "app/views/loopcon/LoopConstrBars.h"

#include <algorithm>
#include <string>

#include "app/AppText.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/loopcon/LoopConstrView.h"
#include "app/views/loopcon/LoopEdits.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace {

using loopedit::Result;

constexpr UINT kFieldIds[CLoopConstrBars::kFields] = {33590, 33592, 33594, 33595, 33604, 33924, 33925, 33926, 33927};
constexpr LONG kGridItems = 7;
// In the order of the slice resolution values: the position here becomes the item's data, which
// OnSelChange passes to SetSlicing.
constexpr UINT kGridStrings[kGridItems] = {17443, 17447, 17448, 17444, 17449, 17450, 17451};
// The position is the root note's number, so 0 is A and 3 is C.
const char16_t* const kNotes[12] = {u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#"};

// A control in a separator of a bar: a label (its string), a field or a combo box (its id).
struct Slot {
    enum Kind { kLabel, kEdit, kCombo } kind;
    int bar;  // 0 the loop's bar, 1 the slices'
    int index;
    UINT id;  // the label's string, the field's or box's id
    int width;  // in average character widths
    int field;  // the field's index, or -1
};

// The index is the button's place in its bar, which has to be a separator there. Labels take their
// places in m_labels in the order of this table, the loop bar's first.
constexpr Slot kSlots[] = {
    {Slot::kLabel, 0, 3, 18325, 0, -1},
    {Slot::kEdit, 0, 4, 33590, 7, CLoopConstrBars::kBeats},
    {Slot::kLabel, 0, 5, 18326, 0, -1},
    {Slot::kEdit, 0, 6, 33592, 11, CLoopConstrBars::kTempo},
    {Slot::kLabel, 0, 7, 18327, 0, -1},
    {Slot::kCombo, 0, 8, CLoopConstrBars::kRootNoteBox, 10, -1},
    {Slot::kLabel, 0, 9, 18328, 0, -1},
    {Slot::kEdit, 0, 10, 33594, 7, CLoopConstrBars::kSemitones},
    {Slot::kEdit, 0, 11, 33595, 11, CLoopConstrBars::kCents},
    {Slot::kLabel, 0, 13, 17407, 0, -1},
    {Slot::kCombo, 0, 14, CLoopConstrBars::kPreviewBusBox, 21, -1},
    {Slot::kLabel, 1, 7, 17789, 0, -1},
    {Slot::kCombo, 1, 8, CLoopConstrBars::kSliceGridBox, 18, -1},
    {Slot::kLabel, 1, 9, 17445, 0, -1},
    {Slot::kEdit, 1, 10, 33604, 7, CLoopConstrBars::kSensitivity},
    {Slot::kLabel, 1, 16, 17675, 0, -1},
    {Slot::kEdit, 1, 17, 33924, 11, CLoopConstrBars::kSliceGain},
    {Slot::kLabel, 1, 18, 17676, 0, -1},
    {Slot::kEdit, 1, 19, 33925, 11, CLoopConstrBars::kSlicePan},
    {Slot::kLabel, 1, 20, 17677, 0, -1},
    {Slot::kEdit, 1, 21, 33926, 7, CLoopConstrBars::kSliceSemitones},
    {Slot::kEdit, 1, 22, 33927, 11, CLoopConstrBars::kSliceCents},
};

CString Whole(LONG v) {
    CString s;
    s.Format(u"%ld", v);
    return s;
}

CString Fixed2(double v) {
    CString s;
    s.Format(u"%.2f", v);
    return s;
}

}  // namespace

// ---- the fields ----

CToolbarEdit::CToolbarEdit(CLoopConstrBars* owner, int field, CProperty* property)
    : CPropEditCtrl(property, FALSE), m_owner(owner), m_field(field) {}

// The text is remembered even when the window already has it, because CommitField compares against
// it to tell whether anything was typed. An equal text is not set again, which would move the
// caret.
void CToolbarEdit::ShowText(const CString& text) {
    m_shown = text;
    CString now;
    GetWindowText(now);
    if (now != text) SetWindowText(text);
}

// Ends an edit from the keyboard. The flags are set first because SetFocus sends WM_KILLFOCUS
// before it returns, and OnFocusGone reads them there. Without the focus no such message comes, so
// OnFocusGone is called directly; either way it runs once.
void CToolbarEdit::EndEdit(BOOL accept) {
    m_ended = TRUE;
    m_accept = accept;
    if (!accept) {
        // Setting the text raises EN_CHANGE, which in the sensitivity field can start a preview of
        // the old value. The owner is therefore told afterwards, so that the preview is ended
        // last.
        SetWindowText(m_shown);
        m_owner->EditCancelled(m_field);
    }
    CFrameWnd* frame = m_owner->Frame();
    if (frame && ::GetFocus() == m_hWnd) frame->SetFocus();
    else OnFocusGone();
}

void CToolbarEdit::OnFocusGone() {
    // Focus lost without a key (m_ended is FALSE) commits, and so does an accepting key; only
    // Escape does not. Clearing m_ended makes the next loss of focus start afresh, and m_accept
    // counts only while m_ended is set.
    const BOOL commit = !m_ended || m_accept;
    m_ended = FALSE;
    // Later, from the message loop: a refusal's message box must not open inside the focus change.
    if (commit) PostMessage(kCommitMessage);
}

// A key taken here is neither translated nor dispatched, so it reaches no accelerator and makes no
// WM_CHAR. Up and Down are left to WindowProc.
BOOL CToolbarEdit::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd) {
        switch (msg->wParam) {
        case VK_RETURN:
        case VK_TAB:
        case VK_SPACE:  // before the program's keys take it for play
            EndEdit(TRUE);
            return TRUE;
        case VK_ESCAPE:
            EndEdit(FALSE);
            return TRUE;
        default:
            break;
        }
    }
    return CPropEditCtrl::PreTranslateMessage(msg);
}

LRESULT CToolbarEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // The same keys as characters: tab, line feed, return and space accept, 27 (Escape) cancels.
    // Returning 0 keeps them out of the field's text.
    case WM_CHAR:
        switch (wParam) {
        case 9:
        case 10:
        case 13:
        case u' ':
            EndEdit(TRUE);
            return 0;
        case 27:
            EndEdit(FALSE);
            return 0;
        default:
            break;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            EndEdit(FALSE);
            return 0;
        }
        if (wParam == VK_RETURN || wParam == VK_UP || wParam == VK_DOWN) {
            EndEdit(TRUE);
            return 0;
        }
        break;
    case WM_KILLFOCUS: {
        // Leaving the field by the mouse commits what was typed, as the keys do; Escape does not.
        const LRESULT r = CPropEditCtrl::WindowProc(message, wParam, lParam);
        // After a key this runs inside EndEdit's SetFocus call; after a mouse click it runs on its
        // own, with m_ended still FALSE.
        OnFocusGone();
        return r;
    }
    case kCommitMessage:
        m_owner->CommitField(m_field);
        return 0;
    default:
        break;
    }
    return CPropEditCtrl::WindowProc(message, wParam, lParam);
}

// ---- the bars ----

BEGIN_MESSAGE_MAP(CLCVToolBar, CFlatBar)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BOOL CLCVToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A nonzero lParam is the window of a control that sent a notice; the bar's own buttons and
    // menu commands come with 0.
    if (lParam != 0) {
        // A field's or box's own notice; the fields commit themselves.
        if (HIWORD(wParam) == CBN_SELCHANGE) m_owner->OnSelChange(LOWORD(wParam));
        // 33604 is the sensitivity field, the one field that acts while it is being typed in.
        if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == 33604) m_owner->OnSensitivityTyped();
        // Other notices stop here as handled; clicks go on to the base class.
        if (HIWORD(wParam) != BN_CLICKED) return TRUE;
    }
    return CFlatBar::OnCommand(wParam, lParam);
}

HBRUSH CLCVToolBar::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // Windows asks with this code for labels and also for disabled edit fields, hence the grey
    // text. The hollow brush with transparent text lets the bar's background show through.
    if (nCtlColor == CTLCOLOR_STATIC) {
        const BOOL enabled = pWnd && pWnd->IsWindowEnabled();
        pDC->SetTextColor(enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
        pDC->SetBkMode(TRANSPARENT);
        return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return CFlatBar::OnCtlColor(pDC, pWnd, nCtlColor);
}

CLoopConstrBars::CLoopConstrBars() {
    // The position in this array becomes the field's number, which CommitField switches on and
    // Show indexes by, so the order has to follow the field constants.
    CProperty* props[kFields] = {&m_beats,       &m_tempo,     &m_semitones,      &m_cents,     &m_sensitivity,
                                 &m_sliceGain,   &m_slicePan,  &m_sliceSemitones, &m_sliceCents};
    for (int i = 0; i < kFields; ++i) m_fields[i] = std::make_unique<CToolbarEdit>(this, i, props[i]);
}

CLoopConstrBars::~CLoopConstrBars() = default;

// Both bars and their controls have to exist before the boxes are filled and UpdateFields runs. A
// failure returns FALSE at once and leaves what was made so far to its owners.
BOOL CLoopConstrBars::Create(CFrameWnd* frame) {
    m_frame = frame;
    if (!m_loopBar.CreateViewBar(frame, kLoopBar, u"Loop Tools", {}) || !m_sliceBar.CreateViewBar(frame, kSliceBar, u"Slice Tools", {}))
        return FALSE;
    if (!CreateControls(m_loopBar, 0) || !CreateControls(m_sliceBar, 1)) return FALSE;
    for (int i = 0; i < 12; ++i) {
        // UpdateFields selects by position while OnSelChange reads the item data, so the two have
        // to stay equal. The boxes are created without CBS_SORT, which would break that.
        const int at = m_rootNote.AddString(kNotes[i]);
        m_rootNote.SetItemData(at, DWORD_PTR(i));
    }
    for (LONG i = 0; i < kGridItems; ++i) {
        const int at = m_sliceGrid.AddString(LoadAppText(kGridStrings[i]).GetString());
        m_sliceGrid.SetItemData(at, DWORD_PTR(i));
    }
    frame->RecalcLayout();
    UpdateFields();
    return TRUE;
}

// Works in two passes over the slots: the first sets the separators' widths and finds the tallest
// label, the second creates the controls. Widening a separator moves the items after it, so a
// rectangle read during the first pass could be out of date.
BOOL CLoopConstrBars::CreateControls(CLCVToolBar& bar, int barIndex) {
    CFont* font = CNWControl::NormalFont();
    const int unit = std::max(1, CNWControl::CharsToPixels(1));
    int lineHeight = 12;
    int label = 0;
    // The separators first, so that each control lands where its slot ends up.
    {
        CClientDC dc(&bar);
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        for (const Slot& s : kSlots) {
            if (s.bar != barIndex) continue;
            // A label is as wide as its text; the others count in average characters, so a width
            // of 7 at 6 pixels a character is 42 pixels.
            const CSize size = s.kind == Slot::kLabel ? dc.GetTextExtent(LoadAppText(s.id)) : CSize(s.width * unit, 0);
            lineHeight = std::max<int>(lineHeight, size.cy);
            // For a separator the last argument is its width in pixels, not an image. Labels get
            // 10 pixels more than their text, of which the second pass uses 6 as side margins.
            bar.SetButtonInfo(s.index, s.kind == Slot::kLabel ? UINT(33596 + label++) : s.id, TBBS_SEPARATOR,
                              s.kind == Slot::kLabel ? size.cx + 10 : size.cx);
        }
        // The old font goes back before the device context is destroyed at the end of the block.
        if (old) dc.SelectObject(old);
    }
    // The slice bar's labels follow the loop bar's.
    int labelIndex = 0;
    // The loop bar has five labels, so the slice bar's first one is m_labels[5].
    if (barIndex == 1)
        for (const Slot& s : kSlots) labelIndex += s.bar == 0 && s.kind == Slot::kLabel ? 1 : 0;
    for (const Slot& s : kSlots) {
        if (s.bar != barIndex) continue;
        RECT r;
        bar.GetItemRect(s.index, &r);
        CWnd* made = nullptr;
        if (s.kind == Slot::kLabel) {
            CStatic& l = m_labels[labelIndex++];
            r.left += 4;
            r.right -= 2;
            // Centres the label in the bar's height, one pixel higher to allow for the 2 pixels
            // added below.
            r.top += (r.bottom - r.top - lineHeight) / 2 - 1;
            r.bottom = r.top + lineHeight + 2;
            if (!l.Create(LoadAppText(s.id).GetString(), WS_CHILD | WS_VISIBLE | SS_RIGHT, r, &bar)) return FALSE;
            made = &l;
        } else if (s.kind == Slot::kEdit) {
            CToolbarEdit& e = *m_fields[s.field];
            const int h = lineHeight + 6;
            r.top += (r.bottom - r.top - h) / 2;
            r.bottom = r.top + h;
            if (!e.CreateEx(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_CENTER | ES_AUTOHSCROLL, r, &bar, s.id)) return FALSE;
            made = &e;
        } else {
            CComboBox& box = s.id == kRootNoteBox ? m_rootNote : s.id == kPreviewBusBox ? m_previewBus : m_sliceGrid;
            r.top += (r.bottom - r.top - lineHeight - 8) / 2;
            // A combo box's height includes its dropped list, so this makes room for it: with
            // lines of 13 pixels, 234 more.
            r.bottom += 18 * lineHeight;
            if (!box.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, r, &bar, s.id)) return FALSE;
            made = &box;
        }
        if (font) made->SetFont(font, FALSE);
    }
    return TRUE;
}

// Looks the view up afresh on each call instead of keeping a pointer that could outlive it. The
// result is null when the frame has no window or its first pane holds another kind of view, so
// callers have to test it.
CLoopConstrView* CLoopConstrBars::View() const {
    if (!m_frame || !m_frame->m_hWnd) return nullptr;
    return dynamic_cast<CLoopConstrView*>(m_frame->GetDlgItem(AFX_IDW_PANE_FIRST));
}

void CLoopConstrBars::Show(int field, const CString& text) {
    if (m_fields[field]->m_hWnd) m_fields[field]->ShowText(text);
}

void CLoopConstrBars::FillBusCombo() {
    if (!m_previewBus.m_hWnd) return;
    // Emptied before the lookups, so that without a project, an engine or a graph the box stays
    // empty and UpdateFields disables it.
    m_previewBus.ResetContent();
    CLoopConstrView* view = View();
    CFenwirthDoc* doc = view ? view->GetProjectDocument() : nullptr;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    if (!graph) return;
    CTopologyManager& manager = graph->Manager();
    // The project's buses, then the outputs'.
    LONG shown = view->GetPreviewBus();
    // A negative number means that no bus has been chosen, and the main output is shown instead.
    if (shown < 0) shown = MainOutputBusOf(manager);
    for (LONG kind : {0L, 2L}) {
        LONG count = 0;
        if (FAILED(manager.GetBusCount(&count, kind))) continue;
        for (LONG i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            CString name;
            // A bus that cannot be fetched or named is left out and the rest are still listed.
            if (FAILED(manager.GetBusAt(i, kind, &bus)) || !bus || FAILED(manager.GetBusName(bus->GetBusId(), &name))) continue;
            const int at = m_previewBus.AddString(name.GetString());
            // The bus id is kept with the item, since positions shift when buses are added,
            // removed or skipped.
            m_previewBus.SetItemData(at, DWORD_PTR(bus->GetBusId()));
            if (bus->GetBusId() == shown) m_previewBus.SetCurSel(at);
        }
    }
}

void CLoopConstrBars::UpdateFields() {
    // Does nothing before the boxes exist or when called again from within itself. No return
    // follows until m_updating is cleared; one that left it set would silence the boxes and the
    // sensitivity preview for good.
    if (!m_rootNote.m_hWnd || m_updating) return;
    m_updating = TRUE;
    CLoopConstrView* view = View();
    FillBusCombo();
    // The bus stays while a preview plays through it.
    m_previewBus.EnableWindow(view && !view->IsPreviewing() && m_previewBus.GetCount() > 0 ? TRUE : FALSE);
    CStream* clip = view ? view->GetShownStream() : nullptr;
    CStreamLoopRemix* loop = view ? view->GetLoop() : nullptr;
    DWORD beats = 0;
    double tempo = 0.0;
    // The loop's own figures come first, then those of a clip that is no loop; with neither, both
    // fields show 0.
    if (loop) {
        beats = loop->GetBeats();
        tempo = loop->GetSourceTempo();
    } else if (clip) {
        clip->GetLoopBeatsAndTempo(&beats, &tempo, 0);
    }
    Show(kBeats, Whole(LONG(beats)));
    Show(kTempo, Fixed2(tempo));
    const LONG slice = view ? view->GetSelectedSlice() : -1;
    // The selection can be -1 or lie past the last slice after the loop was cut anew. The slice
    // fields then show neutral values: gain 1.0, pan 0.5 and no change of pitch.
    const BOOL sliced = loop && slice >= 0 && slice < loop->GetSlicesPerLoop();
    Show(kSemitones, Whole(loop ? loop->GetSemitones() : 0));
    Show(kCents, Fixed2(loop ? loop->GetCents() : 0.0));
    Show(kSensitivity, Whole(loop ? LONG(loop->GetTransientSensitivity()) : 0));
    Show(kSliceGain, loopedit::GainText(sliced ? loop->GetSliceGain(slice) : 1.0f));
    Show(kSlicePan, loopedit::PanText(sliced ? loop->GetSlicePan(slice) : 0.5f));
    Show(kSliceSemitones, Whole(sliced ? loop->GetSliceSemitones(slice) : 0));
    Show(kSliceCents, Fixed2(sliced ? loop->GetSliceCents(slice) : 0.0));
    // Held to the last item, because a position past the end would clear the selection.
    m_rootNote.SetCurSel(loop ? int(std::min<DWORD>(loop->GetRootNote(), 11)) : 0);
    m_sliceGrid.SetCurSel(loop ? int(std::min<DWORD>(loop->GetSliceResolution(), kGridItems - 1)) : 0);
    // What a field edits has to be there.
    for (int i = 0; i < kFields; ++i) {
        // Relies on the slice fields having the highest numbers, from kSliceGain on: they need a
        // valid slice, the others just a loop.
        const BOOL on = i >= kSliceGain ? sliced : loop != nullptr;
        if (m_fields[i]->m_hWnd && m_fields[i]->IsWindowEnabled() != on) m_fields[i]->EnableWindow(on);
    }
    m_rootNote.EnableWindow(loop != nullptr);
    m_sliceGrid.EnableWindow(loop != nullptr);
    m_updating = FALSE;
}

// Reached through the posted message, so the view, the loop and the selection are looked up now
// and may differ from those at the time of typing.
void CLoopConstrBars::CommitField(int field) {
    CLoopConstrView* view = View();
    CStreamLoopRemix* loop = view ? view->GetLoop() : nullptr;
    CToolbarEdit& edit = *m_fields[field];
    CString text;
    if (edit.m_hWnd) edit.GetWindowText(text);
    // The field as shown, or nothing to edit: no edit is made.
    if (!loop || text == edit.ShownText()) {
        UpdateFields();
        return;
    }
    loopedit::CLoopEdits edits(view->GetProjectDocument(), view->GetShownStream());
    const LONG slice = view->GetSelectedSlice();
    LONG n = 0;
    double d = 0.0;
    // Both readings are tried up front and each field uses the one that suits it; if that one
    // failed, r stays Refused.
    const BOOL whole = loopedit::ParseInteger(text, &n), number = loopedit::ParseNumber(text, &d);
    Result r = Result::Refused;
    switch (field) {
    case kBeats:
        if (whole) r = edits.SetBeatCount(n);
        break;
    case kTempo:
        if (number) r = edits.SetTempo(d);
        break;
    case kSemitones:
        // Semitones and cents are set together, so the half not being edited is passed on as the
        // loop holds it. The cents field does the same the other way round.
        if (whole) r = edits.SetTranspose(n, loop->GetCents());
        break;
    case kCents:
        if (number) r = edits.SetTranspose(loop->GetSemitones(), d);
        break;
    case kSensitivity:
        // The previewed slices go first: the edit's undo keeps the clip as the stored values cut it.
        view->EndSlicingPreview();
        // The resolution stays as it is and the number is held to 0..100, so 250 is stored as 100.
        if (whole) r = edits.SetSlicing(LONG(loop->GetSliceResolution()), std::clamp<LONG>(n, 0, 100));
        break;
    case kSliceGain:
        // The field is typed in decibels and the loop holds a factor; likewise the pan below is
        // typed in percent.
        if (number) r = edits.SetSliceGain(slice, loopedit::GainFromDecibels(d), FALSE);
        break;
    case kSlicePan:
        if (number) r = edits.SetSlicePan(slice, loopedit::PanFromPercent(d), FALSE);
        break;
    case kSliceSemitones:
        if (whole) r = edits.SetSlicePitch(slice, n, FALSE);
        break;
    case kSliceCents:
        if (number) r = edits.SetSliceFine(slice, d, FALSE);
        break;
    default:
        break;
    }
    // Beeps only for text that is no number at all; a number that was refused makes no sound here.
    if (r == Result::Refused && !(whole || number)) MessageBeep(0);
    // Whatever came of it, the field shows what the loop holds now.
    UpdateFields();
}

void CLoopConstrBars::OnSensitivityTyped() {
    CToolbarEdit& edit = *m_fields[kSensitivity];
    CLoopConstrView* view = View();
    CStreamLoopRemix* loop = view ? view->GetLoop() : nullptr;
    // Text set by code raises the same notice, so a preview needs the focus in the field and no
    // update under way.
    if (m_updating || !loop || !edit.m_hWnd || ::GetFocus() != edit.m_hWnd) return;
    CString text;
    edit.GetWindowText(text);
    // Only a whole number is previewed, held to the range a commit takes.
    const std::string digits(text.GetString(), text.GetString() + text.GetLength());
    // Nine digits at most keep std::stol within range. Other text leaves the last preview as it
    // is.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
    // Shows the slices without storing the value; CommitField or EditCancelled ends the preview.
    view->PreviewSlicing(LONG(loop->GetSliceResolution()), std::clamp<LONG>(std::stol(digits), 0, 100));
}

void CLoopConstrBars::EditCancelled(int field) {
    // The other fields show nothing before they are committed, so they have nothing to take back.
    if (field != kSensitivity) return;
    if (CLoopConstrView* view = View()) view->EndSlicingPreview();
}

void CLoopConstrBars::OnSelChange(UINT id) {
    if (m_updating) return;
    CLoopConstrView* view = View();
    // Handled before the loop is looked up: the bus belongs to the view and can be chosen without
    // a loop, and no edit is made.
    if (id == kPreviewBusBox) {
        const int at = m_previewBus.GetCurSel();
        if (view && at != CB_ERR) view->SetPreviewBus(LONG(m_previewBus.GetItemData(at)));
        return;
    }
    CStreamLoopRemix* loop = view ? view->GetLoop() : nullptr;
    // Whatever is not the root note box is taken for the slice grid, so a further box needs its
    // own case here.
    CComboBox& box = id == kRootNoteBox ? m_rootNote : m_sliceGrid;
    const int at = box.GetCurSel();
    if (!loop || at == CB_ERR) return;
    loopedit::CLoopEdits edits(view->GetProjectDocument(), view->GetShownStream());
    const LONG value = LONG(box.GetItemData(at));
    if (id == kRootNoteBox) edits.SetRootNote(value);
    else edits.SetSlicing(value, LONG(loop->GetTransientSensitivity()));
    // If the edit was not taken, this puts the box back to what the loop holds.
    UpdateFields();
}
