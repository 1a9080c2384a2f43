// The lyrics view: one track's lyrics as a large editable text in a chosen font. Typing is
// written back to the track as lyric events a moment after the last key (one undo step each
// time); while the project plays the view follows it instead, the word being sung selected and its
// line kept in the middle of the window inside a box. Ctrl+F chooses the font, Ctrl+H puts
// syllable breaks into the words through the hyphenation library when one is installed.
#pragma once

#include <string>
#include <vector>

#include "app/FloatingFrame.h"
#include "app/views/lyrics/LyricsState.h"
#include "app/views/lyrics/LyricsText.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "app/views/ViewFrameBar.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CSeq;
class CTrack;

// The edit of the lyrics view: it draws the box round the playing line after its own painting.
class CLyricsViewEdit : public CEdit {
    DECLARE_DYNAMIC(CLyricsViewEdit)
public:
    void SetPlaying(BOOL playing) { m_playing = playing; }
    // The caret's line scrolled to the middle of the page (or as near as the text allows).
    void KeepCaretLineCentred();
    // The rectangle of the playing line's box, in client pixels; empty while nothing is boxed.
    RECT LineBox() const { return m_lineBox; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawPlayingLineBox();
    int LineHeight();
    BOOL m_playing = FALSE;
    int m_lineHeight = 1, m_linesPerPage = 1;
    RECT m_lineBox{};
};

class CLyricsView : public CView, public CAppView {
    DECLARE_DYNCREATE(CLyricsView)
public:
    CLyricsView();
    ~CLyricsView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32876; }
    void GetViewTitle(CString& title) override;
    BOOL WantsKeyboardInput() override { return TRUE; }
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    void OnBeforeDocumentSave() override;
    void RefreshContents() override { RefreshFromTrack(); }

    CFenwirthDoc* GetProjectDocument() const;
    CTrack* GetShownTrack() const;
    LONG GetShownTrackId() const { return m_trackId; }
    // Puts the text rebuilt from the track into the edit; FALSE (with the warning) when it does not
    // fit, the edit keeping its text.
    BOOL RefreshFromTrack();
    // Typed text to the track (not while playing), then the text rebuilt.
    void CommitEdit();
    void SelectWordAtTime(LONG ticks);
    void Hyphenate();
    void ChooseLyricsFont();
    void SetFontSlot(int slot);
    BOOL HasHyphenateButton() const { return m_hyphenate.m_hWnd != nullptr; }
    // The track chosen in the pick-track dialog is shown.
    void PickTrack();
    // The track delta rows away is shown; a step past the last track makes a new one (one undo
    // step) and shows it.
    void StepTrack(int delta);
    void ShowNewTrack(CFenwirthDoc* doc, CSeq* seq);

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnTimer(UINT_PTR id);
    void OnSetFocus(CWnd* old);
    void OnPreviousTrack() { StepTrack(-1); }
    void OnNextTrack() { StepTrack(+1); }
    void OnFont1() { SetFontSlot(1); }
    void OnFont2() { SetFontSlot(2); }
    void OnUpdateFont1(CCmdUI* ui);
    void OnUpdateFont2(CCmdUI* ui);
    void OnUpdatePrint(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdatePrintPreview(CCmdUI* ui);

    // Printing: the text with its syllables joined, under a heading with the project's title,
    // in the current font at the printer's size.
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL IsTransportPlaying() const;
    BOOL IsJapanese() const;
    void CreateDisplayFont();
    void ShowTrack(LONG id);
    void ReadFontSettings();

    CLyricsViewEdit m_edit;
    CButton m_font, m_hyphenate;
    LONG m_trackId = -1;
    std::vector<lyrics::WordTime> m_words;
    int m_highlighted = -1;
    LyricsFont m_fonts[2];
    int m_slot = 1;
    HFONT m_displayFont = nullptr;
    UINT m_delay = 1000;
    HFONT m_printFont = nullptr;
    std::vector<std::vector<std::u16string>> m_printPages;
    int m_printLineHeight = 1;
};

class CLyricsViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32876; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 412; }
    UINT GetNameStringId() override;
    UINT GetAltResourceId() override { return 511; }
    BOOL IsSingleInstance() override { return FALSE; }
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

CLyricsViewFactory& LyricsViewFactory();

// What both frames carry above the view: the bar of track and font commands with the track menu
// under its first button, and the view's keys.
class CLyricsViewBars : public CViewFrameBar {
public:
    static constexpr UINT kToolbar = 632, kAccelerators = 511, kTracksMenu = 615, kPickTrack = 33330;

    CLyricsViewBars() : CViewFrameBar(kAccelerators, kTracksMenu, kPickTrack) {}
    BOOL Create(CFrameWnd* frame);
};

class CLyricsViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CLyricsViewMDIFrame)
public:
    CLyricsViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CLyricsViewBars m_bars;
};

class CLyricsViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CLyricsViewFloatingFrame)
public:
    CLyricsViewFloatingFrame();
    BOOL RehostView(const RECT* rect, const GUID* host) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CLyricsViewBars m_bars;
};
