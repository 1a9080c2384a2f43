// The properties of one lyric event: its time and its text, typed in their fields and checked on
// OK; a time that does not read keeps the dialog open on that field, and the event keeps its
// values until OK. A line break that ends a line of the song shows as a pilcrow in the text field.
#pragma once

#include "app/documents/ProjectTimeHost.h"
#include "foundation/props/PropText.h"
#include "foundation/props/PropTime.h"
#include "ui/framework/GenDialog.h"

class CEvent;

class CLyricPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 257;
    static constexpr UINT kTimeEdit = 1019, kTextEdit = 1204;

    // time: the time form of the caller (a view's converter).
    explicit CLyricPropsDlg(ITimePropertyHostProvider* time, CWnd* parent = nullptr);
    // The time in the form of the project's own converter.
    CLyricPropsDlg(CSeq* project, CWnd* parent);

    // The fields from a lyric event: whole ticks and its text.
    void FillFrom(const CEvent& lyric);
    // The fields into the event; a time left as it was shown keeps the event's own time. FALSE
    // (the event unchanged) when the text cannot be stored.
    BOOL WriteTo(CEvent* lyric) const;
    // Fills, runs the dialog and on IDOK writes back; the event is left alone otherwise.
    INT_PTR Edit(CEvent* lyric);

    CPropTime m_time;
    CPropLyric m_text{u"", 0x7FFFFFFF};

private:
    CProjectTimeHost m_projectTime{nullptr};  // m_time keeps only its address
    LONG m_shownTicks = -1;  // the time FillFrom showed; -1 before
};
