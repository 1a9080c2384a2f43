// The surround page of the project options: a copy of the project's surround configuration
// edited as its format, the output of each of the format's channels, bass management with its
// crossover and the three fold-down levels, with the speakers drawn around the listener, and
// named presets of the whole configuration. The page never writes to the project: its owner
// commits the copy after OK.
#pragma once

#include <memory>
#include <vector>

#include "app/PresetMgr.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/mfc/String.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/shell/EIPListCtrl.h"

class CFenwirthDoc;
struct SurroundConfigHolder;

class CAudCfgSurroundPropPage : public CGenPropertyPage,
                                public CEIPListCtrl::IHost,
                                private IAdviseNewPreset,
                                private IPresetTarget {
public:
    static constexpr UINT kTemplate = 994;
    static constexpr int kFormatCombo = 1259, kChannelList = 2246, kBassBox = 2247, kCrossoverCombo = 2248,
                         kDiagram = 2249, kCentreCombo = 2255, kSurroundCombo = 2257, kLfeCombo = 2258,
                         kPresetCombo = 2110, kDeletePreset = 2119, kSavePreset = 1267;
    // The class id the configuration's presets are kept under.
    static const GUID kPresetClass;

    explicit CAudCfgSurroundPropPage(CFenwirthDoc* owner);
    ~CAudCfgSurroundPropPage() override;

    // What the owner commits after OK.
    CSurroundConfig& Config() { return m_config; }

    // A level as the level boxes show it: "-INF" for 0, else the gain in dB to one decimal
    // (clamped to -144..0 dB); and a typed text back as a gain, false for text that is no level
    // (the level then stays as it was).
    static CString LevelText(double gain);
    static bool LevelOfText(const CString& text, double* gain);
    // Where a speaker's label goes around the centre: angle 0 straight above, clockwise.
    static POINT LabelPoint(POINT centre, double angle, int radius);
    // The middle of the LFE label's box of `text`: in the widest gap between the speakers' lines
    // (straight behind when two are as wide), as near the centre as it clears every line and the
    // boxes of the texts already drawn.
    static POINT LfeLabelPoint(POINT centre, const CSurroundConfig& config, SIZE text, const std::vector<RECT>& taken);
    // The configuration's speakers around the centre, the one on the selected channel (or the
    // LFE) highlighted; -1 selects none.
    static void DrawSpeakerLayout(CDC& dc, POINT centre, CSurroundConfig& config, int selected);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // CEIPListCtrl::IHost: the output column chooses among the output names.
    void OnChoice(UINT id, const CEIPListCtrl::CellRef& cell) override;
    void GetChoices(UINT id, CEIPListCtrl::CellRef& cell, std::vector<CString>& choices) override;
    void OnCellButton(UINT, const CEIPListCtrl::CellRef&) override {}
    void OnMoveRow(UINT, int, int) override {}
    void OnKeyDown(UINT, UINT, const CEIPListCtrl::CellRef&) override {}
    void OnKeyUp(UINT, UINT, const CEIPListCtrl::CellRef&) override {}
    void OnToggle(UINT, const CEIPListCtrl::CellRef&) override {}
    void OnChoiceDone() override {}

protected:
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    // The widest of every format's channel names in the channel list's font, in pixels.
    int LongestChannelName();
    // IAdviseNewPreset
    void OnPresetLoaded() override;
    void OnPresetListChanged() override;
    void OnPresetNameChanged() override;
    // IPresetTarget: the configuration copy's saved form.
    HRESULT SavePresetState(std::vector<BYTE>* bytes) override;
    HRESULT LoadPresetState(const BYTE* bytes, DWORD size) override;

    void FillPresetCombo();
    // The format and crossover entries of the copy's values (-1 for none).
    void FindCurrentChoices();
    void ShowConfig();
    void InvalidateDiagram();
    void FillChannelList(int row);
    void ShowLevels();
    void EnableCrossover();
    void DrawSpeakers(CDC& dc, POINT centre);
    BOOL LoadOutputNames();

    CFenwirthDoc* m_owner;
    CSurroundConfig m_config;
    CEIPListCtrl m_channels;
    std::vector<CString> m_outputs;
    std::vector<std::unique_ptr<SurroundConfigHolder>> m_formats;
    int m_format = 2;
    int m_crossover = 0;
    CPresetMgr* m_presets = nullptr;
};
