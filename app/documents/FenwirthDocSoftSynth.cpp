// Soft synths from the Insert menu: the rack entry and the tracks the options ask for, one step
// of the undo history.
#include <memory>
#include <string>

#include "app/AppText.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/InsertSoftSynthOptionsDlg.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/plugins/EffectPropsView.h"
#include "app/views/strips/FxBinRecords.h"
#include "app/views/strips/PlugInMenus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoStep.h"
#include "midiplugins/synth/SynthRack.h"
#include "midiplugins/synth/SynthRackFaces.h"
#include "model/Seq.h"
#include "platform/com/Guid.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT kInsertSoftSynthName = 18235, kSynthRefused = 17542;
constexpr UINT kSynthRackView = 33216;
constexpr DWORD kRackKindParam = 0x80000000;

// The synth's rack entry under one instance id, so that a redo makes it again where its
// tracks' inputs and port find it. A rack that refuses keeps what it had: only an entry of
// this id goes.
class CCmdRackSynth final : public CUndoStep {
public:
    CCmdRackSynth(CFenwirthDoc* doc, const GUID& clsid, const CString& name)
        : m_doc(doc), m_project(doc->GetSeq()), m_clsid(clsid), m_name(name) {
        // Made once with the step and not in Apply, since each redo has to use the same id.
        CoCreateGuid(&m_id);
    }
    const GUID& Id() const { return m_id; }

protected:
    // The first successful run records the node id and stream counters before and after the synth;
    // a redo puts the recorded "after" values back. If the next id goes from 40 to 43, undo
    // returns it to 40 and redo sets it to 43 again, so steps redone later meet the ids they met
    // the first time.
    HRESULT Apply() override {
        CSynthRack* rack = m_project->GetSynthRack();
        if (!rack) return E_UNEXPECTED;
        // The synth's node takes graph ids: undone, the project saves as before it came.
        CTopologyManager* topology = Topology();
        // m_captured stays false until a run succeeds, so a run after a refusal reads the state
        // afresh.
        if (!m_captured) m_playStateBefore = m_project->GetPlayState();
        if (topology && !m_captured) {
            m_idsBefore = topology->NextNodeId();
            m_countersBefore = CaptureStreamCounters(topology);
        }
        // S_OK alone is not taken as proof: the entry must also be found under its id and accept
        // the connection before the step counts as done.
        const HRESULT hr = rack->CreateSynth(&m_clsid, m_name.GetString(), &m_id, &AUDIO_SYNTH_KIND, kRackKindParam, TRUE);
        const int index = rack->FindSynthById(&m_id);
        // Connected, its port takes what the tracks on it play.
        if (hr == S_OK && index >= 0 && rack->SetSynthConnected(index, TRUE) == S_OK) {
            if (topology) {
                if (!m_captured) {
                    m_idsAfter = topology->NextNodeId();
                    m_countersAfter = CaptureStreamCounters(topology);
                    m_captured = true;
                } else {
                    // CreateSynth has moved the counters on by itself; they are overwritten with
                    // the values of the first run.
                    topology->SetNextNodeId(m_idsAfter);
                    RestoreStreamCounters(topology, m_countersAfter);
                }
            }
            m_project->OnSynthChanged();
            return S_OK;
        }
        // Reached when creating, finding or connecting failed. An entry that was made but could
        // not be connected is taken out before the counters go back.
        if (rack->FindSynthById(&m_id) >= 0) rack->RemoveSynthById(&m_id);
        Restore(topology);
        // The creation may have succeeded and only the connection failed; E_FAIL then keeps a
        // success code from reaching the caller.
        return FAILED(hr) ? hr : E_FAIL;
    }
    HRESULT Revert() override {
        CSynthRack* rack = m_project->GetSynthRack();
        if (!rack) return E_UNEXPECTED;
        const HRESULT hr = rack->RemoveSynthById(&m_id);
        // If the rack keeps the synth, the counters stay too: setting them back would give out ids
        // its node still uses.
        if (FAILED(hr)) return hr;
        Restore(Topology());
        m_project->OnSynthChanged();
        return S_OK;
    }

private:
    CTopologyManager* Topology() const {
        CProjectGraph* graph = m_doc->GetProjectGraph();
        return graph ? &graph->Manager() : nullptr;
    }
    void Restore(CTopologyManager* topology) {
        // A synth that came in set the project on the audio clock (3) where it had no state yet.
        if (m_playStateBefore == 0 && m_project->GetPlayState() == 3) m_project->SetPlayState(0);
        // Without a topology when the step ran, m_idsBefore is still -1 and there is nothing to
        // put back.
        if (!topology || (!m_captured && m_idsBefore < 0)) return;
        topology->SetNextNodeId(m_idsBefore);
        RestoreStreamCounters(topology, m_countersBefore);
    }

    // Neither pointer is owned by the step, so the document and its project must outlive it.
    CFenwirthDoc* m_doc;
    CSeq* m_project;
    GUID m_clsid, m_id{};
    CString m_name;
    bool m_captured = false;
    // -1 means not read yet.
    LONG m_idsBefore = -1, m_idsAfter = -1, m_playStateBefore = -1;
    BusStreamCounters m_countersBefore, m_countersAfter;
};

}  // namespace

// Makes the rack entry first, because the tracks need its output ids and port number, then passes
// the entry's undo group to InsertSynthTracks. The rack view and the property window open only
// after everything is in place.
BOOL CFenwirthMFCDoc::InsertSoftSynth(const CPlugIn* record) {
    CSynthRack* rack = m_seq ? m_seq->GetSynthRack() : nullptr;
    if (!record || !rack || m_auditioning) return FALSE;
    SoftSynthOptions& options = CurrentSynthOptions();
    if (options.askEveryTime) {
        // The keyboard focus is remembered here and given back after the dialog, whether it was
        // accepted or cancelled, provided the window still exists.
        const HWND focus = ::GetFocus();
        // Over the window the insertion came from (the floating rack's bar, say), so that the
        // dialog is never left beneath it.
        CWnd* main = AfxGetMainWnd();
        const HWND active = ::GetActiveWindow();
        CWnd* owner = active && ::IsWindow(active) ? CWnd::FromHandle(active) : main;
        if (owner) ::SetFocus(owner->GetSafeHwnd());
        CInsertSoftSynthOptionsDlg dialog(owner);
        const INT_PTR answer = dialog.DoModal();
        if (focus && ::IsWindow(focus)) ::SetFocus(focus);
        if (answer != IDOK) return FALSE;
    }
    // Copied after the dialog, because options is a reference to shared settings; the rest of the
    // insertion works from one fixed set.
    const SoftSynthOptions o = options;
    BOOL done = FALSE;
    LONG index = -1;
    {
        // Covers the rack entry and the tracks as one edit; the scope closes before the views
        // below open.
        CTransportStopForEdit stop(m_seq);
        const CString name = record->listedName.IsEmpty() ? record->name : record->listedName;
        auto entry = std::make_unique<CCmdRackSynth>(this, record->clsid, name);
        // The rack is touched only if the project accepts another synth, as the second test does
        // not run after a refusal.
        if (FAILED(m_seq->CanInsertSynth()) || FAILED(entry->Do())) {
            AfxMessageBox(LoadAppText(kSynthRefused), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        // Taken by value, since entry is moved into the group below and can't be asked afterwards.
        const GUID id = entry->Id();
        SynthTrackStep step;
        step.group = std::make_unique<CUndoComposite>(kInsertSoftSynthName);
        step.group->Add(std::move(entry));
        index = rack->FindSynthById(&id);
        int outputs = 0, first = -1;
        if (index < 0 || FAILED(rack->GetSynthOutputCount(int(index), &outputs))) outputs = 0;
        // With 8 outputs, a track per output gives 8, the master track alone gives 1 and neither
        // gives 0. A synth without outputs gets no audio track in any case.
        const LONG audio = o.perOutputAudioTracks ? outputs : o.masterOutAudioTrack && outputs > 0 ? 1 : 0;
        // Usable output ids are -2 and below, so the -1 left by a failed lookup is refused by the
        // check that follows.
        if (audio > 0 && FAILED(rack->GetOutputId(int(index), 0, &first))) first = -1;
        CProjectGraph* graph = GetProjectGraph();
        const LONG bus = graph ? DefaultOutputBus(&graph->Manager()) : -1;
        const LONG port = rack->GetPortNumberOfObject(rack->GetSynthObject(int(index)).Get());
        step.midiName = CString(reinterpret_cast<LPCWSTR>(rack->GetPortName(int(index)).c_str()));
        // A synth without the tracks asked for is no half insertion: the entry goes with them.
        if (index < 0 || (audio > 0 && (first > -2 || bus < 0)) || (o.midiSourceTrack && port < 0)) {
            // The entry is already in the rack, so the group has to be reverted before step is
            // dropped.
            step.group->Revert();
            AfxMessageBox(LoadAppText(kSynthRefused), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        // Even with no tracks the entry is a step of its own, so that undo takes it out.
        done = SUCCEEDED(InsertSynthTracks(-1, audio, o.midiSourceTrack ? 1 : 0, bus, audio > 0 ? first : -1, -1,
                                           o.midiSourceTrack ? port : -1, &step));
    }
    if (!done) {
        AfxMessageBox(LoadAppText(kSynthRefused), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    CWnd* main = AfxGetMainWnd();
    // SendMessage returns only once the command has been handled, so the rack view comes before
    // the property window.
    if (o.showRack && main) main->SendMessage(WM_COMMAND, kSynthRackView, 0);
    if (o.showProperties) ShowSynthProperties(index);
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CFenwirthMFCDoc::ShowSynthProperties(LONG index) {
    CSynthRack* rack = m_seq ? m_seq->GetSynthRack() : nullptr;
    ComPtr<IUnknown> object = rack ? rack->GetSynthObject(int(index)) : ComPtr<IUnknown>();
    if (!object) return;
    PlugInInfo info;
    GUID clsid{};
    int number = 0;
    if (SUCCEEDED(rack->GetClsidAndNumber(int(index), &clsid, &number))) info.clsid = clsid;
    info.isSoftSynth = 1;
    const std::u16string port = rack->GetPortName(int(index));
    // The narrow record has a fixed size; the owner below takes the whole wide name. The length -1
    // converts the closing null as well.
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(port.c_str()), -1, info.name, int(kPlugInNameBytes) - 1,
                        nullptr, nullptr);
    EffectOwner owner;
    owner.kind = kOwnerSynthRack;
    owner.id = index;
    owner.name = CString(reinterpret_cast<LPCWSTR>(port.c_str()));
    // An extra reference for the property view: the ComPtr releases only its own when this method
    // ends.
    object->AddRef();
    CEffectPropsViewFactory::GetInstance().ShowPropertyView(this, object.Get(), info, owner);
}

void CFenwirthMFCDoc::OnInsertSoftSynth(UINT id) {
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    // A project without a transport counts as not recording. An id that matches no plug-in gives a
    // null record, which InsertSoftSynth turns down.
    if (!m_seq || (transport && transport->IsRecordingAnything())) return;
    InsertSoftSynth(PlugInManager(PlugInKind::Synth).GetPlugInByCommand(id));
}

void CFenwirthMFCDoc::OnUpdateInsertSoftSynth(CCmdUI* ui) {
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    const CPlugIn* record = PlugInManager(PlugInKind::Synth).GetPlugInByCommand(ui->m_nID);
    // Also greys out excluded plug-ins and the whole menu while auditioning.
    ui->Enable(m_seq != nullptr && m_seq->GetSynthRack() != nullptr && record && !record->excluded && !m_auditioning &&
               !(transport && transport->IsRecordingAnything()));
}
