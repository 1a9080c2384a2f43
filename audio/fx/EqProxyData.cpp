/*
 * Describes how a four-band EQ's twenty exposed parameters map onto the parameter indices of a
 * hosted effect, and saves and loads that description. Initialize fills the tables for the one
 * kind it knows, and GetEqProxyData shares a single instance built that way. Each Serialize runs
 * the same calls for storing and loading, so their order is the saved format. The lookup
 * hostedToExposed is derived from params and has to be rebuilt whenever params changes.
 */
#include "audio/fx/EqProxyData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {

// Counts a saved description may claim (the layout has 20 parameters, 5 types, 22 table values).
constexpr DWORD kMaxListed = 256;

// Cuts the text at 31 characters and always terminates it, so the target needs room for 32.
void SetText(WCHAR* to, const char16_t* text) {
    size_t i = 0;
    for (; text[i] && i < 31; ++i) to[i] = text[i];
    to[i] = 0;
}

HRESULT U32(CPersistArchive* ar, DWORD* v) { return ar->SerializeBytes(4, v); }
HRESULT F32(CPersistArchive* ar, float* v) { return ar->SerializeBytes(4, v); }

// A loaded count is checked against the cap and the bytes left in the archive before the caller
// sizes a list by it: 300 is refused with STG_E_READFAULT. When storing, the count is written
// unchecked.
HRESULT Count(CPersistArchive* ar, DWORD* n, ULONGLONG elementBytes) {
    HRESULT hr = U32(ar, n);
    if (FAILED(hr) || ar->IsStoring()) return hr;
    if (*n > kMaxListed) return STG_E_READFAULT;
    return ar->CheckRemaining(*n, elementBytes);
}

// Loads straight into the list, so a child that fails leaves it partly filled.
HRESULT Params(CPersistArchive* ar, std::vector<CEqParam>& list) {
    DWORD n = DWORD(list.size());
    HRESULT hr = Count(ar, &n, 8);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) {
        list.clear();
        list.resize(n);
    }
    for (CEqParam& p : list) {
        hr = ar->SerializeChild(p.GetPersistStreamInitFace());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

// Kind 1 is the fourth power, kind 2 the fourth root, anything else linear; EqInverseCurve swaps
// the two. For kind 1, 0.5 becomes 0.0625 and the inverse brings it back. Negative input to a root
// counts as 0, since pow would give NaN.
double EqCurve(DWORD kind, double x) {
    if (kind == 1) return x * x * x * x;
    if (kind == 2) return std::pow(std::max(0.0, x), 0.25);
    return x;
}

double EqInverseCurve(DWORD kind, double y) {
    if (kind == 1) return std::pow(std::max(0.0, y), 0.25);
    if (kind == 2) return y * y * y * y;
    return y;
}

// Interpolates between evenly spaced table points. With the seven gain values, 0.75 lands at
// position 4.5, halfway between 6 and 12, which gives 9.
double EqTableValue(const std::vector<float>& table, double y) {
    if (table.empty()) return 0;
    // Written as a negation so that NaN also becomes 0 and never reaches the index conversion.
    if (!(y >= 0)) y = 0;
    if (y > 1) y = 1;
    const double pos = double(table.size() - 1) * y;
    const size_t i = size_t(pos);
    double v = table[i];
    // At y = 1 the index is already the last entry, which has no right-hand neighbour to blend
    // with.
    if (i + 1 < table.size()) v += (pos - double(i)) * (double(table[i + 1]) - double(table[i]));
    return v;
}

const char16_t* EqTypeName(DWORD type) {
    static const char16_t* const kNames[] = {u"Peak", u"Low Shelf", u"High Shelf", u"Low Pass", u"High Pass"};
    return type < 5 ? kNames[type] : u"";
}

CEqParam::CEqParam() : COVKPersistObject(PERSIST_CEqProxyData_EQParam.Tag()) {}

// The base is constructed afresh with the tag and the assignment copies only the description, so
// the base's own state is not taken from the other object.
CEqParam::CEqParam(const CEqParam& other) : COVKPersistObject(PERSIST_CEqProxyData_EQParam.Tag()) { *this = other; }

CEqParam& CEqParam::operator=(const CEqParam& other) {
    curve = other.curve;
    hosted = other.hosted;
    info = other.info;
    hostedInfo = other.hostedInfo;
    table = other.table;
    band = other.band;
    std::copy(std::begin(other.types), std::end(other.types), types);
    return *this;
}

STDMETHODIMP CEqParam::Serialize(DWORD tag, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    if (PersistTagVersion(tag) != 0) return E_INVALIDARG;
    HRESULT hr = ar->SerializeBytes(4, &band);
    // The indices, the table and the info are read into locals and taken over at the end, so a
    // failed load leaves those three as they were; band, types and curve are read in place.
    std::vector<DWORD> indices(hosted.begin(), hosted.end());
    DWORD k = DWORD(indices.size());
    if (SUCCEEDED(hr)) hr = Count(ar, &k, 4);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) indices.assign(k, 0);
    for (DWORD& i : indices)
        if (FAILED(hr = U32(ar, &i))) return hr;
    for (EqTypeRecord& r : types) {
        hr = U32(ar, &r.used);
        if (SUCCEEDED(hr)) hr = F32(ar, &r.low);
        if (SUCCEEDED(hr)) hr = F32(ar, &r.high);
        if (SUCCEEDED(hr)) hr = U32(ar, &r.word1);
        if (SUCCEEDED(hr)) hr = U32(ar, &r.word2);
        if (FAILED(hr)) return hr;
    }
    std::vector<float> values = table;
    DWORD m = DWORD(values.size());
    hr = Count(ar, &m, 4);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) values.assign(m, 0.0f);
    for (float& v : values)
        if (FAILED(hr = F32(ar, &v))) return hr;
    MP_PARAMINFO described = info;
    hr = U32(ar, &curve);
    // The structure is stored as raw bytes, so its size and layout are part of the saved format.
    if (SUCCEEDED(hr)) hr = ar->SerializeBytes(sizeof(MP_PARAMINFO), &described);
    // Sixteen bytes are written as zero and ignored on loading, but must be passed over to keep
    // what follows aligned with the stream.
    DWORD zero[4] = {};
    if (SUCCEEDED(hr)) hr = ar->SerializeBytes(sizeof(zero), zero);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) {
        hosted = std::set<DWORD>(indices.begin(), indices.end());
        table = std::move(values);
        info = described;
    }
    return S_OK;
}

CEqProxyData::CEqProxyData() : COVKPersistObject(PERSIST_CEqProxyData.Tag()) {}

// Loading overwrites the members as it goes, so after a failure the object holds a mix of old and
// new data. startValues and built are not part of the saved form.
STDMETHODIMP CEqProxyData::Serialize(DWORD tag, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    if (PersistTagVersion(tag) != 0) return E_INVALIDARG;
    HRESULT hr = ar->SerializeGuid(&hostedClsid);
    if (SUCCEEDED(hr)) hr = Params(ar, params);
    for (auto& offered : bandTypes) {
        if (FAILED(hr)) return hr;
        DWORD k = DWORD(offered.size());
        hr = Count(ar, &k, 4);
        if (FAILED(hr)) return hr;
        if (!ar->IsStoring()) offered.assign(k, 0);
        for (LONG& t : offered)
            if (FAILED(hr = ar->SerializeBytes(4, &t))) return hr;
    }
    if (FAILED(hr)) return hr;
    DWORD m = DWORD(fixedValues.size());
    hr = Count(ar, &m, 8);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) fixedValues.assign(m, {0, 0.0f});
    for (auto& [index, value] : fixedValues) {
        hr = U32(ar, &index);
        if (SUCCEEDED(hr)) hr = F32(ar, &value);
        if (FAILED(hr)) return hr;
    }
    for (auto& list : hidden)
        if (FAILED(hr = Params(ar, list))) return hr;
    if (!ar->IsStoring()) {
        hostedToExposed.clear();
        // emplace keeps the first entry, so if two parameters claim one hosted index the lower
        // exposed index wins.
        for (size_t i = 0; i < params.size(); ++i)
            for (DWORD h : params[i].hosted) hostedToExposed.emplace(h, DWORD(i));
    }
    return S_OK;
}

HRESULT CEqProxyData::Initialize(REFCLSID kind) {
    params.clear();
    hostedToExposed.clear();
    startValues.clear();
    fixedValues.clear();
    for (auto& h : hidden) h.clear();
    for (auto& b : bandTypes) b.clear();
    hostedClsid = kind;
    // Any other kind succeeds with an empty description: no parameters, no offered types, but
    // built is set.
    if (kind != CLSID_HostedEqA) {
        built = TRUE;
        return S_OK;
    }
    struct Kind {
        MP_TYPE type;
        float maximum;
        float neutral[4];
        const char16_t* unit;
        const char16_t* label;
        DWORD curve;
        std::vector<float> table;
        DWORD hosted[4];
    };
    std::vector<float> frequencies = {10, 1010, 2008, 3006, 4004, 5002, 6000};
    for (int f = 7000; f <= 21000; f += 1000) frequencies.push_back(float(f));
    std::vector<float> qs = {0.1f};
    for (int q = 2; q <= 24; q += 2) qs.push_back(float(q));
    // The row order is the kind number, and hosted lists the effect's index for bands 0 to 3.
    const Kind kinds[5] = {
        {MPT_FLOAT, 1.0f, {0.5f, 0.5f, 0.5f, 0.5f}, u"dB", u"Gain %d", 0, {-18, -12, -6, 0, 6, 12, 18}, {24, 25, 26, 27}},
        {MPT_FLOAT, 1.0f, {0.24f, 0.4f, 0.65f, 0.84f}, u"Hz", u"Freq %d", 1, frequencies, {12, 13, 14, 15}},
        {MPT_FLOAT, 1.0f, {0.2f, 0.2f, 0.2f, 0.2f}, u"", u"Q %d", 0, qs, {18, 19, 20, 21}},
        {MPT_ENUM, 4.0f, {0.25f, 0.0f, 0.0f, 0.5f}, u"-", u"Type %d", 0, {0.0f, 1.0f}, {6, 7, 8, 9}},
        {MPT_BOOL, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}, u"", u"On %d", 0, {0.0f, 1.0f}, {0, 1, 2, 3}},
    };
    // Kinds run outside and bands inside, so a parameter's index is kind * 4 + band: the frequency
    // of band 2 is 6 and drives hosted index 14.
    for (DWORD k = 0; k < 5; ++k) {
        for (LONG b = 0; b < 4; ++b) {
            CEqParam p;
            const Kind& d = kinds[k];
            p.info.mpType = d.type;
            p.info.mopCaps = 0x1F;
            p.info.mpdMinValue = 0.0f;
            p.info.mpdMaxValue = d.maximum;
            p.info.mpdNeutralValue = d.neutral[b];
            SetText(p.info.szUnitText, d.unit);
            // The label format takes the band number 1..4.
            std::u16string label(d.label);
            const std::string number = std::to_string(b + 1);
            label.replace(label.find(u"%d"), 2, std::u16string(number.begin(), number.end()));
            SetText(p.info.szLabel, label.c_str());
            p.curve = d.curve;
            p.table = d.table;
            p.band = b;
            p.hosted = {d.hosted[b]};
            p.hostedInfo.mpdMinValue = 0.0f;
            p.hostedInfo.mpdMaxValue = 1.0f;
            // Types 3 and 4 are the low pass and high pass, for which the gain is marked as not
            // used.
            if (k == kEqKindGain) p.types[3].used = p.types[4].used = 0;
            if (k == kEqKindQ) {
                // The shelves and the pass filters get their own Q ranges, as positions from 0 to
                // 1. Looked up in the 13-value Q table, 0.083333336 is position 1, a Q of 2, and
                // 0.79166669 is position 9.5, a Q of 19.
                for (int t : {1, 2}) p.types[t].low = 0.0125f, p.types[t].high = 0.083333336f;
                for (int t : {3, 4}) p.types[t].low = 0.0f, p.types[t].high = 0.79166669f;
            }
            params.push_back(p);
        }
    }
    for (size_t i = 0; i < params.size(); ++i)
        for (DWORD h : params[i].hosted) hostedToExposed.emplace(h, DWORD(i));
    // In kind order, these are the two hosted indices that follow each kind's four exposed ones,
    // such as 28 and 29 after gain's 24 to 27. They stay out of hostedToExposed.
    const DWORD hiddenIndices[5][2] = {{28, 29}, {16, 17}, {22, 23}, {10, 11}, {4, 5}};
    for (DWORD k = 0; k < 5; ++k)
        for (DWORD h : hiddenIndices[k]) {
            // Every hidden entry starts from the first gain parameter, so its info, curve and
            // table are the gain's whatever its kind; band -1 marks it as belonging to no band.
            CEqParam p = params[0];
            p.band = -1;
            for (EqTypeRecord& r : p.types) r = EqTypeRecord{};
            p.hosted = {h};
            hidden[k].push_back(p);
        }
    for (auto& b : bandTypes) b = {0, 1, 2, 3, 4};
    // Covers all ten hidden indices and index 30; fixedValues repeats the entries for 4, 5 and 30
    // with the same values.
    startValues = {{4, 0.0f}, {5, 0.0f}, {10, 0.0f}, {11, 0.0f}, {16, 0.05f}, {17, 0.05f},
                   {22, 0.0f}, {23, 0.0f}, {30, 0.5f}, {28, 0.5f}, {29, 0.5f}};
    fixedValues = {{4, 0.0f}, {5, 0.0f}, {30, 0.5f}};
    built = TRUE;
    return S_OK;
}

const CEqProxyData& GetEqProxyData() {
    static CEqProxyData data;
    static std::once_flag once;
    // Concurrent first callers wait here until the tables are complete; afterwards the instance is
    // only handed out as const.
    std::call_once(once, [] { data.Initialize(CLSID_HostedEqA); });
    return data;
}
