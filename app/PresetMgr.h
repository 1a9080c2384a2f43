// Named presets of one kind of object, shared by everything that shows them for that class id:
// each preset is the object's saved state, one value named by the preset in the settings store's
// "Presets\<class id>" below the application's key: the bytes themselves below 1024, else the
// path of a file of that name in the class's folder under the user's settings folder. The users of a class meet in a
// preset host, which keeps the preset the class has now.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CPresetManagerHost;
struct IPersistStream;
struct IStream;

// Told when a preset was loaded into the target, when the list of names changed, and when the
// current preset's name did.
struct IAdviseNewPreset {
    virtual void OnPresetLoaded() = 0;
    virtual void OnPresetListChanged() = 0;
    virtual void OnPresetNameChanged() = 0;

protected:
    ~IAdviseNewPreset() = default;
};

// What a preset holds: the target's state as bytes, given back when the preset is applied.
struct IPresetTarget {
    virtual HRESULT SavePresetState(std::vector<BYTE>* bytes) = 0;
    virtual HRESULT LoadPresetState(const BYTE* bytes, DWORD size) = 0;

protected:
    ~IPresetTarget() = default;
};

// What a save into a stream writes, as the bytes a preset holds (the targets' SavePresetState).
HRESULT SavePresetBytes(const std::function<HRESULT(IStream*)>& save, std::vector<BYTE>* bytes);

// A target over an object's IPersistStream face: what it saves is the preset, and a preset is
// applied by its load (which leaves the object as it was when the bytes do not read).
class CPersistPresetTarget final : public IPresetTarget {
public:
    explicit CPersistPresetTarget(IPersistStream* object) : m_object(object) {}
    HRESULT SavePresetState(std::vector<BYTE>* bytes) override;
    HRESULT LoadPresetState(const BYTE* bytes, DWORD size) override;

private:
    IPersistStream* m_object;
};

class CPresetMgr {
public:
    // The class's manager in the host (made on first use) with the sink and its target added;
    // null without a host.
    static CPresetMgr* Acquire(const GUID& classId, IAdviseNewPreset* sink, IPresetTarget* target,
                               CPresetManagerHost* host);
    // The host remembers the current preset's name; the sink goes; the last release ends the manager.
    static void Release(CPresetMgr* manager, IAdviseNewPreset* sink);
    // The store key of the class's presets, below the application's key.
    static CString StoreKey(const GUID& classId);

    // The host has an entry for the class's current preset (an empty name until one is chosen).
    void InitCurrentPresetEntry();
    // The names in the store, sorted without regard to case.
    void LoadPresetNames();
    void SetCurrentPresetIndex(int index);
    int GetCurrentPresetIndex() const { return m_current; }
    int GetPresetCount() const { return int(m_names.size()); }
    BOOL GetPresetName(int index, CString* name) const;
    // The index of the preset of that name (case ignored), the list loaded first when empty; -1
    // when there is none.
    int FindPresetIndex(const CString& name);
    // The current preset's name as the host keeps it; FALSE when it has none.
    BOOL GetCurrentName(CString* name) const;

    // The stored state into a target (null: the latest one); S_FALSE for an index outside the list
    // or a value gone from the store. Hosts of several objects of one class name theirs.
    HRESULT ApplyPreset(int index, IPresetTarget* to = nullptr);
    // A target's state (null: the latest one's) under the name (leading asterisks and blanks
    // trimmed); an existing preset is replaced only after the user agrees when ask is set
    // (S_FALSE when not).
    HRESULT SavePreset(const CString& name, BOOL ask, IPresetTarget* from = nullptr);
    HRESULT DeletePreset(const CString& name);

private:
    CPresetMgr(const GUID& classId, CPresetManagerHost* host) : m_class(classId), m_host(host) {}
    IPresetTarget* Target() const { return m_sinks.empty() ? nullptr : m_sinks.back().second; }
    int IndexOf(const CString& name) const;
    // The preset's file, when its value names one inside the class's folder; empty otherwise.
    CString StoredFile(HKEY key, const CString& name) const;
    HRESULT StoreBytes(const CString& name, const std::vector<BYTE>& bytes);
    void BecomeCurrent(const CString& name);
    template <typename F>
    void Tell(F f) {
        // A sink may release the manager while it is told.
        const std::vector<std::pair<IAdviseNewPreset*, IPresetTarget*>> sinks = m_sinks;
        for (const auto& s : sinks)
            if (s.first) f(s.first);
    }

    GUID m_class;
    CPresetManagerHost* m_host;
    std::vector<std::pair<IAdviseNewPreset*, IPresetTarget*>> m_sinks;
    std::vector<CString> m_names;
    int m_current = -1;
    int m_refs = 0;
};
