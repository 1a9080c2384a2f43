/*
 * Moves automation groups to new containers in two passes. ReparentContainers first collects the
 * groups of all moves, then gives each one to MoveGroup, which reads its old address, works out
 * the new one and has Retarget take the connections off and advise them again. A group without
 * connections borrows the caller's holding connection for that time. ReparentConnections is the
 * same path with a single move.
 */
#include "model/AutomationReparent.h"

#include "model/AutomationIds.h"
#include "model/EnvelopeSegment.h"
#include "model/GroupSearch.h"
#include "platform/com/ComPtr.h"

// Writes to out only on S_OK. A successful search without records becomes S_FALSE, so callers must
// compare with S_OK and not rely on SUCCEEDED.
HRESULT ReadGroupAttributes(IParamConnectionGroup* group, const GUID& category, LONG number,
                            CONNECTION_ATTRIBUTES* out) {
    GUID none = GUID_NULL, none2 = GUID_NULL, none3 = GUID_NULL, none4 = GUID_NULL, none5 = GUID_NULL;
    GUID container = category;
    CONNECTION_ATTRIBUTES* records = nullptr;
    ULONG count = 0;
    const HRESULT hr = group->FindAttributes(&none, &container, number, &none2, &none3, &none4, &none5,
                                             kAnyParamNumber, &records, &count);
    if (hr != S_OK || !records || count == 0) {
        // Freed on this path too, since a record array may have come back with a count of 0;
        // CoTaskMemFree accepts null.
        CoTaskMemFree(records);
        return FAILED(hr) ? hr : S_FALSE;
    }
    *out = records[0];
    CoTaskMemFree(records);
    return S_OK;
}

namespace {

// A group found for a move, held until every lookup is done.
struct FoundGroup {
    ComPtr<IParamConnectionGroup> group;
    // Index into both the moves and their outcomes.
    size_t move = 0;
};

// The renumbering is not compared, so a move that would only renumber parameters within one
// container counts as no move.
bool SameContainer(const ContainerMove& m) { return m.oldCategory == m.newCategory && m.oldNumber == m.newNumber; }

// A group without connections holds its attributes only; the holding connection takes them for
// the move so that the group is moved like any other.
HRESULT AdviseHolding(IParamConnectionGroup* group, IParamConnection* holding, const ContainerMove& move,
                      CONNECTION_ATTRIBUTES& a) {
    HRESULT hr = holding->Lock(TRUE);
    if (FAILED(hr)) return hr;
    GUID container = move.oldCategory;
    hr = holding->SetContainerAttributes(&container, move.oldNumber, nullptr);
    if (SUCCEEDED(hr) && a.guidTypeID != GUID_NULL) hr = holding->SetConnectionType(&a.guidTypeID);
    if (SUCCEEDED(hr)) hr = holding->SetParameterAttributes(&a.guidParameterType, a.dwParameterNum);
    if (SUCCEEDED(hr)) hr = holding->SetContainerAttributes(&a.guidContainerID, a.nContainerNum, &a.guidContainerGUID);
    if (SUCCEEDED(hr)) hr = holding->SetCategoryAttributes(&a.guidCategoryID, &a.guidCategoryClsid);
    // A parameter that is not offsetable gets its default as neutral value and initial offset.
    // Where no default is known both stay as they are, and that does not fail the move.
    if (SUCCEEDED(hr) && holding->IsOffsetable() != S_OK) {
        double value = 0.0;
        if (SUCCEEDED(GetDefaultParamValue(a.guidParameterType, static_cast<LONG>(a.dwParameterNum), &value))) {
            holding->SetNeutralValue(value);
            holding->SetInitialOffset(value);
        }
    }
    // Unlocked even after a failed setter, so the shared holding connection is never left locked
    // by an error; the setter's error is the one reported.
    const HRESULT unlocked = holding->Lock(FALSE);
    if (FAILED(hr)) return hr;
    if (FAILED(unlocked)) return unlocked;
    return group->Advise(holding);
}

// Every connection leaves the group, the group forgets its attributes, and each connection comes
// back with the new container (and parameter when renumbered); category attributes stay.
HRESULT Retarget(IParamConnectionGroup* group, const CONNECTION_ATTRIBUTES& a, BOOL parameterChanged) {
    ComPtr<IEnumParamConnections> e;
    HRESULT hr = group->EnumParamConnections(&e);
    if (FAILED(hr)) return hr;
    // The enumeration is drained into owned references first, because the loop below changes the
    // very set being enumerated and the group may drop its own references.
    std::vector<ComPtr<IParamConnection>> members;
    IParamConnection* c = nullptr;
    while (e->Next(1, &c, nullptr) == S_OK) members.emplace_back().Attach(c);
    for (auto& m : members) {
        hr = group->UnadviseEx(m.Get(), UNADVISE_KEEP_GROUP);
        if (FAILED(hr)) return hr;
    }
    // Must come after the last connection has left and before the first returns, so that the old
    // address does not linger beside the new one.
    group->DeleteAttributes();
    // A failure does not end the loop, since the remaining connections are already out of the
    // group and must go back; the latest failure is returned.
    HRESULT last = S_OK;
    for (auto& m : members) {
        GUID container = a.guidContainerID, instance = a.guidContainerGUID, type = a.guidParameterType;
        hr = m->Lock(TRUE);
        if (SUCCEEDED(hr)) {
            hr = m->SetContainerAttributes(&container, a.nContainerNum, &instance);
            if (SUCCEEDED(hr) && parameterChanged) hr = m->SetParameterAttributes(&type, a.dwParameterNum);
            const HRESULT unlocked = m->Lock(FALSE);
            if (SUCCEEDED(hr)) hr = unlocked;
        }
        // A connection that cannot take the new address still goes back into its group.
        const HRESULT advised = group->Advise(m.Get());
        if (FAILED(hr)) last = hr;
        else if (FAILED(advised)) last = advised;
    }
    return last;
}

// Returns S_OK when the group has no record in the old container, so a group with nothing to move
// does not stop its pass.
HRESULT MoveGroup(IParamConnectionGroup* group, IParamConnection* holding, const ContainerMove& move) {
    CONNECTION_ATTRIBUTES a = {};
    HRESULT hr = ReadGroupAttributes(group, move.oldCategory, move.oldNumber, &a);
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;  // nothing of it is in the old container
    ULONG count = 0;
    hr = group->GetConnectionCount(&count);
    if (FAILED(hr)) return hr;
    // Decided before the holding connection is advised, as the count no longer tells afterwards.
    // Retarget then finds that connection among the members and moves it like the others.
    const bool held = count == 0;
    if (held && FAILED(hr = AdviseHolding(group, holding, move, a))) return hr;

    // Only category and number change; the container's instance GUID stays as read from the
    // record.
    a.guidContainerID = move.newCategory;
    a.nContainerNum = move.newNumber;
    BOOL parameterChanged = FALSE;
    // With a renumbering of 0 to 7 for this parameter type, a record with number 0 becomes 7,
    // while number 1 or another type keeps its number and the connections' parameter attributes
    // are left alone.
    if (move.renumber) {
        const auto byType = move.renumber->find(a.guidParameterType);
        if (byType != move.renumber->end()) {
            const auto byNumber = byType->second.find(a.dwParameterNum);
            if (byNumber != byType->second.end()) {
                a.dwParameterNum = byNumber->second;
                parameterChanged = TRUE;
            }
        }
    }
    hr = Retarget(group, a, parameterChanged);
    // Done even when Retarget failed, so the holding connection is free for the next empty group.
    // Both keep flags are needed: without them the group could vanish or lose the address it was
    // just given.
    if (held) group->UnadviseEx(holding, static_cast<UNADVISE_OPTIONS>(UNADVISE_KEEP_GROUP | UNADVISE_KEEP_ATTRIBUTES));
    return hr;
}

}  // namespace

HRESULT ReparentContainers(IUnknown* automationDoc, IParamConnection* holding, const std::vector<ContainerMove>& moves,
                           std::vector<HRESULT>* results) {
    if (!automationDoc || !holding) return E_INVALIDARG;
    // A move that finds no groups keeps this S_OK.
    std::vector<HRESULT> outcome(moves.size(), S_OK);
    ComPtr<IParamConnectionGroups> groups;
    // A failure here is reported per move, not returned, so moves within one container still get
    // S_FALSE.
    const HRESULT face = automationDoc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
    std::vector<FoundGroup> found;
    for (size_t i = 0; i < moves.size(); ++i) {
        if (SameContainer(moves[i])) {
            outcome[i] = S_FALSE;
            continue;
        }
        if (FAILED(face) || !groups) {
            outcome[i] = FAILED(face) ? face : E_NOINTERFACE;
            continue;
        }
        ComPtr<IEnumParamConnectionGroups> e;
        ULONG count = 0;
        const HRESULT hr = FindGroupsByAttribute(groups.Get(), &GUID_NULL, &moves[i].oldCategory, moves[i].oldNumber,
                                                 &GUID_NULL, &GUID_NULL, &GUID_NULL, &GUID_NULL, kAnyParamNumber, nullptr,
                                                 &e, &count);
        if (FAILED(hr) || !e) {
            outcome[i] = FAILED(hr) ? hr : S_OK;
            continue;
        }
        IParamConnectionGroup* g = nullptr;
        while (e->Next(1, &g, nullptr) == S_OK) {
            bool seen = false;
            // When two moves name the same old container, the earlier one gets its groups.
            for (const FoundGroup& f : found) seen = seen || f.group.Get() == g;
            FoundGroup f;
            f.group.Attach(g);  // a group already found for another move is moved once
            f.move = i;
            if (!seen) found.push_back(std::move(f));
        }
    }
    // Only now does anything move.
    std::vector<bool> stopped(moves.size(), false);
    // Swapping containers 1 and 2 shows why the lookup is finished: the groups of 2 were listed
    // before those of 1 arrive there, so each group moves once. A failure stops the rest of its
    // own move only.
    for (const FoundGroup& f : found) {
        if (stopped[f.move]) continue;
        const HRESULT hr = MoveGroup(f.group.Get(), holding, moves[f.move]);
        outcome[f.move] = hr;
        if (FAILED(hr)) stopped[f.move] = true;
    }
    if (results) *results = std::move(outcome);
    return S_OK;
}

HRESULT ReparentConnections(IUnknown* automationDoc, IParamConnection* holding, const GUID& oldCategory,
                            LONG oldNumber, const GUID& newCategory, LONG newNumber, const ParamRenumbering* renumber) {
    if (!automationDoc || !holding) return E_INVALIDARG;
    const ContainerMove move{oldCategory, oldNumber, newCategory, newNumber, renumber};
    if (SameContainer(move)) return S_FALSE;
    std::vector<HRESULT> results;
    const HRESULT hr = ReparentContainers(automationDoc, holding, {move}, &results);
    // One move went in, so there is exactly one result.
    return FAILED(hr) ? hr : results[0];
}
