// Interfaces of the audio engine core.
#pragma once

#include "platform/com/Unknown.h"

// Identifies this exact set of methods in QueryInterface. Under COM rules a published interface
// does not change, so a different method list needs an id of its own.
extern const IID IID_IAudConfig;

// The engine settings as the application sees them. Every operation answers an HRESULT:
// E_POINTER for a missing output pointer, E_INVALIDARG for an argument out of range.
// An output index runs from -1 to active outputs - 1, devices and entries from 0.
struct IAudConfig : public IUnknown {
    // Declaration order fixes the slots in the virtual table, after the three of IUnknown. Callers
    // built against this header reach a method by its slot, so inserting, removing or moving a
    // line sends them to the wrong one until they are rebuilt.
    STDMETHOD(ProfileDrivers)(HWND parent) PURE;
    STDMETHOD(ResetProfiled)(LONG driverMode) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(ReleaseDriver)() PURE;
    STDMETHOD(ShowControlPanel)(HWND window) PURE;
    // Results come back through the pointer because the return value carries the HRESULT; read
    // them only after a successful call.
    STDMETHOD(GetActiveInputCount)(LONG* count) PURE;
    STDMETHOD(GetInputDeviceCount)(LONG* count) PURE;
    STDMETHOD(GetActiveOutputCount)(LONG* count) PURE;
    STDMETHOD(GetOutputDeviceCount)(LONG* count) PURE;
    STDMETHOD(GetEngineCapacity)(LONG* capacity) PURE;
    // Translates between two numberings: i counts active inputs, the result is a device number.
    // The device methods below, such as GetInputDeviceName, expect the latter, so an active index
    // has to pass through here first.
    STDMETHOD(GetActiveInputDevice)(LONG i, LONG* device) PURE;
    STDMETHOD(GetActiveOutputDevice)(LONG i, LONG* device) PURE;
    STDMETHOD(GetActiveInputEntry)(LONG i, LONG* entry) PURE;
    STDMETHOD(GetActiveOutputEntry)(LONG i, LONG* entry) PURE;
    // Goes from an entry to its ordinal; the AtOrdinal methods take the opposite direction.
    STDMETHOD(GetInputEntryOrdinal)(LONG entry, LONG* ordinal) PURE;
    STDMETHOD(GetOutputEntryOrdinal)(LONG entry, LONG* ordinal) PURE;
    STDMETHOD(GetInputEntryAtOrdinal)(LONG k, LONG* entry) PURE;
    STDMETHOD(GetOutputEntryAtOrdinal)(LONG k, LONG* entry) PURE;
    // The caller provides the buffer and states its length, so there is no returned string to
    // free.
    STDMETHOD(GetOutputDeviceName)(LONG device, LPWSTR buffer, LONG length) PURE;
    // The reserved methods hold their places in the table. Dropping one would shift all the
    // methods after it.
    STDMETHOD(Reserved1)(LONG, LPWSTR, LONG) PURE;
    STDMETHOD(Reserved2)(LONG, LONG) PURE;
    STDMETHOD(GetInputDeviceName)(LONG device, LPWSTR buffer, LONG length) PURE;
    STDMETHOD(Reserved3)(LONG, LPWSTR, LONG) PURE;
    STDMETHOD(Reserved4)(LONG, LONG) PURE;
    // An output of -1 is a valid index in this interface, so judge failure by the HRESULT and not
    // by the value. With three active outputs the range is -1 to 2.
    STDMETHOD(GetMainOutput)(LONG* output) PURE;
    STDMETHOD(SetMainOutput)(LONG output) PURE;
    STDMETHOD(GetMainInput)(LONG* input) PURE;
    STDMETHOD(SetMainInput)(LONG input) PURE;
    // Gives the size for the array passed to GetSampleRates. The list can shrink between the two
    // calls through RemoveSampleRate. S_FALSE passes the SUCCEEDED macro, so a caller that needs
    // the whole list must test for it: room for 4 out of 6 rates yields 4 and S_FALSE.
    STDMETHOD(GetSampleRateCount)(LONG* count) PURE;
    // Copies at most capacity rates; S_FALSE when the list is longer.
    STDMETHOD(GetSampleRates)(LONG* rates, LONG capacity) PURE;
    // Takes the rate itself, not its position in the list.
    STDMETHOD(RemoveSampleRate)(LONG rate) PURE;
    STDMETHOD(GetDefaultSampleRate)(LONG* rate) PURE;
    STDMETHOD(SetDefaultSampleRate)(LONG rate) PURE;
    STDMETHOD(GetBitsPerSample)(LONG* bits) PURE;
    STDMETHOD(SetBitsPerSample)(LONG bits) PURE;
    STDMETHOD(GetFileBitDepth)(LONG* bits) PURE;
    STDMETHOD(SetFileBitDepth)(LONG bits) PURE;
    STDMETHOD(GetRenderBitDepth)(LONG* bits) PURE;
    STDMETHOD(SetRenderBitDepth)(LONG bits) PURE;
    STDMETHOD(GetImportBitDepth)(LONG* bits) PURE;
    STDMETHOD(SetImportBitDepth)(LONG bits) PURE;
    // One range for all outputs, as no output is passed; GetLatencyRange depends on both the
    // output and the rate.
    STDMETHOD(GetOutputBufferCountRange)(LONG* minimum, LONG* maximum) PURE;
    STDMETHOD(GetOutputBufferCount)(LONG output, LONG* count) PURE;
    STDMETHOD(SetOutputBufferCount)(LONG output, LONG count) PURE;
    STDMETHOD(GetLatencyRange)(LONG output, LONG rate, LONG* minimum, LONG* maximum) PURE;
    STDMETHOD(GetLatencyMsec)(LONG output, LONG* milliseconds) PURE;
    STDMETHOD(SetLatencyMsec)(LONG output, LONG milliseconds) PURE;
    // The same latency counted in frames, so the matching time depends on the rate: 480 frames
    // last 10 ms at 48000 Hz, while 10 ms at 44100 Hz are 441 frames.
    STDMETHOD(SetLatencyFrames)(LONG output, LONG frames) PURE;
    STDMETHOD(GetBufferFrames)(LONG output, LONG* frames) PURE;
    STDMETHOD(GetBounceBufferMsec)(LONG output, LONG* milliseconds) PURE;
    STDMETHOD(SetBounceBufferMsec)(LONG output, LONG milliseconds) PURE;
    STDMETHOD(GetBounceBufferFrames)(LONG output, LONG* frames) PURE;
    STDMETHOD(GetVolumeMethod)(LONG* method) PURE;
    STDMETHOD(SetVolumeMethod)(LONG method) PURE;
    STDMETHOD(GetDefaultEqPosition)(LONG* position) PURE;
    STDMETHOD(SetDefaultEqPosition)(LONG position) PURE;
    // Addressed by device number, not by active input index.
    STDMETHOD(GetInputEnabled)(LONG device, BOOL* enabled) PURE;
    STDMETHOD(SetInputEnabled)(LONG device, BOOL enabled) PURE;
    // There is no output pointer, so the answer lies in the HRESULT itself.
    STDMETHOD(CanEnableInput)(LONG device) PURE;
    STDMETHOD(GetOutputEnabled)(LONG device, BOOL* enabled) PURE;
    STDMETHOD(SetOutputEnabled)(LONG device, BOOL enabled) PURE;
    STDMETHOD(CanEnableOutput)(LONG device) PURE;
    STDMETHOD(GetDataDir)(LPWSTR buffer, LONG length) PURE;
    // The path is passed as const, so the method may not alter the caller's string.
    STDMETHOD(SetDataDir)(LPCWSTR path) PURE;
    STDMETHOD(GetPictureDir)(LPWSTR buffer, LONG length) PURE;
    STDMETHOD(SetPictureDir)(LPCWSTR path) PURE;
    // Switches from here on are LONG, while the device methods above use BOOL. Both are 32 bits
    // wide on Windows, but a variable passed by pointer has to match the declared type.
    STDMETHOD(GetReadCache)(LONG* on) PURE;
    STDMETHOD(SetReadCache)(LONG on) PURE;
    STDMETHOD(GetWriteCache)(LONG* on) PURE;
    STDMETHOD(SetWriteCache)(LONG on) PURE;
    STDMETHOD(GetCopyOnImport)(LONG* on) PURE;
    STDMETHOD(SetCopyOnImport)(LONG on) PURE;
    // Ask for the limits before setting a size. The size is in kilobytes, so 256 stands for 262144
    // bytes.
    STDMETHOD(GetDiskBufferSizeRange)(LONG* minimum, LONG* maximum) PURE;
    STDMETHOD(GetDiskBufferSize)(LONG* kilobytes) PURE;
    STDMETHOD(SetDiskBufferSize)(LONG kilobytes) PURE;
    STDMETHOD(GetTimeCriticalLatency)(LONG* value) PURE;
    STDMETHOD(SetTimeCriticalLatency)(LONG value) PURE;
    STDMETHOD(GetDitherAlgorithm)(LONG* algorithm) PURE;
    STDMETHOD(SetDitherAlgorithm)(LONG algorithm) PURE;
    STDMETHOD(GetSpareFlag)(LONG* flag) PURE;
    STDMETHOD(SetSpareFlag)(LONG flag) PURE;
    STDMETHOD(GetFlushOnStop)(LONG* on) PURE;
    STDMETHOD(SetFlushOnStop)(LONG on) PURE;
    STDMETHOD(GetEnableMixThreads)(LONG* on) PURE;
    STDMETHOD(SetEnableMixThreads)(LONG on) PURE;
    // Unsigned, unlike the other counts here: a negative number passed to the setter would arrive
    // as a huge one.
    STDMETHOD(GetMixThreadCount)(DWORD* count) PURE;
    STDMETHOD(SetMixThreadCount)(DWORD count) PURE;
    STDMETHOD(GetAlwaysOpenAllDevices)(LONG* on) PURE;
    STDMETHOD(SetAlwaysOpenAllDevices)(LONG on) PURE;
    STDMETHOD(GetRemoveDCOffset)(LONG* on) PURE;
    STDMETHOD(SetRemoveDCOffset)(LONG on) PURE;
    STDMETHOD(GetSmpteMode)(LONG* mode) PURE;
    STDMETHOD(SetSmpteMode)(LONG mode) PURE;
    // A float, so parts of a millisecond can be expressed: 0.5 ms is 24 frames at 48000 Hz.
    STDMETHOD(GetTimingOffsetMsec)(float* milliseconds) PURE;
    STDMETHOD(SetTimingOffsetMsec)(float milliseconds) PURE;
    STDMETHOD(GetFreeMemOnUnload)(LONG* on) PURE;
    STDMETHOD(SetFreeMemOnUnload)(LONG on) PURE;
    STDMETHOD(GetThumbnailCacheSize)(LONG* size) PURE;
    STDMETHOD(SetThumbnailCacheSize)(LONG size) PURE;
    STDMETHOD(GetDmaSizeRange)(LONG* minimum, LONG* maximum) PURE;
    STDMETHOD(GetDriverEntryCount)(LONG* count) PURE;
    STDMETHOD(GetActiveInputEntryCount)(LONG* count) PURE;
    STDMETHOD(GetActiveOutputEntryCount)(LONG* count) PURE;
    STDMETHOD(GetDriverEntryName)(LONG entry, LPWSTR buffer, LONG length) PURE;
    // The size belongs to a combination of entry, rate, bits and mono, so reading back a value
    // takes the same four arguments that were used to set it.
    STDMETHOD(GetDmaSize)(LONG entry, LONG rate, LONG bits, BOOL mono, LONG* size) PURE;
    STDMETHOD(SetDmaSize)(LONG entry, LONG rate, LONG bits, BOOL mono, LONG size) PURE;
    STDMETHOD(GetInterleave)(LONG entry, LONG* value) PURE;
    STDMETHOD(SetInterleave)(LONG entry, LONG value) PURE;
    STDMETHOD(GetPackingMode)(LONG entry, LONG* mode) PURE;
    STDMETHOD(SetPackingMode)(LONG entry, LONG mode) PURE;
    STDMETHOD(AddPlugInToInventory)(REFCLSID clsid, LPCWSTR name) PURE;
    // The folder of the engine's temporary files (the picture-cache folder), at most length
    // characters with the terminator.
    STDMETHOD(GetTempFolder)(LPWSTR buffer, LONG length) PURE;
};
