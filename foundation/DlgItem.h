// Dialog items: the glue between one dialog control and the property bound to it. The binding
// table makes one per bound control according to the control's class; each loads the control
// from the property, checks what the user entered, and saves it back.
#pragma once

#include <cstdint>

#include "foundation/PropEditCtrl.h"
#include "platform/mfc/CommonControls.h"

class CDataExchange;
class CProperty;
class CWnd;

class CDlgItem {
public:
    explicit CDlgItem(CProperty* property) : m_property(property) {}
    virtual ~CDlgItem();
    CDlgItem(const CDlgItem&) = delete;
    CDlgItem& operator=(const CDlgItem&) = delete;

    virtual void Attach(int controlId, CWnd* dialog) = 0;
    // FALSE when what the control holds cannot go into the property.
    virtual BOOL Validate(int controlId, CWnd* dialog) = 0;
    // save: control to property; otherwise property to control.
    virtual void Update(BOOL save, int controlId, CWnd* dialog) = 0;

protected:
    CProperty* m_property;  // not owned
};

class CDlgItemEdit : public CDlgItem {
public:
    explicit CDlgItemEdit(CProperty* property);
    ~CDlgItemEdit() override;

    void Attach(int controlId, CWnd* dialog) override;
    BOOL Validate(int controlId, CWnd* dialog) override;
    void Update(BOOL save, int controlId, CWnd* dialog) override;

private:
    CWnd* Control(int controlId, CWnd* dialog);

    CPropEditCtrl m_edit;
};

class CDlgItemCheckBox : public CDlgItem {
public:
    using CDlgItem::CDlgItem;

    void Attach(int controlId, CWnd* dialog) override;
    BOOL Validate(int controlId, CWnd* dialog) override;
    void Update(BOOL save, int controlId, CWnd* dialog) override;
};

// Bound to the first button of a group: the property holds the index of the checked one, -1
// for none.
class CDlgItemRadioGroup : public CDlgItem {
public:
    using CDlgItem::CDlgItem;

    void Attach(int controlId, CWnd* dialog) override;
    BOOL Validate(int controlId, CWnd* dialog) override;
    void Update(BOOL save, int controlId, CWnd* dialog) override;
};

// The range comes from the property's limits; a vertical trackbar runs from the maximum at the
// top, so its positions are mirrored.
class CDlgItemSlider : public CDlgItem {
public:
    using CDlgItem::CDlgItem;
    ~CDlgItemSlider() override;

    void Attach(int controlId, CWnd* dialog) override;
    BOOL Validate(int controlId, CWnd* dialog) override;
    void Update(BOOL save, int controlId, CWnd* dialog) override;

private:
    int Mirrored(int position) const;

    CSliderCtrl m_slider;
    int32_t m_minimum = 0;
    int32_t m_maximum = 0;
    BOOL m_hasRange = FALSE;
};

// Whether the edit's text parses into a copy of the property; when not, and the property has
// limits, the user is told the range.
BOOL ValidatePropertyText(CWnd* edit, CProperty* property);
// Exchange for a dialog that handles one edit control itself: loading shows the formatted value;
// saving validates the text (failing the exchange when it is refused) and parses it in.
void DDX_Property(CDataExchange* pDX, int controlId, CProperty* property);
