// The scale library's dialogs: the scale manager with its one-octave keyboard, the choice of which
// built-in scales to restore, and the choice of how notes outside a scale are moved into it.
#pragma once

#include "platform/mfc/Controls.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/GdiObject.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

class CScaleLibrary;
class CScaleMgrDlg;

// The keyboard picture: a dot on every key of the owner's scale; a click toggles a key's degree.
class CStcKbd : public CStatic {
public:
    void Init(CScaleMgrDlg* owner);
    // The semitone at a point in control pixels (black keys first), -1 for none.
    static int HitTest(POINT point);
    void OnClicked();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    CScaleMgrDlg* m_owner = nullptr;
    CBitmap m_bitmap;
    CPen m_pen;
    CBrush m_brush;
};

class CScaleMgrDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 2496;
    enum : int {
        kFamilyList = 2375, kScaleCombo = 2376, kDegreeText = 2377, kKeyboard = 2378, kRestore = 2380,
        kNewScale = 16067, kDeleteScale = 1184, kFirstDegreeBox = 1624,
    };

    explicit CScaleMgrDlg(CWnd* parent);
    void SetLibrary(CScaleLibrary* library) { m_library = library; }

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    DWORD GetCurrentMask() const { return m_mask; }
    BOOL HasSelectedScale() const { return SelectedFamily() >= 0 && m_scale >= 0; }
    // The keyboard's toggle of one degree bit.
    void ToggleDegree(int bit);
    void SaveCurrentScale();

private:
    int SelectedFamily() const;
    void ApplyEnabling();
    void OnFamilyChanged();
    void OnScaleChanged();
    void SetBoxes(DWORD mask);
    void RebuildFromBoxes();
    void OnDegreeBox(int bit);
    void OnNew();
    void OnDelete();
    void OnRestore();
    void FillScales(int family);

    CScaleLibrary* m_library = nullptr;
    CStcKbd m_keyboard;
    CListBox m_families;
    CComboBox m_scales;
    COurToolTipCtrl m_tips;
    int m_scale = -1;
    DWORD m_mask = 0;
};

// The radio choice 1701..1703 kept for the program run.
class CScaleChoiceDlg : public CDialog {
public:
    CScaleChoiceDlg(UINT templateId, int* choice, CWnd* parent) : CDialog(templateId, parent), m_choice(choice) {}
    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    int* m_choice;
};

class CScaleDftDlg : public CScaleChoiceDlg {
public:
    static constexpr UINT kTemplate = 2498;
    CScaleDftDlg(int family, CWnd* parent);
    BOOL OnInitDialog() override;
    static int& Choice();

private:
    int m_family;
};

class CScaleSettingsDlg : public CScaleChoiceDlg {
public:
    static constexpr UINT kTemplate = 2499;
    explicit CScaleSettingsDlg(CWnd* parent) : CScaleChoiceDlg(kTemplate, &Choice(), parent) {}
    static int& Choice();
};

// The document's handlers of the scale menu's two commands. The resolve method is set only on OK.
void ShowScaleManager(CWnd* parent);
BOOL ShowScaleSettings(CWnd* parent);
