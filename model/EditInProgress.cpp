/*
 * Keeps one atomic counter, so nested or overlapping edits add up: after two enters and one leave,
 * IsEditInProgress still gives TRUE.
 */
#include "model/EditInProgress.h"

#include <atomic>

namespace {
std::atomic<LONG> g_editsInProgress{0};
}

void EnterEditInProgress() { g_editsInProgress.fetch_add(1, std::memory_order_acq_rel); }
void LeaveEditInProgress() { g_editsInProgress.fetch_sub(1, std::memory_order_acq_rel); }
BOOL IsEditInProgress() { return g_editsInProgress.load(std::memory_order_acquire) > 0 ? TRUE : FALSE; }
LONG GetEditInProgressCount() { return g_editsInProgress.load(std::memory_order_acquire); }
