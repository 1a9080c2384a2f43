#include "model/CachedTime.h"

#include <cmath>

#include "model/TimeInterfaces.h"

CCachedTime::CCachedTime(ITimeConvert* converter, LONG ticks)
    : value(converter, static_cast<LONGLONG>(ticks) * xtime::kFixedPerTick), dirty(1), otherDirty(1), other(converter, 0) {}

void CCachedTime::Assign(const CXTime& t) {
    dirty = 0;
    otherDirty = 1;
    value = t;
    other.SetConverter(value.PeekConverter());
}

const CXTime& CCachedTime::Get(int domain) {
    bool wantMusical = domain == kMusical;
    if (value.IsMusical() == wantMusical) return value;
    if (otherDirty) {
        if (wantMusical) {
            other.SetFixedTicks(value.GetFixedTicks());
        } else {
            // Quantised to whole samples at the converter's rate, as the engine places audio. The
            // count is not limited to 32 bits: long projects at high rates keep their true end.
            double seconds = value.GetSeconds();
            ITimeConvert* conv = value.PeekConverter();
            LONG rate = conv ? conv->GetSampleRate() : 0;
            if (rate > 0 && std::isfinite(seconds)) {
                double samples = seconds * rate;
                samples = std::trunc(samples < 0 ? samples - 0.5 : samples + 0.5);
                other.SetSeconds(samples / rate);
            } else {
                other.SetSeconds(seconds);
            }
        }
        otherDirty = 0;
    }
    return other;
}

void CCachedTime::SetConverter(ITimeConvert* converter) {
    if (value.PeekConverter() != converter) otherDirty = 1;  // conversions follow the converter's tempo map
    value.SetConverter(converter);
    other.SetConverter(converter);
}
