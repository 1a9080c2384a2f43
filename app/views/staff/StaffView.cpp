#include "app/views/staff/StaffView.h"

#include <algorithm>
#include <map>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/staff/NotationFont.h"
#include "app/views/staff/StaffDoc.h"
#include "app/views/staff/StaffViewState.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Window.h"
#include "platform/user/Input.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

FramePlacements g_staffPlacements;
constexpr GUID kStaffDefaultHost = {0x8BB28001, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
constexpr int kMiddleC = 35;

}  // namespace

int StepOfKey(int key, bool* sharp) {
    static const int steps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    static const bool sharps[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    const int k = std::clamp(key, 0, 127);
    if (sharp) *sharp = sharps[k % 12];
    return k / 12 * 7 + steps[k % 12];
}

BOOL NotationMetersFit(const CMeterMap* meters) {
    for (LONG i = 0, n = meters ? meters->GetCount() : 0; i < n; ++i) {
        const MeterEntry* e = meters->GetEntry(i);
        if (!e) continue;
        // A beat shorter than a thirty-second (x/64 and shorter) or no beats would give measures
        // and beats of no length, which the layout divides by.
        if (e->beatUnit < 0 || e->beatUnit > 5 || e->beats <= 0) return FALSE;
        if ((32 >> e->beatUnit) * LONGLONG(e->beats) > 127) return FALSE;
    }
    return TRUE;
}

std::vector<MeasureSpan> LayoutMeasures(const NotationMetrics& m, const std::vector<MeasureSpan>& meters,
                                        const std::vector<StaffRecord>& staves, int ppq, int width) {
    std::vector<MeasureSpan> row;
    if (meters.empty() || ppq <= 0 || m.noteheadWidth <= 0) return row;
    const int n = m.noteheadWidth;
    // The clef's room before the first measure, then the first measure's time signature.
    int x = 2 * n + m.clefWidth;
    size_t meter = 0;
    LONG tick = 0;
    for (int index = 0; index < 1024; ++index) {
        while (meter + 1 < meters.size() && meters[meter + 1].tick <= tick) ++meter;
        MeasureSpan span = meters[meter];
        span.tick = tick;
        span.showsMeter = index == 0 || (row.back().beats != span.beats || row.back().beatUnit != span.beatUnit);
        span.barX = x;
        if (span.showsMeter) x += 2 * n;
        // A beat of b thirty-seconds starts the density at 2 N x 32 / b; each note widens it to
        // its head and the room after it.
        const int beat32 = std::max(1, 32 >> std::clamp(span.beatUnit, 0, 5));
        int perWhole = 2 * n * 32 / beat32;
        int leadIn = 0;
        for (const StaffRecord& staff : staves)
            for (const StaffNote& note : staff.notes) {
                if (note.tick < span.tick || note.tick >= span.tick + span.ticks) continue;
                const int units = std::max<int>(1, static_cast<int>(LONGLONG(note.duration) * 8 / ppq));
                const int head = units >= 32 ? m.wholeNoteheadWidth : n;
                const int w = head + std::max(head - 1, n / 4);
                perWhole = std::max(perWhole, w * 32 / std::min(units, 32));
                leadIn = std::max(leadIn, w);
            }
        if (leadIn == 0) leadIn = 2 * n - 1;
        span.startX = x;
        span.originX = span.showsMeter ? x + leadIn : x + leadIn - n;
        span.pixelsPerWhole = perWhole;
        row.push_back(span);
        x = span.originX + static_cast<int>(LONGLONG(span.ticks) * perWhole / (4 * ppq));
        tick += span.ticks;
        if (x > width || span.ticks <= 0) break;
    }
    return row;
}

int TimeToXIn(const std::vector<MeasureSpan>& row, LONG ticks, int ppq) {
    if (row.empty() || ppq <= 0) return 0;
    size_t i = 0;
    while (i + 1 < row.size() && row[i + 1].tick <= ticks) ++i;
    const MeasureSpan& s = row[i];
    return s.originX + static_cast<int>((LONGLONG(ticks - s.tick) * s.pixelsPerWhole + 2 * ppq) / (4 * ppq));
}

IMPLEMENT_DYNCREATE(CStaffView, CView)

BEGIN_MESSAGE_MAP(CStaffView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CStaffView::CStaffView() : CAppView(32875) {}

CStaffView::~CStaffView() { DeleteNotationFonts(); }

CBaseAppViewFactory* CStaffView::GetFactory() { return &StaffViewFactory(); }

CFenwirthDoc* CStaffView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

void CStaffView::GetViewTitle(CString& title) {
    CString shown;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    if (m_tracks.size() == 1 && seq && SUCCEEDED(seq->GetTrackById(m_tracks[0], &track)) && track) {
        shown = track->GetName();
        if (shown.IsEmpty()) shown.Format(u"Track %d", int(track->GetIndex() + 1));
    } else {
        shown = u"Several Tracks";
    }
    title.Format(u"%s - %s - %s", DocumentFrameTitle(m_pDocument).GetString(),
                 LoadAppText(StaffViewFactory().GetNameStringId()).GetString(), shown.GetString());
}

BOOL CStaffView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = RegisterWindowClass(u"CStaffView", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                       reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
    return CView::PreCreateWindow(cs);
}

int CStaffView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!NotationMetersFit(seq ? seq->GetMeterMap() : nullptr)) {
        if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(16538, 0);
        return -1;
    }
    // Without the project's settings every later read would find nothing: no view then.
    m_staffDoc = CStaffDoc::Acquire(GetProjectDocument());
    if (!m_staffDoc) return -1;
    m_pointSize = m_staffDoc->settings.pointSizeDisplay;
    m_ppq = m_staffDoc->settings.ppq;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    // Named for what reads the windows from outside.
    SetWindowText(u"Staff Notation");
    HDC dc = ::GetDC(m_hWnd);
    CreateNotationFonts(dc);
    ::ReleaseDC(m_hWnd, dc);
    return 0;
}

void CStaffView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    if (m_staffDoc) CStaffDoc::Release(GetProjectDocument());
    m_staffDoc = nullptr;
    CView::OnDestroy();
}

BOOL CStaffView::CreateNotationFonts(HDC dc) {
    DeleteNotationFonts();
    const int ppi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(m_pointSize, ppi, 72);
    lf.lfCharSet = SYMBOL_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    // Aliased, as the glyph boxes are measured: a notehead inks exactly its box.
    lf.lfQuality = NONANTIALIASED_QUALITY;
    for (int i = 0; kNotationFace[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = kNotationFace[i];
    m_notationFont = CreateFontIndirectW(&lf);
    if (!m_notationFont) return FALSE;
    MeasureNotationGlyphs(dc);
    return TRUE;
}

void CStaffView::DeleteNotationFonts() {
    if (m_notationFont) DeleteObject(m_notationFont);
    m_notationFont = nullptr;
}

void CStaffView::MeasureNotationGlyphs(HDC dc) {
    if (!dc || !m_notationFont) return;
    HGDIOBJ old = SelectObject(dc, m_notationFont);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    auto box = [&](char16_t c, int* w, int* h) {
        GLYPHMETRICS gm{};
        if (GetGlyphOutlineW(dc, c, GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR) {
            *w = static_cast<int>(gm.gmBlackBoxX);
            *h = static_cast<int>(gm.gmBlackBoxY);
            return;
        }
        // No outlines from this device: the advance, and the notehead's quarter of the em.
        SIZE size{};
        GetTextExtentPoint32W(dc, &c, 1, &size);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        *w = size.cx;
        *h = std::max(1, static_cast<int>(tm.tmHeight - tm.tmInternalLeading) / 4);
    };
    int unused = 0;
    box(u'q', &m_metrics.noteheadWidth, &m_metrics.staffSpace);
    box(u'a', &m_metrics.doubleFlatWidth, &unused);
    box(u'h', &m_metrics.halfNoteheadWidth, &unused);
    box(u'#', &m_metrics.accidentalWidth, &unused);
    box(u'?', &m_metrics.clefWidth, &unused);
    box(u'w', &m_metrics.wholeNoteheadWidth, &unused);
    box(u'P', &unused, &m_metrics.pedalHeight);
    SelectObject(dc, old);
}

void CStaffView::OnInitialUpdate() {
    if (m_initialUpdateDone) return;
    m_initialUpdateDone = TRUE;
    ShowFocusTracks();
}

void CStaffView::ShowFocusTracks() {
    CFenwirthDoc* doc = GetProjectDocument();
    SetStaffTracks(doc ? doc->GetSelectedOrCurrentTracks() : std::vector<LONG>{});
}

void CStaffView::SetStaffTracks(const std::vector<LONG>& ids) {
    m_initialUpdateDone = TRUE;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    std::vector<std::pair<LONG, LONG>> ordered;  // (track order, id)
    for (LONG id : ids) {
        CTrack* t = nullptr;
        if (seq && SUCCEEDED(seq->GetTrackById(id, &t)) && t) ordered.emplace_back(t->GetIndex(), id);
    }
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    if (ordered.size() > static_cast<size_t>(kMaxStaves)) ordered.resize(kMaxStaves);
    m_tracks.clear();
    for (const auto& o : ordered) m_tracks.push_back(o.second);
    BuildLayout();
    if (m_hWnd) Invalidate(FALSE);
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
}

void CStaffView::BuildLayout() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const int s = m_metrics.staffSpace;
    m_staves.clear();
    for (LONG id : m_tracks) {
        StaffRecord staff;
        staff.track = id;
        CTrack* t = nullptr;
        if (seq && SUCCEEDED(seq->GetTrackById(id, &t)) && t) {
            for (LONG c = 0, clips = t->GetClipCount(); c < clips; ++c) {
                CStream* stream = t->GetClipAt(c);
                for (LONG i = 0, n = stream ? stream->GetEventCount() : 0; i < n; ++i) {
                    LONGLONG fixed = 0;
                    const CEvent* e = stream->GetEventAt(i, &fixed);
                    if (!e || e->GetKind() != EventKind::NOTE) continue;
                    const LONG tick = static_cast<LONG>((fixed + xtime::kFixedPerTick / 2) >> 16);
                    if (tick >= 0) staff.notes.push_back({tick, e->GetDurationTicks(), e->GetKey()});
                }
            }
        }
        std::sort(staff.notes.begin(), staff.notes.end(), [](const StaffNote& a, const StaffNote& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.key < b.key;
        });
        // The clef the notes ask for: bass when they lie mostly below middle C.
        long below = 0;
        for (const StaffNote& note : staff.notes) below += note.key < 60 ? 1 : -1;
        staff.topStep = below > 0 ? 33 : 45;
        // The first staff's top line under four spaces of room and two more; each later one
        // below the room under the one before, its own room above and four spaces.
        staff.y = m_staves.empty() ? 6 * s : m_staves.back().y + 4 * s + 4 * s + 4 * s;
        m_staves.push_back(std::move(staff));
    }
    std::vector<MeasureSpan> meters;
    if (const CMeterMap* map = seq ? seq->GetMeterMap() : nullptr) {
        for (LONG i = 0; i < map->GetCount(); ++i) {
            const MeterEntry* e = map->GetEntry(i);
            MeasureSpan span;
            span.tick = e->tick;
            span.ticks = e->ticksPerMeasure * m_ppq / 960;
            span.beats = e->beats;
            span.beatUnit = e->beatUnit;
            if (span.ticks > 0) meters.push_back(span);
        }
    }
    if (meters.empty()) meters.push_back(MeasureSpan{0, 4 * m_ppq, 4, 2});
    RECT client{0, 0, 800, 600};
    if (m_hWnd) GetClientRect(&client);
    m_row = LayoutMeasures(m_metrics, meters, m_staves, m_ppq, client.right);
}

void CStaffView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (m_initialUpdateDone) BuildLayout();
}

void CStaffView::OnUpdate(CView*, LPARAM hint, CObject*) {
    if (!m_initialUpdateDone) return;
    // Edits of events, tracks and meters (hints 1 to 4, 17, 19) lay the page out again.
    if (hint == 14 || hint == 13) return;
    BuildLayout();
    Invalidate(FALSE);
}

void CStaffView::DrawStaff(HDC dc, const StaffRecord& staff, int right) const {
    const int s = m_metrics.staffSpace, n = m_metrics.noteheadWidth;
    for (int k = 0; k < 5; ++k) {
        MoveToEx(dc, 0, staff.y + k * s, nullptr);
        LineTo(dc, right, staff.y + k * s);
    }
    const bool bass = staff.topStep == 33;
    const char16_t clef = bass ? u'?' : u'&';
    TextOutW(dc, n / 2, staff.y + (bass ? s : 3 * s), &clef, 1);
    for (size_t i = 0; i < m_row.size(); ++i) {
        const MeasureSpan& span = m_row[i];
        if (span.showsMeter) {
            // The numerator above the middle line, the beat note below it, each centred.
            const int mid = span.barX + n;
            for (const auto& [value, baseline] : {std::pair{span.beats, staff.y + 2 * s},
                                                  std::pair{1 << std::clamp(span.beatUnit, 0, 6), staff.y + 4 * s}}) {
                CString digits;
                digits.Format(u"%d", value);
                SIZE size{};
                GetTextExtentPoint32W(dc, digits.GetString(), digits.GetLength(), &size);
                TextOutW(dc, mid - size.cx / 2, baseline, digits.GetString(), digits.GetLength());
            }
        }
        if (i + 1 < m_row.size()) {
            const int bar = m_row[i + 1].barX;
            MoveToEx(dc, bar, staff.y, nullptr);
            LineTo(dc, bar, staff.y + 4 * s + 1);
        }
    }
    const int bottomStep = staff.topStep - 8;
    for (const StaffNote& note : staff.notes) {
        if (m_row.empty() || note.tick >= m_row.back().tick + m_row.back().ticks) continue;
        bool sharp = false;
        const int step = StepOfKey(note.key, &sharp);
        const int x = TimeToX(note.tick), y = StepY(staff.y, staff.topStep, step, s);
        // Ledger lines for every line the note lies beyond the staff.
        for (int ledger = staff.topStep + 2; ledger <= step; ledger += 2) {
            const int ly = StepY(staff.y, staff.topStep, ledger, s);
            MoveToEx(dc, x - n / 3, ly, nullptr);
            LineTo(dc, x + n + n / 3, ly);
        }
        for (int ledger = bottomStep - 2; ledger >= step; ledger -= 2) {
            const int ly = StepY(staff.y, staff.topStep, ledger, s);
            MoveToEx(dc, x - n / 3, ly, nullptr);
            LineTo(dc, x + n + n / 3, ly);
        }
        if (sharp) {
            const char16_t mark = u'#';
            TextOutW(dc, x - m_metrics.accidentalWidth - n / 4, y, &mark, 1);
        }
        const DWORD whole = DWORD(4 * m_ppq), half = DWORD(2 * m_ppq);
        const char16_t head = note.duration >= whole ? u'w' : note.duration >= half ? u'h' : u'q';
        TextOutW(dc, x, y, &head, 1);
        if (head == u'w') continue;
        // Stems: down from the left edge on and above the middle line, else up from the right.
        if (step >= staff.topStep - 4) {
            MoveToEx(dc, x, y, nullptr);
            LineTo(dc, x, y + 7 * s / 2);
        } else {
            MoveToEx(dc, x + n - 1, y, nullptr);
            LineTo(dc, x + n - 1, y - 7 * s / 2);
        }
    }
}

void CStaffView::OnDraw(CDC* pDC) {
    HDC dc = pDC->m_hDC;
    RECT client;
    GetClientRect(&client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    if (!m_notationFont || m_metrics.staffSpace <= 0) return;
    HGDIOBJ oldFont = SelectObject(dc, m_notationFont);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    int right = client.right;
    if (!m_row.empty()) {
        const MeasureSpan& last = m_row.back();
        right = std::min<int>(client.right, TimeToX(last.tick + last.ticks));
    }
    for (const StaffRecord& staff : m_staves) DrawStaff(dc, staff, right);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, oldFont);
}

BOOL CStaffView::SaveState(CFile* file, int) {
    StaffViewState state;
    state.wasDocked = g_staffPlacements.Remember(this);
    state.undocked = g_staffPlacements.mdi;
    state.docked = g_staffPlacements.floating;
    if (m_staffDoc) {
        state.durationFill = m_staffDoc->settings.durationFill;
        state.durationTrim = m_staffDoc->settings.durationTrim;
        state.resolution = m_staffDoc->settings.resolution;
    }
    state.staffSize = m_pointSize;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    for (LONG id : m_tracks) {
        CTrack* t = nullptr;
        if (seq && SUCCEEDED(seq->GetTrackById(id, &t)) && t) state.tracks.push_back(t->GetIndex());
    }
    return WriteStaffViewState(file, state);
}

BOOL CStaffView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    if (!file || !blockType) return FALSE;
    const StaffViewState::Layout which = *blockType == kStaffViewType     ? StaffViewState::Current
                                         : *blockType == kStaffViewTypeV2 ? StaffViewState::V2
                                         : *blockType == kStaffViewTypeV1 ? StaffViewState::V1
                                                                          : StaffViewState::Layout(-1);
    StaffViewState state;
    if (int(which) < 0 || !ReadStaffViewState(file, which, size, &state)) return FALSE;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // A size out of the settings' bounds keeps the view's own.
    if (state.hasTopAndSize && state.staffSize >= 7 && state.staffSize <= 128 && state.staffSize != m_pointSize) {
        m_pointSize = static_cast<short>(state.staffSize);
        HDC dc = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
        CreateNotationFonts(dc);
        if (dc) ::ReleaseDC(m_hWnd, dc);
    }
    // A project's view (mode 0) and a view moved to another frame (mode 2) show their stored
    // tracks; a new view takes the selected ones.
    if ((mode == 0 || mode == 2) && !state.tracks.empty()) {
        std::vector<LONG> ids;
        const LONG count = seq ? seq->GetTrackCount(FALSE) : 0;
        for (LONG index : state.tracks) {
            if (ids.size() >= static_cast<size_t>(kMaxStaves)) break;
            const LONG id = index >= 0 && index < count ? seq->TrackIndexToId(index) : -1;
            CTrack* t = nullptr;
            if (id >= 0 && SUCCEEDED(seq->GetTrackById(id, &t)) && t) ids.push_back(id);
        }
        if (ids.empty()) {
            if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_CLOSE);
            return TRUE;
        }
        SetStaffTracks(ids);
    } else if (m_tracks.empty()) {
        ShowFocusTracks();
    }
    const bool docked = which == StaffViewState::Current && state.wasDocked && mode != 0;
    const WINDOWPLACEMENT& wanted = docked ? state.docked : state.undocked;
    if (GetParentFrame()) RestoreWindowPlacement(this, FramePlacements::IsSet(wanted), &wanted);
    if (which == StaffViewState::Current) {
        g_staffPlacements.mdi = state.undocked;
        g_staffPlacements.floating = state.docked;
    }
    if (m_hWnd) Invalidate(FALSE);
    return TRUE;
}

// ---- Factory and frames ----------------------------------------------------------------------

void CStaffViewFactory::GetViewType(GUID* out) { *out = kStaffViewType; }

CRuntimeClass* CStaffViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CStaffViewFloatingFrame) : RUNTIME_CLASS(CStaffViewMDIFrame);
}

BOOL CStaffViewFactory::SupportsStateBlock(const GUID* type, DWORD) {
    return type && (*type == kStaffViewType || *type == kStaffViewTypeV2 || *type == kStaffViewTypeV1);
}

CRuntimeClass* CStaffViewFactory::GetViewClass() { return RUNTIME_CLASS(CStaffView); }

void CStaffViewFactory::GetDefaultHost(GUID* out) { *out = kStaffDefaultHost; }

CStaffViewFactory& StaffViewFactory() {
    static CStaffViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CStaffViewMDIFrame, CChildFrame)

CStaffViewMDIFrame::CStaffViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(StaffViewFactory().GetNameStringId()));
}

void CStaffViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&StaffViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CStaffViewFloatingFrame, CFloatingFrame)

CStaffViewFloatingFrame::CStaffViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&layout::kMdiHost);
    CBaseAppFrame::SetTitle(LoadAppText(StaffViewFactory().GetNameStringId()));
}
