/*
 * Rounds up in 64-bit arithmetic, so the intermediate sum cannot overflow an int.
 */
#include "foundation/Collection.h"

#include <climits>

int FWRoundUpToQuantum(int n, int quantum) {
    if (quantum < 1) quantum = 1;
    const long long rounded = (static_cast<long long>(n) + quantum - 1) / quantum * quantum;
    return rounded > INT_MAX ? -1 : static_cast<int>(rounded);
}
