// Which MIDI inputs and channels a track listens to: a channel mask per opened-input port, and a
// text that is kept and saved. Saved as the persist object 0x101A, version 1.
#pragma once

#include <map>

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"
#include "model/Strip.h"

class CMidiInputFilter final : public IStripInputFilter, public COVKPersistObject {
public:
    CMidiInputFilter();

    // IStripInputFilter.
    IPersistStreamInit* GetPersistFace() override { return GetPersistStreamInitFace(); }
    void Reset() override { m_masks.clear(); }
    // The low 16 bits are stored.
    void SetChannelMask(LONG port, WORD mask) override;
    WORD GetChannelMask(LONG port) override;
    // Some input port has a non-zero mask.
    BOOL HasAnyInput() override;
    void CopyFrom(IStripInputFilter* other) override;

    // Everything passes when no input is open or every open input has all 16 channels; else the
    // port's mask must hold the channel's bit (channel -1: any of them).
    BOOL IsChannelEnabled(LONG port, int channel, const LONG* openPorts, int openCount);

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
