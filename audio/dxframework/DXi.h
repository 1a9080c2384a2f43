// The plug-in class base of the DXi framework as the application builds it: the lock of the whole
// filter, the stored pin formats and the media-parameter object, and the sixteen operations the
// framework calls on its plug-in. This build streams nothing through its pins, so the streaming
// operations only answer fixed values.
#pragma once

#include "platform/mm/WaveFormat.h"
#include "platform/win/Sync.h"

class CMediaParams;
class CDXiSynthContext;
struct AudioBufferDesc;
struct SynthEvent;
struct IStream;

class CDXi {
public:
    explicit CDXi(CDXiSynthContext* context);
    virtual ~CDXi();
    CDXi(const CDXi&) = delete;
    CDXi& operator=(const CDXi&) = delete;

    virtual HRESULT Initialize() = 0;                                                             // 0
    virtual HRESULT CheckInputFormat(const WAVEFORMATEX* format) = 0;                             // 1
    virtual HRESULT CheckOutputFormat(const WAVEFORMATEX* format) = 0;                            // 2
    virtual HRESULT CheckTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) = 0;    // 3
    virtual HRESULT SuggestOutputFormat(WAVEFORMATEX* format) = 0;                                // 4
    virtual const WAVEFORMATEX* GetInputFormat() { return &m_inputFormat; }                      // 5
    virtual const WAVEFORMATEX* GetOutputFormat() { return &m_outputFormat; }                    // 6
    virtual HRESULT Process(LONGLONG position, const AudioBufferDesc* input, AudioBufferDesc* outputs, DWORD outputCount,
                            LONGLONG renderPosition, SynthEvent* events, DWORD reserved1, DWORD reserved2) = 0;  // 7
    virtual HRESULT FilterEvent(SynthEvent* event) = 0;                                           // 8
    virtual HRESULT OnNoteStart(SynthEvent* event) = 0;                                           // 9
    virtual HRESULT KeepNote(SynthEvent* event, BOOL flush) = 0;                                  // 10
    virtual HRESULT OnTransportStart() = 0;                                                       // 11
    virtual HRESULT OnTransportStop() = 0;                                                        // 12
    virtual HRESULT OnActivate() = 0;                                                             // 13
    virtual HRESULT ReadState(IStream* stream) = 0;                                               // 14
    virtual HRESULT WriteState(IStream* stream) = 0;                                              // 15

    CRITICAL_SECTION* Lock() { return &m_lock; }
    CDXiSynthContext* SynthContext() const { return m_context; }
    CMediaParams* MediaParams() const { return m_mediaParams; }
    void SetMediaParams(CMediaParams* params) { m_mediaParams = params; }

protected:
    CRITICAL_SECTION m_lock;
    CDXiSynthContext* m_context;
    WAVEFORMATEX m_inputFormat{};
    WAVEFORMATEX m_outputFormat{};
    CMediaParams* m_mediaParams = nullptr;
};

// A lock scope over a CDXi's critical section.
class CDXiLock {
public:
    explicit CDXiLock(CDXi* plugIn) : m_lock(plugIn->Lock()) { EnterCriticalSection(m_lock); }
    ~CDXiLock() { LeaveCriticalSection(m_lock); }
    CDXiLock(const CDXiLock&) = delete;
    CDXiLock& operator=(const CDXiLock&) = delete;

private:
    CRITICAL_SECTION* m_lock;
};
