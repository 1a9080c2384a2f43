/*
 * Puts an effects bin's requests into effect on a MIDI effect chain, either a track's or the one a
 * finder callback returns. Each operation asks Chain again instead of keeping a pointer; queries
 * ask with create FALSE, insertion with TRUE. Successful edits end in Changed, which marks the
 * document modified and notifies the views. Insertions and moves first record in m_lastPlaced
 * where the entry ended up.
 */
#include "app/views/strips/MidiFxBinChain.h"

#include <algorithm>

#include "app/documents/FenwirthDoc.h"
#include "app/views/plugins/EffectPropsView.h"
#include "app/views/strips/StripEffectsBin.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Text.h"

namespace {
constexpr UINT kMidiFxInsertFailed = 18097, kMidiFxRemoveFailed = 18360;
}  // namespace

CMidiFxChain* CMidiFxBinChain::Chain(BOOL create) const {
    // A finder, when set, replaces the track lookup entirely and gets the create flag passed on.
    if (m_find) return m_find(create);
    CSeq* project = m_doc ? m_doc->GetSeq() : nullptr;
    if (!project) return nullptr;
    // This call is made for its success alone; the insert itself is fetched by the next one.
    if (create && !project->GetMidiFxInsert(m_trackId, nullptr, TRUE)) return nullptr;
    CMidiFxInsert* insert = project->GetMidiFxInsert(m_trackId);
    return insert ? insert->GetChain() : nullptr;
}

void CMidiFxBinChain::Changed() {
    if (!m_doc) return;
    m_doc->SetModifiedFlag(TRUE);
    // The callback runs before the views are notified, so what it updates is in place when they
    // hear of the change. Without a document neither happens.
    if (m_edited) m_edited();
    m_doc->NotifyViews(nullptr, kFxHintEffectsChanged, -1);
}

LONG CMidiFxBinChain::GetCount() const {
    CMidiFxChain* chain = Chain(FALSE);
    return chain ? chain->GetCount() : 0;
}

CString CMidiFxBinChain::GetDisplayName(LONG index) const {
    CMidiFxChain* chain = Chain(FALSE);
    CMidiFx* fx = chain ? chain->GetAt(int(index)) : nullptr;
    if (!fx) return CString();
    // The installed name first; the chain's own when the class is not installed.
    CString name;
    if (const CPlugIn* r = Effects().FindPlugIn(fx->classId)) name = r->listedName;
    if (name.IsEmpty()) name = CString(fx->name.c_str());
    return fx->placeholder ? CString(u"(") + name + u")" : name;
}

BOOL CMidiFxBinChain::IsPlugInBypassed(LONG index) const {
    CMidiFxChain* chain = Chain(FALSE);
    // An index with no entry, or no chain at all, reads as bypassed, whereas IsChainBypassed
    // answers FALSE for a missing chain.
    return !chain || !chain->GetAt(int(index)) || chain->GetPlugInBypass(int(index)) != 0;
}

BOOL CMidiFxBinChain::IsChainBypassed() const {
    CMidiFxChain* chain = Chain(FALSE);
    return chain && chain->GetChainBypass() != 0;
}

void CMidiFxBinChain::AppendInsertMenus(CMenu* menu, BOOL enabled) {
    if (menu) Effects().AppendMenu(menu, enabled);
}

BOOL CMidiFxBinChain::IsInsertCommand(UINT command) const { return Effects().IsPlugInCommand(command); }

HRESULT CMidiFxBinChain::InsertFromCommand(UINT command, LONG index) {
    const CPlugIn* entry = Effects().GetPlugInByCommand(command);
    // The command is resolved before Chain(TRUE) runs, so an unknown or excluded plug-in does not
    // cause a chain to be created.
    if (!entry || entry->excluded) return E_INVALIDARG;
    CMidiFxChain* chain = Chain(TRUE);
    // Preset so that a chain that could not be obtained ends in the same message as a refused
    // insertion.
    HRESULT hr = E_UNEXPECTED;
    if (chain) {
        const LONG count = chain->GetCount();
        // With 3 entries, -1 and 7 both become 3, the end; the corrected index is also the one
        // recorded afterwards.
        if (index < 0 || index > count) index = count;
        FxPlugInInfo info;
        info.classId = entry->clsid;
        WideCharToMultiByte(CP_ACP, 0, entry->listedName.GetString(), -1, info.name, int(sizeof info.name) - 1, nullptr, nullptr);
        // A class that cannot be made is refused: no placeholder stands in for a new effect.
        hr = chain->InsertPlugIn(int(index), &info, 0);
    }
    if (FAILED(hr)) {
        AfxMessageBox(FxBinText(kMidiFxInsertFailed, u"The MIDI effect could not be inserted.").GetString(),
                      MB_OK | MB_ICONEXCLAMATION);
        return hr;
    }
    m_lastPlaced = index;
    Changed();
    return S_OK;
}

HRESULT CMidiFxBinChain::RemovePlugIn(LONG index) {
    CMidiFxChain* chain = Chain(FALSE);
    if (!chain || index < 0 || index >= chain->GetCount()) return E_INVALIDARG;
    // Its window goes first: it may still apply its page to the plug-in.
    if (CMidiFx* fx = chain->GetAt(int(index)); fx && fx->GetPlugIn())
        CEffectPropsViewFactory::GetInstance().CloseViewFor(fx->GetPlugIn());
    const BOOL removed = chain->RemovePlugIn(int(index));
    if (!removed)
        AfxMessageBox(FxBinText(kMidiFxRemoveFailed, u"The effects bin refused the change.").GetString(),
                      MB_OK | MB_ICONEXCLAMATION);
    Changed();
    return removed ? S_OK : E_FAIL;
}

HRESULT CMidiFxBinChain::ShowProperties(LONG index) {
    CMidiFxChain* chain = Chain(FALSE);
    CMidiFx* fx = chain ? chain->GetAt(int(index)) : nullptr;
    // Placeholders count as having nothing to show and end in S_FALSE, as does a missing project.
    IUnknown* object = fx && !fx->placeholder ? fx->GetPlugIn() : nullptr;
    CSeq* project = m_doc ? m_doc->GetSeq() : nullptr;
    if (!object || !project) return S_FALSE;
    PlugInInfo info;
    info.clsid = fx->classId;
    info.instanceId = fx->instanceId;
    // info.name starts zeroed and the conversion is given 127 of its 128 bytes, so the last one
    // stays 0 for a long name.
    WideCharToMultiByte(CP_ACP, 0, GetDisplayName(index).GetString(), -1, info.name, int(kPlugInNameBytes) - 1, nullptr,
                        nullptr);
    EffectOwner owner;
    // A finder means the owner is a clip, known by its GUID; otherwise it is the track, known by
    // its id.
    if (m_find) {
        owner.kind = kOwnerClip;
        owner.guid = m_clipId;
    } else {
        owner.kind = kOwnerTrack;
        owner.id = m_trackId;
        // The owner's name uses the track's current position, counted from 1: index 0 named Bass
        // gives "1: Bass". If the track is not found, the name is left unfilled and the view is
        // still requested.
        const LONG shown = project->TrackIdToIndex(m_trackId);
        CTrack* track = nullptr;
        if (shown >= 0 && SUCCEEDED(project->GetTrack(shown, &track)) && track)
            owner.name.Format(u"%d: %s", int(shown) + 1, track->GetName() ? track->GetName() : u"");
    }
    object->AddRef();
    return CEffectPropsViewFactory::GetInstance().ShowPropertyView(m_doc, object, info, owner) ? S_OK : S_FALSE;
}

HRESULT CMidiFxBinChain::SetPlugInBypass(LONG index, BOOL bypass) {
    CMidiFxChain* chain = Chain(FALSE);
    // The entry is looked up first, so an index without one changes nothing and sends no notice.
    if (!chain || !chain->GetAt(int(index))) return E_INVALIDARG;
    chain->SetPlugInBypass(int(index), bypass ? 1 : 0);
    Changed();
    return S_OK;
}

HRESULT CMidiFxBinChain::ToggleChainBypass() {
    CMidiFxChain* chain = Chain(FALSE);
    if (!chain) return E_UNEXPECTED;
    chain->SetChainBypass(chain->GetChainBypass() ? 0 : 1);
    Changed();
    return S_OK;
}

// The target is the place the entry has after the move, so -1 for the end is not accepted. In A B
// C D, moving 0 to 2 passes 3, before D, and gives B C A D; moving 3 to 1 passes 1 and gives A D B
// C.
HRESULT CMidiFxBinChain::MovePlugIn(LONG from, LONG to) {
    CMidiFxChain* chain = Chain(FALSE);
    const LONG count = chain ? chain->GetCount() : 0;
    if (from < 0 || from >= count || to < 0 || to >= count) return E_INVALIDARG;
    if (from == to) return S_FALSE;
    // The chain places it before the entry at the index it is given, counted with it still there.
    if (!chain->MovePlugIn(int(from), chain, int(to > from ? to + 1 : to))) {
        AfxMessageBox(FxBinText(kMidiFxRemoveFailed, u"The effects bin refused the change.").GetString(),
                      MB_OK | MB_ICONEXCLAMATION);
        return E_FAIL;
    }
    m_lastPlaced = to;
    Changed();
    return S_OK;
}
