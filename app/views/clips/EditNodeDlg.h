// The edit node dialog: one envelope node's exact time and value, the value shown and typed in
// the unit of the envelope's parameter (its value kind), the time in any of the four time forms.
#pragma once

#include "foundation/props/PropDouble.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropLevel.h"
#include "foundation/props/PropPan.h"
#include "model/PropXTime.h"
#include "ui/framework/GenDialog.h"

class CSeq;

constexpr UINT kEditNodeDialog = 680;
constexpr int kEditNodeTime = 1675, kEditNodeValue = 1020;
constexpr int kEditNodeMusical = 1973, kEditNodeSamples = 1974, kEditNodeSmpte = 1981, kEditNodeSeconds = 1984;

class CEditNodeDlg : public CGenDialog, private ITimePropertyHostProvider {
public:
    // Times are the node's and its bounds; a missing lower bound is 0 s, a missing upper one the
    // time property's own limit.
    CEditNodeDlg(CSeq* project, const CXTime& nodeTime, double value, const CXTime* lowerBound,
                 const CXTime* upperBound, int kind, CWnd* parent = nullptr);
    ~CEditNodeDlg() override;

    // 0 disables the time field.
    void SetTimeEditable(BOOL editable) { m_timeEditable = editable ? 1 : 0; }
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // After IDOK: the normalised value and the time, held at the upper bound.
    double GetValue() const { return m_value; }
    const CXTime& GetTime() const { return m_time.GetValue(); }

protected:
    DECLARE_MESSAGE_MAP()

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    CProperty* KindProperty();
    // The time field's text read with the form it is shown in, then shown in the new form.
    void SwitchForm(LONG form);
    void OnMusical() { SwitchForm(CPropXTime::kMusical); }
    void OnSamples() { SwitchForm(CPropXTime::kSamples); }
    void OnSmpte() { SwitchForm(CPropXTime::kSmpte); }
    void OnSeconds() { SwitchForm(CPropXTime::kSeconds); }
    void OnTimeKillFocus();

    CSeq* m_project;
    double m_value;
    int m_radio = -1;
    CPropXTime m_time;
    CPropDBFine m_db;
    CPropPan m_pan;
    // Kinds 2, 7 and 8 share it with their own limits.
    CPropDouble m_double;
    CPropInt m_seven, m_fourteen, m_wheel, m_signed;
    CPropFRBal m_balance;
    CPropDBFine m_surround;
    int m_kind;
    int m_timeEditable = 1;
};
