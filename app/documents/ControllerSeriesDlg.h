// The options of Insert Series of Controllers: the kind (pitch wheel, controller, RPN, NRPN), its
// number, the channel, the begin and end values and the range as measure:beat:tick.
#pragma once

#include "platform/mfc/Dialog.h"

class CMeterMap;
struct InsertControllersOptions;

class CSeriesOfControllersDlg : public CDialog {
public:
    enum : UINT { kTemplate = 237 };
    CSeriesOfControllersDlg(const CMeterMap* meters, InsertControllersOptions* options, CWnd* parent = nullptr)
        : CDialog(kTemplate, parent), m_meters(meters), m_options(options) {}

protected:
    BOOL OnInitDialog() override;
    // Values out of range, a time that is none and a From after Thru are refused with a message;
    // the dialog stays open and the options keep their values.
    void DoDataExchange(CDataExchange* pDX) override;

private:
    const CMeterMap* m_meters;
    InsertControllersOptions* m_options;
};
