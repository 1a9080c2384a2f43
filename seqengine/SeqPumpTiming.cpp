#include "seqengine/SeqPumpTiming.h"

int CSeqPumpTiming::GetLookaheadMsec() const {
    const int interval = GetPumpIntervalMsec();
    // In 64 bits: a huge latency from the settings must not wrap to a small lookahead.
    const long long latency = GetAudioLatencyMsec();
    if (2 * latency < interval) return interval;
    const long long l = 3 * latency;
    return l > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(l);
}

const CSeqPumpTiming& CSeqPumpTiming::Defaults() {
    static const CSeqPumpTiming defaults;
    return defaults;
}
