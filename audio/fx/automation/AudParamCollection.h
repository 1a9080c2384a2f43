// The automatable parameters of an engine object that is not a plug-in (a mixer, a mixer input, a
// clip): volumes, pans, mutes and surround settings. Towards the automation server each parameter
// is an audio parameter connection aimed at this object's media-parameter faces, so values,
// envelopes and punches arrive as they do at a plug-in; towards the audio path it gives finished
// gains, per-frame gain steps, surround values and the times at which an envelope changes.
//
// No lock guards the structure: readers count themselves in and give up while a change runs, and
// a change waits until the readers inside have left. The audio path's reads allocate nothing and
// never wait.
#pragma once

#include <atomic>
#include <vector>

#include "audio/fx/automation/AutoTrack.h"
#include "audio/fx/automation/ConnectionLinks.h"
#include "audio/fx/automation/HostTimeSource.h"
#include "platform/dshow/MediaParams.h"

// {6172E072-DC01-4699-99AA-6359DCA0B225}
inline constexpr IID IID_IAudParamCollection = {0x6172E072, 0xDC01, 0x4699, {0x99, 0xAA, 0x63, 0x59, 0xDC, 0xA0, 0xB2, 0x25}};

// The surround values of a mixer input, in the record's order.
struct AudSurroundParams {
    double volume;
    double surround1, surround2, surround3;
    double extra;
    double surround4;
    LONG packed;
    double surround5;
};

class CAudParamCollection final : public IMediaParams,
                                  public IMediaParamInfo,
                                  public IMediaParamsCapture,
                                  public CAutoTrackHost {
public:
    // E_POINTER without the automation document; one reference for the caller. time may be null
    // (position 0); panLaw is the document's pan law.
    static HRESULT Create(CAudParamCollection** out, IUnknown* automationDoc, IHostTimeSource* time);

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // The collection's own face.
    HRESULT AddParam(LPCWSTR name, double neutral, const CollectionParamAttributes& attributes);
    HRESULT RemoveAllParams();
    HRESULT UnadviseAll();
    HRESULT AdviseAll();
    LONG SetPosition(LONGLONG samples, BOOL relative);
    BOOL IsParamHeld(LONG index);
    HRESULT GetStereoGains(LONG volume, LONG pan, LONG mute, BOOL balance, double* left, double* right);
    HRESULT GetStereoGainSteps(LONG volume, LONG pan, LONG mute, BOOL balance, double* left1, double* right1,
                               double* left2, double* right2, DWORD frames);
    BOOL IsParamConstant(LONG index);
    HRESULT HasEnvelope(const GUID* parameterType);
    LONG GetChangeTime();
    LONG GetNextChangeTime();
    LONG GetPosition() const { return m_tracks.GetPosition(); }
    HRESULT RefTimeToSamples(LONGLONG time, LONG* samples);

    // What the mixer calls directly.
    HRESULT AppendParam(IUnknown* connection);
    void ReplaceParam(LONG index, IUnknown* connection);
    HRESULT RemoveParam(LONG index);
    HRESULT GetSurroundParams(LONG volume, LONG firstSurround, LONG extra, LONG packed, AudSurroundParams* out);
    void RebuildChangeTimes();
    HRESULT GetConnection(LONG index, IUnknown** connection);
    LONG ParamCount() const { return LONG(m_params.size()); }
    void SetPanLaw(int law) { m_panLaw.store(law, std::memory_order_relaxed); }
    CAutoTrackList& Tracks() { return m_tracks; }

    // IMediaParamInfo
    STDMETHOD(GetParamCount)(DWORD* count) override;
    STDMETHOD(GetParamInfo)(DWORD index, MP_PARAMINFO* info) override;
    // GetParamInfo without the label: reads only, allocates nothing (the senders' mapping).
    HRESULT GetParamRange(DWORD index, AutoParamInfo* info);
    STDMETHOD(GetParamText)(DWORD, WCHAR**) override { return E_NOTIMPL; }
    STDMETHOD(GetNumTimeFormats)(DWORD* count) override;
    STDMETHOD(GetSupportedTimeFormat)(DWORD index, GUID* format) override;
    STDMETHOD(GetCurrentTimeFormat)(GUID* format, DWORD* timeData) override;
    // IMediaParams
    STDMETHOD(GetParam)(DWORD index, MP_DATA* value) override;
    STDMETHOD(SetParam)(DWORD index, MP_DATA value) override;
    STDMETHOD(AddEnvelope)(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments) override;
    STDMETHOD(FlushEnvelope)(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override;
    STDMETHOD(SetTimeFormat)(GUID format, DWORD timeData) override;
    // IMediaParamsCapture
    STDMETHOD(ParamBeginCapture)(DWORD index, REFERENCE_TIME time, DWORD punch) override;
    STDMETHOD(ParamEndCapture)(DWORD index, REFERENCE_TIME time, DWORD punch) override;

    // CAutoTrackHost
    LONG GetHostTime() override;
    DWORD GetSampleRate() override;

private:
    struct Param {
        IUnknown* connection;  // counted
        void* audio;           // the same as an audio parameter connection, or null
    };
    class Reader;
    class Writer;

    CAudParamCollection(IUnknown* automationDoc, IHostTimeSource* time);
    ~CAudParamCollection();
    IUnknown* MediaParamsFace() { return static_cast<IMediaParams*>(this); }
    // The track's range by the parameter's kind, or (applyOffset) the group's initial offset.
    void Classify(LONG index, IUnknown* connection, BOOL applyOffset);
    void PanGains(double p, BOOL balance, double* l, double* r) const;
    double PanValue(LONG pan, double value) const;

    std::atomic<ULONG> m_refs{1};
    IUnknown* m_doc;
    IHostTimeSource* m_time;
    CAutoTrackList m_tracks;
    std::vector<Param> m_params;
    std::atomic<LONG> m_writerBusy{0};
    std::atomic<LONG> m_readers{0};
    std::atomic<int> m_panLaw{0};
};

// The clips' entry: as Create, the first word not used.
HRESULT NewAudParamCollection(DWORD unused, IUnknown* automationDoc, IHostTimeSource* time, CAudParamCollection** out);

// The parameter kind, whether it is centred and its initial group offset (negative for none).
void ClassifyParamType(const GUID& type, LONG* kind, BOOL* centred, double* offset);
