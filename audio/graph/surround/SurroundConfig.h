// The speaker layout of a project's surround output: one of 36 built-in presets, and what the
// graph derives from it (speakers sorted by angle, stereo fold-down gains, the extensible wave
// format's channel mask, the routing of each surround channel to a device output channel), plus
// the bass-management switch and crossover the hardware renderer applies. The graph's copy lives
// in the topology manager; buses, the mixer and the renderers read its fields in place.
#pragma once

#include <atomic>

#include "foundation/persist/PersistStream.h"
#include "platform/dshow/WaveMediaType.h"
#include "platform/win/Types.h"

template <class CharT>
class CStringT;
typedef CStringT<WCHAR> CString;
class CDWordArray;
struct IAudConfig;

// Speaker codes 0 to 10 are the speakers the presets use; 11 to 17 the top speakers, which only
// ChannelMaskToSpeaker produces.
enum SurroundSpeaker : DWORD {
    kSpeakerFrontLeft = 0,
    kSpeakerFrontCentre = 1,
    kSpeakerFrontRight = 2,
    kSpeakerBackLeft = 3,
    kSpeakerBackCentre = 4,
    kSpeakerBackRight = 5,
    kSpeakerSideLeft = 6,
    kSpeakerSideRight = 7,
    kSpeakerFrontLeftOfCentre = 8,
    kSpeakerFrontRightOfCentre = 9,
    kSpeakerLfe = 10,
    kSpeakerTopCentre = 11,
    kSpeakerTopBackRight = 17,
};

constexpr DWORD kSurroundMaxChannels = 18;
constexpr DWORD kSurroundPresetCount = 36;
constexpr DWORD kSurroundDefaultPreset = 17;

// The mask bit of speaker codes 0 to 10; 0 for any other code.
DWORD SpeakerIndexToChannelMask(DWORD code);
// The code of a single mask bit; the top bits give 11 to 17, or with fold the speaker below them.
// No bit, several bits or an unknown bit give 0.
DWORD ChannelMaskToSpeaker(DWORD maskBit, BOOL fold);
// An angle in degrees (clockwise from straight ahead) as a pan position 0..1: front 0.5, right
// side 0.25, left side 0.75, behind 0.
double AngleToPanPosition(double angle);
// Long names of codes 0 to 17, short names of 0 to 10, from the resource library; E_FAIL for
// another code or a name the resources lack.
HRESULT GetSpeakerName(DWORD code, CString* out);
HRESULT GetSpeakerShortName(DWORD code, CString* out);

// One main (non-LFE) channel in angle order.
struct SurroundSortedSpeaker {
    double angle;
    DWORD channel;
};

class CSurroundConfig : public COVKPersistObject, public IWaveSpeakerLayout {
public:
    // Without engine settings the device has no output channels.
    CSurroundConfig();
    // settings: where the engine's enabled stereo output ports are counted (may be null); held
    // with a reference.
    explicit CSurroundConfig(IAudConfig* settings);
    CSurroundConfig(const CSurroundConfig& other);
    // Takes the other's preset, levels, bass management and routing; keeps its own settings.
    CSurroundConfig& operator=(const CSurroundConfig& other);
    ~CSurroundConfig() override;

    // E_INVALIDARG (nothing changed) for an id not in the table.
    HRESULT SelectPreset(DWORD id);
    HRESULT GetPresetId(LONG* id);
    HRESULT GetChannelSpeaker(DWORD channel, DWORD* code);
    // The wave format builder's face: the mask bit of the channel's speaker.
    HRESULT GetChannelMaskBit(DWORD channel, DWORD* bit) override;
    // The first channel with that speaker.
    HRESULT GetSpeakerChannel(DWORD code, DWORD* channel);
    HRESULT GetChannelMask(DWORD* mask);
    // Position among the sorted speakers; 0xFFFFFFFF for the LFE channel or one beyond the preset.
    DWORD GetSortedPosition(DWORD channel);
    // The angle between the outermost front speakers, in degrees.
    double GetSpeakerAngle();
    // The angle as a share of the full turn, the neutral value of the panners' width: one
    // expression for the graph and the panners, so that a reset writes the value the graph made.
    double GetSpeakerAngleShare() { return GetSpeakerAngle() * (1.0 / 360.0); }

    HRESULT IsBassManagementOn();
    HRESULT SetBassManagement(BOOL on);
    HRESULT GetCrossover(DWORD* value);
    HRESULT SetCrossover(DWORD value);

    // Levels 0..1 (E_INVALIDARG otherwise); a change rebuilds the fold-down.
    HRESULT SetCentreLevel(double level);
    HRESULT SetSurroundLevel(double level);
    HRESULT SetLfeLevel(double level);
    // The fold-down tables in place, valid while the configuration lives.
    HRESULT GetDownmixTables(const double** left, const double** right);

    // Pan-law number for the panner's front/rear balance.
    void SetPanLaw(LONG law);

    // The surround panner: the balance (0 rear ... 1 front) turned into rear and front gains by
    // the stored pan law (the left and right outputs of ComputePanGains), then the panner below.
    // The owner hands the document's law in through SetPanLaw; this object asks no document.
    void ComputeSpeakerGains(double angle, double focus, double balance, DWORD exclusionMask, double* gains,
                             BOOL unitPeak);
    // The surround panner, given the balance's front and rear gains (the right and left outputs
    // of the pan law in force): one gain per sorted speaker into gains[0 .. main count - 1]. Focus
    // 0 spreads the signal equally, focus 1 crossfades it between the two speakers around the
    // angle. Speakers whose mask bit is in exclusionMask get 0. unitPeak: the two passes of a
    // stereo input spread over the speakers.
    void ComputeSpeakerGainsForBalance(double angle, double focus, float frontGain, float rearGain,
                                       DWORD exclusionMask, double* gains, BOOL unitPeak);

    // The entries of channels 0 .. channel count - 1.
    HRESULT GetOutputMap(CDWordArray* out);
    // Exactly channel-count entries, each 0 (not routed) or a device output channel 1 .. 2 x ports;
    // E_INVALIDARG (nothing changed) otherwise.
    HRESULT SetOutputMap(const CDWordArray& map);

    // Gives the map entries of the channels the preset does not use the numbers after the highest
    // output in use.
    void FixOutputMapping();
    HRESULT ComputeDownmix();

    // Persistence: version 0 preset and routing, version 1 fold-down levels. A load that fails
    // leaves the configuration as it was.
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(LoadInstance)(IStream* stream, DWORD instance, BOOL restorePosition) override;

    // ---- Read in place by the mixer and the renderers --------------------------------------
    LONG m_presetId = -1;
    BOOL m_bassManagement = FALSE;
    DWORD m_crossover = 2;
    double m_leftFold[kSurroundMaxChannels] = {};
    double m_rightFold[kSurroundMaxChannels] = {};
    // 1-based device output channel of each surround channel; 0 not routed.
    DWORD m_outputMap[kSurroundMaxChannels] = {};
    DWORD m_presetIndex = kSurroundPresetCount;  // none until a preset is selected
    DWORD m_channelCount = 0;
    DWORD m_mainChannelCount = 0;
    LONG m_lfeChannel = -1;
    double m_centreLevel = 0.707946;
    double m_surroundLevel = 0.707946;
    double m_lfeLevel = 0.251189;
    // Set when a load had to renumber an output beyond the device's channels.
    BOOL m_outputMapAdjusted = FALSE;
    SurroundSortedSpeaker m_sorted[kSurroundMaxChannels] = {};
    // Written by the panner on several mix threads at once, always with the same value.
    std::atomic<LONG> m_panLaw{0};

private:
    void Construct();
    void CopyFields(const CSurroundConfig& other);
    bool HasPreset() const { return m_presetIndex < kSurroundPresetCount; }
    // 2 x the engine's enabled stereo output ports; 0 without settings.
    HRESULT DeviceChannels(LONG* channels);
    HRESULT SerializeRouting(CPersistArchive* archive);
    HRESULT SerializeLevels(CPersistArchive* archive);

    IAudConfig* m_settings = nullptr;
};

// A preset as the user interface lists it.
struct SurroundConfigHolder {
    DWORD presetId = 0;
    DWORD nameId = 0;
    DWORD secondId = 0;
    CSurroundConfig config;

    HRESULT GetChannelCount(DWORD* count);
    HRESULT GetName(CString* out);
    HRESULT GetChannelName(DWORD channel, CString* out);
    HRESULT GetChannelShortName(DWORD channel, CString* out);
};

// Selects the preset in the holder's configuration and takes its two resource ids; an id outside
// the table keeps 0, 0 and the default preset.
void SurroundConfigHolderInit(SurroundConfigHolder* holder, DWORD presetId);
