// The Control Surfaces dialog: the host's surfaces with their MIDI ports; a surface is added
// (an installed class on chosen ports), its ports changed, or removed, each change applied at once
// and the whole list saved. A smaller dialog picks one surface's class and ports.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/win/GuidType.h"

#include <string>

class CCtrlSurface;

constexpr UINT kCmdControlSurfaces = 33800;
constexpr UINT kSurfacePickerTemplate = 918;
constexpr UINT kSurfacePropsTemplate = 919;

class CCtrlSurfaceProps : public CDialog {
public:
    // index -1: a new surface.
    CCtrlSurfaceProps(CCtrlSurface* host, int index, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;

    CLSID m_clsid{};
    std::u16string m_name;
    int m_input = -1;   // 0: no port, k: input device k - 1
    int m_output = -1;  // the same for outputs

private:
    CCtrlSurface* m_host;
    int m_index;
};

class CControlSurfacePickerDlg : public CDialog {
public:
    CControlSurfacePickerDlg(CCtrlSurface* host, CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    void Fill();
    void UpdateButtons();
    int Selected() const;
    void Add();
    void Edit();
    void Remove();
    CCtrlSurface* m_host;
};

// Runs the dialog on the program's host (nothing when there is none).
void ShowControlSurfacesDialog(CWnd* parent);
