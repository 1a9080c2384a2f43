#include "seqengine/SeqProjectLink.h"

namespace {
ISeqProjectLink* g_link = nullptr;
}

void SetSeqProjectLink(ISeqProjectLink* link) { g_link = link; }
ISeqProjectLink* GetSeqProjectLink() { return g_link; }
