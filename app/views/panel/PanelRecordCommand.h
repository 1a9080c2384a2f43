// A panel's writes into its project's tracks as one undoable step: the takes recorded during a
// playback (each replacing, over its span, the events of the kinds its actions sent) or a
// snapshot of every widget's value at the now time.
#pragma once

#include <map>
#include <vector>

#include "commands/undo/EventActions.h"
#include "panels/PanelRecording.h"
#include "platform/mfc/String.h"

class CSeq;
class CStream;

class CCmdPanelWrite final : public CEventAction {
public:
    // takes newest first; name is the step's name in the Edit menu.
    CCmdPanelWrite(const CString& name, CSeq* project, PanelRecordTakes takes)
        : m_name(name), m_project(project), m_takes(std::move(takes)) {}
    CString GetName() override { return m_name; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    void RemoveMatching(const PanelRecordItem& item, DWORD from, DWORD to);
    BOOL Insert(const PanelRecordItem& item, CStream** lastClip, LONG* lastIndex, DWORD* lastTicks);

    CString m_name;
    CSeq* m_project;
    PanelRecordTakes m_takes;
    // Track id -> the record's copies of its MIDI clips.
    std::map<int, std::vector<CStream*>> m_copies;
};
