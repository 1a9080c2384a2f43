// Which MIDI inputs and channels a track listens to: a channel mask per MIDI input device id, and a
// text that is kept and saved. A device without an entry passes nothing. Saved as the persist
// object 0x101A, version 1.
#pragma once

#include <map>

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"
#include "model/Strip.h"

class CMidiInputFilter final : public IStripInputFilter, public COVKPersistObject {
public:
    CMidiInputFilter();
    // The masks and the text; the reference count stays the object's own.
    CMidiInputFilter& operator=(const CMidiInputFilter& other);

    // IStripInputFilter.
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void Reset() override { m_masks.clear(); }
    // The low 16 bits are stored.
    void SetChannelMask(LONG device, DWORD mask) override;
    WORD GetChannelMask(LONG port) override;
    // Some input port has a non-zero mask.
    BOOL HasAnyInput() override;
    void CopyFrom(IStripInputFilter* other) override;

    // Everything passes when no input is open or every open input has all 16 channels; else the
    // device's mask must hold the channel's bit (channel -1: any of them). The open inputs are
    // the caller's: those of the engine its project was made with.
    BOOL IsChannelEnabled(LONG device, int channel, const LONG* openDevices, int openCount);
    BOOL PassesAll(const LONG* openDevices, int openCount);
    // Channel -1: all 16. The entry is made when the device has none.
    void EnableChannel(LONG device, int channel);
    void DisableChannel(LONG device, int channel);
    // Every open input takes all channels.
    void EnableAllDevices(const LONG* openDevices, int openCount);

    // An installed MIDI input as the MIDI ports dialog leaves it.
    struct InputState {
        LONG device;
        BOOL open;
    };
    // After the opened inputs changed: closed inputs lose their entries, and when the remaining
    // masks share channels every open input gets just those.
    void ApplyToOpenDevices(const InputState* installed, int count);

    const CString& GetText() const { return m_text; }
    void SetText(const CString& text) { m_text = text; }
    const std::map<LONG, DWORD>& GetMasks() const { return m_masks; }

    // A load that fails leaves the filter as it was.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    std::map<LONG, DWORD> m_masks;
    CString m_text;
};
