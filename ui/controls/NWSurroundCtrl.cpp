/*
 * Shows a surround pan position as dots in a circle and lets the mouse, menu commands and button
 * numbers change it. The pan itself lives in the part values: input is written through
 * SetPartValue, and Draw reads the parts back through CalcPoints. PointToValues is the reverse
 * path, from a pixel to angle and distance. All this geometry starts from m_circle, which OnLayout
 * sets, so a layout must come first. The list of speaker positions is rebuilt on each layout and
 * when Draw finds another preset in the configuration.
 */
#include "ui/controls/NWSurroundCtrl.h"

#include <algorithm>
#include <cmath>

#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/surround/SurroundPresets.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/ColorUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Input.h"
#include "ui/controls/NWControlSite.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
const GUID kSurroundOwner = {0x59216C5D, 0x60D8, 0x44E7, {0xA7, 0x17, 0xAF, 0x8D, 0xD7, 0x45, 0x61, 0xC2}};

// Theta is in radians, anticlockwise from the right; the sine is subtracted because screen y grows
// downward. For a centre of (50, 50), a quarter turn and r = 20 the result is (50, 30).
POINT At(double cx, double cy, double theta, double r) {
    return POINT{static_cast<LONG>(cx + std::trunc(std::cos(theta) * r)), static_cast<LONG>(cy - std::trunc(std::sin(theta) * r))};
}
}  // namespace

// Null when there is no topology or it fails to give a configuration; Config() passes that null
// on, so callers must test for it.
CSurroundConfig* CTopologySurroundSource::GetSurroundConfig() {
    CSurroundConfig* config = nullptr;
    if (!m_topology || FAILED(m_topology->GetSurroundConfigPtr(&config))) return nullptr;
    return config;
}

CNWSurroundCtrl::CNWSurroundCtrl(CNWControlSite* site, int size, int partCount, ISurroundConfigSource* host)
    : CNWPolyControl(site, partCount), m_size(size), m_host(host) {
    // Sizes from 38 up give class 3, 15 to 37 class 2, 12 to 14 class 1 and smaller ones class 0.
    // The class decides the circle's offset and the form of the speaker pictures.
    m_sizeClass = size >= 38 ? 3 : size >= 15 ? 2 : size >= 12 ? 1 : 0;
    SetParameter(kSurroundOwner, GUID{});
    if (CNWControl* mask = GetPart(kPanMask)) {
        // SetPartValue clamps to the part's range, so this range also bounds the mask values that
        // can be stored.
        mask->SetRange(0.0, 65535.0);
        mask->SetDefaultValue(0.0);
    }
}

CSurroundConfig* CNWSurroundCtrl::Config() const { return m_host ? m_host->GetSurroundConfig() : nullptr; }

// -1.0 stands for a missing part; GetMaskCode relies on it to answer 0, no bits set.
double CNWSurroundCtrl::PartValue(int key) const {
    CNWControl* p = GetPart(key);
    return p ? p->GetValue() : -1.0;
}

// A missing part is passed over in silence, so callers need not check which parts exist. Values
// out of range are clamped, and the change is notified.
void CNWSurroundCtrl::SetPartValue(int key, double value) {
    CNWControl* p = GetPart(key);
    if (!p) return;
    p->SetValue(std::clamp(value, p->GetMinimum(), p->GetMaximum()), TRUE);
}

DWORD CNWSurroundCtrl::GetMaskCode() const {
    const double v = PartValue(kPanMask);
    return v > -1.0 ? UnpackCodeFromDouble(v) : 0;
}

double CNWSurroundCtrl::Centre(int axis) const {
    return axis == 0 ? (m_circle.left + m_circle.right) / 2.0 : (m_circle.top + m_circle.bottom) / 2.0;
}

void CNWSurroundCtrl::OnLayout() {
    const double cx = (m_rect.left + m_rect.right) / 2.0, cy = (m_rect.top + m_rect.bottom) / 2.0;
    const double R = m_size / 2.0;
    m_circle.left = static_cast<LONG>(std::trunc(cx - R));
    m_circle.top = static_cast<LONG>(std::trunc(cy - R));
    // Right and bottom are counted from the truncated left and top, so the diameter is exactly
    // m_size whatever the rounding. A rectangle of 0 to 100 with size 60 gives 20 to 80 before the
    // offset.
    m_circle.right = m_circle.left + static_cast<LONG>(std::trunc(m_size));
    m_circle.bottom = m_circle.top + static_cast<LONG>(std::trunc(m_size));
    if (m_sizeClass == 3) OffsetRect(&m_circle, 0, 1);
    else if (m_sizeClass == 1 || m_sizeClass == 2) OffsetRect(&m_circle, 1, 1);
    // Forced, because the speaker positions depend on the rectangle even when the preset is the
    // same.
    RebuildSpeakers(TRUE);
}

// Angle is a share of a full turn that starts at the bottom: 0 is back, 0.25 right, 0.5 front and
// 0.75 left. Distance runs from 0 at the centre to 1 at the circle less the margin. The edge
// points are left unwritten when there is no width to show.
void CNWSurroundCtrl::CalcPoints(double angle, double distance, double width, double* position, double* edge1,
                                 double* edge2, BOOL* hasWidth, double positionMargin, double edgeMargin) const {
    // Width counts only in pan mode 2, where 0.25 puts each edge point 45 degrees away from the
    // position.
    const double spread = m_panMode == 2 ? width * kPi : 0.0;
    const double cx = Centre(0), cy = Centre(1), R = m_size / 2.0;
    const double pr = (R - positionMargin) * distance, er = (R - edgeMargin) * distance;
    const double theta = angle * 2.0 * kPi - kPi / 2.0;
    position[0] = cx + std::cos(theta) * pr;
    position[1] = cy - std::sin(theta) * pr;
    // Close to the centre the edge points would fall together, so a distance of 0.05 or less
    // counts as having no width.
    const BOOL has = distance > 0.05 && spread > 0.0;
    if (hasWidth) *hasWidth = has;
    if (has && edge1 && edge2) {
        edge1[0] = cx + std::cos(theta + spread) * er;
        edge1[1] = cy - std::sin(theta + spread) * er;
        edge2[0] = cx + std::cos(theta - spread) * er;
        edge2[1] = cy - std::sin(theta - spread) * er;
    }
}

void CNWSurroundCtrl::PointToValues(POINT pt, double* angle, double* distance) const {
    const double dx = pt.x - Centre(0), dy = pt.y - Centre(1);
    // This is the angle away from the vertical, 0 to 0.25, which the quadrant tests below turn
    // into a full-circle share. With dx and dy both 10 it is 0.125, lower right; the same offsets
    // give 0.375 upper right, 0.625 upper left and 0.875 lower left. A dy of zero would divide by
    // zero, hence the fixed 0.25.
    const double a = dy == 0.0 ? 0.25 : std::atan(std::fabs(dx / dy)) / (2.0 * kPi);
    if (dx >= 0 && dy >= 0) *angle = a;
    else if (dx >= 0) *angle = 0.5 - a;
    else if (dy < 0) *angle = 0.5 + a;
    else *angle = 1.0 - a;
    *distance = std::min(1.0, std::sqrt(dx * dx + dy * dy) / (m_size / 2.0));
}

BOOL CNWSurroundCtrl::IsInsideCircle(int x, int y) const {
    const double dx = x - Centre(0), dy = y - Centre(1);
    return std::sqrt(dx * dx + dy * dy) / (m_size / 2.0) <= 1.0;
}

// Degrees clockwise from the front, so 90 is right. Failure also gives 0.0, which cannot be told
// from a speaker straight ahead. The configuration must not be null.
double CNWSurroundCtrl::ChannelAngle(CSurroundConfig* config, int channel) {
    DWORD code = 0;
    if (FAILED(config->GetChannelSpeaker(channel, &code))) return 0.0;
    const SurroundPresetRecord* record = GetSurroundPresetRecord(config->m_presetIndex);
    if (!record || code > 9) return 0.0;  // the layouts give the low-frequency speaker no angle
    return static_cast<double>(record->words[kPresetWordAngles + code]);
}

void CNWSurroundCtrl::GetSpeakerName(CSurroundConfig* config, int channel, CString* out) {
    DWORD code = 0;
    // Emptied first, so a string reused in a loop does not keep the previous speaker's name when
    // the lookup fails.
    out->Empty();
    if (config && SUCCEEDED(config->GetChannelSpeaker(channel, &code)) && code <= 10) out->LoadString(16217 + code);
}

// An unknown channel gives 0, and toggling the mask with 0 leaves it as it was.
DWORD CNWSurroundCtrl::GetSpeakerBit(int channel) {
    CSurroundConfig* config = Config();
    DWORD code = 0;
    if (!config || FAILED(config->GetChannelSpeaker(channel, &code))) return 0;
    return SpeakerIndexToChannelMask(code);
}

void CNWSurroundCtrl::RebuildSpeakers(BOOL force) {
    CSurroundConfig* config = Config();
    if (!config) return;
    LONG preset = -1;
    config->GetPresetId(&preset);
    // Draw calls this each time without force, so an unchanged preset must cost little.
    if (preset == m_preset && !force) return;
    // A layout with no low-frequency channel cannot stay in LFE-only mode; the mask saved on
    // entering it is put back.
    if (IsLfeOnly() && config->m_lfeChannel < 0) SetLfeOnly(FALSE);
    m_preset = preset;
    m_speakers.clear();
    const double cx = Centre(0), cy = Centre(1), R = m_size / 2.0;
    const double h = m_sizeClass == 1 ? 6 : m_sizeClass == 2 ? 7 : 15;
    for (DWORD i = 0; i < config->m_channelCount; ++i) {
        NWSpeaker s{};
        s.angle = ChannelAngle(config, static_cast<int>(i));
        // Turns clockwise-from-front degrees into the anticlockwise-from-right angle that At
        // expects: 90 degrees becomes 0, and 0 becomes a quarter turn.
        const double theta = (90.0 - s.angle) * kPi / 180.0;
        const POINT c = At(cx, cy, theta, R + h);
        if (m_sizeClass == 1 || m_sizeClass == 2) {
            // The small classes use squares of 3 or 5 pixels, which the next four lines push back
            // inside the control where they stick out.
            s.icon = m_sizeClass == 1 ? RECT{c.x - 1, c.y, c.x + 2, c.y + 3} : RECT{c.x - 2, c.y - 1, c.x + 3, c.y + 4};
            if (s.icon.left < m_rect.left) OffsetRect(&s.icon, m_rect.left - s.icon.left, 0);
            if (s.icon.top < m_rect.top) OffsetRect(&s.icon, 0, m_rect.top - s.icon.top);
            if (s.icon.right > m_rect.right) OffsetRect(&s.icon, m_rect.right - s.icon.right, 0);
            if (s.icon.bottom > m_rect.bottom) OffsetRect(&s.icon, 0, m_rect.bottom - s.icon.bottom);
            s.spoke = At(cx, cy, theta, R + (m_sizeClass == 1 ? 1 : 2));
            s.inner = s.outer = s.spoke;
        } else if (static_cast<LONG>(i) == config->m_lfeChannel) {
            // The low-frequency speaker has no angle: on the circle it would lie on the centre
            // speaker; in the top-left corner its picture, name and read-out stand clear.
            s.lfe = TRUE;
            s.icon = RECT{m_rect.left + 2, m_rect.top + 2, m_rect.left + 26, m_rect.top + 26};
            s.inner = POINT{s.icon.left + 12, s.icon.bottom + 8};
            s.spoke = s.outer = POINT{s.icon.left + 12, s.icon.top + 12};
            s.nameSide = 1;
        } else {
            s.icon = RECT{c.x - 12, c.y - 12, c.x + 12, c.y + 12};
            s.inner = At(cx, cy, theta, R - 18);
            s.outer = POINT{c.x, c.y};
            s.spoke = At(cx, cy, theta, R + 5);
            // The half-pixel tolerance keeps speakers on the vertical axis on side 1 in spite of
            // rounding.
            s.nameSide = c.x < cx - 0.5 ? -1 : 1;
        }
        GetSpeakerName(config, static_cast<int>(i), &s.name);
        m_speakers.push_back(s);
    }
    // Needs the finished list, because it compares each speaker with all the others.
    if (m_sizeClass != 1 && m_sizeClass != 2) StaggerCrowdedSpeakers(cx, cy, R + h);
    if (CNWControl* width = GetPart(kPanWidth)) width->SetDefaultValue(config->GetSpeakerAngleShare());
}

// Speakers closer than a picture's width on the ring (the front centre-left and centre-right
// beside the front pair): the one farther from the front moves its picture out and its read-out
// in, and the nearer one writes its name on the side toward the front, where the other's picture
// is not.
void CNWSurroundCtrl::StaggerCrowdedSpeakers(double cx, double cy, double ring) {
    constexpr double kCrowdedDegrees = 24.0, kStep = 14.0;
    // The shorter way round between two directions: for 350 and 10 degrees, 880 modulo 360 is 160,
    // less 180 is -20, so they are 20 apart.
    auto apart = [](double a, double b) { return std::fabs(std::fmod(a - b + 540.0, 360.0) - 180.0); };
    auto fromFront = [&](const NWSpeaker& s) { return apart(s.angle, 0.0); };
    std::vector<size_t> moved, flipped;
    for (size_t i = 0; i < m_speakers.size(); ++i)
        for (size_t j = 0; j < m_speakers.size(); ++j) {
            const NWSpeaker &far = m_speakers[i], &near = m_speakers[j];
            // Speakers equally far from the front do not displace each other. The low-frequency
            // speaker is left out because its angle of 0 is no real direction.
            if (i == j || far.lfe || near.lfe || apart(far.angle, near.angle) >= kCrowdedDegrees ||
                fromFront(far) <= fromFront(near))
                continue;
            // An index can be entered more than once. That does no harm, as both loops below
            // compute their results afresh instead of adding to the old ones.
            moved.push_back(i);
            flipped.push_back(j);
        }
    for (size_t i : moved) {
        NWSpeaker& s = m_speakers[i];
        const double theta = (90.0 - s.angle) * kPi / 180.0;
        const POINT c = At(cx, cy, theta, ring + kStep);
        s.icon = RECT{c.x - 12, c.y - 12, c.x + 12, c.y + 12};
        s.outer = c;
        s.inner = At(cx, cy, theta, m_size / 2.0 - 18 - kStep);
    }
    // The reverse of the side RebuildSpeakers chose; it runs after the moves because it reads the
    // final outer point.
    for (size_t j : flipped) m_speakers[j].nameSide = m_speakers[j].outer.x < cx - 0.5 ? 1 : -1;
}

BOOL CNWSurroundCtrl::IsLfeOnly() const { return GetPart(kPanMask) && GetMaskCode() == kMuteCodeLfeOnly; }
// LFE-only is ruled out explicitly, so the two states never hold together.
BOOL CNWSurroundCtrl::IsSoloActive() const { return (GetMaskCode() & kMuteCodeSolo) != 0 && !IsLfeOnly(); }

BOOL CNWSurroundCtrl::HasLfe() {
    CSurroundConfig* config = Config();
    return config && config->m_lfeChannel >= 0;
}

// Switching on keeps the current mask in m_savedMask, and switching off writes it back.
void CNWSurroundCtrl::SetLfeOnly(BOOL on) {
    if (!GetPart(kPanMask)) return;
    double value = m_savedMask;
    if (on) {
        m_savedMask = PartValue(kPanMask);
        value = PackCodeInDouble(kMuteCodeLfeOnly);
    }
    SetPartValue(kPanMask, value);
}

void CNWSurroundCtrl::AddSpeakerMenuItems(int position, CMenu* popup) {
    CSurroundConfig* config = Config();
    if (!config || config->m_channelCount == 0 || !popup) return;
    const DWORD code = GetMaskCode();
    const BOOL grey = IsLfeOnly() || IsSoloActive();
    CString format, text, name;
    format.LoadString(16199);
    // A negative position appends. Otherwise position advances with each insertion, which keeps
    // the items in channel order.
    auto add = [&](UINT flags, UINT id, LPCWSTR label) {
        if (position < 0) popup->AppendMenu(flags, id, label);
        else popup->InsertMenu(position++, flags | MF_BYPOSITION, id, label);
    };
    add(MF_SEPARATOR, 0, nullptr);
    for (DWORD i = 0; i < config->m_channelCount; ++i) {
        GetSpeakerName(config, static_cast<int>(i), &name);
        text.Format(format.GetString(), name.GetString());
        UINT flags = MF_STRING;
        if (code & GetSpeakerBit(static_cast<int>(i))) flags |= MF_CHECKED;
        if (grey) flags |= MF_GRAYED;
        // The id carries the channel index, which OnSpeakerMenuCommand gets back by subtracting
        // kSpeakerMenuFirst.
        add(flags, kSpeakerMenuFirst + i, text.GetString());
    }
}

void CNWSurroundCtrl::OnSpeakerMenuCommand(UINT id) {
    if (IsLfeOnly() || id < kSpeakerMenuFirst || id > kSpeakerMenuLast) return;
    // Exclusive or flips just this speaker's bit: a mask of 5 with bit 4 becomes 1, and a second
    // command makes it 5 again.
    SetMaskCode(GetMaskCode() ^ GetSpeakerBit(static_cast<int>(id - kSpeakerMenuFirst)));
}

void CNWSurroundCtrl::PanToSpeaker(int button, BOOL toggle) {
    // Indexed by button number: -1 does nothing, -2 moves to the centre of the circle, and the
    // rest are speaker codes.
    static const int kCodes[12] = {-1, 3, 4, 5, 6, -2, 7, 0, 1, 2, 8, 9};
    if (button < 0 || button > 11 || kCodes[button] == -1) return;
    const double far = GetPart(kPanDistance) ? GetPart(kPanDistance)->GetMaximum() : 1.0;
    if (kCodes[button] == -2) {
        SetPartValue(kPanAngle, 0.0);
        SetPartValue(kPanDistance, 0.0);
        return;
    }
    const DWORD code = static_cast<DWORD>(kCodes[button]);
    CSurroundConfig* config = Config();
    DWORD channel = 0;
    if (!config || FAILED(config->GetSpeakerChannel(code, &channel))) {
        // Front and back centre are plain directions, so they can be panned to even when the
        // layout has no such speaker; toggling needs a real channel.
        if (toggle || (code != kSpeakerFrontCentre && code != kSpeakerBackCentre)) return;
        SetPartValue(kPanAngle, code == kSpeakerFrontCentre ? 0.5 : 1.0);
        SetPartValue(kPanDistance, far);
        return;
    }
    if (toggle) {
        if (!IsLfeOnly() && !IsSoloActive()) OnSpeakerMenuCommand(kSpeakerMenuFirst + channel);
        return;
    }
    double s = ChannelAngle(config, static_cast<int>(channel));
    // Without this a speaker at 330 degrees would give a negative angle; as -30 it gives 0.5 +
    // 30/360, about 0.583, front left.
    if (s > 180.0) s -= 360.0;
    SetPartValue(kPanAngle, 0.5 - s / 360.0);
    SetPartValue(kPanDistance, far);
}

void CNWSurroundCtrl::DrawDot(CDC* dc, double x, double y) {
    // For x = 10 the columns run from 8 to 11. LineTo leaves out its end point, so middle rows
    // fill 8 to 11 and the first and last rows only 9 and 10, which rounds the dot.
    const int l = static_cast<int>(std::trunc(x - 1.5)), t = static_cast<int>(std::trunc(y - 1.5));
    const int r = static_cast<int>(std::trunc(x + 1.5)), b = static_cast<int>(std::trunc(y + 1.5));
    for (int row = t; row <= b; ++row) {
        const bool edge = row == t || row == b;
        dc->MoveTo(edge ? l + 1 : l, row);
        dc->LineTo(edge ? r : r + 1, row);
    }
}

void CNWSurroundCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    RebuildSpeakers(FALSE);
    CPen circlePen(PS_SOLID, 1, 0x00D3DF0D), dotPen(PS_SOLID, 1, 0x006EFF6E);
    CBrush brush(IsEnabled() ? 0x00716717 : 0x00393031);
    CPen* oldPen = dc->SelectObject(&circlePen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    dc->Ellipse(&m_circle);
    dc->SelectObject(&dotPen);
    double pos[2], e1[2], e2[2];
    BOOL has = FALSE;
    // The margin of 1.5 equals the dot's half width and keeps dots at full distance within the
    // circle.
    CalcPoints(PartValue(kPanAngle), PartValue(kPanDistance), PartValue(kPanWidth), pos, e1, e2, &has, 1.5, 1.5);
    if (has) {
        DrawDot(dc, e1[0], e1[1]);
        DrawDot(dc, e2[0], e2[1]);
    } else {
        DrawDot(dc, pos[0], pos[1]);
    }
    // The old brush and pen go back before the local ones are destroyed, as a selected GDI object
    // must not be deleted.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    DrawTail(dc);
}

void CNWSurroundCtrl::DrawIndicator(CDC* dc) {
    const struct {
        int key, corner;
    } kCorners[] = {{kPanAngle, 0}, {kPanDistance, 1}, {kPanWidth, 2}, {kPanBalance, 3}};
    for (const auto& k : kCorners) {
        CNWControl* p = GetPart(k.key);
        if (!p || !p->Field(NWST_INDICATOR)) continue;
        // Bit 0 of the corner means right and bit 1 means bottom. The squares are 5 pixels wide,
        // so an offset of 7 leaves the same 2-pixel gap as on the left and top.
        const int x = (k.corner & 1) ? m_rect.right - 7 : m_rect.left + 2;
        const int y = (k.corner & 2) ? m_rect.bottom - 7 : m_rect.top + 2;
        const COLORREF colour = p->GetIndicatorColour();
        RECT r{x, y, x + 5, y + 5};
        dc->FillSolidRect(&r, colour);
        const COLORREF rim = DarkenColor(colour, 0.2);
        dc->Draw3dRect(&r, rim, rim);
    }
}

void CNWSurroundCtrl::OnLButtonDown(UINT flags, const POINT* pt) {
    m_dblClicked = FALSE;
    if (!IsEnabled()) return;
    CNWPolyControl::OnLButtonDown(flags, pt);
    if (m_site) m_site->ShowPointer(FALSE);
    if (StyleField(NWS_MOUSETIP)) ShowMouseTip(POINT{m_rect.left, m_rect.bottom});
}

void CNWSurroundCtrl::OnMouseMove(UINT flags, const POINT* pt) {
    if (!IsPressed() || IsLfeOnly() || !pt) {
        CNWControl::OnMouseMove(flags, pt);
        return;
    }
    // The movement is scaled by the control's size, so a pull of about 245 pixels crosses the
    // circle at any size. At size 54, 100 pixels move the position by 22.
    const double dx = (pt->x - m_anchor.x) * 1.1 / 270.0 * m_size;
    const double dy = (pt->y - m_anchor.y) * 1.1 / 270.0 * m_size;
    double pos[2];
    // Margins of 0 make this point the exact counterpart of what PointToValues reads back.
    CalcPoints(PartValue(kPanAngle), PartValue(kPanDistance), PartValue(kPanWidth), pos, nullptr, nullptr, nullptr, 0, 0);
    double angle = 0, distance = 0;
    PointToValues(POINT{static_cast<LONG>(pos[0] + dx), static_cast<LONG>(pos[1] + dy)}, &angle, &distance);
    if (m_snap)
        if (CSurroundConfig* config = Config()) {
            const double degrees = (0.5 - angle) * 360.0;
            for (DWORD i = 0; i < config->m_channelCount; ++i) {
                double s = ChannelAngle(config, static_cast<int>(i));
                if (s > 180.0) s -= 360.0;
                // Snaps to the first speaker within one degree: 59.4 degrees goes to a speaker at
                // 60, giving an angle of 0.5 - 60/360, about 0.333.
                if (std::fabs(s - degrees) <= 1.0) {
                    angle = 0.5 - s / 360.0;
                    break;
                }
            }
        }
    const bool ctrl = flags & MK_CONTROL, shift = flags & MK_SHIFT;
    // Mouse message flags carry Ctrl and Shift but not Alt, so Alt is read from the keyboard.
    const bool alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
    // Ctrl+Shift changes the distance alone, Alt the angle alone, and Alt+Shift the angle at full
    // distance; without these both follow the mouse.
    if (ctrl && shift) {
        SetPartValue(kPanDistance, distance);
    } else if (alt && !shift) {
        SetPartValue(kPanAngle, angle);
    } else if (alt && shift) {
        SetPartValue(kPanAngle, angle);
        SetPartValue(kPanDistance, GetPart(kPanDistance) ? GetPart(kPanDistance)->GetMaximum() : 1.0);
    } else {
        SetPartValue(kPanAngle, angle);
        SetPartValue(kPanDistance, distance);
    }
    if (StyleField(NWS_MOUSETIP)) UpdateMouseTip(nullptr);
    // The offset from the anchor was added to the current position, so the pointer has to be back
    // there before the next move, or the same distance would count again.
    if (pt->x != m_anchor.x || pt->y != m_anchor.y) ReturnPointerToAnchor();
    m_lastMouse = *pt;
}

void CNWSurroundCtrl::OnLButtonUp(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    // The release after a double click outside the circle is kept from the parts, just as the
    // double click was.
    if (!(m_dblClicked && pt && !IsInsideCircle(pt->x, pt->y))) CNWPolyControl::OnLButtonUp(flags, pt);
    if (m_site) m_site->ShowPointer(TRUE);
    if (StyleField(NWS_MOUSETIP)) CloseMouseTip();
}

void CNWSurroundCtrl::OnLButtonDblClk(UINT flags, const POINT* pt) {
    if (!IsEnabled()) return;
    m_dblClicked = TRUE;
    if (pt && IsInsideCircle(pt->x, pt->y)) CNWPolyControl::OnLButtonDblClk(flags, pt);
    // Clearing the pressed state keeps movement after a double click from being taken as a drag.
    ClearPressed();
}

void CNWSurroundCtrl::OnRButtonUp(UINT flags, const POINT* pt) {
    if (pt) m_anchor = *pt;
    SetField(NWST_MENUOPEN, 3);
    RequestContextMenu(flags);
    SetField(NWST_MENUOPEN, 0);
}

BOOL CNWSurroundCtrl::OnAction(int code) {
    if (!IsEnabled()) return FALSE;
    if (code == NWA_COMMAND) {
        if (m_site) m_site->OnControlClicked(this, 0);
        return TRUE;
    }
    // The test relies on the step and page codes lying together in the enumeration; they are
    // reported as not handled.
    if (code >= NWA_STEPDOWN && code <= NWA_PAGEUP) return FALSE;
    return CNWPolyControl::OnAction(code);
}

void CNWSurroundCtrl::GetTooltipText(CString* out) const {
    CString format;
    format.LoadString(16216);
    auto text = [&](int key) {
        CNWControl* p = GetPart(key);
        // A missing part gives an empty text, so the format always receives its four strings in
        // the same order.
        return p ? p->GetDisplayText().GetString() : u"";
    };
    out->Format(format.GetString(), text(kPanAngle), text(kPanDistance), text(kPanWidth), text(kPanBalance));
    out->Insert(0, m_name);
}
