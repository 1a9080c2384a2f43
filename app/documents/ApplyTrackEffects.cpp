#include "app/documents/ApplyTrackEffects.h"

#include <map>
#include <set>
#include <vector>

#include "app/EditGuards.h"
#include "app/documents/BounceSelectionToClips.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackFreeze.h"
#include "app/views/plugins/EffectPropsView.h"
#include "app/views/strips/StripEffectsBin.h"
#include "audio/fx/EffectsBin.h"
#include "commands/DuperSwapper.h"
#include "commands/FenwCommand.h"
#include "commands/WaitCursor.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoStep.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

constexpr UINT kApplyTrackEffectsName = 18102;
// The views hear of bins whose plug-ins changed.
constexpr LONG kHintBinsChanged = 24;

// The track's effects, moved whole into a bin of this step's own and back: each plug-in keeps its
// object, and so its state, for the undo.
class CCmdParkTrackEffects final : public CUndoStep {
public:
    CCmdParkTrackEffects(CFenwirthDoc* doc, LONG trackId) : m_doc(doc), m_track(trackId), m_parked(nullptr) {}

protected:
    HRESULT Apply() override {
        CStripFxBinCore core(m_doc, m_track);
        CEffectsBin* bin = core.Bin();
        if (!bin) return E_UNEXPECTED;
        // The views of the plug-ins close before the plug-ins go.
        for (LONG i = 0; i < core.GetCount(); ++i)
            if (IUnknown* object = core.GetPlugInObject(i)) {
                CEffectPropsViewFactory::GetInstance().CloseViewFor(object);
                object->Release();
            }
        const LONG count = bin->GetCount();
        for (LONG i = 0; i < count; ++i)
            if (!bin->MovePlugIn(0, &m_parked, -1)) {
                Revert();
                return E_FAIL;
            }
        m_doc->NotifyViews(nullptr, kHintBinsChanged, m_track);
        return S_OK;
    }
    HRESULT Revert() override {
        CEffectsBin* bin = CStripFxBinCore(m_doc, m_track).Bin();
        if (!bin) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        while (m_parked.GetCount() > 0)
            if (!m_parked.MovePlugIn(0, bin, -1)) {
                hr = E_FAIL;
                break;
            }
        m_doc->NotifyViews(nullptr, kHintBinsChanged, m_track);
        return hr;
    }

private:
    CFenwirthDoc* m_doc;
    LONG m_track;
    CEffectsBin m_parked;
};

// The clips the renders replace leave the project whole, with their envelopes. A delete over
// the range would take the renders with them: they lie on the same tracks over the same range.
class CCmdRemoveRenderedClips final : public CFenwCommand {
public:
    UINT GetCommandId() override { return kCmdApplyTrackEffects; }
    CString GetName() override {
        CString name;
        name.LoadString(kApplyTrackEffectsName);
        return name;
    }

protected:
    BOOL Execute(CTrkEvtSelection* work) override {
        CDuperSwapper* record = GetRecord();
        const std::vector<CStream*> clips = work->GetSelectedStreams();
        if (!record || clips.empty()) return FALSE;
        for (CStream* clip : clips) {
            for (CStream* envelope : ClipEnvelopesOf(clip))
                if (!record->RemoveStream(envelope)) return FALSE;
            if (!record->RemoveStream(clip)) return FALSE;
        }
        return TRUE;
    }
};

class CCmdApplyTrackEffects final : public CUndoAction {
public:
    explicit CCmdApplyTrackEffects(CFenwirthDoc* doc) : m_doc(doc), m_group(kApplyTrackEffectsName) { m_state = kDone; }
    CUndoComposite& Group() { return m_group; }
    CString GetName() override { return m_group.GetName(); }
    BOOL Undo() override { return Step(FALSE); }
    BOOL Redo() override { return Step(TRUE); }

private:
    BOOL Step(BOOL redo) {
        if (m_state != (redo ? kUndone : kDone)) return FALSE;
        if (!(redo ? m_group.Redo() : m_group.Undo())) return FALSE;
        m_state = redo ? kDone : kUndone;
        m_doc->NotifyViews(nullptr, 15, -1);
        return TRUE;
    }

    CFenwirthDoc* m_doc;
    CUndoComposite m_group;
};

// A track's bin holds plug-ins of its own.
bool HasTrackEffects(CFenwirthDoc* doc, CTrack* track) {
    if (!track || !track->IsAudioTrack()) return false;
    CEffectsBin* bin = CStripFxBinCore(doc, track->GetId()).Bin();
    return bin && bin->GetPlugInCount() > 0;
}

}  // namespace

CApplyAudioFxDlg::CApplyAudioFxDlg(CWnd* parent) : CGenDialog(kTemplate, parent) { BindProperty(kRemoveEffects, &m_remove); }

std::unique_ptr<CUndoAction> CreateCmdApplyTrackEffects(CFenwirthDoc* doc, CTrkEvtSelection* selection,
                                                        IFreezeRenderer* renderer, BOOL removeEffects) {
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!doc || !project || !renderer) return nullptr;
    // The selected clips of the tracks with effects; other tracks' clips stay as they are.
    std::map<LONG, std::vector<CStream*>> clips;
    for (CStream* s : selection->GetSelectedStreams())
        if (CTrack* track = s ? s->GetTrack() : nullptr; track && HasTrackEffects(doc, track))
            clips[track->GetId()].push_back(s);
    if (clips.empty()) return nullptr;
    auto command = std::make_unique<CCmdApplyTrackEffects>(doc);
    CWaitCursorScope wait;
    CTransportStopForEdit stopped(project);
    const auto fail = [&] {
        command->Group().Revert();
        doc->NotifyViews(nullptr, 15, -1);
        return nullptr;
    };
    CTrkEvtSelection rendered(project, nullptr, selection->GetDocument());
    rendered.SetTimes(selection->GetFrom(), selection->GetThru(), FALSE);
    for (const auto& [id, streams] : clips) {
        rendered.SelectTrack(id, TRUE);
        for (CStream* s : streams) rendered.SelectStream(s);
    }
    auto bounce = CCmdBounceSelectionToClips::Create(&rendered, renderer, 2, TRUE);
    if (!bounce) return fail();
    // What the renders took goes, with the clips linked to it: those clips alone, not their
    // tracks, whose range now holds the renders too.
    CTrkEvtSelection taken(project, nullptr, selection->GetDocument());
    taken.SetTimes(selection->GetFrom(), selection->GetThru(), FALSE);
    for (const auto& [id, streams] : bounce->BouncedClips())
        for (CStream* s : streams) taken.SelectStream(s);
    taken.SelectLinkedClips();
    if (!command->Group().Add(std::move(bounce))) return fail();
    auto erase = std::make_unique<CCmdRemoveRenderedClips>();
    if (!erase->Do(&taken) || !command->Group().Add(std::move(erase))) return fail();
    if (removeEffects)
        for (const auto& entry : clips) {
            auto park = std::make_unique<CCmdParkTrackEffects>(doc, entry.first);
            if (FAILED(park->Do()) || !command->Group().Add(std::move(park))) return fail();
        }
    doc->NotifyViews(nullptr, 15, -1);
    return command;
}
