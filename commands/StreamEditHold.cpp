/*
 * Reads a first event's time and pairs HoldSegmentLinks with ReleaseSegmentLinks by scope; a null
 * stream is accepted, any other must outlive its hold.
 */
#include "commands/StreamEditHold.h"

#include "model/Stream.h"

CXTime GetFirstEventTime(CStream* stream) {
    if (!stream) return CXTime();
    CXTime t(stream->GetStart());
    if (stream->GetEventCount() > 0) stream->GetEventTime(0, &t);
    return t;
}

CStreamEditHold::CStreamEditHold(CStream* stream) : m_stream(stream) {
    if (m_stream) m_stream->HoldSegmentLinks();
}

CStreamEditHold::~CStreamEditHold() {
    if (m_stream) m_stream->ReleaseSegmentLinks();
}
