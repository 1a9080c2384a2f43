/*
 * Runs the property page for the project's surround settings: format, output per channel,
 * fold-down levels, bass management, presets and a diagram of the speakers. The constructor takes
 * a copy of the configuration, and the handlers write each accepted choice into that copy at once.
 * After a preset has replaced the copy, ShowConfig carries it back to the controls. Two indices
 * tie the parts together: a row of the channel list is a channel number, and a place in m_outputs
 * is the value kept in m_outputMap. The page paints the diagram itself, over the area of a hidden
 * control.
 */
#include "app/SurroundPropPage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/Interfaces.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Seq.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/BaseApp.h"

namespace {

constexpr UINT kNoOutput = 17388, kChannelHeading = 17702, kOutputHeading = 17703, kSpeakerLabels = 16217;
constexpr DWORD kLfeSpeaker = 10;
constexpr int kLineLength = 50, kDiagramRadius = 76;
constexpr UINT kCrossoverTexts[4] = {17698, 17699, 17700, 17701};
constexpr int kChoiceColumn = 0, kPlainColumn = 5;
constexpr int kCharUnit = 7;
// What a cell of the channel list keeps beside its text: a pixel at the left, the cell's picture
// and a pixel at the right, and a little air.
constexpr int kCellRoom = 1 + 9 + 1 + 4;

// The fold-down levels each box offers, as linear gains.
const double kCentreLevels[] = {std::pow(10.0, -0.15), std::pow(10.0, -0.225), std::pow(10.0, -0.3), 0.0};
const double kSurroundLevels[] = {std::pow(10.0, -0.15), std::pow(10.0, -0.3), 0.0};
const double kLfeLevels[] = {1.0, std::pow(10.0, -0.6), 0.0};

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

HRESULT SetLevel(CSurroundConfig& config, int box, double gain) {
    switch (box) {
    case CAudCfgSurroundPropPage::kCentreCombo: return config.SetCentreLevel(gain);
    case CAudCfgSurroundPropPage::kSurroundCombo: return config.SetSurroundLevel(gain);
    case CAudCfgSurroundPropPage::kLfeCombo: return config.SetLfeLevel(gain);
    default: return E_INVALIDARG;
    }
}

// Any id but the centre and surround boxes gets the LFE levels, so callers must pass one of the
// three level boxes. The order here is the order of the combo's entries, which OnCommand relies
// on.
const double* LevelsOf(int box, size_t* count) {
    switch (box) {
    case CAudCfgSurroundPropPage::kCentreCombo: *count = std::size(kCentreLevels); return kCentreLevels;
    case CAudCfgSurroundPropPage::kSurroundCombo: *count = std::size(kSurroundLevels); return kSurroundLevels;
    default: *count = std::size(kLfeLevels); return kLfeLevels;
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CAudCfgSurroundPropPage, CGenPropertyPage)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CAudCfgSurroundPropPage::CAudCfgSurroundPropPage(CFenwirthDoc* owner)
    : CGenPropertyPage(kTemplate), m_owner(owner), m_channels(this) {
    // The project's configuration now: the page edits this copy only.
    if (CProjectGraph* graph = owner ? owner->GetProjectGraph() : nullptr) graph->Manager().GetSurroundConfig(&m_config);
}

const GUID CAudCfgSurroundPropPage::kPresetClass = {0xE8FC91BB, 0x6506, 0x4514, {0x8A, 0x86, 0x44, 0x90, 0xEB, 0xF8, 0x5B, 0x4C}};

CAudCfgSurroundPropPage::~CAudCfgSurroundPropPage() { CPresetMgr::Release(m_presets, this); }

// Gives the level in decibels with one decimal: a gain of 0.501 becomes "-6.0". Zero is answered
// before the logarithm, which has no finite value there, and a gain above 1 shows as "0.0".
CString CAudCfgSurroundPropPage::LevelText(double gain) {
    if (gain <= 0.0) return CString(u"-INF");
    const double db = std::clamp(20.0 * std::log10(gain), -144.0, 0.0);
    if (db <= -144.0) return CString(u"-INF");
    CString text;
    text.Format(u"%.1f", db);
    return text;
}

// The reverse of LevelText: "-6" gives 10^(-0.3), about 0.501, and both "-INF" and "-144" give 0.
// On false, *gain is left untouched.
bool CAudCfgSurroundPropPage::LevelOfText(const CString& text, double* gain) {
    CString t = text;
    t.Trim();
    if (t.CompareNoCase(u"-INF") == 0) {
        *gain = 0.0;
        return true;
    }
    const std::string narrow(t.GetString(), t.GetString() + t.GetLength());
    // strtod reads an empty text as 0 dB with end at the terminator, hence the separate test for
    // empty. "-3 dB" stops at the space and is refused, and "nan" would slip through the range
    // comparisons without the finite test.
    char* end = nullptr;
    const double db = std::strtod(narrow.c_str(), &end);
    // A typo must not turn the level up to full: only a whole number within -144..0 dB counts.
    if (narrow.empty() || !end || *end != '\0' || !std::isfinite(db) || db > 0.0 || db < -144.0) return false;
    *gain = db <= -144.0 ? 0.0 : std::pow(10.0, db / 20.0);
    return true;
}

// Angles are degrees clockwise from straight ahead, which is up on the screen: 0 gives (x, y -
// radius) and 90 gives (x + radius, y). The sine is subtracted because screen y grows downwards.
POINT CAudCfgSurroundPropPage::LabelPoint(POINT centre, double angle, int radius) {
    const double t = (90.0 - angle) * 3.14159265358979323846 / 180.0;
    return POINT{centre.x + LONG(radius * std::cos(t)), centre.y - LONG(radius * std::sin(t))};
}

namespace {

// True when the segment from a to b passes through the rectangle.
bool SegmentMeetsRect(POINT a, POINT b, const RECT& r) {
    // Liang-Barsky clipping: t0 to t1 is the stretch of the segment, as fractions of the way from
    // a to b, that lies inside the edges tested so far.
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(a.x - r.left), double(r.right - a.x), double(a.y - r.top), double(r.bottom - a.y)};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: it misses if it lies outside, otherwise the
        // other edges decide.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        // A negative p enters across the edge and raises t0, a positive one leaves and lowers t1.
        // From (0,0) to (10,0) against a rectangle from x 4 to 6 around y 0, t0 becomes 0.4 and t1
        // 0.6, so they meet. Touching an edge counts as meeting.
        const double t = q[i] / p[i];
        if (p[i] < 0.0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// The box a text drawn centred on its baseline point covers in the DC's font.
RECT CentredTextBox(CDC& dc, const CString& text, POINT baseline) {
    // The font the text was drawn with must still be selected in the DC, or the box comes out in
    // the wrong size.
    const CSize size = dc.GetTextExtent(text);
    TEXTMETRICW tm{};
    dc.GetTextMetrics(&tm);
    // Rounding up on the right keeps an odd width whole: 15 pixels reach 7 to the left and 8 to
    // the right.
    return RECT{baseline.x - size.cx / 2, baseline.y - tm.tmAscent, baseline.x + (size.cx + 1) / 2,
                baseline.y + tm.tmDescent};
}

}  // namespace

// Finds a place for the LFE's label by walking outwards from the centre along the middle of each
// gap between speakers. With speakers at 0, 30, 110, 250 and 330 degrees, the gap from 110 to 250
// is the widest, so the walk starts towards 180.
POINT CAudCfgSurroundPropPage::LfeLabelPoint(POINT centre, const CSurroundConfig& config, SIZE text,
                                             const std::vector<RECT>& taken) {
    const DWORD n = std::min<DWORD>(config.m_mainChannelCount, kSurroundMaxChannels);
    // Without speakers there are no gaps, and the fallback at the end would take the front of an
    // empty list.
    if (n == 0) return centre;
    std::vector<double> angles;
    // Brings each angle into 0 to under 360. fmod keeps the sign of its argument, so -30 stays
    // -30, becomes 330 with 360 added, and the second fmod brings angles that were already
    // positive back down.
    for (DWORD i = 0; i < n; ++i) angles.push_back(std::fmod(std::fmod(config.m_sorted[i].angle, 360.0) + 360.0, 360.0));
    std::sort(angles.begin(), angles.end());
    // The gaps between the speakers' lines, widest first, straight behind first of two as wide.
    struct Gap {
        double width, middle;
    };
    std::vector<Gap> gaps;
    for (size_t i = 0; i < angles.size(); ++i) {
        // The last gap wraps round to the first speaker: 330 to 0 + 360 is 30 wide with its middle
        // at 345. A single speaker gives one gap of 360 whose middle is opposite it.
        const double from = angles[i], to = i + 1 < angles.size() ? angles[i + 1] : angles[0] + 360.0;
        gaps.push_back({to - from, std::fmod(from + (to - from) / 2.0, 360.0)});
    }
    std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) {
        if (std::fabs(a.width - b.width) > 0.5) return a.width > b.width;
        return std::fabs(a.middle - 180.0) < std::fabs(b.middle - 180.0);
    });
    // Out along each until the label's box (a pixel of room around) clears every line and text.
    const int halfWidth = int(text.cx) / 2 + 2, halfHeight = int(text.cy) / 2 + 1;
    for (const Gap& gap : gaps) {
        // Past the lines' ends too, as far as the diagram reaches beyond the speakers' names.
        for (int radius = 0; radius < kDiagramRadius; ++radius) {
            const POINT at = LabelPoint(centre, gap.middle, radius);
            const RECT box{at.x - halfWidth, at.y - halfHeight, at.x + halfWidth, at.y + halfHeight};
            bool clear = true;
            for (DWORD i = 0; i < n && clear; ++i)
                clear = !SegmentMeetsRect(centre, LabelPoint(centre, config.m_sorted[i].angle, kLineLength), box);
            // The comparisons are strict, so boxes that merely share an edge do not count as
            // overlapping.
            for (const RECT& t : taken)
                clear = clear && !(t.left < box.right && box.left < t.right && t.top < box.bottom && box.top < t.bottom);
            if (clear) return at;
        }
    }
    // No gap had a clear spot: the label goes 25 pixels out along the first gap, even though it
    // overlaps something there.
    return LabelPoint(centre, gaps.front().middle, kLineLength / 2);
}

// Measures in the list's own font and over the channels of all formats, so the column is wide
// enough whichever format is picked later. A result of 0, when there is no DC, leaves the caller
// with its minimum width.
int CAudCfgSurroundPropPage::LongestChannelName() {
    HDC dc = ::GetDC(m_channels.m_hWnd);
    if (!dc) return 0;
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(m_channels.SendMessage(WM_GETFONT)));
    int longest = 0;
    for (auto& holder : m_formats) {
        DWORD channels = 0;
        holder->GetChannelCount(&channels);
        for (DWORD i = 0; i < channels; ++i) {
            CString name;
            holder->GetChannelName(i, &name);
            SIZE size{};
            if (!name.IsEmpty() && ::GetTextExtentPoint32W(dc, name.GetString(), name.GetLength(), &size))
                longest = std::max(longest, int(size.cx));
        }
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(m_channels.m_hWnd, dc);
    return longest;
}

// Entry 0 is the "no output" text, so output numbers count from 1 and index m_outputs directly.
// Without engine settings that entry stands alone and the result is still TRUE. On a failure the
// names gathered so far stay and FALSE is returned.
BOOL CAudCfgSurroundPropPage::LoadOutputNames() {
    m_outputs.assign(1, Text(kNoOutput));
    IAudConfig* settings = AudConfigOf(m_owner ? m_owner->GetAudioEngine() : nullptr);
    if (!settings) return TRUE;
    LONG count = 0;
    BOOL ok = SUCCEEDED(settings->GetActiveOutputCount(&count));
    LONG previous = -1, counter = 0;
    for (LONG i = 0; ok && i < count; ++i) {
        LONG device = -1;
        WCHAR name[256] = {};
        ok = SUCCEEDED(settings->GetActiveOutputDevice(i, &device)) &&
             SUCCEEDED(settings->GetOutputDeviceName(device, name, 256));
        if (!ok) break;
        // Each device's channels count from 1.
        if (device != previous) counter = 0;
        previous = device;
        // Each active output is a pair of channels. Two pairs on one device followed by one on
        // another become (1) to (4) of the first and then (1) and (2) of the second. The count
        // restarts at a change of device, so it relies on a device's pairs following one another.
        for (int side = 1; side <= 2; ++side) {
            CString entry;
            entry.Format(u"%s (%d)", name, int(counter + side));
            m_outputs.push_back(entry);
        }
        counter += 2;
    }
    settings->Release();
    return ok;
}

BOOL CAudCfgSurroundPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    // The names come before the list is filled, as FillChannelList falls back on m_outputs[0] and
    // needs that entry to exist.
    const BOOL listed = LoadOutputNames();
    m_formats.clear();
    for (DWORD i = 0; i < kSurroundPresetCount; ++i) {
        auto holder = std::make_unique<SurroundConfigHolder>();
        SurroundConfigHolderInit(holder.get(), i);
        m_formats.push_back(std::move(holder));
    }
    // Needs m_formats complete; it sets the format and crossover that the combos and the channel
    // list below start from.
    FindCurrentChoices();

    m_channels.SubclassDlgItem(kChannelList, this);
    m_channels.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
                           LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    RECT client{};
    m_channels.GetClientRect(&client);
    // At least 105 pixels (15 * 7), or the longest name plus the 15 pixels of kCellRoom: a name of
    // 120 gives 135.
    const int channelWidth = std::max(15 * kCharUnit, LongestChannelName() + kCellRoom);
    m_channels.InsertColumn(0, u"#", LVCFMT_LEFT, 4 * kCharUnit);
    m_channels.InsertColumn(1, Text(kChannelHeading).GetString(), LVCFMT_LEFT, channelWidth);
    // The output column takes what is left, less the width of a vertical scroll bar, so that one
    // appearing does not push the columns past the edge. The minimum of 10 guards against a list
    // too narrow for that.
    const int rest = int(client.right - client.left) - 4 * kCharUnit - channelWidth - GetSystemMetrics(SM_CXVSCROLL);
    m_channels.InsertColumn(2, Text(kOutputHeading).GetString(), LVCFMT_LEFT, std::max(rest, 10));
    m_channels.SetColumnType(0, kPlainColumn, kPlainColumn);
    m_channels.SetColumnType(1, kPlainColumn, kPlainColumn);
    m_channels.SetColumnType(2, kChoiceColumn, kChoiceColumn);
    m_channels.SetCurrentColumn(2);

    HWND formats = ::GetDlgItem(m_hWnd, kFormatCombo);
    for (auto& holder : m_formats) {
        CString name;
        holder->GetName(&name);
        ::SendMessageW(formats, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
    ::SendMessageW(formats, CB_SETCURSEL, WPARAM(m_format), 0);
    HWND crossover = ::GetDlgItem(m_hWnd, kCrossoverCombo);
    for (UINT id : kCrossoverTexts)
        ::SendMessageW(crossover, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(id).GetString()));
    ::SendMessageW(crossover, CB_SETCURSEL, WPARAM(m_crossover), 0);
    ::CheckDlgButton(m_hWnd, kBassBox, m_config.m_bassManagement ? BST_CHECKED : BST_UNCHECKED);
    FillChannelList(-1);
    // The frame only marks the diagram's place: shown, it would paint over the diagram.
    if (HWND frame = ::GetDlgItem(m_hWnd, kDiagram)) ::ShowWindow(frame, SW_HIDE);
    // Entries go in the order of the level tables, so that a chosen index can be looked up there
    // again.
    for (int box : {kCentreCombo, kSurroundCombo, kLfeCombo}) {
        size_t count = 0;
        const double* levels = LevelsOf(box, &count);
        HWND combo = ::GetDlgItem(m_hWnd, box);
        for (size_t i = 0; i < count; ++i)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LevelText(levels[i]).GetString()));
    }
    ShowLevels();
    EnableCrossover();
    CSeq* project = m_owner ? m_owner->GetSeq() : nullptr;
    m_presets = CPresetMgr::Acquire(kPresetClass, this, this, project ? project->GetPresetHost() : nullptr);
    // Acquiring may yield no manager; the page then works without presets, and the handlers that
    // call through m_presets test it first.
    if (m_presets) {
        m_presets->InitCurrentPresetEntry();
        m_presets->LoadPresetNames();
        FillPresetCombo();
        m_presets->SetCurrentPresetIndex(0);
        OnPresetNameChanged();
    }
    return listed;
}

void CAudCfgSurroundPropPage::FillPresetCombo() {
    HWND combo = ::GetDlgItem(m_hWnd, kPresetCombo);
    if (!m_presets || !combo) return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    CString name;
    for (int i = 0; m_presets->GetPresetName(i, &name); ++i)
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
}

void CAudCfgSurroundPropPage::OnPresetLoaded() {
    if (m_presets) ::SendDlgItemMessageW(m_hWnd, kPresetCombo, CB_SETCURSEL, WPARAM(m_presets->GetCurrentPresetIndex()), 0);
}

// Refilling the combo clears its selection, so the current preset is selected again afterwards.
void CAudCfgSurroundPropPage::OnPresetListChanged() {
    FillPresetCombo();
    OnPresetLoaded();
}

void CAudCfgSurroundPropPage::OnPresetNameChanged() {
    CString name;
    if (m_presets && m_presets->GetCurrentName(&name)) ::SetDlgItemTextW(m_hWnd, kPresetCombo, name.GetString());
}

HRESULT CAudCfgSurroundPropPage::SavePresetState(std::vector<BYTE>* bytes) {
    return SavePresetBytes([this](IStream* stream) { return m_config.Save(stream, FALSE); }, bytes);
}

// The settings may be null here too and are passed on as such; when present, the reference is
// given back after the load. The controls are not touched: OnCommand calls ShowConfig once the
// preset has been applied.
HRESULT CAudCfgSurroundPropPage::LoadPresetState(const BYTE* bytes, DWORD size) {
    IAudConfig* settings = AudConfigOf(m_owner ? m_owner->GetAudioEngine() : nullptr);
    const HRESULT hr = LoadSurroundConfigBytes(bytes, size, settings, &m_config);
    if (settings) settings->Release();
    return hr;
}

// A preset id that no format has leaves m_format at -1: the channel list stays empty and no
// diagram is drawn. A crossover without a text becomes -1 as well, which leaves its combo without
// a selection.
void CAudCfgSurroundPropPage::FindCurrentChoices() {
    m_format = -1;
    for (size_t i = 0; i < m_formats.size(); ++i)
        if (LONG(m_formats[i]->presetId) == m_config.m_presetId) {
            m_format = int(i);
            break;
        }
    m_crossover = m_config.m_crossover < std::size(kCrossoverTexts) ? int(m_config.m_crossover) : -1;
}

// Brings every control in line after m_config was replaced as a whole. FindCurrentChoices must run
// first, since the selections and the channel list use its results. Setting a combo's selection by
// message sends no CBN_SELCHANGE, so this does not come back through OnCommand.
void CAudCfgSurroundPropPage::ShowConfig() {
    ::CheckDlgButton(m_hWnd, kBassBox, m_config.m_bassManagement ? BST_CHECKED : BST_UNCHECKED);
    FindCurrentChoices();
    ::SendDlgItemMessageW(m_hWnd, kFormatCombo, CB_SETCURSEL, WPARAM(m_format), 0);
    ::SendDlgItemMessageW(m_hWnd, kCrossoverCombo, CB_SETCURSEL, WPARAM(m_crossover), 0);
    FillChannelList(-1);
    ShowLevels();
    EnableCrossover();
    InvalidateDiagram();
}

// The hidden frame control still has its place: its screen rectangle is turned into the page's
// coordinates, just as OnPaint does.
void CAudCfgSurroundPropPage::InvalidateDiagram() {
    RECT area{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, kDiagram), &area);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    ::InvalidateRect(m_hWnd, &area, TRUE);
}

// A negative row rebuilds the whole list; otherwise that one row gets its texts again. The old
// rows are deleted before the checks, so an unknown format leaves an empty list and not the rows
// of the previous one.
void CAudCfgSurroundPropPage::FillChannelList(int row) {
    if (!m_channels.m_hWnd) return;
    if (row < 0) m_channels.SendMessage(LVM_DELETEALLITEMS);
    if (m_format < 0 || size_t(m_format) >= m_formats.size()) return;
    SurroundConfigHolder& format = *m_formats[size_t(m_format)];
    DWORD channels = 0;
    format.GetChannelCount(&channels);
    // A format of another channel count than the configuration's routing shows no rows.
    if (channels != m_config.m_channelCount) return;
    for (DWORD i = 0; i < channels; ++i) {
        if (row >= 0 && DWORD(row) != i) continue;
        if (row < 0) {
            CString number;
            number.Format(u"%d", int(i + 1));
            m_channels.InsertItem(int(i), number.GetString());
        }
        CString name;
        format.GetChannelName(i, &name);
        m_channels.SetItemText(int(i), 1, name.GetString());
        const DWORD output = m_config.m_outputMap[i];
        // An output number beyond the names on offer shows as "no output", but the number in the
        // map is kept.
        m_channels.SetItemText(int(i), 2, (output < m_outputs.size() ? m_outputs[output] : m_outputs[0]).GetString());
    }
    m_channels.Invalidate();
}

void CAudCfgSurroundPropPage::ShowLevels() {
    ::SetDlgItemTextW(m_hWnd, kCentreCombo, LevelText(m_config.m_centreLevel).GetString());
    ::SetDlgItemTextW(m_hWnd, kSurroundCombo, LevelText(m_config.m_surroundLevel).GetString());
    ::SetDlgItemTextW(m_hWnd, kLfeCombo, LevelText(m_config.m_lfeLevel).GetString());
}

void CAudCfgSurroundPropPage::EnableCrossover() {
    if (HWND crossover = ::GetDlgItem(m_hWnd, kCrossoverCombo)) ::EnableWindow(crossover, m_config.m_bassManagement);
}

BOOL CAudCfgSurroundPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (id == kFormatCombo && code == CBN_SELCHANGE) {
        m_format = int(::SendMessageW(control, CB_GETCURSEL, 0, 0));
        if (m_format >= 0 && size_t(m_format) < m_formats.size()) {
            // The configuration takes the format before the list is refilled, because
            // FillChannelList shows no rows while the two channel counts differ.
            m_config.SelectPreset(m_formats[size_t(m_format)]->presetId);
            FillChannelList(-1);
        }
        InvalidateDiagram();
        return TRUE;
    }
    if (id == kPresetCombo && code == CBN_SELCHANGE) {
        const LRESULT chosen = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL answers -1 when nothing is selected, which the test for a negative index
        // catches.
        if (!m_presets || chosen < 0 || chosen >= m_presets->GetPresetCount()) return TRUE;
        const HRESULT hr = m_presets->ApplyPreset(int(chosen));
        // A success code other than S_OK leaves the controls as they are.
        if (hr == S_OK) {
            ShowConfig();
        } else if (FAILED(hr)) {
            // A damaged preset changes nothing: say so, and show the preset that still holds.
            CString name, text;
            m_presets->GetPresetName(int(chosen), &name);
            text.Format(u"The preset \"%s\" could not be read. The surround settings stay as they were.", name.GetString());
            AfxMessageBox(text.GetString(), MB_OK | MB_ICONWARNING);
            OnPresetLoaded();
            OnPresetNameChanged();
        }
        return TRUE;
    }
    if ((id == kSavePreset || id == kDeletePreset) && code == BN_CLICKED) {
        if (!m_presets) return TRUE;
        WCHAR text[256] = {};
        ::GetDlgItemTextW(m_hWnd, kPresetCombo, text, 256);
        if (id == kSavePreset) m_presets->SavePreset(CString(text), TRUE);
        else m_presets->DeletePreset(CString(text));
        return TRUE;
    }
    if (id == kCrossoverCombo && code == CBN_SELCHANGE) {
        const LRESULT chosen = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
        if (chosen < 0) return TRUE;
        m_crossover = int(chosen);
        // The combo was filled in the order of kCrossoverTexts, so the index is itself the
        // crossover value, 0 to 3.
        if (size_t(chosen) < std::size(kCrossoverTexts)) m_config.SetCrossover(DWORD(chosen));
        return TRUE;
    }
    if (id == kBassBox && code == BN_CLICKED) {
        m_config.SetBassManagement(::IsDlgButtonChecked(m_hWnd, kBassBox) == BST_CHECKED);
        EnableCrossover();
        return TRUE;
    }
    if (id == kCentreCombo || id == kSurroundCombo || id == kLfeCombo) {
        if (code == CBN_SELCHANGE) {
            // During CBN_SELCHANGE the edit field still holds the old text, so the level comes
            // from the table by index. That also gives the exact gain and not one read back from a
            // rounded text.
            const LRESULT chosen = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
            size_t count = 0;
            const double* levels = LevelsOf(id, &count);
            if (chosen >= 0 && size_t(chosen) < count) SetLevel(m_config, id, levels[chosen]);
            return TRUE;
        }
        if (code == CBN_EDITCHANGE) {
            WCHAR text[64] = {};
            ::GetWindowTextW(control, text, 64);
            double gain = 0.0;
            // Applies while the user types: a lone "-" is refused and the last level holds, then
            // "-1" and "-12" each take effect in turn.
            if (LevelOfText(CString(text), &gain)) SetLevel(m_config, id, gain);
            return TRUE;
        }
        if (code == CBN_KILLFOCUS) {
            // On leaving the box the text is written afresh from the configuration: "-3" becomes
            // "-3.0", and a refused entry gives way to the level still in force.
            ShowLevels();
            return TRUE;
        }
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

BOOL CAudCfgSurroundPropPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
    if (nm && nm->idFrom == UINT_PTR(kChannelList) && nm->code == LVN_ITEMCHANGED) {
        // The diagram highlights the selected row's channel, so a change of selection has to
        // repaint it.
        InvalidateDiagram();
        *result = 0;
        return TRUE;
    }
    return CGenPropertyPage::OnNotify(wParam, lParam, result);
}

// Takes the output picked in a cell into the map. The choice is an index into m_outputs, 0 meaning
// no output, and the bounds are checked before either array is touched.
void CAudCfgSurroundPropPage::OnChoice(UINT, const CEIPListCtrl::CellRef& cell) {
    if (cell.column != 2 || cell.choice < 0 || cell.row < 0) return;
    if (DWORD(cell.row) >= m_config.m_channelCount || size_t(cell.choice) >= m_outputs.size()) return;
    // The copy has no engine settings to check the device's channels against: the names offered
    // are the device's, so the choice is one of them.
    m_config.m_outputMap[cell.row] = DWORD(cell.choice);
    FillChannelList(cell.row);
}

void CAudCfgSurroundPropPage::GetChoices(UINT, CEIPListCtrl::CellRef& cell, std::vector<CString>& choices) {
    if (cell.column != 2) return;
    // The order must stay that of m_outputs, and choices must come in empty, for OnChoice to read
    // the picked index as an output number.
    choices.insert(choices.end(), m_outputs.begin(), m_outputs.end());
}

void CAudCfgSurroundPropPage::OnPaint() {
    // Constructed before the early returns: it validates the window's update region, and without
    // that WM_PAINT would keep coming.
    CPaintDC dc(this);
    if (m_format < 0 || size_t(m_format) >= m_formats.size()) return;
    HWND frame = ::GetDlgItem(m_hWnd, kDiagram);
    if (!frame) return;
    RECT area{};
    ::GetWindowRect(frame, &area);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    CBrush back(GetSysColor(COLOR_WINDOW));
    dc.FillRect(&area, &back);
    DrawSpeakers(dc, POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2});
}

void CAudCfgSurroundPropPage::DrawSpeakers(CDC& dc, POINT centre) {
    // The selected row's channel: the LFE, or the speaker on that channel.
    const int selected = int(m_channels.m_hWnd ? m_channels.SendMessage(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) : -1);
    DrawSpeakerLayout(dc, centre, m_config, selected);
}

// Draws for each speaker its name 59 pixels out, its angle 42 out and a dotted line of 50, then
// the LFE's label, which has to come last because it avoids all the boxes gathered before.
// selected is a channel number, or -1 for none.
void CAudCfgSurroundPropPage::DrawSpeakerLayout(CDC& dc, POINT centre, CSurroundConfig& config, int selected) {
    // The test for a negative selection comes first: -1 also stands for a configuration without an
    // LFE, and the two would match.
    const bool lfeSelected = selected >= 0 && selected == config.m_lfeChannel;
    const int oldAlign = dc.SetTextAlign(TA_CENTER | TA_BASELINE);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldInk = dc.SetTextColor(RGB(0, 0, 0));
    CFont* oldFont = g_fontNormal.GetSafeHandle() ? dc.SelectObject(&g_fontNormal) : nullptr;
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(&metrics);
    const int half = metrics.tmHeight / 2;
    CPen dotted(PS_ALTERNATE, 1, RGB(120, 120, 120));
    std::vector<RECT> taken;  // the boxes of the texts drawn, which the LFE's label keeps clear of
    for (DWORD i = 0; i < config.m_mainChannelCount; ++i) {
        const SurroundSortedSpeaker& s = config.m_sorted[i];
        DWORD code = 0;
        // A channel with no speaker code has no label text to load, so it is left out of the
        // drawing.
        if (FAILED(config.GetChannelSpeaker(s.channel, &code))) continue;
        const bool highlight = !lfeSelected && selected >= 0 && DWORD(selected) == s.channel;
        const POINT label = LabelPoint(centre, s.angle, 59);
        if (highlight) {
            dc.SetBkMode(OPAQUE);
            dc.SetBkColor(GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        // The label texts lie in the string table in the order of the speaker codes: code 10, the
        // LFE, is 16217 + 10 = 16227.
        const CString name = Text(kSpeakerLabels + code);
        dc.TextOut(label.x, label.y + half, name.GetString(), name.GetLength());
        taken.push_back(CentredTextBox(dc, name, POINT{label.x, label.y + half}));
        // Ends the highlight here, so that it covers the name and not the degrees.
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 0));
        LONG shown = LONG(std::lround(s.angle));
        // Angles past 180 are shown as negative ones to the left: 330 becomes -30, while 180 stays
        // as it is.
        if (shown > 180) shown -= 360;
        CString degrees;
        degrees.Format(u"%d\u00B0", int(shown));
        CFont* before = g_fontSmall.GetSafeHandle() ? dc.SelectObject(&g_fontSmall) : nullptr;
        const POINT angle = LabelPoint(centre, s.angle, 42);
        dc.TextOut(angle.x, angle.y + half, degrees.GetString(), degrees.GetLength());
        // Measured before the small font is taken out again, as the box must fit the text just
        // drawn.
        taken.push_back(CentredTextBox(dc, degrees, POINT{angle.x, angle.y + half}));
        if (before) dc.SelectObject(before);
        CPen* oldPen = dc.SelectObject(&dotted);
        const POINT end = LabelPoint(centre, s.angle, kLineLength);
        dc.MoveTo(centre.x, centre.y);
        dc.LineTo(end.x, end.y);
        // The old pen goes back each time round, so dotted is not selected in the DC when it is
        // destroyed at the end.
        dc.SelectObject(oldPen);
    }
    if (config.m_lfeChannel != -1) {
        if (lfeSelected) {
            dc.SetBkMode(OPAQUE);
            dc.SetBkColor(GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        // The short name, off the speakers' lines: the long one at the centre ran across them.
        const CString lfe = Text(kSpeakerLabels + kLfeSpeaker);
        const CSize size = dc.GetTextExtent(lfe);
        const POINT at = LfeLabelPoint(centre, config, SIZE{size.cx, metrics.tmHeight}, taken);
        // Centred on the point: the baseline sits the ascent's overhang below the middle.
        dc.TextOut(at.x, at.y + metrics.tmAscent - half, lfe.GetString(), lfe.GetLength());
    }
    // The caller's DC gets back its font, ink, background mode and alignment; this also ends a
    // highlight begun for the LFE.
    if (oldFont) dc.SelectObject(oldFont);
    dc.SetTextColor(oldInk);
    dc.SetBkMode(oldMode);
    dc.SetTextAlign(oldAlign);
}
