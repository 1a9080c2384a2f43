// Which string of a tablature each MIDI channel plays, for tablature made from a performance on
// a guitar controller that sends one channel per string: string 1 on the first channel, each
// further string on the next channel, the drum channel (the tenth) passed over when asked.
#pragma once

#include "platform/win/Types.h"

class CTabLayout;

class CTabChannelMap {
public:
    static constexpr LONG kChannels = 16;
    static constexpr LONG kDrumChannel = 9;

    // Strings 1..count on the channels from the first one on; with skipDrumChannel the tenth
    // channel is never used and a first channel of 9 becomes 10. A first channel outside 0..15
    // assigns nothing.
    void BuildChannelStringMap(LONG firstChannel, BOOL skipDrumChannel, LONG stringCount);
    // The same from a track's tablature setup.
    void BuildChannelStringMap(const CTabLayout& layout);
    // The 1-based string the channel plays, 0 for none or a channel outside 0..15.
    LONG GetStringOfChannel(LONG channel) const;
    BOOL IsValidString(LONG string) const { return string >= 1 && string <= m_stringCount; }

private:
    LONG m_stringOfChannel[kChannels] = {};
    LONG m_stringCount = 0;
};
