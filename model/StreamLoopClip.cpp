// The loop settings of a clip stream, made when a loop clip is first asked for.
#include <new>

#include "model/Stream.h"
#include "model/StreamLoopRemix.h"

CStreamLoopRemix* CStream::GetLoopRemix() {
    if (!m_loopRemix) m_loopRemix = new (std::nothrow) CStreamLoopRemix(this);
    return m_loopRemix;
}
