/*
 * Paints a surround panner from cached bitmaps and turns clicks on its speakers into mutes and
 * solos. The constructor loads the pictures and takes the control's size from the face; a paint
 * then layers face, spokes, position markers and speakers. Mutes and solo live in one place, the
 * mask part, as a code packed into a double that painting, read-outs and clicks unpack. A button
 * press records the speaker it hit, and the release and the double click act on that record, while
 * presses elsewhere go to the base class.
 */
#include "ui/controls/NWBitmapSurroundCtrl.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/ColorUtil.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "ui/framework/BitmapCache.h"

namespace {
// Counts the live panners, which share one spoke pen: the first makes it and the last deletes it.
int g_instances = 0;
CPen* g_spokePen = nullptr;

// COLORREFs hold blue, green and red from the high byte down. The two keys are the colours left
// out when a marker or a speaker picture is drawn.
constexpr COLORREF kMarkerKey = 0x00B7905C;
constexpr COLORREF kSpeakerKey = 0x00463930;
constexpr COLORREF kSolo = 0x0040FF00;

const UINT kPictures[] = {16034, 16037, 16039, 16111, 16041, 16035, 16036, 16038, 16110, 16040};
const UINT kMarkers[] = {16042, 16044, 16046, 16045};

// Gives 0 by 0 for a picture that is not in the cache, so callers need no check of their own.
SIZE BitmapSize(UINT id) {
    BITMAP info{};
    if (CBitmap* b = CBitmapCache::Instance()->Find(id)) b->GetBitmap(&info);
    return SIZE{info.bmWidth, info.bmHeight};
}
}  // namespace

CNWBitmapSurroundCtrl::CNWBitmapSurroundCtrl(CNWControlSite* site, ISurroundConfigSource* host, UINT face, int size,
                                             UINT disabledFace)
    : CNWSurroundCtrl(site, size, 5, host), m_face(face), m_disabledFace(disabledFace) {
    if (g_instances++ == 0) {
        // The dotted PS_ALTERNATE style exists only for cosmetic pens made through ExtCreatePen,
        // and those must be one pixel wide.
        LOGBRUSH lb{BS_SOLID, 0x005A5A5A, 0};
        g_spokePen = new CPen();
        g_spokePen->Attach(reinterpret_cast<HGDIOBJ>(ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &lb, 0, nullptr)));
    }
    // The pictures stay in the cache once loaded, as the track strips' do: a console rebuild lets
    // every panner go before it makes the new ones, and would load them all again.
    static std::set<UINT> kept;
    auto load = [&](UINT id) {
        if (!id) return;
        // The first panner to use a picture takes an extra reference that is never given back,
        // which is what keeps it cached. The next line takes this panner's own reference, noted
        // only on success so that the destructor releases exactly what was loaded.
        if (kept.insert(id).second) CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
        if (CBitmapCache::Instance()->LoadBitmap(id, 0, FALSE)) m_loaded.push_back(id);
    };
    load(m_face);
    load(m_disabledFace);
    // The speaker pictures are used only at size class 3; the smaller classes draw rectangles.
    if (GetSizeClass() == 3)
        for (UINT id : kPictures) load(id);
    for (UINT id : kMarkers) load(id);
    // Only after the loading above can the cache give the face's size, and OnLayout needs the
    // rectangle made from it.
    const SIZE s = BitmapSize(m_face);
    m_faceWidth = s.cx;
    m_faceHeight = s.cy;
    m_rect = RECT{0, 0, m_faceWidth - 1, m_faceHeight - 1};
    OnLayout();
    GetPart(kPanDistance)->SetDefaultValue(1.0);
    if (CSurroundConfig* config = Config()) GetPart(kPanWidth)->SetDefaultValue(config->GetSpeakerAngleShare());
    GetPart(kPanBalance)->SetDefaultValue(0.5);
    GetPart(kPanMask)->SetDefaultValue(0.0);
}

CNWBitmapSurroundCtrl::~CNWBitmapSurroundCtrl() {
    for (UINT id : m_loaded) CBitmapCache::Instance()->Release(id);
    if (--g_instances == 0) {
        delete g_spokePen;
        g_spokePen = nullptr;
    }
}

// The read-outs are worked out first, so whatever the base class does about the change already
// finds the new texts.
void CNWBitmapSurroundCtrl::OnPartChanged() {
    UpdateReadouts();
    CNWSurroundCtrl::OnPartChanged();
}

void CNWBitmapSurroundCtrl::UpdateReadouts() {
    CSurroundConfig* config = Config();
    if (GetSizeClass() != 3 || !config) return;
    // Written as "not greater" so that a value that is not a number is turned away too. The old
    // read-outs then stay.
    if (!(PartValue(kPanDistance) > -1.0) || !(PartValue(kPanBalance) > -1.0) || !(PartValue(kPanMask) > -1.0)) return;
    const DWORD channels = std::min<DWORD>(config->m_channelCount, kSurroundMaxChannels);
    const int passes = m_panMode == 2 ? 2 : 1;
    // Part values run against the degrees: 0.5 gives 0, 0.25 gives 90, and 0.75 gives -90, which
    // is wrapped to 270 below.
    const double base = (0.5 - PartValue(kPanAngle)) * 360.0;
    const DWORD code = GetMaskCode();
    double total[kSurroundMaxChannels] = {};
    for (int k = 0; k < passes; ++k) {
        // In mode 2 two points lie on either side of the base angle, each width times 180 degrees
        // away: base 0 with width 0.25 gives 315 and 45. The gains of both passes are added up.
        const double s = passes == 1 ? 0.0 : (k == 0 ? -180.0 : 180.0);
        double angle = base + s * PartValue(kPanWidth);
        angle = std::round(angle * 10000.0) / 10000.0;  // half away from zero
        while (angle < 0.0) angle += 360.0;
        while (angle > 360.0) angle -= 360.0;
        double sorted[kSurroundMaxChannels] = {};
        config->ComputeSpeakerGains(angle, PartValue(kPanDistance), PartValue(kPanBalance), code, sorted,
                                    passes == 2 ? TRUE : FALSE);
        // The gains come in the order of the sorted speakers and are put back under their channel
        // numbers here.
        for (DWORD m = 0; m < config->m_mainChannelCount && m < kSurroundMaxChannels; ++m)
            total[config->m_sorted[m].channel] += sorted[m];
        // The low-frequency channel is fed whole unless the mask mutes it.
        if (config->m_lfeChannel >= 0 && k == 0)
            total[config->m_lfeChannel] = (code & SpeakerIndexToChannelMask(kSpeakerLfe)) ? 0.0 : 1.0;
    }
    m_readouts.assign(channels, CString());
    for (DWORD i = 0; i < channels; ++i) {
        // Silence gets a text of its own, since the logarithm of 0 has no finite value.
        if (total[i] == 0.0) {
            m_readouts[i].LoadString(16229);
            continue;
        }
        const double db = std::clamp(20.0 * std::log10(total[i]), -144.0, 12.0);
        // Cut to one decimal, not rounded: a total of 0.7 is about -3.098 dB and shows as -3.0.
        const float shown = std::trunc(static_cast<float>(db) * 10.0f) * 0.1f;
        m_readouts[i].Format(u"%0.1f ", static_cast<double>(shown));
    }
}

// Ten pictures serve the whole circle by mirroring: bit 1 flips left to right, bit 2 top to
// bottom. The first row whose limit lies above the angle wins, so 130 degrees takes the row of
// 142: picture 16039 upside down. The last row catches everything from 345 up.
void CNWBitmapSurroundCtrl::PictureFor(double a, BOOL muted, UINT* bitmap, int* mirror) {
    static const struct {
        double below;
        UINT normal, mutedId;
        int mirror;
    } kTable[] = {
        {16, 16034, 16035, 0},  {39, 16037, 16036, 0},  {56, 16039, 16038, 0},  {80, 16111, 16110, 0},
        {115, 16041, 16040, 0}, {126, 16111, 16110, 2}, {142, 16039, 16038, 2}, {165, 16037, 16036, 2},
        {196, 16034, 16035, 2}, {219, 16037, 16036, 3}, {236, 16039, 16038, 3}, {246, 16111, 16110, 3},
        {293, 16041, 16040, 1}, {306, 16111, 16110, 1}, {320, 16039, 16038, 1}, {345, 16037, 16036, 1},
        {1e9, 16034, 16035, 0},
    };
    for (const auto& row : kTable)
        if (a < row.below) {
            *bitmap = muted ? row.mutedId : row.normal;
            *mirror = row.mirror;
            return;
        }
}

void CNWBitmapSurroundCtrl::DrawFace(CDC* dc) {
    // A disabled panner without a picture for that state keeps the normal face.
    const UINT id = (!IsEnabled() && m_disabledFace) ? m_disabledFace : m_face;
    CBitmap* bmp = CBitmapCache::Instance()->Find(id);
    if (!bmp) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    dc->BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, &mem, 0, 0, SRCCOPY);
    // The cached bitmap must leave this DC before it can be selected into another.
    mem.SelectObject(old);
}

void CNWBitmapSurroundCtrl::DrawMarker(CDC* dc, UINT bitmap, double x, double y) {
    CBitmap* bmp = CBitmapCache::Instance()->Find(bitmap);
    if (!bmp) return;
    const SIZE s = BitmapSize(bitmap);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    // The position is cut to whole pixels and the marker centred on it.
    const int cx = static_cast<int>(std::trunc(x)), cy = static_cast<int>(std::trunc(y));
    StretchTransparentBlt(dc->GetSafeHdc(), cx - s.cx / 2, cy - s.cy / 2, s.cx, s.cy, mem.GetSafeHdc(), 0, 0, s.cx, s.cy,
                          kMarkerKey);
    mem.SelectObject(old);
}

void CNWBitmapSurroundCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawFace(dc);
    // Must come before the spokes and speakers are drawn, as both read m_speakers.
    RebuildSpeakers(FALSE);
    const double cx = Centre(0), cy = Centre(1);
    CPen* oldPen = dc->SelectObject(g_spokePen);
    const int c = GetSizeClass();
    if (c == 1) {
        // The smallest class gets a cross in place of spokes. LineTo leaves out its end point, so
        // -2 to +3 paints five pixels, evenly around the centre.
        dc->MoveTo(static_cast<int>(cx) - 2, static_cast<int>(cy));
        dc->LineTo(static_cast<int>(cx) + 3, static_cast<int>(cy));
        dc->MoveTo(static_cast<int>(cx), static_cast<int>(cy) - 2);
        dc->LineTo(static_cast<int>(cx), static_cast<int>(cy) + 3);
    } else {
        for (const NWSpeaker& s : m_speakers) {
            // The low-frequency speaker has no direction, hence no spoke.
            if (s.lfe) continue;
            dc->MoveTo(static_cast<int>(cx), static_cast<int>(cy));
            dc->LineTo(s.spoke.x, s.spoke.y);
        }
    }
    double pos[2], e1[2], e2[2];
    BOOL has = FALSE;
    CalcPoints(PartValue(kPanAngle), PartValue(kPanDistance), PartValue(kPanWidth), pos, e1, e2, &has, 0, 0);
    // The centre marker depends on the size class and on whether there are two edge points, which
    // are then drawn with a marker of their own.
    UINT marker = has ? 16042 : 16044;
    if (c == 1) marker = has ? 16045 : 16044;
    else if (c == 3) marker = has ? 16042 : 16046;
    DrawMarker(dc, marker, pos[0], pos[1]);
    if (has) {
        const UINT edge = c == 3 ? 16046 : 16044;
        DrawMarker(dc, edge, e1[0], e1[1]);
        DrawMarker(dc, edge, e2[0], e2[1]);
    }
    DrawTail(dc);
    DrawSpeakers(PartValue(kPanMask), dc, static_cast<int>(m_speakers.size()));
    dc->SelectObject(oldPen);
}

void CNWBitmapSurroundCtrl::DrawSpeakers(double mask, CDC* dc, int count) {
    // A mask that is not set, at -1 or below, counts as nothing muted.
    const DWORD code = mask > -1.0 ? UnpackCodeFromDouble(mask) : 0;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
    CFont* oldFont = NormalFont() ? dc->SelectObject(NormalFont()) : nullptr;
    CNWControlColors colours;
    GetPart(kPanMask)->GetColors(&colours);
    const COLORREF oldText = dc->SetTextColor(colours.text);
    for (int i = 0; i < count; ++i) {
        const NWSpeaker& s = m_speakers[i];
        const DWORD bit = GetSpeakerBit(i);
        const DWORD solo = SoloMuteCode(bit);
        if (GetSizeClass() == 1 || GetSizeClass() == 2) {
            // Mute is tested before solo. A speaker is soloed when the whole code equals the one
            // SoloMuteCode gives for its bit.
            const COLORREF fill = (code & bit) ? colours.disabledText : code == solo ? kSolo : 0x00FFFFFF;
            const COLORREF rim = GetSizeClass() == 1 ? DarkenColor(fill, 0.5) : colours.text;
            CPen pen(PS_SOLID, 1, rim);
            CBrush brush(fill);
            CPen* op = dc->SelectObject(&pen);
            CBrush* ob = dc->SelectObject(&brush);
            dc->Rectangle(&s.icon);
            // Pen and brush are locals of this block and must be out of the DC before they are
            // destroyed.
            dc->SelectObject(ob);
            dc->SelectObject(op);
        } else {
            DrawSpeakerPicture(i, dc, (code & bit) != 0, code == solo);
        }
        // The list stays empty until UpdateReadouts has filled it, which happens only at size
        // class 3.
        if (i < static_cast<int>(m_readouts.size())) {
            // Trimmed: the read-out's trailing space would widen its box into a neighbour's.
            CString shown = m_readouts[i];
            shown.TrimRight();
            const CSize size = dc->GetTextExtent(shown);
            RECT box{s.inner.x - size.cx / 2, s.inner.y - size.cy / 2, 0, 0};
            box.right = box.left + size.cx;
            box.bottom = box.top + size.cy;
            dc->DrawText(shown, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
        }
    }
    dc->SetTextColor(oldText);
    if (oldFont) dc->SelectObject(oldFont);
    dc->SetTextAlign(oldAlign);
    dc->SetBkMode(oldMode);
}

void CNWBitmapSurroundCtrl::DrawSpeakerPicture(int channel, CDC* dc, BOOL muted, BOOL soloed) {
    const NWSpeaker& s = m_speakers[channel];
    UINT id = 0;
    int mirror = 0;
    PictureFor(s.angle, muted, &id, &mirror);
    CBitmap* bmp = CBitmapCache::Instance()->Find(id);
    // Painted before the picture, so the green shows through wherever the picture has its key
    // colour.
    if (soloed) dc->FillSolidRect(&s.icon, kSolo);
    if (bmp) {
        const SIZE size = BitmapSize(id);
        const int w = size.cx, ht = size.cy;
        CDC mem, flipped;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        CDC* source = &mem;
        CBitmap copy;
        CBitmap* oldCopy = nullptr;
        if (mirror) {
            flipped.CreateCompatibleDC(dc);
            copy.CreateCompatibleBitmap(dc, w, ht);
            oldCopy = flipped.SelectObject(&copy);
            const bool hx = mirror & 1, vy = mirror & 2;
            // Negative extents make StretchBlt read backwards, so the source starts at the last
            // column or row. The flipped copy then goes through the same transparent drawing as an
            // unflipped picture.
            flipped.StretchBlt(0, 0, w, ht, &mem, hx ? w - 1 : 0, vy ? ht - 1 : 0, hx ? -w : w, vy ? -ht : ht, SRCCOPY);
            source = &flipped;
        }
        const int cx = (s.icon.left + s.icon.right) / 2, cy = (s.icon.top + s.icon.bottom) / 2;
        StretchTransparentBlt(dc->GetSafeHdc(), cx - w / 2, cy - ht / 2, w, ht, source->GetSafeHdc(), 0, 0, w, ht,
                              kSpeakerKey);
        // copy is declared after flipped and so destroyed before it; it has to be deselected
        // first.
        if (oldCopy) flipped.SelectObject(oldCopy);
        mem.SelectObject(old);
    }
    // Beside the picture, never on it.
    const CSize size = dc->GetTextExtent(s.name);
    RECT box{0, s.outer.y - size.cy / 2, 0, 0};
    box.left = s.nameSide < 0 ? s.icon.left - 2 - size.cx : s.icon.right + 2;
    box.right = box.left + size.cx;
    box.bottom = box.top + size.cy;
    dc->DrawText(s.name, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
}

// The first speaker whose icon holds the point wins. The right and bottom edges do not count, and
// a miss sets the index to -1.
BOOL CNWBitmapSurroundCtrl::HitTestSpeaker(int x, int y, int* index) const {
    const POINT p{x, y};
    for (size_t i = 0; i < m_speakers.size(); ++i)
        if (PtInRect(&m_speakers[i].icon, p)) {
            *index = static_cast<int>(i);
            return TRUE;
        }
    *index = -1;
    return FALSE;
}

void CNWBitmapSurroundCtrl::OnLButtonDown(UINT flags, const POINT* pt) {
    int hit = -1;
    if (pt) HitTestSpeaker(pt->x, pt->y, &hit);
    // Also set on a miss, or with no point, so that an earlier press can't be taken for this one.
    m_pressedSpeaker = hit;
    if (hit < 0) CNWSurroundCtrl::OnLButtonDown(flags, pt);
}

// Flips the mute of one speaker, if the button is released on the one it was pressed on. During a
// solo clicks change nothing, because the mask then holds the solo code.
BOOL CNWBitmapSurroundCtrl::ClickSpeakerAt(int x, int y) {
    if (IsLfeOnly() || m_speakerDblClick || IsSoloActive()) return FALSE;
    int hit = -1;
    if (!HitTestSpeaker(x, y, &hit) || hit != m_pressedSpeaker) return FALSE;
    SetMaskCode(GetMaskCode() ^ GetSpeakerBit(hit));
    return TRUE;
}

void CNWBitmapSurroundCtrl::OnLButtonUp(UINT flags, const POINT* pt) {
    if (IsEnabled() && pt) {
        ClickSpeakerAt(pt->x, pt->y);
        if (m_pressedSpeaker < 0) {
            // Mouse message flags carry Shift and Control but not Alt, so its state is asked for
            // separately.
            const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
            if ((flags & MK_SHIFT) && !(flags & MK_CONTROL) && !alt) {
                double angle = 0, distance = 0;
                PointToValues(*pt, &angle, &distance);
                SetPartValue(kPanAngle, angle);
                SetPartValue(kPanDistance, distance);
            }
            CNWSurroundCtrl::OnLButtonUp(flags, pt);
        }
    }
    // A double click sends a second release, which the flag kept from flipping the mute again. It
    // is cleared here even when the panner is disabled.
    m_speakerDblClick = FALSE;
}

void CNWBitmapSurroundCtrl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    // The second press arrives as this message and not as a button down, so the record is still
    // that of the first press.
    if (m_pressedSpeaker >= 0) {
        SoloSpeaker(m_pressedSpeaker);
        m_speakerDblClick = TRUE;
    } else {
        CNWSurroundCtrl::OnLButtonDblClk(flags, pt);
        m_speakerDblClick = FALSE;
    }
}

// Solos a speaker, moves the solo or ends it. With bit 4 and nothing muted, the first click has
// made the code 4, so 4 ^ 4 = 0 is saved and the solo code set. A double click on the same speaker
// brings 0 back; on another it moves the solo and leaves the saved mask alone.
void CNWBitmapSurroundCtrl::SoloSpeaker(int speaker) {
    const DWORD bit = GetSpeakerBit(speaker);
    const DWORD solo = SoloMuteCode(bit);
    double value;
    if (!IsSoloActive()) {
        m_savedMask = PackCodeInDouble(GetMaskCode() ^ bit);  // undoes the first click's flip
        value = PackCodeInDouble(solo);
    } else {
        value = GetMaskCode() == solo ? m_savedMask : PackCodeInDouble(solo);
    }
    SetPartValue(kPanMask, value);
}
