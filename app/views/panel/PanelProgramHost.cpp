#include "app/views/panel/PanelProgramHost.h"

#include <new>

#include "app/FenwirthApp.h"
#include "app/KeyBindings.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/macro/EvlAppHost.h"
#include "app/views/panel/PanelView.h"
#include "macro/EvlInterp.h"
#include "model/Seq.h"
#include "model/SeqHosts.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Display.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "macro/EvlCore.h"

namespace {

// A track's volume or pan changed (the changed track's id rides along): the hint the panel view
// gives its project's other views.
constexpr LPARAM kTrackChangedHint = 6;

class CPanelProgramHost final : public IPanelHost {
public:
    explicit CPanelProgramHost(CPanelView* view) : m_view(view) {}

    void PostCommand(UINT id) override {
        CWnd* main = AfxGetMainWnd();
        HWND window = main ? main->GetSafeHwnd() : nullptr;
        if (window) PostMessageW(window, kBindingTargetMessage, 0, LPARAM(id));
    }

    BOOL RunMacro(const WCHAR* text, const WCHAR* name, int* value) override {
        CFenwirthApp* app = GetFenwirthApp();
        CFenwirthDoc* doc = m_view->GetProjectDocument();
        if (!app || !text) return FALSE;
        CEvlAppHost host(*app);
        std::unique_ptr<CEvlProjectDocument> document;
        if (doc) document.reset(new (std::nothrow) CEvlProjectDocument(*doc));
        LONG bound = value ? *value : 0;
        EvlRunRequest r;
        r.host = &host;
        r.document = document.get();
        r.text = text;
        if (name && value) {
            r.variableName = name;
            r.variable = &bound;
        }
        if (app->m_pMainWnd) app->m_pMainWnd->BeginWaitCursor();
        const int ran = RunEvlText(r);
        if (app->m_pMainWnd) app->m_pMainWnd->EndWaitCursor();
        if (ran && value) *value = static_cast<int>(bound);
        return ran ? TRUE : FALSE;
    }

    void SendKey(UINT key, BOOL down) override {
        if (down) DisplayKeyDown(key);
        else DisplayKeyUp(key);
    }

    BOOL IsTransportRunning() override {
        CTransportCommands* t = Transport();
        return t && t->IsPlaying() ? TRUE : FALSE;
    }
    BOOL IsTransportRecording() override {
        CTransportCommands* t = Transport();
        return t && t->IsRecording() ? TRUE : FALSE;
    }

    BOOL SetTrackProperty(int index, int selector, int value) override {
        CTrack* track = TrackAt(index);
        if (!track) return FALSE;
        CStrip& strip = track->GetStrip();
        switch (selector) {
        case 0: track->SetMute(value != 0); break;
        case 1: strip.SetArchived(value != 0); break;
        case 2: track->SetSolo(value != 0); break;
        case 3: track->SetRecordArm(value != 0); break;
        case 4: track->SetOutput(value); break;
        case 5: strip.SetChannel(value); break;
        case 8: {
            const LONG ticks = value;
            strip.SetTimeOffset(&ticks);
            break;
        }
        case 9: strip.SetKeyOffset(value); break;
        case 10: strip.SetVelocityOffset(value); break;
        default: return FALSE;
        }
        if (CFenwirthDoc* doc = m_view->GetProjectDocument()) doc->SetModifiedFlag(TRUE);
        return TRUE;
    }

    BOOL GetTrackProperty(int index, int selector, int* value) override {
        CTrack* track = TrackAt(index);
        if (!track) return FALSE;
        CStrip& strip = track->GetStrip();
        switch (selector) {
        case 0: *value = (strip.GetMuteBits() & CStrip::kMuteExplicit) ? 1 : 0; break;
        case 1: *value = strip.IsArchived() ? 1 : 0; break;
        case 2: *value = strip.GetSolo() ? 1 : 0; break;
        case 3: *value = strip.GetRecordArm() ? 1 : 0; break;
        case 4: *value = static_cast<int>(strip.GetOutput()); break;
        case 5: *value = static_cast<int>(strip.GetChannel()); break;
        case 8: *value = static_cast<int>(strip.GetTimeOffset()); break;
        case 9: *value = static_cast<int>(strip.GetKeyOffset()); break;
        case 10: *value = static_cast<int>(strip.GetVelocityOffset()); break;
        default: return FALSE;
        }
        return TRUE;
    }

    BOOL CreateTrack(int index) override {
        CSeq* seq = Seq();
        if (!seq || index < 0) return FALSE;
        CTrack* track = CTrack::Create(seq, index, 0, 0);
        if (!track) return FALSE;
        track->SetMute(FALSE);
        return TRUE;
    }

    int GetAudioInputCount() override {
        CSeq* seq = Seq();
        ISeqTransportServices* transport = seq ? seq->GetServices().transport : nullptr;
        return transport ? static_cast<int>(transport->GetAudioInputCount(seq)) : 0;
    }
    int GetPlayState() override {
        CSeq* seq = Seq();
        return seq ? static_cast<int>(seq->GetPlayState()) : 0;
    }
    void SetPlayState(int state) override {
        if (CSeq* seq = Seq()) seq->SetPlayState(state);
    }
    void SetModified() override {
        if (CFenwirthDoc* doc = m_view->GetProjectDocument()) doc->SetModifiedFlag(TRUE);
    }
    void OnTrackChanged(int index) override {
        CFenwirthDoc* doc = m_view->GetProjectDocument();
        if (!doc || !TrackAt(index)) return;
        doc->UpdateAllViews(m_view, kTrackChangedHint, nullptr);
    }
    void Beep() override { MessageBeep(0xFFFFFFFF); }

private:
    static CTransportCommands* Transport() {
        CFenwirthApp* app = GetFenwirthApp();
        return app ? app->TransportCommands() : nullptr;
    }
    CSeq* Seq() const {
        CFenwirthDoc* doc = m_view->GetProjectDocument();
        return doc ? doc->GetSeq() : nullptr;
    }
    CTrack* TrackAt(int index) const {
        CSeq* seq = Seq();
        CTrack* track = nullptr;
        if (!seq || index < 0 || FAILED(seq->GetTrackById(index, &track))) return nullptr;
        return track;
    }

    CPanelView* m_view;
};

}  // namespace

std::unique_ptr<IPanelHost> MakePanelProgramHost(CPanelView* view) {
    return std::unique_ptr<IPanelHost>(new (std::nothrow) CPanelProgramHost(view));
}
