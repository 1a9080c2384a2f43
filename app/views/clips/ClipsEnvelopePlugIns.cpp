// A plug-in's parameters offered together: one menu item per plug-in instance opens the envelope
// picker over its parameters, whose answer creates, deletes and colours their envelopes.
#include <algorithm>
#include <memory>
#include <new>

#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/EnvelopeColors.h"
#include "app/views/clips/EnvelopePickerDlg.h"
#include "platform/user/Dialog.h"
#include "app/views/strips/PlugInMenus.h"
#include "commands/undo/UndoComposite.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

// Groups the parameters last gathered in m_params by plug-in instance, and turns the picker's
// edited rows back into envelope changes. Menu building calls NamedPlugIns and files each result
// under its command id in m_plugIns; a chosen item then runs LookupPlugInCommand, PlugInRows, the
// modal picker and ApplyPlugInRows in that order. Both members must still describe the menu's
// track when the command runs. Each envelope made, deleted or given its first node is committed as
// an undo group of its own, while colour and visibility are set directly, outside those groups.
constexpr UINT kFirstNodeStepName = 18314;
// The category class of soft-synth parameters: they have a menu of their own.
constexpr GUID kSoftSynthParamClass = {0x9d76d266, 0x608c, 0x42f4, {0xa9, 0x02, 0xbc, 0x5d, 0x93, 0xec, 0xa8, 0x62}};

BOOL RowIsParameter(const EnvelopeParam& p, const CEnvelopeManager::PickerRow& row) {
    return IsEqualGUID(p.parameterType, row.parameterType) && p.parameterNumber == row.parameterNumber &&
           IsEqualGUID(p.containerGuid, row.containerGuid);
}

// Both ids are needed: two instances of one plug-in share the class and differ only in the
// instance.
BOOL ParameterOfPlugIn(const EnvelopeParam& p, const EnvelopePlugIn& plugIn) {
    return IsEqualGUID(p.clsid, plugIn.clsid) && IsEqualGUID(p.containerGuid, plugIn.instance);
}

}  // namespace

// Soft-synth parameters share this category, so only the class keeps the two predicates apart. A
// null class is refused because NamedPlugIns finds the name by class.
BOOL CEnvelopeManager::IsPlugInParameter(const EnvelopeParam& p) {
    return IsEqualGUID(p.category, CATEGORY_NO_RETRY) && !IsEqualGUID(p.clsid, kSoftSynthParamClass) &&
           !IsEqualGUID(p.clsid, GUID_NULL);
}

BOOL CEnvelopeManager::IsSoftSynthParameter(const EnvelopeParam& p) {
    return IsEqualGUID(p.category, CATEGORY_NO_RETRY) && IsEqualGUID(p.clsid, kSoftSynthParamClass);
}

std::vector<EnvelopePlugIn> CEnvelopeManager::NamedPlugIns() const {
    std::vector<EnvelopePlugIn> out;
    // Borrowed from the plug-in managers' records and used only within this call.
    std::vector<const CPlugIn*> known;
    bool read = false;
    // Every instance with a listed parameter, those with envelopes too: the picker also deletes.
    for (const EnvelopeParam& p : m_params) {
        if (!IsPlugInParameter(p)) continue;
        if (std::any_of(out.begin(), out.end(), [&](const EnvelopePlugIn& g) { return ParameterOfPlugIn(p, g); })) continue;
        if (!read) {
            // The lists are read once a menu, and only when a plug-in asks.
            for (PlugInKind kind : {PlugInKind::Audio, PlugInKind::Synth})
                for (const auto& r : PlugInManager(kind).Records())
                    if (!r->excluded) known.push_back(r.get());
            // Set even when the lists turn out empty, so that they are not walked again for the
            // next parameter.
            read = true;
        }
        auto entry = std::find_if(known.begin(), known.end(), [&](const CPlugIn* e) { return IsEqualGUID(e->clsid, p.clsid); });
        // A class no list names keeps its parameters' own items; the other plug-ins are offered still.
        if (entry == known.end()) continue;
        EnvelopePlugIn g;
        g.containerId = p.containerId;
        g.containerNumber = p.containerNumber;
        g.clsid = p.clsid;
        g.instance = p.containerGuid;
        g.name = (*entry)->listedName;
        // Counted before the push, so an instance does not count itself: classes A, B, A in order
        // of first appearance become A 1, B 1, A 2.
        g.number = 1 + int(std::count_if(out.begin(), out.end(), [&](const EnvelopePlugIn& o) { return IsEqualGUID(o.clsid, p.clsid); }));
        out.push_back(g);
    }
    return out;
}

// A null out merely asks whether the id is a plug-in item.
BOOL CEnvelopeManager::LookupPlugInCommand(UINT id, EnvelopePlugIn* out) const {
    auto it = m_plugIns.find(id);
    if (it == m_plugIns.end()) return FALSE;
    if (out) *out = it->second;
    return TRUE;
}

std::vector<std::unique_ptr<CEnvelopeManager::PickerRow>> CEnvelopeManager::PlugInRows(const EnvelopePlugIn& plugIn) const {
    std::vector<std::unique_ptr<PickerRow>> rows;
    for (const EnvelopeParam& p : m_params) {
        if (!IsPlugInParameter(p) || !ParameterOfPlugIn(p, plugIn)) continue;
        auto row = std::make_unique<PickerRow>();
        row->name = p.name;
        row->parameterType = p.parameterType;
        row->parameterNumber = p.parameterNumber;
        row->containerGuid = p.containerGuid;
        // Collecting leaves stream null for an envelope without events, so one that lost its last
        // node starts out as not shown.
        row->shown = p.stream ? TRUE : FALSE;
        // The default colour goes by the row's place, rows with envelopes included: the third row
        // asks for index 2 even when the first two have envelopes.
        row->colour = p.stream ? EnvelopeColour(p.stream) : GetDefaultColor(ProgramScreenColors(), DWORD(rows.size()));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns FALSE for a missing document or track or a failed deletion; rows already handled stay
// changed. A failed creation still ends in TRUE.
BOOL CEnvelopeManager::ApplyPlugInRows(CFenwirthDoc* doc, CTrack* track, const EnvelopePlugIn& plugIn,
                                       const std::vector<PickerRow*>& rows) {
    if (!doc || !track) return FALSE;
    const BOOL onTrack = IsEqualGUID(plugIn.containerId, CONTAINER_TRACK);
    for (PickerRow* row : rows) {
        if (!row) continue;
        // Searched afresh, because this also finds envelopes without events, which the rows treat
        // as absent. On a track no container is compared, and the instance tells plug-ins apart.
        CStream* stream = FindEnvelopeStream(track, row->parameterType, row->parameterNumber,
                                             onTrack ? nullptr : &plugIn.containerId, plugIn.containerNumber,
                                             &row->containerGuid);
        if (!row->shown) {
            // The rows after a deletion that failed are left as they are.
            if (stream && !DeleteEnvelope(doc, stream)) return FALSE;
            continue;
        }
        if (!stream) {
            // The gathered parameter is preferred; the fields are rebuilt from the row and plug-in
            // only when it is no longer listed.
            auto listed = std::find_if(m_params.begin(), m_params.end(),
                                       [&](const EnvelopeParam& p) { return ParameterOfPlugIn(p, plugIn) && RowIsParameter(p, *row); });
            EnvelopeParam param = listed != m_params.end() ? *listed : EnvelopeParam{};
            if (listed == m_params.end()) {
                param.connectionType = CONN_TYPE_CATEGORIZED;
                param.containerId = plugIn.containerId;
                param.containerNumber = plugIn.containerNumber;
                param.containerGuid = row->containerGuid;
                param.category = CATEGORY_NO_RETRY;
                param.clsid = plugIn.clsid;
                param.parameterType = row->parameterType;
                param.parameterNumber = row->parameterNumber;
                param.name = row->name;
            }
            // One that cannot be made stays missing; the others are made still.
            stream = CreateEnvelope(doc, track, param);
        } else if (stream->GetEventCount() == 0) {
            // An envelope without events gets one node at the parameter's present value; if that
            // fails, the group is reverted and the row still takes its colour.
            auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kFirstNodeStepName));
            if (group && AddFirstNode(stream, group.get())) ClipsToolCommit(doc, std::move(group));
            else if (group) group->Revert();
        }
        if (!stream) continue;
        // Keeps the three colour bytes and drops the top one: 0x01FF8000 is stored as 0xFF8000.
        stream->SetCachedIndex(LONG(row->colour & 0xFFFFFF));
        SetShown(stream, TRUE);
    }
    return TRUE;
}

BOOL CEnvelopeManager::EditPlugInEnvelopes(CFenwirthDoc* doc, CTrack* track, UINT id, CWnd* owner) {
    EnvelopePlugIn plugIn;
    if (!doc || !track || !LookupPlugInCommand(id, &plugIn)) return FALSE;
    // Owns the rows for the whole call; the picker and ApplyPlugInRows work on plain pointers to
    // them, so it must outlive both.
    std::vector<std::unique_ptr<PickerRow>> owned = PlugInRows(plugIn);
    if (owned.empty()) return FALSE;
    std::vector<PickerRow*> rows;
    for (auto& row : owned) rows.push_back(row.get());
    CString caption;
    caption.Format(u"%s %d", plugIn.name.GetString(), plugIn.number);
    CEnvelopePickerDlg picker(CEnvelopePickerDlg::kEnvelopeMode, &rows, caption, owner);
    // Any answer but OK leaves before the project is touched.
    if (picker.DoModal() != IDOK) return FALSE;
    return ApplyPlugInRows(doc, track, plugIn, rows);
}
