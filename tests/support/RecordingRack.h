// A test's synth rack that keeps the entries the bins give it and counts what they ask; it
// refuses to take, let go or rename an entry when told to.
#pragma once

#include <algorithm>
#include <vector>

#include "tests/support/RackWithoutBins.h"

namespace talvotest {

// Keeps added synths in a vector and answers the index-based calls from it, so an entry's index is
// its current position and holds only until an earlier entry is removed. Adding, removing and
// changing an owner each raise their counter before the refusal flag and the arguments are looked
// at, so the counters show attempts, not successes. A refused call leaves the entries as they
// were. RenameSynth is not overridden and still answers E_NOTIMPL.
struct RecordingRack final : RackWithoutBins {
    // The filter and node pointers are kept as handed in, with no reference added here; the filter
    // is only compared by address.
    struct Entry {
        CLSID classId;
        IUnknown* filter;
        CDxFilterCapsule* node;
        GUID instance, container;
        LONG number;
        BOOL enabled;
    };
    LONG GetEntryCount() override { return LONG(entries.size()); }
    HRESULT GetEntryClassId(LONG index, GUID* out) override {
        if (index < 0 || size_t(index) >= entries.size() || !out) return E_INVALIDARG;
        *out = entries[size_t(index)].classId;
        return S_OK;
    }
    HRESULT GetSynthOwner(LONG index, GUID* container, LONG* number) override {
        if (index < 0 || size_t(index) >= entries.size() || !container || !number) return E_INVALIDARG;
        *container = entries[size_t(index)].container;
        *number = entries[size_t(index)].number;
        return S_OK;
    }
    HRESULT SetSynthOwner(LONG entry, REFGUID container, LONG number) override {
        ++ownerChanges;
        if (refuseOwner) return E_ACCESSDENIED;
        if (entry < 0 || size_t(entry) >= entries.size()) return E_INVALIDARG;
        entries[size_t(entry)].container = container;
        entries[size_t(entry)].number = number;
        return S_OK;
    }
    // The same null id for any index, even one out of range; an entry's own id is in its instance
    // field.
    const GUID* GetSynthId(LONG) override { return &GUID_NULL; }
    HRESULT SetInputInUse(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT CheckSynthInput(LONG) override { return S_FALSE; }
    HRESULT GetSynthForInput(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT NotifySolo(const GUID*, BOOL) override { return S_OK; }
    HRESULT NotifyMute(const GUID*, BOOL) override { return S_OK; }
    HRESULT AddSynth(REFCLSID classId, IUnknown* filter, CDxFilterCapsule* node, LPCWSTR, REFGUID instanceId,
                     REFGUID containerId, LONG containerNumber, LONG, BOOL) override {
        ++adds;
        if (refuseAdd) return addFailure;
        // No check for duplicates: adding one instance id twice makes two entries. Each starts
        // enabled, whatever the last argument says.
        entries.push_back({classId, filter, node, instanceId, containerId, containerNumber, TRUE});
        return S_OK;
    }
    HRESULT RemoveSynth(REFGUID instanceId) override {
        ++removes;
        if (refuseRemove) return E_ACCESSDENIED;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return IsEqualGUID(e.instance, instanceId); });
        if (it == entries.end()) return E_INVALIDARG;
        // Later entries move down: with three entries, removing index 1 turns index 2 into 1.
        entries.erase(it);
        return S_OK;
    }
    HRESULT FindSynthByFilter(IUnknown* filter, LONG* entry) override {
        if (!filter || !entry) return E_POINTER;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].filter == filter) {
                *entry = LONG(i);
                return S_OK;
            }
        // Here *entry is left unwritten.
        return E_INVALIDARG;
    }
    HRESULT EnableSynth(LONG entry, BOOL enable) override {
        if (entry < 0 || size_t(entry) >= entries.size()) return E_INVALIDARG;
        entries[size_t(entry)].enabled = enable;
        return S_OK;
    }
    std::vector<Entry> entries;
    int adds = 0, removes = 0, ownerChanges = 0;
    bool refuseAdd = false, refuseRemove = false, refuseOwner = false;
    // Read only while refuseAdd is set.
    HRESULT addFailure = E_FAIL;  // what a refused add answers
};

}  // namespace talvotest
