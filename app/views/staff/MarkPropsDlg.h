// The properties of the staff's expression and hairpin marks. An expression has a time and a
// text; a hairpin a start, a kind (0 a crescendo, any other number a diminuendo) and a length.
// Each field is checked on OK; one that does not read keeps the dialog open on it, and the event
// keeps its values until OK.
#pragma once

#include "app/documents/ProjectTimeHost.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropText.h"
#include "foundation/props/PropTime.h"
#include "ui/framework/GenDialog.h"

class CEvent;

class CExpressionPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 240;
    static constexpr UINT kTimeEdit = 1019, kTextEdit = 1204;

    explicit CExpressionPropsDlg(ITimePropertyHostProvider* time, CWnd* parent = nullptr);
    CExpressionPropsDlg(CSeq* project, CWnd* parent);

    void FillFrom(const CEvent& expression);
    // FALSE (the event unchanged) when the text cannot be stored.
    BOOL WriteTo(CEvent* expression) const;
    // Fills, runs the dialog and on IDOK writes back; the event is left alone otherwise.
    INT_PTR Edit(CEvent* expression);

    CPropTime m_time;
    CPropText m_text{u"", 0x7FFFFFFF};

private:
    CProjectTimeHost m_projectTime{nullptr};  // m_time keeps only its address
    LONG m_shownTicks = -1;
};

class CHairpinPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 250;
    static constexpr UINT kTimeEdit = 1019, kKindEdit = 1256, kLengthEdit = 1147;

    explicit CHairpinPropsDlg(ITimePropertyHostProvider* time, CWnd* parent = nullptr);
    CHairpinPropsDlg(CSeq* project, CWnd* parent);

    // Any nonzero direction byte shows as a crescendo (kind 0).
    void FillFrom(const CEvent& hairpin);
    // Kind 0 writes the direction byte 1, any other 0.
    void WriteTo(CEvent* hairpin) const;
    INT_PTR Edit(CEvent* hairpin);

    CPropTime m_time;
    CPropInt m_kind{0};
    CPropDur m_length;

private:
    CProjectTimeHost m_projectTime{nullptr};
    LONG m_shownTicks = -1;
};
