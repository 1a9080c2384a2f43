// The inputs of many tracks set at once: every track of the project listed with its input; an
// audio input chosen in the combo box for the selected audio tracks, a MIDI input chosen from the
// button's menu for the selected MIDI tracks. Nothing reaches the tracks before OK.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "platform/mfc/CommonControls.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;
struct IStripInputFilter;

constexpr UINT kTrackSourcesDialog = 485;

class CTrackSourcesPropPage : public CGenDialog {
public:
    explicit CTrackSourcesPropPage(CFenwirthDoc* doc, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Per track index: the input and the MIDI filter the dialog closed with.
    const std::vector<LONG>& GetInputs() const { return m_inputs; }
    const std::vector<std::shared_ptr<IStripInputFilter>>& GetFilters() const { return m_filters; }

private:
    void ShowRow(int row);
    void UpdateControls();
    void RunMidiMenu();

    CFenwirthDoc* m_document;
    CListCtrl m_list;
    std::vector<LONG> m_inputs;
    std::vector<std::shared_ptr<IStripInputFilter>> m_filters;
    std::set<int> m_selected;
};
