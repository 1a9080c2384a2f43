// The application object's pre-translation and idle update over the program's main frame and
// documents.
#include "app/AppPreTranslate.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/DebugLog.h"
#include "platform/mfc/MdiFrame.h"

namespace {

class FenwirthPreTranslateHost : public IAppPreTranslateHost {
public:
    FenwirthPreTranslateHost(CWnd* main, HACCEL accelerators) : m_main(main), m_accelerators(accelerators) {}
    // The transport is not linked to the application object yet: it never counts as running.
    BOOL IsTransportRunning() override { return FALSE; }
    // No key-binding table is built yet.
    IKeyBindings* GetKeyBindings() override { return nullptr; }
    HACCEL GetAccelerators() override { return m_accelerators; }
    CWnd* GetMainWnd() override { return m_main; }
    CDocument* GetActiveDocument() override {
        auto* frame = dynamic_cast<CMDIFrameWnd*>(m_main);
        CMDIChildWnd* child = frame ? frame->MDIGetActive() : nullptr;
        return child ? child->GetActiveDocument() : nullptr;
    }
    BOOL IsProjectDocument(CDocument* doc) override { return dynamic_cast<CFenwirthDoc*>(doc) != nullptr; }

private:
    CWnd* m_main;
    HACCEL m_accelerators;
};

}  // namespace

BOOL CFenwirthApp::PreTranslateMessage(MSG* msg) {
    FenwirthPreTranslateHost host(m_pMainWnd, m_accelerators);
    switch (PreTranslateAppMessage(msg, host)) {
    case PreTranslateOutcome::Handled:
        return TRUE;
    case PreTranslateOutcome::LeaveToDispatch:
        return FALSE;
    case PreTranslateOutcome::Framework:
        break;
    }
    return CBaseApp::PreTranslateMessage(msg);
}

void CFenwirthApp::IdleUpdate() {
    auto* frame = dynamic_cast<CMDIFrameWnd*>(m_pMainWnd);
    if (!frame) return;
    CMDIChildWnd* child = frame->MDIGetActive();
    auto* doc = child ? dynamic_cast<CFenwirthDoc*>(child->GetActiveDocument()) : nullptr;
    // The engines' playing project and the transport are not linked to the application object
    // yet: the active project stands for the playing one, and the transport counts as stopped.
    m_nowTime.Update(doc, doc, FALSE, ULONGLONG(GetPerfMilliseconds()));
}
