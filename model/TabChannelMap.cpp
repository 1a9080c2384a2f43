/*
 * Hands out string numbers to MIDI channels in rising order and looks them up again; a build
 * discards the previous assignment.
 */
#include "model/TabChannelMap.h"

#include "model/TabLayout.h"

void CTabChannelMap::BuildChannelStringMap(LONG firstChannel, BOOL skipDrumChannel, LONG stringCount) {
    for (LONG& s : m_stringOfChannel) s = 0;
    m_stringCount = stringCount > 0 ? stringCount : 0;
    if (skipDrumChannel && firstChannel == kDrumChannel) firstChannel = kDrumChannel + 1;
    if (firstChannel < 0 || firstChannel >= kChannels) return;
    LONG string = 1;
    // With first channel 8, six strings and the drum channel skipped, channel 8 gets string 1 and
    // channels 10 to 14 get strings 2 to 6. Strings left over after channel 15 get no channel.
    for (LONG channel = firstChannel; channel < kChannels && string <= m_stringCount; ++channel) {
        if (skipDrumChannel && channel == kDrumChannel) continue;
        m_stringOfChannel[channel] = string++;
    }
}

void CTabChannelMap::BuildChannelStringMap(const CTabLayout& layout) {
    BuildChannelStringMap(layout.GetFirstStringChannel(), layout.GetSkipChannel10(), layout.GetStringCount());
}

LONG CTabChannelMap::GetStringOfChannel(LONG channel) const {
    return channel >= 0 && channel < kChannels ? m_stringOfChannel[channel] : 0;
}
