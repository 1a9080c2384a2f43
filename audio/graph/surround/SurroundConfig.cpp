/*
 * Holds a speaker layout and derives from it what mixing needs: the speakers sorted by angle, the
 * stereo fold-down tables, the panning gains and the map from channels to device outputs.
 * SelectPreset is the hub: it reads a preset record, rebuilds the sorted list, repairs the output
 * map when the channel count changes and recomputes the fold-down. The level setters and loading
 * end in ComputeDownmix as well, so the tables follow the levels. Panning reads the sorted list
 * and returns its gains in that order, not in channel order. Loading takes a copy first and puts
 * it back on failure.
 */
#include "audio/graph/surround/SurroundConfig.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/EngineError.h"
#include "audio/engine/Interfaces.h"
#include "audio/graph/surround/SurroundPresets.h"
#include "foundation/persist/ArchiveFloat.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/props/PanLaw.h"
#include "platform/dshow/SpeakerPositions.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/String.h"

namespace {

// Mask bit and the resource ids of the long and short names, by speaker code.
struct SurroundSpeakerInfo {
    DWORD mask;
    UINT longNameId;
    UINT shortNameId;  // 0: none
};

// The index is the speaker code, so the order must not change. Codes 0 to 10 are the ear-level
// speakers and the low-frequency one; the top speakers follow and have no short name.
constexpr SurroundSpeakerInfo kSurroundSpeakers[18] = {
    {SPEAKER_FRONT_LEFT, 17688, 16217},
    {SPEAKER_FRONT_CENTER, 17690, 16218},
    {SPEAKER_FRONT_RIGHT, 17689, 16219},
    {SPEAKER_BACK_LEFT, 17691, 16220},
    {SPEAKER_BACK_CENTER, 17694, 16221},
    {SPEAKER_BACK_RIGHT, 17692, 16222},
    {SPEAKER_SIDE_LEFT, 17695, 16223},
    {SPEAKER_SIDE_RIGHT, 17697, 16224},
    {SPEAKER_FRONT_LEFT_OF_CENTER, 17709, 16225},
    {SPEAKER_FRONT_RIGHT_OF_CENTER, 17710, 16226},
    {SPEAKER_LOW_FREQUENCY, 17693, 16227},
    {SPEAKER_TOP_CENTER, 17810, 0},
    {SPEAKER_TOP_FRONT_LEFT, 17811, 0},
    {SPEAKER_TOP_FRONT_CENTER, 17812, 0},
    {SPEAKER_TOP_FRONT_RIGHT, 17813, 0},
    {SPEAKER_TOP_BACK_LEFT, 17814, 0},
    {SPEAKER_TOP_BACK_CENTER, 17815, 0},
    {SPEAKER_TOP_BACK_RIGHT, 17816, 0},
};

// The speaker below each top speaker (codes 11 to 17), for a fold to the ear-level layout.
constexpr DWORD kTopSpeakerFold[7] = {1, 0, 1, 2, 3, 4, 5};

HRESULT LoadSurroundString(UINT id, CString* out) {
    if (!out) return E_POINTER;
    // An id of 0 stands for no name and fails like a missing resource.
    if (id == 0 || !out->LoadString(id)) return E_FAIL;
    return S_OK;
}

bool ValidFoldLevel(double level) { return level >= 0.0 && level <= 1.0; }  // NaN fails both

HRESULT SetFoldLevel(CSurroundConfig* config, double* field, double level) {
    if (!ValidFoldLevel(level)) return E_INVALIDARG;
    // An unchanged level leaves the tables as they are; any other has to reach ComputeDownmix, or
    // the tables would no longer match the field.
    if (level == *field) return S_OK;
    *field = level;
    return config->ComputeDownmix();
}

}  // namespace

// ---- Free functions ----------------------------------------------------------------------

DWORD SpeakerIndexToChannelMask(DWORD code) { return code <= kSpeakerLfe ? kSurroundSpeakers[code].mask : 0; }

// Finds the code whose mask equals maskBit exactly, so a mask of several bits matches nothing.
// With fold, a top speaker becomes the one below it: top back left is code 15, entry 4 of the fold
// table, and gives 3, back left. A bit with no match reads as code 0, the same answer as front
// left.
DWORD ChannelMaskToSpeaker(DWORD maskBit, BOOL fold) {
    for (DWORD code = 0; code < 18; ++code) {
        if (kSurroundSpeakers[code].mask != maskBit) continue;
        if (code >= kSpeakerTopCentre && fold) return kTopSpeakerFold[code - kSpeakerTopCentre];
        return code;
    }
    return 0;
}

// Maps a direction in degrees to 0..1 with straight ahead in the middle: 0 gives 0.5, 90 gives
// 0.25, 270 is taken as -90 and gives 0.75. The seam is at the rear, where 180 gives 0 and an
// angle just past it gives almost 1. One turn is added or removed at most; what is still outside
// is clamped.
double AngleToPanPosition(double angle) {
    double a = angle < 0.0 ? angle + 360.0 : (angle > 360.0 ? angle - 360.0 : angle);
    double w = a <= 180.0 ? a : a - 360.0;
    double p = (180.0 - w) * 0.002777777777777778;
    if (p < 0.0) return 0.0;
    if (p > 1.0) return 1.0;
    return p;
}

HRESULT GetSpeakerName(DWORD code, CString* out) {
    if (code > kSpeakerTopBackRight) return E_FAIL;
    return LoadSurroundString(kSurroundSpeakers[code].longNameId, out);
}

HRESULT GetSpeakerShortName(DWORD code, CString* out) {
    // Stops at the low-frequency speaker, where GetSpeakerName goes on through the top ones.
    if (code > kSpeakerLfe) return E_FAIL;
    return LoadSurroundString(kSurroundSpeakers[code].shortNameId, out);
}

// ---- Lifetime ----------------------------------------------------------------------------

CSurroundConfig::CSurroundConfig() : COVKPersistObject(PERSIST_CSurroundConfig.Tag()) { Construct(); }

CSurroundConfig::CSurroundConfig(IAudConfig* settings)
    : COVKPersistObject(PERSIST_CSurroundConfig.Tag()), m_settings(settings) {
    if (m_settings) m_settings->AddRef();
    Construct();
}

void CSurroundConfig::Construct() {
    OverridesLoadInstance();
    LONG d = 0;
    DeviceChannels(&d);  // a failed query counts no outputs
    // Output numbers count from 1, and 0 means no output. With d = 6 the first six channels get 1
    // to 6 and the rest 0.
    for (LONG i = 0; i < LONG(kSurroundMaxChannels); ++i) m_outputMap[i] = i < d ? DWORD(i + 1) : 0;
    SelectPreset(kSurroundDefaultPreset);
    FixOutputMapping();
}

CSurroundConfig::CSurroundConfig(const CSurroundConfig& other) : COVKPersistObject(other), m_settings(other.m_settings) {
    if (m_settings) m_settings->AddRef();
    CopyFields(other);
}

// Keeps this object's own m_settings, so the output map is completed against its own device. The
// map and levels are copied before SelectPreset, which may extend the map and computes with the
// levels. SelectPreset returns at once when the preset is already the same, so ComputeDownmix is
// called again to take in the new levels.
CSurroundConfig& CSurroundConfig::operator=(const CSurroundConfig& other) {
    if (this == &other) return *this;
    m_bassManagement = other.m_bassManagement;
    m_crossover = other.m_crossover;
    m_centreLevel = other.m_centreLevel;
    m_surroundLevel = other.m_surroundLevel;
    m_lfeLevel = other.m_lfeLevel;
    m_outputMapAdjusted = other.m_outputMapAdjusted;
    std::copy(std::begin(other.m_outputMap), std::end(other.m_outputMap), m_outputMap);
    if (other.m_presetId >= 0) SelectPreset(DWORD(other.m_presetId));
    ComputeDownmix();
    return *this;
}

CSurroundConfig::~CSurroundConfig() {
    if (m_settings) m_settings->Release();
}

// Copies the derived fields along with the chosen ones and recomputes nothing, so a failed load
// can be undone exactly, without a call that might fail. m_settings is left to the caller, because
// it needs a reference of its own.
void CSurroundConfig::CopyFields(const CSurroundConfig& other) {
    m_presetId = other.m_presetId;
    m_bassManagement = other.m_bassManagement;
    m_crossover = other.m_crossover;
    std::copy(std::begin(other.m_leftFold), std::end(other.m_leftFold), m_leftFold);
    std::copy(std::begin(other.m_rightFold), std::end(other.m_rightFold), m_rightFold);
    std::copy(std::begin(other.m_outputMap), std::end(other.m_outputMap), m_outputMap);
    m_presetIndex = other.m_presetIndex;
    m_channelCount = other.m_channelCount;
    m_mainChannelCount = other.m_mainChannelCount;
    m_lfeChannel = other.m_lfeChannel;
    m_centreLevel = other.m_centreLevel;
    m_surroundLevel = other.m_surroundLevel;
    m_lfeLevel = other.m_lfeLevel;
    m_outputMapAdjusted = other.m_outputMapAdjusted;
    std::copy(std::begin(other.m_sorted), std::end(other.m_sorted), m_sorted);
    m_panLaw.store(other.m_panLaw.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// The result is set to 0 first, so Construct and FixOutputMapping can ignore a failure and simply
// see no outputs. Each port counts as two channels: three ports give 6. The cap on ports keeps the
// doubled number within a LONG.
HRESULT CSurroundConfig::DeviceChannels(LONG* channels) {
    *channels = 0;
    if (!m_settings) return S_OK;
    // The engine's enabled stereo output ports are its active outputs.
    LONG ports = 0;
    HRESULT hr = m_settings->GetActiveOutputCount(&ports);
    if (FAILED(hr)) return hr;
    *channels = ports > 0 ? 2 * std::min<LONG>(ports, 0x3FFFFFFF) : 0;
    return S_OK;
}

// ---- Presets -----------------------------------------------------------------------------

HRESULT CSurroundConfig::SelectPreset(DWORD id) {
    // Selecting the current preset again touches neither the output map nor the tables.
    if (m_presetId >= 0 && DWORD(m_presetId) == id) return S_OK;
    const DWORD previousCount = m_channelCount;
    DWORD index = 0;
    const SurroundPresetRecord* record = nullptr;
    for (; (record = GetSurroundPresetRecord(index)) != nullptr; ++index)
        if (record->words[kPresetWordId] == id) break;
    // Nothing has been changed up to here, so an unknown id leaves the old preset in force.
    if (!record) return E_INVALIDARG;

    m_presetIndex = index;
    m_presetId = LONG(id);
    m_mainChannelCount = record->words[kPresetWordMain];
    m_channelCount = record->words[kPresetWordMain] + record->words[kPresetWordLfe];
    m_lfeChannel = -1;
    // The low-frequency channel has no direction and stays out of the list; the other code relies
    // on the first m_mainChannelCount entries being filled. Channels at 330, 30, 0, low-frequency,
    // 250 and 110 would sort to 0, 30, 110, 250, 330 with channel numbers 2, 1, 5, 4, 0.
    DWORD n = 0;
    SurroundSortedSpeaker list[kSurroundMaxChannels] = {};
    for (DWORD c = 0; c < m_channelCount; ++c) {
        DWORD code = record->words[kPresetWordChannels + c];
        if (code == kSpeakerLfe) {
            m_lfeChannel = LONG(c);
            continue;
        }
        // Angles are looked up by speaker code, not by channel.
        list[n++] = {double(record->words[kPresetWordAngles + code]), c};
    }
    std::sort(list, list + n, [](const SurroundSortedSpeaker& a, const SurroundSortedSpeaker& b) { return a.angle < b.angle; });
    // The whole array is copied, zeros included, so no entry of a larger earlier preset remains.
    std::copy(list, list + kSurroundMaxChannels, m_sorted);
    // The map goes by channel position, so only a new channel count calls for a repair.
    if (m_channelCount != previousCount) FixOutputMapping();
    return ComputeDownmix();
}

HRESULT CSurroundConfig::GetPresetId(LONG* id) {
    if (!id) return E_POINTER;
    *id = m_presetId;
    return S_OK;
}

HRESULT CSurroundConfig::GetChannelSpeaker(DWORD channel, DWORD* code) {
    if (!code) return EngineFail(E_POINTER);
    if (!HasPreset()) return EngineFail(E_FAIL);
    if (channel >= m_channelCount) return EngineFail(E_INVALIDARG);
    *code = GetSurroundPresetRecord(m_presetIndex)->words[kPresetWordChannels + channel];
    return S_OK;
}

HRESULT CSurroundConfig::GetChannelMaskBit(DWORD channel, DWORD* bit) {
    if (!bit) return EngineFail(E_POINTER);
    DWORD code = 0;
    if (HRESULT hr = GetChannelSpeaker(channel, &code); FAILED(hr)) return hr;
    *bit = SpeakerIndexToChannelMask(code);
    return S_OK;
}

HRESULT CSurroundConfig::GetSpeakerChannel(DWORD code, DWORD* channel) {
    if (!HasPreset()) return EngineFail(E_FAIL);
    if (!channel) return EngineFail(E_POINTER);
    const SurroundPresetRecord* record = GetSurroundPresetRecord(m_presetIndex);
    // Answers the first channel with this code. A speaker the layout lacks is an ordinary outcome
    // for a caller to test for, and leaves *channel unchanged.
    for (DWORD c = 0; c < m_channelCount; ++c) {
        if (record->words[kPresetWordChannels + c] == code) {
            *channel = c;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CSurroundConfig::GetChannelMask(DWORD* mask) {
    if (!mask) return E_POINTER;
    if (!HasPreset()) return EngineFail(E_FAIL);
    const SurroundPresetRecord* record = GetSurroundPresetRecord(m_presetIndex);
    DWORD m = 0;
    // Front left, right and centre, for example, give 1 | 2 | 4 = 7. Top speakers add nothing,
    // since SpeakerIndexToChannelMask answers 0 for them.
    for (DWORD c = 0; c < m_channelCount; ++c) m |= SpeakerIndexToChannelMask(record->words[kPresetWordChannels + c]);
    *mask = m;
    return S_OK;
}

// Turns a channel into its index in m_sorted, which is also its index in the gains the panner
// writes. The low-frequency channel and channels past the layout answer 0xFFFFFFFF, so the result
// must be checked before it is used as an index.
DWORD CSurroundConfig::GetSortedPosition(DWORD channel) {
    for (DWORD k = 0; k < m_mainChannelCount && k < kSurroundMaxChannels; ++k)
        if (m_sorted[k].channel == channel) return k;
    return 0xFFFFFFFFu;
}

// The opening between the nearest speakers on either side of straight ahead, with a centre speaker
// at 0 skipped. Angles 0, 30, 110, 250, 330 give 30 + (360 - 330) = 60. The list must be sorted
// for this.
double CSurroundConfig::GetSpeakerAngle() {
    if (m_mainChannelCount < 2) return 90.0;
    double a = m_sorted[0].angle == 0.0 ? m_sorted[1].angle : m_sorted[0].angle;
    return a + (360.0 - m_sorted[m_mainChannelCount - 1].angle);
}

// ---- Bass management, levels, fold-down ------------------------------------------------------

HRESULT CSurroundConfig::IsBassManagementOn() { return m_bassManagement ? S_OK : S_FALSE; }

HRESULT CSurroundConfig::SetBassManagement(BOOL on) {
    m_bassManagement = on;
    return S_OK;
}

HRESULT CSurroundConfig::GetCrossover(DWORD* value) {
    if (!value) return E_POINTER;
    *value = m_crossover;
    return S_OK;
}

HRESULT CSurroundConfig::SetCrossover(DWORD value) {
    m_crossover = value;
    return S_OK;
}

HRESULT CSurroundConfig::SetCentreLevel(double level) { return SetFoldLevel(this, &m_centreLevel, level); }
HRESULT CSurroundConfig::SetSurroundLevel(double level) { return SetFoldLevel(this, &m_surroundLevel, level); }
HRESULT CSurroundConfig::SetLfeLevel(double level) { return SetFoldLevel(this, &m_lfeLevel, level); }

// Hands out the object's own arrays, not copies: they change in place with the next level or
// preset change and last as long as the object. Only the first m_channelCount entries are kept up
// to date.
HRESULT CSurroundConfig::GetDownmixTables(const double** left, const double** right) {
    if (!left || !right) return E_POINTER;
    *left = m_leftFold;
    *right = m_rightFold;
    return S_OK;
}

// Nothing is recomputed here; the next ComputeSpeakerGains reads the new law.
void CSurroundConfig::SetPanLaw(LONG law) { m_panLaw.store(law, std::memory_order_relaxed); }

// Splits each level among the speakers that share it and scales everything so that, in a symmetric
// layout, the factors of one side add up to 1. With centre and surround at 0.5, low-frequency at 0
// and one surround a side, norm is 1 / 2 = 0.5 and the left side gets 0.5 + 0.25 + 0.25. With two
// surrounds a side, each gets 0.125 instead.
HRESULT CSurroundConfig::ComputeDownmix() {
    if (!HasPreset()) return S_OK;
    const SurroundPresetRecord* record = GetSurroundPresetRecord(m_presetIndex);
    DWORD centres = 0, surrounds = 0;
    for (DWORD k = 0; k < m_mainChannelCount; ++k) {
        const double angle = m_sorted[k].angle;
        if (angle == 0.0) {
            ++centres;
        } else if (angle == 180.0) {
            ++surrounds;
        } else if (angle > 0.0 && angle < 180.0) {
            // Only the right half is counted, since the left is taken to mirror it; front right is
            // no surround. A speaker at 180 counts once and feeds both sides.
            if (record->words[kPresetWordChannels + m_sorted[k].channel] != kSpeakerFrontRight) ++surrounds;
        }
    }
    const DWORD lfes = m_channelCount - m_mainChannelCount;
    // With no such speaker the undivided level stands, which avoids a division by zero.
    const double c = centres ? m_centreLevel / centres : m_centreLevel;
    const double s = surrounds ? m_surroundLevel / surrounds : m_surroundLevel;
    const double l = lfes ? m_lfeLevel / lfes : m_lfeLevel;
    const double norm = 1.0 / (m_lfeLevel + m_surroundLevel + m_centreLevel + 1.0);
    for (DWORD i = 0; i < m_channelCount; ++i) {
        double left = 0.0, right = 0.0;
        switch (record->words[kPresetWordChannels + i]) {
        case kSpeakerFrontLeft: left = norm; break;
        case kSpeakerFrontCentre: left = right = norm * c; break;
        case kSpeakerFrontRight: right = norm; break;
        case kSpeakerBackLeft:
        case kSpeakerSideLeft:
        case kSpeakerFrontLeftOfCentre: left = norm * s; break;
        case kSpeakerBackCentre: left = right = norm * s; break;
        case kSpeakerBackRight:
        case kSpeakerSideRight:
        case kSpeakerFrontRightOfCentre: right = norm * s; break;
        case kSpeakerLfe: left = right = norm * l; break;
        // The top speakers end up here and stay silent in the fold-down.
        default: break;
        }
        m_leftFold[i] = left;
        m_rightFold[i] = right;
    }
    return S_OK;
}

// ---- Panner ------------------------------------------------------------------------------

void CSurroundConfig::ComputeSpeakerGains(double angle, double focus, double balance, DWORD exclusionMask,
                                          double* gains, BOOL unitPeak) {
    float rear = 0.0f, front = 0.0f;
    // The law is read once, so a SetPanLaw from another thread applies to a whole call or not at
    // all. The rear gain is passed first and the front second; swapping them would reverse the
    // balance.
    ComputePanGains(float(balance), &rear, &front, int(m_panLaw.load(std::memory_order_relaxed)));
    ComputeSpeakerGainsForBalance(angle, focus, front, rear, exclusionMask, gains, unitPeak);
}

// Writes one gain for each main speaker in the order of m_sorted, so gains needs room for
// m_mainChannelCount values and GetSortedPosition finds a channel's own. The low-frequency channel
// gets none. With null gains, no preset or no main speakers, nothing is written.
void CSurroundConfig::ComputeSpeakerGainsForBalance(double angle, double focus, float frontGain, float rearGain,
                                                    DWORD exclusionMask, double* gains, BOOL unitPeak) {
    const DWORD n = std::min(m_mainChannelCount, kSurroundMaxChannels);
    if (!gains || n == 0 || !HasPreset()) return;
    // The equal share: with four speakers each gets 0.5, and the squares add up to 1.
    const double g0 = 1.0 / std::sqrt(double(n));
    focus = std::clamp(focus, 0.0, 1.0);
    angle = std::clamp(angle, 0.0, 360.0);
    // 360 is straight ahead too; left as it is, it would fall between no pair of speakers and
    // spread the signal everywhere.
    if (angle == 360.0) angle = 0.0;
    for (DWORD k = 0; k < n; ++k) gains[k] = 0.0;

    if (focus <= 1e-15 && !unitPeak) {
        for (DWORD k = 0; k < n; ++k) gains[k] = g0;
    } else {
        const double kappa = unitPeak ? 1.0 : 1.4142135623730951;
        // Focus 0..1 becomes a quarter turn. As it grows, spread falls from g0 to practically 0
        // for the speakers outside the pair, while the pair moves from g0 to its full panned gain.
        const double alpha = focus * 1.5707963267948966;
        const double spread = g0 * std::cos(alpha);
        for (DWORD k = 0; k < n;) {
            const DWORD j = (k + 1) % n;
            const double a = m_sorted[k].angle;
            // The last speaker pairs with the first across straight ahead, so the first one's
            // angle is raised by a turn. Between speakers at 330 and 30 the range is 330 to 390,
            // and an angle of 10 is found there as 370 by the second test.
            const double b = m_sorted[j].angle + (j == 0 ? 360.0 : 0.0);
            double p;
            if (a <= angle && angle < b) {
                p = angle;
            } else if (a <= angle + 360.0 && angle + 360.0 < b) {
                p = angle + 360.0;
            } else {
                gains[k] = spread;
                ++k;
                continue;
            }
            // The position inside the pair becomes a quarter turn, giving a sine and cosine pan.
            // For a pair at 30 and 110 and an angle of 70, both gains are 1 when kappa is the
            // square root of 2 and focus is 1, and about 0.707 after the scaling below.
            const double phi = (p - a) * 1.5707963267948966 / (b - a);
            const double ck = kappa * std::cos(phi), cj = kappa * std::sin(phi);
            gains[k] = ck < 1e-15 ? spread : g0 + (ck - g0) * std::sin(alpha);
            gains[j] = cj < 1e-15 ? spread : g0 + (cj - g0) * std::sin(alpha);
            // Stepping by one would visit speaker j again and overwrite its gain with spread. When
            // the pair is the last and the first speaker, entry 0 already holds spread and has
            // just been replaced.
            k += 2;  // speaker j is done
        }
    }

    // Scales the gains to a total power of 1. Balance and exclusion come afterwards, so turning
    // down the rear or excluding a speaker lowers the total and does not make the others louder.
    double sum = 0.0;
    for (DWORD k = 0; k < n; ++k) sum += gains[k] * gains[k];
    const double norm = std::sqrt(sum);
    const SurroundPresetRecord* record = GetSurroundPresetRecord(m_presetIndex);
    for (DWORD k = 0; k < n; ++k) {
        double g = gains[k];
        if (norm > 0.0) g /= norm;
        const double at = m_sorted[k].angle;
        // Speakers at exactly 90 or 270 are neither front nor rear and keep their gain whatever
        // the balance.
        if (at < 90.0 || at > 270.0) g *= frontGain;
        else if (at > 90.0 && at < 270.0) g *= rearGain;
        // At full focus the cosine leaves a tiny remainder in place of 0; this makes such gains
        // exactly 0.
        if (g < 2.3283064365386963e-10) g = 0.0;
        if (SpeakerIndexToChannelMask(record->words[kPresetWordChannels + m_sorted[k].channel]) & exclusionMask) g = 0.0;
        gains[k] = g;
    }
}

// ---- Output routing ----------------------------------------------------------------------

void CSurroundConfig::FixOutputMapping() {
    LONG d = 0;
    DeviceChannels(&d);
    LONG v = 0;
    // Entries of channels in use stay as they are. Those behind them continue from the highest
    // number in use until the device runs out: two channels on outputs 3 and 4 of an 8-output
    // device are followed by 5, 6, 7, 8 and then zeros. A later preset with more channels finds
    // its outputs there.
    for (DWORD i = 0; i < kSurroundMaxChannels; ++i) {
        if (i < m_channelCount) {
            v = std::max(v, LONG(m_outputMap[i]));
        } else {
            ++v;
            m_outputMap[i] = v <= d ? DWORD(v) : 0;
        }
    }
}

HRESULT CSurroundConfig::GetOutputMap(CDWordArray* out) {
    if (!out) return E_POINTER;
    out->RemoveAll();
    for (DWORD i = 0; i < m_channelCount; ++i)
        if (out->Add(m_outputMap[i]) < 0) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CSurroundConfig::SetOutputMap(const CDWordArray& map) {
    // The map has to cover exactly the current channels. An entry of 0 is accepted and leaves the
    // channel without an output, and two channels may share one.
    if (map.GetSize() != INT_PTR(m_channelCount)) return E_INVALIDARG;
    LONG d = 0;
    HRESULT hr = DeviceChannels(&d);
    if (FAILED(hr)) return hr;
    // The renderer indexes its ports by these numbers: one the device lacks is refused here.
    for (INT_PTR i = 0; i < map.GetSize(); ++i)
        if (map.GetAt(i) > DWORD(d)) return E_INVALIDARG;
    // Copied only after every entry has passed, so a refused map changes nothing.
    for (INT_PTR i = 0; i < map.GetSize(); ++i) m_outputMap[i] = map.GetAt(i);
    m_outputMapAdjusted = FALSE;
    return S_OK;
}

// ---- Persistence -------------------------------------------------------------------------

STDMETHODIMP CSurroundConfig::Serialize(DWORD tag, CPersistArchive* archive) {
    if (!archive) return E_POINTER;
    // The tag's version picks the block: 0 holds the preset and routing, 1 the fold levels.
    switch (PersistTagVersion(tag)) {
    case 0: return SerializeRouting(archive);
    case 1: return SerializeLevels(archive);
    default: return E_INVALIDARG;
    }
}

HRESULT CSurroundConfig::SerializeRouting(CPersistArchive* ar) {
    LONG d = 0;
    HRESULT hr = DeviceChannels(&d);
    if (FAILED(hr)) return hr;

    if (ar->IsStoring()) {
        // A measuring pass only finds the size, so the flag is cleared by a real store alone.
        if (!ar->IsMeasuring()) m_outputMapAdjusted = FALSE;
        LONG presetId = m_presetId;
        LONG bass = m_bassManagement;
        DWORD crossover = m_crossover;
        DWORD n = m_channelCount;
        // The reading half below takes the fields in this same order; the two have to change
        // together.
        hr = ar->SerializeDWord(&presetId);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bass);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&crossover);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&n);
        for (DWORD i = 0; SUCCEEDED(hr) && i < n; ++i) {
            DWORD v = m_outputMap[i];
            hr = ar->SerializeDWord(&v);
        }
        return hr;
    }

    // Every field is read and checked before anything changes.
    LONG presetId = 0, bass = 0;
    DWORD crossover = 0, n = 0;
    hr = ar->SerializeDWord(&presetId);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bass);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&crossover);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&n);
    if (FAILED(hr)) return hr;
    // The limit on n also keeps the reads below inside entries.
    if (presetId < 0 || DWORD(presetId) >= kSurroundPresetCount || n > kSurroundMaxChannels) return E_INVALIDARG;
    hr = ar->CheckRemaining(n, 4);
    if (FAILED(hr)) return hr;
    LONG entries[kSurroundMaxChannels] = {};
    for (DWORD i = 0; i < n; ++i) {
        hr = ar->SerializeDWord(&entries[i]);
        if (FAILED(hr)) return hr;
        if (entries[i] < 0) return E_INVALIDARG;
    }

    m_outputMapAdjusted = FALSE;
    // The preset goes first, because a changed channel count makes it rewrite the tail of the map,
    // and m_channelCount bounds the loop below. Stored entries beyond the preset's channels are
    // dropped; channels with no stored entry keep what the map holds.
    hr = SelectPreset(DWORD(presetId));
    if (FAILED(hr)) return hr;
    m_bassManagement = bass;
    m_crossover = crossover;
    for (DWORD i = 0; i < n && i < m_channelCount; ++i) {
        LONG v = entries[i];
        if (v > d) {
            // Saved with more outputs than this device has: wrapped onto the ones there are.
            v = d > 0 ? (v % d) + 1 : 0;
            // Marks that the map no longer equals the saved one, until a new map is set or this
            // one is stored.
            m_outputMapAdjusted = TRUE;
        }
        m_outputMap[i] = DWORD(v);
    }
    return S_OK;
}

HRESULT CSurroundConfig::SerializeLevels(CPersistArchive* ar) {
    // The locals serve both directions: storing writes them out, and reading fills them so that
    // all three can be checked before any field changes.
    double centre = m_centreLevel, surround = m_surroundLevel, lfe = m_lfeLevel;
    HRESULT hr = SerializeFloatBits(ar, &centre);
    if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &surround);
    if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &lfe);
    if (FAILED(hr) || ar->IsStoring()) return hr;
    // The setters' range: anything else comes from a damaged file.
    if (!ValidFoldLevel(centre) || !ValidFoldLevel(surround) || !ValidFoldLevel(lfe)) return E_INVALIDARG;
    // Set directly and not through the setters, so the tables are computed once, with all three
    // levels in place.
    m_centreLevel = centre;
    m_surroundLevel = surround;
    m_lfeLevel = lfe;
    return ComputeDownmix();
}

STDMETHODIMP CSurroundConfig::Load(IStream* stream) {
    // The blocks are applied one by one, so the routing may already have changed when the levels
    // fail; the copy undoes that.
    CSurroundConfig before(*this);
    HRESULT hr = COVKPersistObject::Load(stream);
    if (FAILED(hr)) CopyFields(before);
    return hr;
}

STDMETHODIMP CSurroundConfig::LoadInstance(IStream* stream, DWORD instance, BOOL restorePosition) {
    // The same undo as in Load.
    CSurroundConfig before(*this);
    HRESULT hr = COVKPersistObject::LoadInstance(stream, instance, restorePosition);
    if (FAILED(hr)) CopyFields(before);
    return hr;
}

// ---- SurroundConfigHolder ----------------------------------------------------------------

void SurroundConfigHolderInit(SurroundConfigHolder* holder, DWORD presetId) {
    if (!holder) return;
    holder->presetId = presetId;
    holder->nameId = 0;
    holder->secondId = 0;
    // Resets the layout to the defaults but keeps the holder's settings pointer, as the assignment
    // does not copy it.
    holder->config = CSurroundConfig();
    // For an unknown preset the name ids stay 0, so GetName fails, and the config stays on the
    // default preset.
    if (SUCCEEDED(holder->config.SelectPreset(presetId)))
        GetSurroundPresetResourceIds(presetId, &holder->nameId, &holder->secondId);
}

HRESULT SurroundConfigHolder::GetChannelCount(DWORD* count) {
    if (!count) return E_POINTER;
    *count = config.m_channelCount;
    return S_OK;
}

HRESULT SurroundConfigHolder::GetName(CString* out) { return LoadSurroundString(nameId, out); }

HRESULT SurroundConfigHolder::GetChannelName(DWORD channel, CString* out) {
    if (!out) return E_POINTER;
    // Tested here first, so a bad channel is answered without going through EngineFail.
    if (channel >= config.m_channelCount) return E_INVALIDARG;
    DWORD code = 0;
    HRESULT hr = config.GetChannelSpeaker(channel, &code);
    if (FAILED(hr)) return hr;
    return GetSpeakerName(code, out);
}

HRESULT SurroundConfigHolder::GetChannelShortName(DWORD channel, CString* out) {
    if (!out) return E_POINTER;
    if (channel >= config.m_channelCount) return E_INVALIDARG;
    DWORD code = 0;
    HRESULT hr = config.GetChannelSpeaker(channel, &code);
    if (FAILED(hr)) return hr;
    // Fails for a top speaker, which has a long name only.
    return GetSpeakerShortName(code, out);
}
