// The application object's pre-translation and idle update over the program's main frame and
// documents.
#include <cstdio>

#include "app/AppPreTranslate.h"
#include "app/AppOptions.h"
#include "app/CanDoCmdUI.h"
#include "app/FenwirthApp.h"
#include "foundation/ThreadMsg.h"
#include "app/KeyBindings.h"
#include "app/ProgramSeqEngine.h"
#include "app/TransportCommands.h"
#include "app/WindowLayouts.h"
#include "app/documents/FenwirthDoc.h"
#include "app/macro/EvlAppHost.h"
#include "app/views/panel/PanelFile.h"
#include "foundation/DebugLog.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/user/MessageBox.h"
#include "seqengine/SeqEngineHost.h"

namespace {

CFenwirthDoc* ActiveProjectOf(CWnd* main) {
    auto* frame = dynamic_cast<CMDIFrameWnd*>(main);
    CMDIChildWnd* child = frame ? frame->MDIGetActive() : nullptr;
    return child ? dynamic_cast<CFenwirthDoc*>(child->GetActiveDocument()) : nullptr;
}

class FenwirthKeyBindingHost : public IKeyBindingHost {
public:
    explicit FenwirthKeyBindingHost(CFenwirthApp& app) : m_app(app) {}
    HWND GetMainWindow() override { return m_app.m_pMainWnd ? m_app.m_pMainWnd->GetSafeHwnd() : nullptr; }
    BOOL IsCommandEnabled(HWND window, UINT commandId) override {
        CWnd* wnd = CWnd::FromHandlePermanent(window);
        if (!wnd || !IsWindowEnabled(window)) return FALSE;
        CCanDoCmdUI probe;
        return probe.CanDo(commandId, wnd);
    }
    BOOL HasActiveProject() override { return ActiveProjectOf(m_app.m_pMainWnd) != nullptr; }
    BOOL OpenLayout(const CString& name) override {
        CFenwirthDoc* doc = ActiveProjectOf(m_app.m_pMainWnd);
        CString path;
        if (!doc || !MakeLayoutPath(m_app.GetUserPathFolder(kLayoutFolder), name, u".FenwirthWindowLayout", &path))
            return FALSE;
        return LoadLayoutFile(doc, path, FALSE, m_app.WindowLayouts().options, m_app.ViewRegistry(), GetMainWindow());
    }
    // A bound macro file runs on the active project.
    BOOL RunMacro(const CString& name) override {
        RunEvlFile(ActiveProjectOf(m_app.m_pMainWnd), name.GetString());
        return TRUE;
    }
    // A bound panel file of the panels folder opens into the active project beside its views.
    BOOL OpenPanel(const CString& name) override {
        CFenwirthDoc* doc = ActiveProjectOf(m_app.m_pMainWnd);
        CString path;
        if (!doc || !MakeLayoutPath(m_app.GetUserPathFolder(kPanelFolder), name, kPanelFileExtension, &path)) return FALSE;
        return OpenPanelFile(doc, path, m_app.ViewRegistry(), GetMainWindow());
    }
    void Beep() override { MessageBeep(0xFFFFFFFF); }
    // The engine's input posts each note played while the shift note is held to the window. The
    // engine may come after the main window asks: the request is kept and applied at idle.
    void SetMidiRemoteTarget(HWND window, int shiftCode) override {
        m_window = window;
        m_shiftCode = shiftCode;
        m_remoteOn = true;
        m_appliedTo = nullptr;
        ApplyRemoteTarget();
    }
    void ClearMidiRemoteTarget() override {
        m_remoteOn = false;
        m_appliedTo = nullptr;
        ApplyRemoteTarget();
    }
    void ApplyRemoteTarget() {
        CSeqEngineHost* host = EngineHost();
        if (!host) return;
        // The engine reads its MIDI input only while a project is bound to it: while stopped the
        // active project is bound, unless one already is, so bound notes are heard at once.
        if (m_remoteOn && !host->GetEngineSeq())
            if (CFenwirthDoc* doc = ActiveProjectOf(m_app.m_pMainWnd))
                if (CTransportCommands* transport = ProgramTransport())
                    transport->HearInputWhileStopped(doc->GetSeq(), TRUE);
        if (host == m_appliedTo) return;
        if (m_remoteOn) host->SetMidiRemoteTarget(m_window, m_shiftCode);
        else host->ClearMidiRemoteTarget();
        m_appliedTo = host;
    }

private:
    static CSeqEngineHost* EngineHost() {
        CTransportCommands* transport = ProgramTransport();
        CProgramSeqEngine* engine = transport ? transport->Engine() : nullptr;
        return engine ? engine->Host() : nullptr;
    }
    static void LogAbsentOnce(bool& logged, const char* text) {
        if (logged) return;
        logged = true;
        std::fprintf(stderr, "talvoapp: %s\n", text);
    }
    CFenwirthApp& m_app;
    HWND m_window = nullptr;
    int m_shiftCode = 0;
    bool m_remoteOn = false;
    CSeqEngineHost* m_appliedTo = nullptr;
};

class FenwirthPreTranslateHost : public IAppPreTranslateHost {
public:
    FenwirthPreTranslateHost(CWnd* main, HACCEL accelerators, IKeyBindings* bindings)
        : m_main(main), m_accelerators(accelerators), m_bindings(bindings) {}
    BOOL IsTransportRunning() override { return IsProgramPlaying(); }
    IKeyBindings* GetKeyBindings() override { return m_bindings; }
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
    IKeyBindings* m_bindings;
};

}  // namespace

BOOL CFenwirthApp::PreTranslateMessage(MSG* msg) {
    // A thread message goes to the object registered for it.
    if (msg && !msg->hwnd && CThreadMsg::Dispatch(msg)) return TRUE;
    FenwirthPreTranslateHost host(m_pMainWnd, m_accelerators, m_keyBindings.get());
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
    if (auto* keys = dynamic_cast<FenwirthKeyBindingHost*>(m_keyBindingHost.get())) keys->ApplyRemoteTarget();
    auto* frame = dynamic_cast<CMDIFrameWnd*>(m_pMainWnd);
    if (!frame) return;
    CMDIChildWnd* child = frame->MDIGetActive();
    auto* doc = child ? dynamic_cast<CFenwirthDoc*>(child->GetActiveDocument()) : nullptr;
    // While the transport plays another project, that one's now time is the one shown, and it
    // is read from the transport.
    CTransportCommands* transport = m_transportCommands;
    CFenwirthDoc* playing = doc;
    if (transport && transport->IsPlaying())
        if (CFenwirthDoc* d = DocumentOfProject(transport->PlayingProject())) playing = d;
    UpdateNowTime(doc, playing);
}

BOOL CFenwirthApp::UpdateNowTime(CFenwirthDoc* shown, CFenwirthDoc* playing) {
    CTransportCommands* transport = m_transportCommands;
    const BOOL running = transport && transport->IsPlaying();
    LONG tick = 0;
    // While it runs, the transport says where it plays; never a timer of the view.
    const BOOL fromTransport = running && transport->GetPlayingTick(&tick);
    return m_nowTime.Update(shown, playing, running, ULONGLONG(GetPerfMilliseconds()), fromTransport ? &tick : nullptr);
}

CFenwirthDoc* CFenwirthApp::DocumentOfProject(CSeq* project) const {
    if (!project) return nullptr;
    for (POSITION t = GetFirstDocTemplatePosition(); t;) {
        CDocTemplate* tmpl = GetNextDocTemplate(t);
        for (POSITION d = tmpl ? tmpl->GetFirstDocPosition() : nullptr; d;) {
            auto* doc = dynamic_cast<CFenwirthDoc*>(tmpl->GetNextDoc(d));
            if (doc && doc->GetSeq() == project) return doc;
        }
    }
    return nullptr;
}

void CFenwirthApp::CreateKeyBindings() {
    m_keyBindingHost = std::make_unique<FenwirthKeyBindingHost>(*this);
    m_keyBindings = std::make_unique<CKeyBindings>(*m_keyBindingHost);
}
