// The project template: project documents, each opening in its track window.
#pragma once

#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/BaseDocument.h"

class CFenwirthMFCDoc;

// The one template of projects. In single-document mode at most one project is open: opening
// another first closes the open ones (each asked to save its changes). Outside it, an untouched
// untitled project closes when another project opens.
class CFenwirthDocTemplate : public CBaseDocTemplate {
    DECLARE_DYNAMIC(CFenwirthDocTemplate)
public:
    // The document strings under id 158.
    static constexpr UINT kResourceId = 158;
    // Reads "SingleDocMode" from the application's key.
    CFenwirthDocTemplate();
    ~CFenwirthDocTemplate() override;

    CDocument* OpenDocumentFile(LPCWSTR path, BOOL makeVisible = TRUE) override;

    static BOOL GetSingleDocMode();
    // Stores the mode and writes "SingleDocMode".
    static void SetSingleDocMode(BOOL mode);
    // While suspended the mode is off (a play list opens its projects one after another); calls
    // do not nest.
    static void SuspendSingleDocMode(BOOL suspend);

    CFenwirthMFCDoc* GetNextProjectDoc(POSITION& pos) const;
};

// The application's project template, null before it is registered.
CFenwirthDocTemplate* GetProjectDocTemplate();
