/*
 * The set is built on the first call; later calls return that same object.
 */
#include "tests/support/TestDeviceSet.h"

CWaveDevSet& TheWaveDevSet() {
    static CWaveDevSet set;
    return set;
}
