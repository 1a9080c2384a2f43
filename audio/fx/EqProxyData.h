// The built-in EQ's parameter layout: the twenty exposed parameters (gain, frequency, Q, type and
// on/off of four bands), how each drives the hosted EQ effect's parameters, their display tables
// and curves, the hidden bands and the values written to the hosted effect at start. One shared,
// read-only description per process; both the description and each parameter save and load
// themselves as versioned chunks.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/dshow/MediaParams.h"

// {5AE90B4B-442F-4E70-8EA5-0B041600BB02}: the hosted EQ effect of layout A.
inline constexpr CLSID CLSID_HostedEqA = {0x5AE90B4B, 0x442F, 0x4E70, {0x8E, 0xA5, 0x0B, 0x04, 0x16, 0x00, 0xBB, 0x02}};
inline constexpr DWORD kHostedEqParams = 31;

enum EqParamKind : DWORD { kEqKindGain = 0, kEqKindFrequency = 1, kEqKindQ = 2, kEqKindType = 3, kEqKindOnOff = 4 };

struct EqTypeRecord {
    DWORD used = 1;
    float low = 0.0f;
    float high = 1.0f;
    DWORD word1 = 1;
    DWORD word2 = 2;
};

// One parameter: its own chunk (version 0).
class CEqParam final : public COVKPersistObject {
public:
    CEqParam();
    CEqParam(const CEqParam& other);
    CEqParam& operator=(const CEqParam& other);
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override;

    DWORD Primary() const { return hosted.empty() ? 0 : *hosted.begin(); }

    DWORD curve = 0;  // 0 linear, 1 power 4, 2 power 0.25
    std::set<DWORD> hosted;
    MP_PARAMINFO info{};
    MP_PARAMINFO hostedInfo{};  // its minimum and maximum are the hosted range
    std::vector<float> table;
    LONG band = -1;
    EqTypeRecord types[5];
};

class CEqProxyData final : public COVKPersistObject {
public:
    CEqProxyData();
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override;
    // Layout A for its class id; any other leaves the description empty.
    HRESULT Initialize(REFCLSID kind);

    CLSID hostedClsid = GUID_NULL;
    std::vector<CEqParam> params;
    std::map<DWORD, DWORD> hostedToExposed;
    std::vector<std::pair<DWORD, float>> startValues;
    std::vector<std::pair<DWORD, float>> fixedValues;
    std::vector<CEqParam> hidden[5];  // gain, frequency, Q, type, on/off
    std::vector<LONG> bandTypes[4];
    BOOL built = FALSE;
};

// The shared description, built with layout A on first use.
const CEqProxyData& GetEqProxyData();

// Display names (the resource library's texts are absent; these are the program's own).
const char16_t* EqTypeName(DWORD type);
inline constexpr const char16_t* kEqOnText = u"On";
inline constexpr const char16_t* kEqOffText = u"Off";

// The value curves: kind 1 x^4, kind 2 x^0.25, anything else x; and their inverses.
double EqCurve(DWORD kind, double x);
double EqInverseCurve(DWORD kind, double y);
// Linear interpolation in a value table at y in [0, 1] (clamped); 0 for an empty table.
double EqTableValue(const std::vector<float>& table, double y);
