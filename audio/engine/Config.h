// The engine settings object: the values of AUD.INI, the device tables the device list builds,
// the sample-rate list and the per-card DMA records.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/Interfaces.h"
#include "audio/engine/EngineParts.h"
#include "foundation/IniFile.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

struct DmaRecord {
    LONG minimum;
    LONG maximum;
    LONG granularity;  // -1: powers of two
    LONG dmaFrames;
};

// Request rounded for a record (see the .cpp); never 0 for a positive request.
LONG RoundBufferFrames(const DmaRecord& record, LONG frames);

struct DriverEntry {
    std::u16string sectionName;
    std::u16string displayName;
    LONG packingMode = 0;  // "WidePacking" 0 ... 4
    LONG channels = 2;
    LONG interleave = 2;
    LONG extensible = 0;  // "Use24BitExtensible"
    std::map<std::array<BYTE, 18>, DmaRecord> dma;

    // The record of (rate, channels 1 or 2, bits 16 or 24), created {1, max, 4096, 4096} when missing.
    DmaRecord* FindDmaRecord(LONG rate, LONG channels, LONG bits);
    BOOL CreateAllDmaRecords(const std::vector<LONG>& rates);
    // Fills a 40-byte block (extensible above 16 bits when the entry asks for it, else PCM).
    void BuildWaveFormat(WAVEFORMATEXTENSIBLE* format, LONG rate, LONG bits) const;
    LONG BytesPerSample(const WAVEFORMATEX& format) const;
    // channels -1: the entry's own.
    LONG FrameBytes(WORD tag, LONG bits, LONG channels) const;
    LONG ContainerBits(LONG bits) const;
};

struct ActiveDeviceRow {
    LONG device;
    LONG entry;  // driver entry number from 1; 0 none
};

class CWaveCore;
class CWaveDevSet;

class CConfig : public IAudConfig, public CIniFile {
public:
    static constexpr int kMaxDevices = 128;
    static constexpr int kMaxEntries = 128;
    static constexpr int kMaxSampleRates = 256;  // bound on what "SampleRates" may add
    static constexpr LONG kMaxBufferCount = 64;  // bound on "WaveInBuffers" and "ExtraPluginBufs"

    // QueryInterface, AddRef and Release go to the owner (the engine root) when there is one.
    // parts: the root's other parts (null: those built so far, the rest absent, over an "Aud"
    // object of this settings object's own).
    explicit CConfig(HMODULE module, IUnknown* owner = nullptr, IAudEngineParts* parts = nullptr);

    // ---- AUD.INI (all reading and writing through the private-profile functions) --------
    int Serialize(BOOL save) override;
    void ExchangeDeviceMaps(BOOL save);
    void ExchangeSampleRates(BOOL save);
    void ExchangeDriverEntry(DriverEntry& entry, BOOL save);
    void MigrateDmaKeys(DriverEntry& entry);
    // Writes every driver entry's section (not with ASIO).
    void ExchangeAllDriverEntries(BOOL save);
    // The engine options record asks for the first-start preselection from "TargetHardware".
    void SetFirstStartPreselection(bool on) { m_preselect = on; }
    // The device set the settings serve (null: none, as with no core chosen and a fresh set's
    // figures); its core choice and rate are the ones the settings read.
    void AttachSet(CWaveDevSet* set) { m_set = set; }

    // ---- Device tables (the device list fills them) ------------------------------------
    void SetDeviceCounts(LONG outputs, LONG inputs);
    LONG GetOutputDeviceCount() const { return m_outputCount; }
    LONG GetInputDeviceCount() const { return m_inputCount; }
    void SetActiveRows(const std::vector<ActiveDeviceRow>& outputs, const std::vector<ActiveDeviceRow>& inputs);
    LONG GetActiveOutputCount() const { return LONG(m_activeOut.size()); }
    LONG GetActiveInputCount() const { return LONG(m_activeIn.size()); }
    LONG GetActiveOutputDevice(LONG i) const;
    LONG GetActiveInputDevice(LONG i) const;
    LONG GetActiveOutputEntry(LONG i) const;
    LONG GetActiveInputEntry(LONG i) const;
    LONG GetInputEntryOrdinal(LONG entry) const;
    LONG GetOutputEntryOrdinal(LONG entry) const;
    LONG GetInputEntryAtOrdinal(LONG k) const;
    LONG GetOutputEntryAtOrdinal(LONG k) const;
    std::vector<DriverEntry>& Entries() { return m_entries; }
    DriverEntry& DefaultEntry() { return m_defaultEntry; }
    DriverEntry* GetOutputDriverEntry(LONG output);
    DriverEntry* GetInputDriverEntry(LONG input);

    // ---- Internal forms used by the engine ---------------------------------------------
    LONG GetSampleRateCount() const { return LONG(m_rates.size()); }
    const std::vector<LONG>& SampleRates() const { return m_rates; }
    LONG GetDefaultSampleRate() const { return m_defaultSampleRate; }
    // Output buffers per device for the current driver model.
    LONG GetOutputBufferCountForDriver() const;
    LONG GetBounceBufferMsec() const { return m_bounceBufferMsec < 1 ? m_latencyMsec : m_bounceBufferMsec; }
    // Milliseconds; diskBufferKB is "DiskBufSize" of section "Aud".
    void LatencyRange(LONG output, LONG rate, LONG diskBufferKB, LONG* minimum, LONG* maximum);
    // With ASIO: true (refused) when an enabled device belongs to another driver than this one.
    bool CheckSameAsioDriver(bool output, LONG device);
    void SetEngineCapacity(LONG capacity) { m_capacity = capacity; }
    // The root's other parts (the absent ones where none were handed in).
    IAudEngineParts* Parts() const { return m_parts; }

    // ---- IAudConfig -------------------------------------------------------------------
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP ProfileDrivers(HWND parent) override;
    STDMETHODIMP ResetProfiled(LONG driverMode) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP ReleaseDriver() override;
    STDMETHODIMP ShowControlPanel(HWND window) override;
    STDMETHODIMP GetActiveInputCount(LONG* count) override;
    STDMETHODIMP GetInputDeviceCount(LONG* count) override;
    STDMETHODIMP GetActiveOutputCount(LONG* count) override;
    STDMETHODIMP GetOutputDeviceCount(LONG* count) override;
    STDMETHODIMP GetEngineCapacity(LONG* capacity) override;
    STDMETHODIMP GetActiveInputDevice(LONG i, LONG* device) override;
    STDMETHODIMP GetActiveOutputDevice(LONG i, LONG* device) override;
    STDMETHODIMP GetActiveInputEntry(LONG i, LONG* entry) override;
    STDMETHODIMP GetActiveOutputEntry(LONG i, LONG* entry) override;
    STDMETHODIMP GetInputEntryOrdinal(LONG entry, LONG* ordinal) override;
    STDMETHODIMP GetOutputEntryOrdinal(LONG entry, LONG* ordinal) override;
    STDMETHODIMP GetInputEntryAtOrdinal(LONG k, LONG* entry) override;
    STDMETHODIMP GetOutputEntryAtOrdinal(LONG k, LONG* entry) override;
    STDMETHODIMP GetOutputDeviceName(LONG device, LPWSTR buffer, LONG length) override;
    STDMETHODIMP Reserved1(LONG, LPWSTR, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputDeviceName(LONG device, LPWSTR buffer, LONG length) override;
    STDMETHODIMP Reserved3(LONG, LPWSTR, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetMainOutput(LONG* output) override;
    STDMETHODIMP SetMainOutput(LONG output) override;
    STDMETHODIMP GetMainInput(LONG* input) override;
    STDMETHODIMP SetMainInput(LONG input) override;
    STDMETHODIMP GetSampleRateCount(LONG* count) override;
    STDMETHODIMP GetSampleRates(LONG* rates, LONG capacity) override;
    STDMETHODIMP RemoveSampleRate(LONG rate) override;
    STDMETHODIMP GetDefaultSampleRate(LONG* rate) override;
    STDMETHODIMP SetDefaultSampleRate(LONG rate) override;
    STDMETHODIMP GetBitsPerSample(LONG* bits) override;
    STDMETHODIMP SetBitsPerSample(LONG bits) override;
    STDMETHODIMP GetFileBitDepth(LONG* bits) override;
    STDMETHODIMP SetFileBitDepth(LONG bits) override;
    STDMETHODIMP GetRenderBitDepth(LONG* bits) override;
    STDMETHODIMP SetRenderBitDepth(LONG bits) override;
    STDMETHODIMP GetImportBitDepth(LONG* bits) override;
    STDMETHODIMP SetImportBitDepth(LONG bits) override;
    STDMETHODIMP GetOutputBufferCountRange(LONG* minimum, LONG* maximum) override;
    STDMETHODIMP GetOutputBufferCount(LONG output, LONG* count) override;
    STDMETHODIMP SetOutputBufferCount(LONG output, LONG count) override;
    STDMETHODIMP GetLatencyRange(LONG output, LONG rate, LONG* minimum, LONG* maximum) override;
    STDMETHODIMP GetLatencyMsec(LONG output, LONG* milliseconds) override;
    STDMETHODIMP SetLatencyMsec(LONG output, LONG milliseconds) override;
    STDMETHODIMP SetLatencyFrames(LONG output, LONG frames) override;
    STDMETHODIMP GetBufferFrames(LONG output, LONG* frames) override;
    STDMETHODIMP GetBounceBufferMsec(LONG output, LONG* milliseconds) override;
    STDMETHODIMP SetBounceBufferMsec(LONG output, LONG milliseconds) override;
    STDMETHODIMP GetBounceBufferFrames(LONG output, LONG* frames) override;
    STDMETHODIMP GetVolumeMethod(LONG* method) override;
    STDMETHODIMP SetVolumeMethod(LONG method) override;
    STDMETHODIMP GetDefaultEqPosition(LONG* position) override;
    STDMETHODIMP SetDefaultEqPosition(LONG position) override;
    STDMETHODIMP GetInputEnabled(LONG device, BOOL* enabled) override;
    STDMETHODIMP SetInputEnabled(LONG device, BOOL enabled) override;
    STDMETHODIMP CanEnableInput(LONG device) override;
    STDMETHODIMP GetOutputEnabled(LONG device, BOOL* enabled) override;
    STDMETHODIMP SetOutputEnabled(LONG device, BOOL enabled) override;
    STDMETHODIMP CanEnableOutput(LONG device) override;
    STDMETHODIMP GetDataDir(LPWSTR buffer, LONG length) override;
    STDMETHODIMP SetDataDir(LPCWSTR path) override;
    STDMETHODIMP GetPictureDir(LPWSTR buffer, LONG length) override;
    STDMETHODIMP SetPictureDir(LPCWSTR path) override;
    STDMETHODIMP GetTempFolder(LPWSTR buffer, LONG length) override;
    STDMETHODIMP GetReadCache(LONG* on) override;
    STDMETHODIMP SetReadCache(LONG on) override;
    STDMETHODIMP GetWriteCache(LONG* on) override;
    STDMETHODIMP SetWriteCache(LONG on) override;
    STDMETHODIMP GetCopyOnImport(LONG* on) override;
    STDMETHODIMP SetCopyOnImport(LONG on) override;
    STDMETHODIMP GetDiskBufferSizeRange(LONG* minimum, LONG* maximum) override;
    STDMETHODIMP GetDiskBufferSize(LONG* kilobytes) override;
    STDMETHODIMP SetDiskBufferSize(LONG kilobytes) override;
    STDMETHODIMP GetTimeCriticalLatency(LONG* value) override;
    STDMETHODIMP SetTimeCriticalLatency(LONG value) override;
    STDMETHODIMP GetDitherAlgorithm(LONG* algorithm) override;
    STDMETHODIMP SetDitherAlgorithm(LONG algorithm) override;
    STDMETHODIMP GetSpareFlag(LONG* flag) override;
    STDMETHODIMP SetSpareFlag(LONG flag) override;
    STDMETHODIMP GetFlushOnStop(LONG* on) override;
    STDMETHODIMP SetFlushOnStop(LONG on) override;
    STDMETHODIMP GetEnableMixThreads(LONG* on) override;
    STDMETHODIMP SetEnableMixThreads(LONG on) override;
    STDMETHODIMP GetMixThreadCount(DWORD* count) override;
    STDMETHODIMP SetMixThreadCount(DWORD count) override;
    STDMETHODIMP GetAlwaysOpenAllDevices(LONG* on) override;
    STDMETHODIMP SetAlwaysOpenAllDevices(LONG on) override;
    STDMETHODIMP GetRemoveDCOffset(LONG* on) override;
    STDMETHODIMP SetRemoveDCOffset(LONG on) override;
    STDMETHODIMP GetSmpteMode(LONG* mode) override;
    STDMETHODIMP SetSmpteMode(LONG mode) override;
    STDMETHODIMP GetTimingOffsetMsec(float* milliseconds) override;
    STDMETHODIMP SetTimingOffsetMsec(float milliseconds) override;
    STDMETHODIMP GetFreeMemOnUnload(LONG* on) override;
    STDMETHODIMP SetFreeMemOnUnload(LONG on) override;
    STDMETHODIMP GetThumbnailCacheSize(LONG* size) override;
    STDMETHODIMP SetThumbnailCacheSize(LONG size) override;
    STDMETHODIMP GetDmaSizeRange(LONG* minimum, LONG* maximum) override;
    STDMETHODIMP GetDriverEntryCount(LONG* count) override;
    STDMETHODIMP GetActiveInputEntryCount(LONG* count) override;
    STDMETHODIMP GetActiveOutputEntryCount(LONG* count) override;
    STDMETHODIMP GetDriverEntryName(LONG entry, LPWSTR buffer, LONG length) override;
    STDMETHODIMP GetDmaSize(LONG entry, LONG rate, LONG bits, BOOL mono, LONG* size) override;
    STDMETHODIMP SetDmaSize(LONG entry, LONG rate, LONG bits, BOOL mono, LONG size) override;
    STDMETHODIMP GetInterleave(LONG entry, LONG* value) override;
    STDMETHODIMP SetInterleave(LONG entry, LONG value) override;
    STDMETHODIMP GetPackingMode(LONG entry, LONG* mode) override;
    STDMETHODIMP SetPackingMode(LONG entry, LONG mode) override;
    STDMETHODIMP AddPlugInToInventory(REFCLSID clsid, LPCWSTR name) override;

    // ---- Values (AUD.INI keys in the comments) -----------------------------------------
    LONG m_mainOutput = 0;            // "DriverID"
    LONG m_mainInput = 0;             // "WaveInID"
    LONG m_defaultSampleRate = -1;    // "DefaultSampleRate"
    LONG m_syncMaxDriftMsec = 2;      // "SyncMaxDriftMsec"
    LONG m_syncDivisor = 8;           // "SyncDivisor"
    LONG m_profiledMME = 0;           // "ProfiledMME"
    LONG m_profiledKS = 0;            // "ProfiledKS"
    LONG m_openInputFirst = 0;        // "OpenInputFirst"
    LONG m_smpteMode = 1;             // "SmpteMode"
    float m_timingOffsetMsec = 0.0f;  // "TimingOffsetMsec"
    LONG m_timingOffsetBuffers = 0;   // "TimingOffsetBuffers"
    LONG m_waveInBuffers = 8;         // "WaveInBuffers"
    LONG m_waveOutBuffersMME = 4;     // "WaveOutBuffersMME"
    LONG m_waveOutBuffersKS = 2;      // "WaveOutBuffersKS"
    LONG m_latencyMsec = 100;         // "LatencyMsec"
    LONG m_bounceBufferMsec = 0;      // "BounceBufSizeMsec"
    LONG m_linkSendPan = 0;           // "LinkSendPan"
    LONG m_linkPFSendMute = 0;        // "LinkPFSendMute"
    LONG m_bitsPerSample = 16;        // "BitsPerSample"
    LONG m_fileBitDepth = 16;         // "FileBitDepth"
    LONG m_renderBitDepth = 32;       // "RenderBitDepth"
    LONG m_importBitDepth = 0;        // "ImportBitDepth"
    LONG m_extraPluginBufs = 0;       // "ExtraPluginBufs"
    LONG m_mixDezipperUsec = 50;      // "MixDezipperUsec"
    LONG m_gapDezipperUsec = 500;     // "GapDezipperUsec"
    LONG m_meterFrameSizeMS = 40;     // "MeterFrameSizeMS"
    LONG m_spareFlag = 0;
    LONG m_flushOnStop = 1;           // "FlushOnStop"
    LONG m_timeCriticalLatency = 0;
    LONG m_stopOnEmptyPlayQueue = 0;  // "StopOnEmptyPlayQueue"
    LONG m_ksUseInputEvent = 0;       // "KsUseInputEvent"
    LONG m_waveOutExtraBuffers = 1;   // "WaveOutExtraBuffers"
    LONG m_automationDecimationMsec = 50;  // "AutomationDecimationMsec"
    LONG m_enableSSEMixing = 1;       // "EnableSSEMixing"
    LONG m_enableMixThreads = 0;      // "EnableMixThreads"
    DWORD m_mixThreadCount = 0;       // "MixThreadCount"
    LONG m_freeMemOnUnload = 1;       // "FreeMemOnUnload"
    LONG m_alwaysOpenAllDevices = 0;  // "AlwaysOpenAllDevices"
    LONG m_thumbnailCacheSize = 100;  // "ThumbnailCacheSize"
    LONG m_enableLiveADCRecalc = 1;   // "EnableLiveADCRecalc"
    LONG m_removeDCOffset = 0;        // "RemoveDCOffset"
    BOOL m_inputEnabled[kMaxDevices] = {};
    BOOL m_outputEnabled[kMaxDevices] = {};
    LONG m_traceISR = 0;              // "TraceISR"
    LONG m_recBufFill = 0;            // "RecBufFill"

private:
    int DriverModel() const;
    CWaveCore* DriverCore() const;
    LONG ServedSetRate() const;  // the served set's rate
    void ExchangeWave(BOOL save);
    void InsertRate(LONG rate);
    DriverEntry* EntryAt(LONG entry);
    static LONG EntryOrdinal(const std::vector<ActiveDeviceRow>& rows, LONG entry);
    static LONG EntryAtOrdinal(const std::vector<ActiveDeviceRow>& rows, LONG k);

    CWaveDevSet* m_set = nullptr;
    LONG m_outputCount = 0;
    LONG m_inputCount = 0;
    std::vector<ActiveDeviceRow> m_activeOut;
    std::vector<ActiveDeviceRow> m_activeIn;
    std::vector<DriverEntry> m_entries;
    DriverEntry m_defaultEntry;
    std::vector<LONG> m_rates;
    bool m_preselect = false;
    IUnknown* m_owner = nullptr;
    std::shared_ptr<CAudConfig> m_ownAud;
    std::shared_ptr<CAbsentEngineParts> m_ownParts;
    IAudEngineParts* m_parts;
    LONG m_capacity = 0;
};
