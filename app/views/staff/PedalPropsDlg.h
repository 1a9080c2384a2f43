// The properties of one sustain pedal mark: its time, its MIDI channel (1..16) and its controller
// value (0..127), each typed in its field and checked on OK; a value out of range keeps the dialog
// open on that field.
#pragma once

#include "app/documents/ProjectTimeHost.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropTime.h"
#include "ui/framework/GenDialog.h"

class CEvent;

class CPedalPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 273;
    static constexpr UINT kTimeEdit = 1019, kChannelEdit = 1291, kValueEdit = 1305;

    // time: the project's time form (CProjectTimeHost over the project).
    explicit CPedalPropsDlg(ITimePropertyHostProvider* time, CWnd* parent = nullptr);
    // The time in the form of the project's own converter.
    CPedalPropsDlg(CSeq* project, CWnd* parent);

    // The fields from a pedal event: whole ticks, its channel plus 1, its controller value.
    void FillFrom(const CEvent& pedal);
    // The fields into the event; a time left as it was shown keeps the event's own time.
    void WriteTo(CEvent* pedal) const;
    // Fills, runs the dialog and on IDOK writes back; the event is left alone otherwise.
    INT_PTR Edit(CEvent* pedal);

    CPropTime m_time;
    CPropInt m_channel{1, 1, 16};
    CPropInt m_value{64, 0, 127};

private:
    CProjectTimeHost m_projectTime{nullptr};  // m_time keeps only its address
    LONG m_shownTicks = -1;  // the time FillFrom showed; -1 before
};
