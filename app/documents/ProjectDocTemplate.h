// The project template: project documents in MDI child frames, each with the project view.
#pragma once

#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/BaseDocument.h"

// The project's window until the track view exists: it shows the project's name and its tracks.
class CProjectView : public CView {
    DECLARE_DYNCREATE(CProjectView)
public:
    void OnDraw(CDC* pDC) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
};

class CProjectDocTemplate : public CBaseDocTemplate {
    DECLARE_DYNAMIC(CProjectDocTemplate)
public:
    // The document strings and the frame's resources under id 129.
    static constexpr UINT kResourceId = 129;
    CProjectDocTemplate();
};
