// A soft synth's own names as an instrument: patch, note, controller, RPN and NRPN lists asked of
// the plug-in, one instrument per synth port or one per channel when the synth has instruments.
#pragma once

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "seqengine/MidiOutDev.h"

struct IUnknown;
struct IMfxInstrument;
struct IMfxSoftSynth;
struct IMfxNameList2;

class CSoftInstrument final : public IInstrument {
public:
    // Holds the synth; asks a per-channel synth for the instrument at index.
    CSoftInstrument(LPCWSTR name, IUnknown* synth, int index);
    ~CSoftInstrument();
    CSoftInstrument(const CSoftInstrument&) = delete;
    CSoftInstrument& operator=(const CSoftInstrument&) = delete;

    LPCWSTR GetName() const override;
    BOOL IsTransient() const override { return TRUE; }
    LONG GetBankSelMethod() const override { return BankSelNormal; }
    BOOL GetUsesNotesAsControllers() const override { return FALSE; }
    BOOL GetBanks(LONG** banks, LONG* count) const override;
    // The lists come with a reference for the caller.
    CNameList* GetPatchNames(SHORT bank) const override;
    CNameList* GetNoteNames(SHORT bank, SHORT patch) const override;
    BOOL IsDrumPatch(SHORT bank, SHORT patch) const override;
    CNameList* GetControllerNames() const override;
    CNameList* GetRPNNames() const override;
    CNameList* GetNRPNNames() const override;
    BOOL GetNoControllerReset() const override { return FALSE; }

    int GetIndex() const { return m_index; }
    IUnknown* GetSynth() const { return m_synth; }
    IMfxInstrument* GetInstrumentObject() const { return m_instrument; }

private:
    CNameList* NewList(int kind, LONG bank, LONG patch) const;

    IUnknown* m_synth = nullptr;
    IMfxInstrument* m_instrument = nullptr;
    mutable CString m_name;
    int m_index;
};

// A generated list whose names are the plug-in list's; values it does not name read as decimal.
class CSoftNameList final : public CNameList {
public:
    enum Kind { Patches = 0, Notes = 1, Controllers = 2, Rpns = 3, Nrpns = 4 };

    CSoftNameList(IUnknown* synth, int kind, int index, LONG bank, LONG patch);

    CNameList* Clone(LPCWSTR) const override { return nullptr; }
    BOOL IsGenerated() const override { return TRUE; }
    BOOL HasName(LONG value, BOOL follow) const override;
    BOOL HasAnyName(BOOL follow) const override;
    BOOL IsNoteNameList() const override;
    LONG GetSize() const override;
    BOOL IsSameList(const CNameList* other) const override;
    BOOL SetName(LONG, LPCWSTR) override { return FALSE; }
    CString GetName(LONG value) const override;
    BOOL FindValue(LPCWSTR text, LONG* value) const override;
    // Position -1 starts; each call gives the next named value after the one the position holds.
    BOOL GetNextName(LONG* position, LONG* value, CString* name) const override;
    void RemoveAll() override {}
    LPCWSTR GetNameText(LONG, NameTextBuf& buf) const override {
        buf.text[0] = 0;
        return buf.text;
    }

    int GetKind() const { return m_kind; }

protected:
    ~CSoftNameList() override;

private:
    BOOL PluginName(LONG value, CString* name) const;

    int m_kind;
    LONG m_bank;
    LONG m_patch;
    IMfxSoftSynth* m_synthFace = nullptr;
    IMfxInstrument* m_instrument = nullptr;
    IMfxNameList2* m_list = nullptr;
};

// The program's maker of soft-synth instruments for the engine's synth ports.
class CSoftInstrumentFactory final : public ISoftInstrumentFactory {
public:
    IInstrument* CreateSoftInstrument(LPCWSTR name, IUnknown* synth, int index) override;
    void DestroySoftInstrument(IInstrument* instrument) override;
};
