// The event filter page: the kinds and value ranges of one of the program's filter slots, its
// controls bound to the program's event filter criteria. Select by Filter, Search and both steps
// of Interpolate show it in a preset sheet.
#pragma once

#include "foundation/props/TimeHost.h"
#include "platform/mfc/String.h"
#include "ui/framework/dialogs/GenPropertyPage.h"

class CEventFilterCriteria;
class CSeq;
struct EventFilterSlot;

class CEvtFiltPropPage : public CGenPropertyPage, private ITimePropertyHostProvider {
public:
    static constexpr UINT kNoKinds = 1330, kReset = 1574;

    CEvtFiltPropPage(CSeq* project, CEventFilterCriteria* criteria, int slot);
    ~CEvtFiltPropPage() override;
    // Before the page opens.
    void SetSlot(int slot) { m_number = slot; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    LONG Timebase();
    LONG Numerator() const;
    // The record into the values and the values onto the controls.
    void Show();
    // The controls' enabled states from the kind boxes as they stand.
    void Enable();

    CSeq* m_project;
    CEventFilterCriteria* m_criteria;
    EventFilterSlot* m_slot = nullptr;
    int m_number;
};

// The options class of the event filter sheets (the key of their presets).
const GUID& GetEventFilterOptionsClsid();
// The page for the slot in a preset sheet titled after the step (a string id); TRUE on OK, the
// criteria then written into the slot.
BOOL RunEventFilterSheet(CSeq* project, int slot, UINT stepName, CWnd* parent = nullptr);
