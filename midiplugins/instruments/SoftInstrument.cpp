/*
 * Presents a soft-synth plug-in to the program as an instrument with name lists. Both classes
 * prefer the plug-in's instrument for the channel and turn to the synth-wide IMfxSoftSynth only
 * when there is none. A name list takes its own references to the plug-in objects, so it can
 * outlive the instrument that made it, and it asks the plug-in anew at each lookup. Texts arrive
 * in fixed byte buffers and are converted to UTF-16.
 */
#include "midiplugins/instruments/SoftInstrument.h"

#include <new>

#include "model/engine/MfxInterfaces.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/win/Text.h"

namespace {

// Size of the buffers handed to the plug-in. The last byte is set to zero after each successful
// call, so a text that fills the buffer still ends.
constexpr int kNameBytes = 256;

CString FromAnsi(const char* text) {
    return CString(AnsiToUtf16(std::string_view(text)).c_str());
}

// The plug-in's instrument for channel index of a per-channel synth, with a reference.
IMfxInstrument* ChannelInstrument(IUnknown* synth, int index) {
    ComPtr<IMfxSoftSynth2> synth2 = QueryFace<IMfxSoftSynth2>(synth, IID_IMfxSoftSynth2);
    if (!synth2) return nullptr;
    IMfxInstrument* instrument = nullptr;
    // Only S_OK counts: after another success code the pointer is ignored as well.
    if (synth2->GetInstrument(index, &instrument) != S_OK) instrument = nullptr;
    return instrument;
}

}  // namespace

// ---- CSoftInstrument ---------------------------------------------------------------------------

CSoftInstrument::CSoftInstrument(LPCWSTR name, IUnknown* synth, int index)
    : m_synth(synth), m_name(name ? name : u""), m_index(index) {
    if (m_synth) m_synth->AddRef();
    m_instrument = ChannelInstrument(m_synth, index);
}

CSoftInstrument::~CSoftInstrument() {
    if (m_instrument) m_instrument->Release();
    if (m_synth) m_synth->Release();
}

// Asks the plug-in each time, so a renamed instrument shows its new name. If the call fails, the
// last known name stands, at first the constructor's. The pointer is good only until the next
// call, which may replace m_name.
LPCWSTR CSoftInstrument::GetName() const {
    if (m_instrument) {
        char text[kNameBytes] = {};
        if (SUCCEEDED(m_instrument->GetInstrumentName(text, sizeof text))) {
            text[kNameBytes - 1] = 0;
            m_name = FromAnsi(text);
        }
    }
    return m_name.GetString();
}

BOOL CSoftInstrument::GetBanks(LONG** banks, LONG* count) const {
    if (!banks || !count) return FALSE;
    *banks = nullptr;
    *count = 0;
    // Without a synth the call succeeds with no banks.
    if (!m_synth) return TRUE;
    LONG* got = nullptr;
    DWORD n = 0;
    // Stays in place when the synth offers neither interface, so the call then fails.
    HRESULT hr = E_NOINTERFACE;
    if (m_instrument) {
        hr = m_instrument->GetBankList(&got, &n);
    } else if (ComPtr<IMfxSoftSynth> face = QueryFace<IMfxSoftSynth>(m_synth, IID_IMfxSoftSynth)) {
        hr = face->GetBankList(&got, &n);
    }
    if (hr != S_OK) {
        // A plug-in may have allocated the array even though it didn't return S_OK. On success the
        // array passes to the caller, who must free it with CoTaskMemFree.
        if (got) CoTaskMemFree(got);
        return FALSE;
    }
    *banks = got;
    *count = static_cast<LONG>(n);
    return TRUE;
}

BOOL CSoftInstrument::IsDrumPatch(SHORT bank, SHORT patch) const {
    if (!m_synth) return FALSE;
    HRESULT hr = E_NOINTERFACE;
    if (m_instrument) {
        hr = m_instrument->QueryBankPatch(bank, patch);
    } else if (ComPtr<IMfxSoftSynth> face = QueryFace<IMfxSoftSynth>(m_synth, IID_IMfxSoftSynth)) {
        hr = face->QueryBankPatch(bank, patch);
    }
    // Other success codes mean that the patch is not a drum patch, so SUCCEEDED would be too wide
    // here.
    return hr == S_OK;
}

// Each call makes a new list with one reference for the caller to release; null when memory runs
// out.
CNameList* CSoftInstrument::NewList(int kind, LONG bank, LONG patch) const {
    CNameList* list = new (std::nothrow) CSoftNameList(m_synth, kind, m_index, bank, patch);
    if (list) list->AddRef();
    return list;
}

CNameList* CSoftInstrument::GetPatchNames(SHORT bank) const { return NewList(CSoftNameList::Patches, bank, -1); }
CNameList* CSoftInstrument::GetNoteNames(SHORT bank, SHORT patch) const {
    return NewList(CSoftNameList::Notes, bank, patch);
}
// Controller, RPN and NRPN names don't depend on bank or patch; the -1 values are stored but not
// passed to the plug-in.
CNameList* CSoftInstrument::GetControllerNames() const { return NewList(CSoftNameList::Controllers, -1, -1); }
CNameList* CSoftInstrument::GetRPNNames() const { return NewList(CSoftNameList::Rpns, -1, -1); }
CNameList* CSoftInstrument::GetNRPNNames() const { return NewList(CSoftNameList::Nrpns, -1, -1); }

// ---- CSoftNameList -----------------------------------------------------------------------------

CSoftNameList::CSoftNameList(IUnknown* synth, int kind, int index, LONG bank, LONG patch)
    : m_kind(kind), m_bank(bank), m_patch(patch) {
    IUnknown* list = nullptr;
    HRESULT hr = E_FAIL;
    if ((m_instrument = ChannelInstrument(synth, index)) != nullptr) {
        switch (kind) {
        case Patches: hr = m_instrument->GetPatchNames(bank, &list); break;
        case Notes: hr = m_instrument->GetNoteNames(bank, patch, &list); break;
        case Controllers: hr = m_instrument->GetControllerNames(&list); break;
        case Rpns: hr = m_instrument->GetRpnNames(&list); break;
        case Nrpns: hr = m_instrument->GetNrpnNames(&list); break;
        default: break;
        }
    } else if ((m_synthFace = QueryFace<IMfxSoftSynth>(synth, IID_IMfxSoftSynth).Detach()) != nullptr) {
        switch (kind) {
        case Patches: hr = m_synthFace->GetPatchNames(bank, &list); break;
        case Notes: {
            // Only a synth with note names of its own (a success other than S_OK) gives a list.
            const HRESULT own = m_synthFace->ValidateBankPatch(bank, patch);
            if (SUCCEEDED(own) && own != S_OK) hr = m_synthFace->GetNoteNames(bank, patch, &list);
            break;
        }
        case Controllers: hr = m_synthFace->GetControllerNames(&list); break;
        case Rpns: hr = m_synthFace->GetRpnNames(&list); break;
        case Nrpns: hr = m_synthFace->GetNrpnNames(&list); break;
        default: break;
        }
    }
    // A list that does not answer the second name face names nothing.
    if (SUCCEEDED(hr) && list) m_list = QueryFace<IMfxNameList2>(list, IID_IMfxNameList2).Detach();
    if (list) list->Release();
    // A list delivered with another success code is still used for names, but its title isn't
    // taken and the list name stays empty.
    if (hr == S_OK && m_list) {
        char title[kNameBytes] = {};
        if (SUCCEEDED(m_list->GetTitle(title, sizeof title))) {
            title[kNameBytes - 1] = 0;
            SetListName(FromAnsi(title).GetString());
        }
    }
}

CSoftNameList::~CSoftNameList() {
    if (m_list) m_list->Release();
    if (m_synthFace) m_synthFace->Release();
    if (m_instrument) m_instrument->Release();
}

BOOL CSoftNameList::PluginName(LONG value, CString* name) const {
    if (!m_list) return FALSE;
    char text[kNameBytes] = {};
    if (m_list->FindName(value, text, sizeof text) != S_OK) return FALSE;
    text[kNameBytes - 1] = 0;
    if (name) *name = FromAnsi(text);
    return TRUE;
}

// The follow flag is ignored: the plug-in's own answer is the whole answer, with no based-on list
// behind it.
BOOL CSoftNameList::HasName(LONG value, BOOL) const { return PluginName(value, nullptr); }

BOOL CSoftNameList::HasAnyName(BOOL) const {
    LONG count = 0;
    return m_list && SUCCEEDED(m_list->GetDefinedCount(&count)) && count >= 1;
}

// On a synth without channel instruments, S_OK is also the answer for which the constructor
// fetches no list, so such a list has plain note names and no texts from the plug-in.
BOOL CSoftNameList::IsNoteNameList() const {
    if (m_kind != Notes) return FALSE;
    if (m_instrument) return m_instrument->ValidateBankPatch(m_bank, m_patch) == S_OK;
    if (m_synthFace) return m_synthFace->ValidateBankPatch(m_bank, m_patch) == S_OK;
    return FALSE;
}

LONG CSoftNameList::GetSize() const { return (m_kind == Notes || m_kind == Controllers) ? 128 : 16383; }

// Every request makes a new wrapper, so two objects can stand for one plug-in list. They are the
// same when all their plug-in pointers match; bank and patch are not compared.
BOOL CSoftNameList::IsSameList(const CNameList* other) const {
    if (other == this) return TRUE;
    const auto* soft = dynamic_cast<const CSoftNameList*>(other);
    return soft && soft->m_synthFace == m_synthFace && soft->m_instrument == m_instrument && soft->m_list == m_list;
}

CString CSoftNameList::GetName(LONG value) const {
    if (value == -1) return CString(u"---");
    CString name;
    if (PluginName(value, &name)) return name;
    // Falls straight back to the number, without trying a based-on list as CNameList::GetName
    // does.
    return CString(AnsiToUtf16(std::to_string(value)).c_str());
}

// The plug-in's list is walked by value over its size, asking each value's name.
BOOL CSoftNameList::GetNextName(LONG* position, LONG* value, CString* name) const {
    if (!position || !m_list) return FALSE;
    // The position is the value itself, and unnamed values are skipped. With a count of 4 and
    // names at 0 and 3, a walk from -1 gives 0, then 3, then FALSE.
    LONG next = *position == -1 ? 0 : *position + 1;
    if (next < 0) return FALSE;
    LONG size = 0;
    if (FAILED(m_list->GetCount(&size))) return FALSE;
    CString found;
    for (; next < size; ++next)
        if (PluginName(next, &found)) {
            *position = next;
            if (value) *value = next;
            if (name) *name = found;
            return TRUE;
        }
    return FALSE;
}

// Matches only names the plug-in defines, ignoring case, so the number text that GetName gives for
// an unnamed value isn't found.
BOOL CSoftNameList::FindValue(LPCWSTR text, LONG* value) const {
    if (!text || !value) return FALSE;
    LONG position = -1, at = 0;
    CString name;
    while (GetNextName(&position, &at, &name))
        if (_wcsicmp(text, name.GetString()) == 0) {
            *value = at;
            return TRUE;
        }
    return FALSE;
}

// ---- The factory the program hands the engine ----------------------------------------------------

IInstrument* CSoftInstrumentFactory::CreateSoftInstrument(LPCWSTR name, IUnknown* synth, int index) {
    return new (std::nothrow) CSoftInstrument(name, synth, index);
}

void CSoftInstrumentFactory::DestroySoftInstrument(IInstrument* instrument) {
    // The cast is unchecked, so only instruments made by CreateSoftInstrument may come here. Null
    // is harmless to delete.
    delete static_cast<CSoftInstrument*>(instrument);
}
