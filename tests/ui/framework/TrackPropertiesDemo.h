// The track-properties dialog of the resource library (template 301) as a program would run it:
// a name, a MIDI channel with spin buttons, the input echo, mute-on-load and a velocity offset
// bound to properties, the skinned output box, and the framework's own volume fader, solo button
// and record-arm key made where the template marks their places.
#pragma once

#include <memory>

#include "foundation/ComboBoxCD.h"
#include "foundation/PropEditCtrl.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropText.h"
#include "ui/framework/BmpBtn.h"
#include "ui/framework/ChkBit.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/ZoomFader.h"

namespace demo {

enum : UINT {
    kTemplate = 301,
    kName = 1101,
    kChannel = 1102,
    kOutput = 1103,
    kEchoOff = 1104,
    kEchoAuto = 1105,
    kEchoOn = 1106,
    kMuteOnLoad = 1107,
    kVelocity = 1108,
    kVelocityText = 1109,
    kVolume = 1110,
    kVolumeText = 1111,
    kSolo = 1112,
    kArm = 1113,
    kArmBitmap = 403,
};

constexpr COLORREF kFaderFill = RGB(0x3d, 0x8b, 0xf0);
constexpr COLORREF kFaderGround = RGB(0xe4, 0xe7, 0xeb);

// What the dialog edits.
struct Track {
    CPropText name{CString(u"Bass"), 32};
    CPropInt channel{1, 1, 16};
    CPropInt output{0, 0, 2};
    CPropInt echo{1, 0, 2};  // off, auto, on
    CPropBool muteOnLoad{FALSE};
    CPropInt velocity{0, -64, 64};
    CPropInt volume{100, 0, 127};
    CPropBool solo{FALSE};
    CPropBool armed{FALSE};
};

// The program's start-up as far as the dialog needs it: the resource library from beside the
// test program supplies the resources, and the property-edit services are installed. Undone at
// the end, so other tests see the environment they had.
class Setting {
public:
    Setting();
    ~Setting();
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
    HMODULE Library() const { return m_library; }

private:
    HMODULE m_library = nullptr;
    HINSTANCE m_savedResources = nullptr;
    PropEditEnvironment m_savedEnvironment;
};

class TrackPropertiesDialog : public CGenDialog {
public:
    explicit TrackPropertiesDialog(Track& track, CWnd* parent = nullptr);
    ~TrackPropertiesDialog() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CZoomFader* Fader() const { return m_fader.get(); }
    CChkBit& Solo() { return m_solo; }
    CBmpBtn& Arm() { return m_arm; }
    CComboBoxCD& Output() { return m_output; }

private:
    // The marker control with this id and its rectangle; Replace puts the control made there in
    // its place in the tab order and removes the marker.
    HWND Marker(UINT id, CRect* rect) const;
    static void Replace(HWND marker, CWnd& made);
    void ShowVolume();
    void ShowVelocity();

    Track& m_track;
    std::unique_ptr<CZoomFader> m_fader;
    CChkBit m_solo{CChkBit::kTextMode};
    CBmpBtn m_arm;
    CComboBoxCD m_output;
};

}  // namespace demo
