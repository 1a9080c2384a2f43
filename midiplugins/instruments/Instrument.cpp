#include "midiplugins/instruments/Instrument.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "midiplugins/instruments/DefinitionText.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/com/Unknown.h"
#include "platform/win/Text.h"

namespace {

struct InstrumentState {
    std::map<DWORD, CInstrument*> assignments;
    std::map<DWORD, LONG> bankSelOverrides;
    CInstrumentRegistry instruments;
    CInstrument* defaultInstrument = nullptr;
    // Each name to the first instrument of the registry that has it; the views are the
    // instruments' own names. A rename can make two alike, and then the index is rebuilt on removal.
    std::unordered_map<std::u16string_view, CInstrument*> byName;
    bool sharedNames = false;

    void Reindex() {
        byName.clear();
        sharedNames = false;
        for (CInstrument* i : instruments) sharedNames |= !byName.emplace(i->GetName(), i).second;
    }
};
std::unique_ptr<InstrumentState> g_state;

DWORD PortKey(LONG port, LONG channel) {
    return static_cast<DWORD>(port & 0xFF) << 8 | static_cast<DWORD>(channel & 0xFF);
}

void StoreList(std::unordered_map<DWORD, CNameList*>& map, DWORD key, CNameList* list) {
    auto it = map.find(key);
    if (list) list->AddRef();
    if (it != map.end()) {
        CNameList* old = it->second;
        if (list) it->second = list;
        else map.erase(it);
        old->Release();
    } else if (list) {
        map.emplace(key, list);
    }
}

void ReleaseAll(std::unordered_map<DWORD, CNameList*>& map) {
    auto lists = std::move(map);
    map.clear();
    for (auto& [key, list] : lists) list->Release();
}

}  // namespace

// ---- CInstrument --------------------------------------------------------------------------------

CInstrument::CInstrument(LPCWSTR name)
    : m_controllerNames(GetDefaultControllerNames()), m_rpnNames(GetDefaultRPNNames()), m_nrpnNames(GetDefaultNRPNNames()) {
    m_patchNames.reserve(17);
    m_noteNames.reserve(17);
    m_drums.reserve(17);
    SetName(name);
}

CInstrument::~CInstrument() {
    RemoveInstrument(this);
    if (g_state) {
        for (auto& [key, instrument] : g_state->assignments)
            if (instrument == this) {
                instrument = g_state->defaultInstrument;
                g_state->bankSelOverrides.erase(key);
            }
        if (g_state->defaultInstrument == this) {
            g_state->defaultInstrument = nullptr;
            std::erase_if(g_state->assignments, [this](const auto& e) { return e.second == this || !e.second; });
        }
    }
    HoldNameList(m_controllerNames, nullptr);
    HoldNameList(m_rpnNames, nullptr);
    HoldNameList(m_nrpnNames, nullptr);
    ReleaseAll(m_patchNames);
    ReleaseAll(m_noteNames);
    m_drums.clear();
}

BOOL CInstrument::GetBanks(LONG** banks, LONG* count) const {
    if (!banks || !count) return FALSE;
    *banks = nullptr;
    *count = 0;
    std::vector<LONG> found;
    found.reserve(m_patchNames.size());
    for (const auto& entry : m_patchNames) found.push_back(static_cast<SHORT>(entry.first & 0xFFFF));
    std::sort(found.begin(), found.end());
    if (!found.empty()) {
        *banks = static_cast<LONG*>(CoTaskMemAlloc(found.size() * sizeof(LONG)));
        if (!*banks) return FALSE;
        std::copy(found.begin(), found.end(), *banks);
    }
    *count = static_cast<LONG>(found.size());
    return TRUE;
}

CNameList* CInstrument::GetPatchNames(SHORT bank) const {
    auto first = m_patchNames.find(PatchKey(bank));
    if (first == m_patchNames.end()) first = m_patchNames.find(0xFFFFFFFFu);
    if (first != m_patchNames.end()) {
        first->second->AddRef();
        return first->second;
    }
    return GetDefaultPatchNames();
}

CNameList* CInstrument::GetNoteNames(SHORT bank, SHORT patch) const {
    for (DWORD key : {NoteKey(bank, patch), NoteKey(bank, -1), 0xFFFFFFFFu}) {
        auto it = m_noteNames.find(key);
        if (it != m_noteNames.end()) {
            it->second->AddRef();
            return it->second;
        }
    }
    return GetDefaultNoteNames();
}

BOOL CInstrument::IsDrumPatch(SHORT bank, SHORT patch) const {
    for (DWORD key : {NoteKey(bank, patch), NoteKey(bank, -1), 0xFFFFFFFFu}) {
        auto it = m_drums.find(key);
        if (it != m_drums.end()) return it->second != 0;
    }
    return FALSE;
}

CNameList* CInstrument::GetControllerNames() const {
    m_controllerNames->AddRef();
    return m_controllerNames;
}
CNameList* CInstrument::GetRPNNames() const {
    m_rpnNames->AddRef();
    return m_rpnNames;
}
CNameList* CInstrument::GetNRPNNames() const {
    m_nrpnNames->AddRef();
    return m_nrpnNames;
}

void CInstrument::SetName(LPCWSTR name) {
    const bool registered =
        g_state && std::find(g_state->instruments.begin(), g_state->instruments.end(), this) != g_state->instruments.end();
    m_name = CleanDefinitionName(name);
    if (registered) g_state->Reindex();
}

void CInstrument::SetPatchNames(SHORT bank, CNameList* list) { StoreList(m_patchNames, PatchKey(bank), list); }

void CInstrument::SetNoteNames(SHORT bank, SHORT patch, CNameList* list) {
    StoreList(m_noteNames, NoteKey(bank, patch), list);
}

void CInstrument::SetDrumPatch(SHORT bank, SHORT patch, BOOL drum) { m_drums[NoteKey(bank, patch)] = drum ? 1 : 0; }

// Never none: a null list stands for the current default of its kind.
void CInstrument::SetControllerNames(CNameList* list) {
    HoldNameList(m_controllerNames, list ? list : const_cast<CNameList*>(PeekDefaultControllerNames()));
}
void CInstrument::SetRPNNames(CNameList* list) {
    HoldNameList(m_rpnNames, list ? list : const_cast<CNameList*>(PeekDefaultRPNNames()));
}
void CInstrument::SetNRPNNames(CNameList* list) {
    HoldNameList(m_nrpnNames, list ? list : const_cast<CNameList*>(PeekDefaultNRPNNames()));
}

BOOL CInstrument::UsesNameList(const CNameList* list) const {
    if (!list) return FALSE;
    if (list == m_controllerNames || list == m_rpnNames || list == m_nrpnNames) return TRUE;
    for (const auto& e : m_patchNames)
        if (e.second == list) return TRUE;
    for (const auto& e : m_noteNames)
        if (e.second == list) return TRUE;
    return FALSE;
}

void CInstrument::ForgetNameList(const CNameList* list) {
    if (!list) return;
    // The default of a kind may be the list itself; then the instrument keeps it until it goes.
    if (m_controllerNames == list) SetControllerNames(nullptr);
    if (m_rpnNames == list) SetRPNNames(nullptr);
    if (m_nrpnNames == list) SetNRPNNames(nullptr);
    for (auto* map : {&m_patchNames, &m_noteNames}) {
        for (auto it = map->begin(); it != map->end();) {
            if (it->second == list) {
                CNameList* old = it->second;
                it = map->erase(it);
                old->Release();
            } else {
                ++it;
            }
        }
    }
}

// ---- Registry -----------------------------------------------------------------------------------

BOOL InitInstrumentDefinitions() {
    if (g_state) return TRUE;
    g_state = std::make_unique<InstrumentState>();
    InitNameLists();
    g_state->defaultInstrument = new CInstrument(u"<default>");
    AddInstrument(g_state->defaultInstrument);
    return TRUE;
}

void FreeInstrumentDefinitions() {
    if (!g_state) return;
    while (!g_state->instruments.empty()) delete g_state->instruments.back();
    g_state->assignments.clear();
    g_state->bankSelOverrides.clear();
    FreeNameLists();
    g_state.reset();
}

CInstrumentRegistry* GetInstruments() { return g_state ? &g_state->instruments : nullptr; }
CInstrument* GetDefaultInstrument() { return g_state ? g_state->defaultInstrument : nullptr; }

BOOL FindInstrument(LPCWSTR name, CInstrument** instrument) {
    if (instrument) *instrument = nullptr;
    if (!g_state || !name) return FALSE;
    auto it = g_state->byName.find(std::u16string_view(name));
    if (it == g_state->byName.end()) return FALSE;
    if (instrument) *instrument = it->second;
    return TRUE;
}

BOOL AddInstrument(CInstrument* instrument) {
    if (!g_state || !instrument || FindInstrument(instrument->GetName(), nullptr)) return FALSE;
    g_state->instruments.push_back(instrument);
    g_state->byName.emplace(instrument->GetName(), instrument);
    return TRUE;
}

BOOL RemoveInstrument(CInstrument* instrument) {
    if (!g_state) return FALSE;
    auto& r = g_state->instruments;
    auto it = std::find(r.begin(), r.end(), instrument);
    if (it == r.end()) return FALSE;
    r.erase(it);
    if (g_state->sharedNames) {
        g_state->Reindex();
    } else {
        auto named = g_state->byName.find(std::u16string_view(instrument->GetName()));
        if (named != g_state->byName.end() && named->second == instrument) g_state->byName.erase(named);
    }
    return TRUE;
}

BOOL IsNameListUsed(const CNameList* list) {
    if (!g_state) return FALSE;
    for (CInstrument* i : g_state->instruments)
        if (i->UsesNameList(list)) return TRUE;
    return FALSE;
}

void ForgetNameListEverywhere(const CNameList* list) {
    if (!g_state) return;
    for (CInstrument* i : g_state->instruments) i->ForgetNameList(list);
}

// ---- Assignments --------------------------------------------------------------------------------

void AssignInstrument(LONG port, LONG channel, CInstrument* instrument) {
    if (!g_state || !instrument) return;
    const DWORD key = PortKey(port, channel);
    auto it = g_state->assignments.find(key);
    if (it == g_state->assignments.end()) {
        g_state->assignments.emplace(key, instrument);
        return;
    }
    if (it->second != instrument) g_state->bankSelOverrides.erase(key);
    it->second = instrument;
}

CInstrument* GetAssignedInstrument(LONG port, LONG channel) {
    if (!g_state) return nullptr;
    auto it = g_state->assignments.find(PortKey(port, channel));
    return it != g_state->assignments.end() ? it->second : g_state->defaultInstrument;
}

BOOL IsInstrumentAssigned(const CInstrument* instrument) {
    if (!g_state) return FALSE;
    for (const auto& e : g_state->assignments)
        if (e.second == instrument) return TRUE;
    return FALSE;
}

void SetPortBankSelMethod(LONG port, LONG channel, LONG method) {
    if (g_state) g_state->bankSelOverrides[PortKey(port, channel)] = method;
}

LONG GetPortBankSelMethod(LONG port, LONG channel) {
    if (!g_state) return IInstrument::BankSelNormal;
    auto it = g_state->bankSelOverrides.find(PortKey(port, channel));
    if (it != g_state->bankSelOverrides.end()) return it->second;
    CInstrument* instrument = GetAssignedInstrument(port, channel);
    return instrument ? instrument->GetBankSelMethod() : IInstrument::BankSelNormal;
}

void LoadInstrumentAssignments(LPCWSTR path) {
    CDefinitionLines lines;
    if (!g_state || !ReadDefinitionLines(path, &lines)) return;
    for (const std::u16string_view line : lines) {
        if (line.empty() || line[0] == u';') continue;
        const size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        // Leading digits; a key beyond port 255 or channel 15 names no port and channel.
        DWORD key = 0;
        bool fits = true;
        for (size_t i = 0; i < eq && line[i] >= u'0' && line[i] <= u'9' && fits; ++i) {
            key = key * 10 + static_cast<DWORD>(line[i] - u'0');
            fits = key <= 0xFFFF;
        }
        if (!fits || (key & 0xFF) > 15) continue;
        CInstrument* instrument = nullptr;
        if (FindInstrument(line.data() + eq + 1, &instrument))
            AssignInstrument(static_cast<LONG>(key >> 8), static_cast<LONG>(key & 0xFF), instrument);
    }
}

BOOL SaveInstrumentAssignments(LPCWSTR path) {
    if (!g_state) return FALSE;
    std::u16string text = u"; Fenwirth Instrument Assignments.\n; We recommend that you do not edit this file by hand.\n";
    WCHAR number[16];
    for (const auto& [key, instrument] : g_state->assignments) {
        swprintf(number, u"%d=", static_cast<LONG>(key));
        text += number;
        text += instrument->GetName();
        text += u'\n';
    }
    return WriteDefinitionText(path, text);
}
