// The Windows Media layer's indexer: it rewrites an ASF file with an index of its packets through
// the media libraries, on a thread of its own, and tells a status callback how it went.
#pragma once

#include "platform/wm/WMFormat.h"

HRESULT CreateAsfIndexer(IWMIndexer** indexer);
