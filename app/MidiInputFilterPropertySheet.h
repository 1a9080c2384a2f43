// The MIDI input filter sheet: one page, a grid of channel boxes per MIDI input (four rows shown,
// scrolled when there are more), with a preset row above it. The page edits the caller's filter
// as the boxes are clicked; the sheet keeps a copy taken when it was made and puts it back on
// Cancel, or when the user declines to save a changed preset at OK. The caller reads the outcome
// from its filter only.
#pragma once

#include <memory>
#include <vector>

#include "app/PresetMgr.h"
#include "midiplugins/MidiInputFilter.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

class CFenwirthDoc;
class CMidiInputFilterPropertySheet;
class COurToolTipCtrl;

// What a MIDI input preset holds: the filter's own saved form (its text too).
class CMidiInputFilterPresetTarget : public IPresetTarget {
public:
    explicit CMidiInputFilterPresetTarget(CMidiInputFilter* filter)
        : m_persist(filter ? filter->GetPersistStreamFace() : nullptr) {}
    virtual ~CMidiInputFilterPresetTarget() = default;
    HRESULT SavePresetState(std::vector<BYTE>* bytes) override { return m_persist.SavePresetState(bytes); }
    // A preset that does not read leaves the filter as it was.
    HRESULT LoadPresetState(const BYTE* bytes, DWORD size) override { return m_persist.LoadPresetState(bytes, size); }

private:
    CPersistPresetTarget m_persist;
};

class CMidiInputPresetsPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 981;
    static constexpr int kScrollBar = 1241, kFirstBox = 1639, kFirstColumn = 2199, kAllButton = 2215,
                         kFirstRowButton = 2217, kRows = 4;
    static constexpr int kLabels[kRows] = {2192, 2193, 2194, 2198};

    // inputs: the device ids of the open MIDI inputs, one row each in this order.
    CMidiInputPresetsPropPage(CMidiInputFilterPropertySheet* owner, CMidiInputFilter* filter, std::vector<LONG> inputs);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // When set, committing the page writes nothing into the filter.
    void SetNoSave(BOOL noSave) { m_noSave = noSave; }
    int GetFirstVisible() const { return m_first; }

    void OnChannelClicked(int id);
    void OnToggleRow(int row);
    void OnToggleColumn(int channel);
    void OnToggleAll();
    void OnVScroll(int code, int position);

private:
    // The id of the input at a place of the input list; -1 past its end.
    LONG PortAt(int index) const;
    int InputCount() const { return static_cast<int>(m_inputs.size()); }
    // Everything passes when every open input takes every channel.
    BOOL IsChannelEnabled(LONG port, int channel);
    void MarkModified();

    CMidiInputFilter* m_filter;
    std::vector<LONG> m_inputs;
    int m_first = 0;
    CMidiInputFilterPropertySheet* m_owner;
    BOOL m_noSave = FALSE;
};

class CMidiInputFilterPropertySheet : public CGenPropertySheet, private IAdviseNewPreset {
public:
    static constexpr int kPresetCombo = 1448, kSaveButton = 1449, kDeleteButton = 1450;
    // The class id MIDI input filter presets are kept under.
    static const GUID kPresetClass;
    // Where the users of those presets meet: a host of the program's own. A project's host is
    // saved with the project, and what binding a store writes there would change the saved
    // project outside its undo history; the filter keeps its preset's name itself.
    static CPresetManagerHost* PresetHost();

    // The page's rows are the MIDI inputs the document's engine has open, as its services record
    // answers them (none without a document).
    CMidiInputFilterPropertySheet(CFenwirthDoc* doc, CMidiInputFilter* target, CWnd* parent = nullptr);
    ~CMidiInputFilterPropertySheet() override;
    CMidiInputPresetsPropPage* GetPage() const { return m_page; }

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // On a change to set, " [*]" is appended to the preset box's text.
    void SetModified(BOOL modified);
    BOOL IsModified() const { return m_modified; }
    void FillPresetCombo();

    void OnSavePreset();
    void OnDeletePreset();
    void OnPresetSelected();

private:
    // IAdviseNewPreset
    void OnPresetLoaded() override;
    void OnPresetListChanged() override;
    void OnPresetNameChanged() override {}

    CString ComboText() const;
    void SetComboText(const CString& text);
    void BuildPresetRow();
    void ReleasePresets();

    CFenwirthDoc* m_document;
    CMidiInputPresetsPropPage* m_page;
    CMidiInputFilter* m_target;
    CMidiInputFilter m_backup;
    CMidiInputFilterPresetTarget m_presetTarget;
    std::unique_ptr<COurToolTipCtrl> m_tips;
    HWND m_combo = nullptr, m_save = nullptr, m_delete = nullptr;
    CPresetMgr* m_presets = nullptr;
    BOOL m_modified = FALSE;
};
