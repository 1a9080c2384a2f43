/*
 * Bus settings move between projects by two separate paths. Automation is matched through the
 * connection groups: each source group is read, its first connection gives the parameter's type
 * and number, and the destination group with the same pair receives the value. Effects go in two
 * passes over the chains: every plug-in's state is first saved into a global memory block, then
 * plug-ins are inserted in the destination and loaded from those blocks, with the built-in EQ
 * last. Each block has one owner at a time, and ownership passes to a stream when a state is
 * loaded. The only state kept between calls is a flag that limits a log message to one appearance.
 */
#include "audio/graph/topology/BusSettingsCopy.h"

#include <atomic>
#include <vector>

#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "foundation/DebugLog.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"

using fwauto::IEnumParamConnectionGroups;
using fwauto::IEnumParamConnections;
using fwauto::IParamConnection;
using fwauto::IParamConnectionGroup;
using fwauto::IParamConnectionGroups;
using fwauto::IID_IParamConnectionGroups;

namespace {

// Shared by all calls of CopyBusEffects, so a project full of uneditable chains logs the message
// once and not once per bus.
std::atomic<bool> g_uneditableChainLogged{false};

// Types listed here are written with value and offset together; a type left out has its offset
// dropped by CopyBusAutomationIn, without any error.
constexpr GUID kOffsetParamTypes[] = {
    {0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},  // volume
    {0xB7BDD95B, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},
    {0xB7BDD950, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},  // pan
    {0xE7C35994, 0x2A89, 0x11D4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},  // send pan
    {0x934C883C, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},  // send level
    {0xF70B12D4, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},  // input pan
    {0xF2E61C62, 0x284F, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}},  // input gain
};

// The server takes its keys through non-const pointers but only reads them.
HRESULT Search(IParamConnectionGroups* groups, const GUID& container, LONG number, const GUID* containerGuid,
               const GUID* categoryClass, const GUID* parameterType, DWORD parameterNumber,
               IEnumParamConnectionGroups** found, ULONG* count) {
    // Every key is a local copy because the call wants writable pointers. A key the caller omits
    // goes out as GUID_NULL, and so do the first key and the category in every search.
    GUID none = GUID_NULL, noneCategory = GUID_NULL;
    GUID containerId = container;
    GUID guid = containerGuid ? *containerGuid : GUID_NULL;
    GUID cls = categoryClass ? *categoryClass : GUID_NULL;
    GUID type = parameterType ? *parameterType : GUID_NULL;
    *found = nullptr;
    *count = 0;
    // The result is passed on as it came, so callers must tell S_OK from S_FALSE and also check
    // the enumerator before using it.
    return groups->FindByAttribute(&none, &containerId, number, &guid, &noneCategory, &cls, &type, parameterNumber,
                                   nullptr, found, count);
}

// Any failure gives a null pointer, which CopyBusAutomationIn takes as nothing to copy.
ComPtr<IParamConnectionGroups> GroupsOf(CAudDocument* project) {
    ComPtr<IParamConnectionGroups> groups;
    if (!project) return groups;
    ComPtr<IUnknown> held;
    if (FAILED(project->GetParamConnectionGroups(&held)) || !held) return groups;
    held->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
    return groups;
}

const GUID& ContainerOf(BOOL track) { return track ? kTrackBusParamContainer : kProjectBusParamContainer; }

// One plug-in's state in a memory block, and the class that saved it.
struct SavedState {
    FxEntryInfo info{};
    // Class read from the source plug-in, compared with the inserted one before its state is
    // loaded. GUID_NULL means the class could not be read and matches nothing.
    CLSID classId = GUID_NULL;
    // Owned by this record until it is handed to LoadState, which is marked by setting it to null.
    // The struct has no destructor, so every way out of CopyBusEffects after the first save must
    // pass through FreeStates.
    HGLOBAL block = nullptr;
};

// Null blocks are passed over: they were handed to LoadState and are no longer ours to free.
void FreeStates(std::vector<SavedState>& states) {
    for (SavedState& s : states)
        if (s.block) GlobalFree(s.block);
    states.clear();
}

CLSID ClassOf(IPersistStream* object) {
    CLSID id = GUID_NULL;
    if (FAILED(object->GetClassID(&id))) return GUID_NULL;
    return id;
}

// The plug-in's state saved into a new block; null when any step fails.
HGLOBAL SaveState(IPersistStream* object) {
    // The block starts with no bytes and grows as the stream is written; a stream over global
    // memory needs it moveable for that.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    if (!block) return nullptr;
    ComPtr<IStream> stream;
    // FALSE keeps the block alive when the stream is released at the end of this function, so the
    // caller receives a valid handle that it must free.
    HRESULT hr = CreateStreamOnHGlobal(block, FALSE, &stream);
    if (SUCCEEDED(hr)) hr = object->Save(stream.Get(), TRUE);
    if (FAILED(hr)) {
        // The stream goes first, since it still refers to the block that is freed next.
        stream = nullptr;
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

// Null when there is no plug-in at the index or when it cannot persist itself. The caller decides
// what that means: in the source it ends the copy before any change, in the destination it stops
// the insertions.
ComPtr<IPersistStream> PersistOf(IFxChain* chain, LONG index) {
    ComPtr<IPersistStream> persist;
    ComPtr<IUnknown> plugIn;
    if (!chain->GetPlugIn(index, &plugIn) || !plugIn) return persist;
    plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    return persist;
}

// The block's state into the plug-in; the block is the stream's from then on.
HRESULT LoadState(IPersistStream* object, HGLOBAL block) {
    // Read while the handle is still ours. It is the allocated size, which can be larger than the
    // number of bytes the plug-in wrote.
    const SIZE_T size = GlobalSize(block);
    ComPtr<IStream> stream;
    // TRUE makes the stream free the block on its last release. If no stream was made, nobody has
    // taken the block, hence the explicit free below.
    HRESULT hr = CreateStreamOnHGlobal(block, TRUE, &stream);
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    // The size interface is optional. A plug-in that has it hears the size before Load, as it may
    // need it while reading.
    ComPtr<IPlugInStateSize> told;
    if (SUCCEEDED(object->QueryInterface(IID_IPlugInStateSize, reinterpret_cast<void**>(&told))) && told)
        told->SetStateSize(DWORD(size));
    return object->Load(stream.Get());
}

// True means nothing was left undone, which includes the case where either side has no EQ
// interface. False can come after the destination's EQ switch has already changed.
bool CopyEq(IFxChain* from, IFxChain* to) {
    ComPtr<IBusBinEq> source, destination;
    from->QueryInterface(IID_IBusBinEq, reinterpret_cast<void**>(&source));
    to->QueryInterface(IID_IBusBinEq, reinterpret_cast<void**>(&destination));
    // A bin without a built-in EQ has none to give or take.
    if (!source || !destination) return true;
    ComPtr<IBusEqState> eq;
    if (FAILED(source->GetEq(&eq))) eq = nullptr;
    ComPtr<IUnknown> eqPlugIn;
    if (FAILED(source->GetEqPlugIn(&eqPlugIn))) eqPlugIn = nullptr;
    const BOOL bypassed = source->IsEqBypassed();
    // A bypassed EQ is made first, so that it exists bypassed in the destination.
    if (eqPlugIn && bypassed && FAILED(destination->EnableEq(TRUE))) return false;
    // The on or off state is copied even when the source has no EQ plug-in or state to give. For a
    // bypassed source that has one, the calls are EnableEq(TRUE), then EnableEq(FALSE), then the
    // state is loaded.
    if (FAILED(destination->EnableEq(bypassed ? FALSE : TRUE))) return false;
    if (!eq || !eqPlugIn) return true;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    if (!block) return false;
    if (FAILED(eq->SaveToHGlobal(block))) {
        GlobalFree(block);
        return false;
    }
    ComPtr<IBusEqState> target;
    if (FAILED(destination->GetEq(&target)) || !target) {
        GlobalFree(block);
        return false;
    }
    const HRESULT hr = target->LoadFromHGlobal(block);
    // S_FALSE is treated as the target having kept the block; after any other result, a failure
    // too, the block is still ours and is freed here.
    if (hr != S_FALSE) GlobalFree(block);
    return SUCCEEDED(hr);
}

}  // namespace

BOOL IsOffsetParamType(const GUID& type) {
    for (const GUID& t : kOffsetParamTypes)
        if (IsEqualGUID(t, type)) return TRUE;
    return FALSE;
}

// The out pointer is also an input: a non-null group ends the search at once, so a caller that
// loops must pass a fresh null pointer each time.
HRESULT FindParamGroupIn(IParamConnectionGroups* groups, LONG containerNumber, IParamConnectionGroup** group,
                         const GUID* parameterType, BOOL trackContainer, DWORD parameterNumber,
                         const GUID* containerGuid, const GUID* categoryClass) {
    if (!group) return E_POINTER;
    if (*group) return S_OK;
    if (!groups || containerNumber == -1) return S_FALSE;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG remaining = 0;
    HRESULT hr = Search(groups, ContainerOf(trackContainer), containerNumber, containerGuid, categoryClass,
                        parameterType, parameterNumber, &found, &remaining);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE || !found || remaining == 0) return S_FALSE;
    // A group several connections share wins over a group of one connection.
    while (remaining > 0) {
        // With three matches of 1, 2 and 1 connections the second is returned. With 1, 1 and 1 the
        // count of remaining matches falls from 3 to 1 and the third is returned.
        ComPtr<IParamConnectionGroup> one;
        ULONG got = 0;
        hr = found->Next(1, &one, &got);
        if (FAILED(hr)) return hr;
        // An enumerator that ends before the announced count gives no match, even though groups of
        // one connection were already seen.
        if (hr != S_OK || got != 1 || !one) return S_FALSE;
        ULONG connections = 0;
        hr = one->GetConnectionCount(&connections);
        if (FAILED(hr)) return hr;
        if (connections > 1 || remaining == 1) {
            *group = one.Detach();
            return S_OK;
        }
        --remaining;
    }
    return S_FALSE;
}

HRESULT FindParamGroup(CAudDocument* project, LONG containerNumber, IParamConnectionGroup** group,
                       const GUID* parameterType, BOOL trackContainer, DWORD parameterNumber,
                       const GUID* containerGuid, const GUID* categoryClass) {
    // These tests repeat those of FindParamGroupIn so that a group already held, or a container of
    // -1, is settled before the project is asked for anything.
    if (!group) return E_POINTER;
    if (*group) return S_OK;
    if (!project || containerNumber == -1) return S_FALSE;
    ComPtr<IUnknown> held;
    HRESULT hr = project->GetParamConnectionGroups(&held);
    if (FAILED(hr)) return hr;
    ComPtr<IParamConnectionGroups> groups;
    hr = held->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
    if (FAILED(hr)) return hr;
    return FindParamGroupIn(groups.Get(), containerNumber, group, parameterType, trackContainer, parameterNumber,
                            containerGuid, categoryClass);
}

// A result of 0.0 can be a real value or a failure. A caller that must tell them apart has to
// search for the group itself first, as CopyParamValue does.
double GetParamCurrentValue(IParamConnectionGroups* groups, LONG containerNumber, DWORD parameterNumber,
                            GUID parameterType, BOOL trackContainer) {
    if (!groups) return 0.0;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    if (Search(groups, ContainerOf(trackContainer), containerNumber, nullptr, nullptr, &parameterType,
               parameterNumber, &found, &count) != S_OK ||
        !found)
        return 0.0;
    ComPtr<IParamConnectionGroup> first;
    ULONG got = 0;
    if (found->Next(1, &first, &got) != S_OK || !first) return 0.0;
    double value = 0.0;
    if (FAILED(first->GetCurrentValue(&value))) return 0.0;
    return value;
}

void CopyParamValue(CAudDocument* destination, IParamConnectionGroups* sourceGroups, LONG sourceNumber,
                    DWORD sourceParameter, LONG destinationNumber, DWORD destinationParameter, GUID parameterType,
                    BOOL trackContainer) {
    if (!sourceGroups) return;
    {
        // This search only proves that the source has the parameter. Without it, a missing one
        // would read as 0.0 and that zero would be written over the destination's value.
        ComPtr<IEnumParamConnectionGroups> found;
        ULONG count = 0;
        if (Search(sourceGroups, ContainerOf(trackContainer), sourceNumber, nullptr, nullptr, &parameterType,
                   sourceParameter, &found, &count) != S_OK ||
            !found)
            return;
        ComPtr<IParamConnectionGroup> any;
        ULONG got = 0;
        if (found->Next(1, &any, &got) != S_OK || !any) return;
    }
    const double value = GetParamCurrentValue(sourceGroups, sourceNumber, sourceParameter, parameterType, trackContainer);
    // The two sides choose differently among several matches: the source value comes from the
    // first group found, while the destination prefers a group shared by several connections.
    ComPtr<IParamConnectionGroup> target;
    if (FindParamGroup(destination, destinationNumber, &target, &parameterType, trackContainer, destinationParameter,
                       nullptr, nullptr) == S_OK &&
        target)
        target->Notify(nullptr, value, TRUE);
}

void CopyBusAutomationIn(IParamConnectionGroups* source, LONG sourceBusId, IParamConnectionGroups* destination,
                         LONG destinationNumber, BOOL destinationIsTrack) {
    if (!source || !destination || sourceBusId == -1 || destinationNumber == -1) return;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    // The source is always looked up as a project bus; only the destination may be a track. No
    // type is given and any parameter number is accepted, so one search covers the bus.
    if (Search(source, kProjectBusParamContainer, sourceBusId, nullptr, nullptr, nullptr, fwauto::kAnyParameter,
               &found, &count) != S_OK ||
        !found)
        return;
    for (;;) {
        ComPtr<IParamConnectionGroup> group;
        ULONG got = 0;
        // The normal end of the loop as well as the exit on error: groups copied so far stay
        // copied.
        if (found->Next(1, &group, &got) != S_OK || got != 1 || !group) return;
        // A value or offset that cannot be read counts as 0.0 and the group is still copied.
        double value = 0.0, offset = 0.0;
        if (FAILED(group->GetValue(&value))) value = 0.0;
        if (FAILED(group->GetOffsetValue(&offset))) offset = 0.0;
        // Only S_OK counts as enabled; S_FALSE and failure codes both give a disabled destination
        // group.
        const BOOL enabled = group->IsGroupEnabled() == S_OK;
        ComPtr<IEnumParamConnections> connections;
        if (FAILED(group->EnumParamConnections(&connections)) || !connections) continue;
        // The first connection stands for the whole group, as the type and number are read from a
        // connection. A group without connections cannot be matched and is passed over.
        ComPtr<IParamConnection> first;
        ULONG gotConnection = 0;
        if (connections->Next(1, &first, &gotConnection) != S_OK || !first) continue;
        GUID type = GUID_NULL;
        DWORD number = 0;
        if (FAILED(first->GetParameterAttributes(&type, &number))) continue;
        ComPtr<IParamConnectionGroup> target;
        if (FindParamGroupIn(destination, destinationNumber, &target, &type, destinationIsTrack, number, nullptr,
                             nullptr) != S_OK ||
            !target)
            continue;
        target->EnableGroup(enabled);
        // For value 0.5 and offset 0.1, a listed type gets NotifyEx with both numbers, any other
        // type gets Notify with 0.5 alone.
        if (IsOffsetParamType(type))
            target->NotifyEx(nullptr, value, offset);
        else
            target->Notify(nullptr, value, FALSE);
    }
}

void CopyBusAutomation(CAudDocument* source, LONG sourceBusId, CAudDocument* destination, LONG destinationNumber,
                       BOOL destinationIsTrack) {
    if (!source || !destination) return;
    ComPtr<IParamConnectionGroups> from = GroupsOf(source);
    ComPtr<IParamConnectionGroups> to = GroupsOf(destination);
    CopyBusAutomationIn(from.Get(), sourceBusId, to.Get(), destinationNumber, destinationIsTrack);
}

// TRUE means that each plug-in which could be inserted also received its state, and that bypass
// and EQ were copied. A plug-in that cannot be inserted here does not turn the result to FALSE.
BOOL CopyBusEffects(IAudioBus* source, IAudioBus* destination) {
    if (!source || !destination) return FALSE;
    IFxChain* fromChain = source->GetFxChain();
    IFxChain* toChain = destination->GetFxChain();
    if (!fromChain || !toChain) return FALSE;
    ComPtr<IEditableFxChain> from, to;
    fromChain->QueryInterface(IID_IEditableFxChain, reinterpret_cast<void**>(&from));
    toChain->QueryInterface(IID_IEditableFxChain, reinterpret_cast<void**>(&to));
    if (!from || !to) {
        LogAbsentOnce(g_uneditableChainLogged, g_audioEngineLog,
                      "a bus's effects chain cannot be edited through its chain face: bus effects not copied");
        return FALSE;
    }

    // Every state first: a source that cannot give one leaves the destination untouched.
    std::vector<SavedState> states;
    const LONG count = from->GetCount();
    for (LONG i = 0; i < count; ++i) {
        SavedState s;
        if (!from->GetEntryInfo(i, &s.info)) {
            FreeStates(states);
            return FALSE;
        }
        ComPtr<IPersistStream> persist = PersistOf(from.Get(), i);
        if (!persist) {
            FreeStates(states);
            return FALSE;
        }
        // An unreadable class does not stop the saving; it shows in the second pass, where the
        // plug-in is inserted but gets no state.
        s.classId = ClassOf(persist.Get());
        s.block = SaveState(persist.Get());
        if (!s.block) {
            FreeStates(states);
            return FALSE;
        }
        s.info.instanceId = GUID_NULL;  // the copy gets an identity of its own
        states.push_back(s);
    }

    // From here on the destination changes and nothing is rolled back: FALSE can leave inserted
    // plug-ins behind. A failed bypass switch is remembered, but the plug-ins are still copied.
    bool whole = SUCCEEDED(to->SetBypassed(from->IsBypassed()));
    // The copies follow what the destination holds already.
    LONG at = to->GetCount();
    size_t next = 0;
    for (; next < states.size(); ++next) {
        SavedState& s = states[next];
        ComPtr<IUnknown> made;
        // The position stays put on a skip, so no gap arises. With 2 plug-ins in the destination
        // and 3 to copy of which the second fails, the others land at 2 and 3.
        if (FAILED(to->InsertPlugIn(at, s.info, 3, &made))) continue;  // not made here: skipped
        ComPtr<IPersistStream> persist = PersistOf(to.Get(), at);
        // Advanced as soon as the plug-in is in the chain, before the checks below, because it
        // holds its place even if it gets no state.
        ++at;
        if (!persist) {
            whole = false;
            break;
        }
        // A stand-in of another class must not be given this state.
        if (IsEqualGUID(s.classId, GUID_NULL) || !IsEqualGUID(ClassOf(persist.Get()), s.classId)) {
            whole = false;
            continue;
        }
        // The record lets go of the block before LoadState takes it; otherwise FreeStates would
        // free it a second time.
        HGLOBAL block = s.block;
        s.block = nullptr;
        if (FAILED(LoadState(persist.Get(), block))) whole = false;
    }
    // Frees what was never handed over: the blocks of skipped or mismatched plug-ins and those
    // left after an early break.
    FreeStates(states);
    // The EQ is copied only after a complete chain; any earlier failure leaves the destination's
    // EQ as it was.
    if (!whole) return FALSE;
    return CopyEq(fromChain, toChain) ? TRUE : FALSE;
}
