// The time under the pointer in the main frame's status bar: the track window's panes and tools
// hand it a time (and, for a span, the other end), shown as the time ruler's format shows times
// and pushed to the pane's right edge.
#include <algorithm>
#include <climits>

#include "app/MainFrame.h"
#include "app/MainStatusBar.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "foundation/props/PropSamples.h"
#include "foundation/props/TimeHost.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"

namespace {

constexpr UINT kSpanAfterText = 17736, kSpanBeforeText = 17735;

struct SeqTimeHost : ITimePropertyHostProvider {
    explicit SeqTimeHost(CSeq* s) : seq(s) {}
    ITimePropertyHost* GetTimePropertyHost() override { return seq->GetTimePropertyHost(); }
    CSeq* seq;
};

// The property's format of the time ruler's display mode.
LONG PropertyFormat(LONG rulerFormat) {
    return rulerFormat == 1 ? CPropSamples::kSamples : rulerFormat == 2 ? CPropSamples::kSmpte : CPropSamples::kMusical;
}

CString TimeText(CSeq* seq, LONGLONG ticks, LONG rulerFormat) {
    SeqTimeHost host(seq);
    const LONGLONG samples = CXTime(seq->GetTimeServer(), std::max<LONGLONG>(ticks, 0) << 16).GetSamples();
    CPropSamples value(&host, samples, 0, LLONG_MAX);
    value.SetDisplayMode(PropertyFormat(rulerFormat));
    CString text;
    value.Format(text);
    return text;
}

}  // namespace

CString CTrackViewFrame::StatusTimeText(CSeq* seq, LONGLONG ticks, BOOL span, LONGLONG other, LONG rulerFormat) {
    if (!seq) return CString();
    ticks = std::max<LONGLONG>(ticks, 0);
    const CString time = TimeText(seq, ticks, rulerFormat);
    if (!span) return time;
    const BOOL after = other <= ticks;
    CString format, text;
    format.LoadString(after ? kSpanAfterText : kSpanBeforeText);
    text.Format(format.GetString(), time.GetString(), TimeText(seq, after ? ticks - other : other - ticks, rulerFormat).GetString());
    return text;
}

void CTrackViewFrame::ShowTimeInStatusBar(LONGLONG ticks, BOOL span, LONGLONG other) {
    CFenwirthDoc* doc = GetProjectDocument();
    auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    if (!doc || !main || !main->GetStatusBar().GetSafeHwnd()) return;
    CMainStatusBar& bar = main->GetStatusBar();
    CXTimeRulerView* ruler = GetTimeRulerView();
    CString text = StatusTimeText(doc->GetSeq(), ticks, span, other, ruler ? ruler->GetDisplayMode() : 0);
    // Blanks in front push it to the pane's right edge.
    RECT pane{};
    bar.GetItemRect(kPaneTrackView, &pane);
    if (HDC dc = ::GetDC(bar.GetSafeHwnd())) {
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bar.SendMessage(WM_GETFONT, 0, 0)));
        SIZE size{}, blank{};
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
        GetTextExtentPoint32W(dc, u" ", 1, &blank);
        if (old) SelectObject(dc, old);
        ::ReleaseDC(bar.GetSafeHwnd(), dc);
        const int n = blank.cx > 0 ? (pane.right - size.cx - pane.left) / blank.cx - 5 : 0;
        if (n > 0) text = CString(std::u16string(size_t(n), u' ').c_str()) + text;
    }
    bar.SetPaneText(kPaneTrackView, text.GetString());
}
