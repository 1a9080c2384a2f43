// Feeds arbitrary bytes as an instrument definition file, loads them twice (the second time over
// what the first made), writes the set and reads what was written. Nothing may crash or read out
// of bounds, and the registries must come down cleanly.
#include <string>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "platform/win/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    InitInstrumentDefinitions();
    LoadDefinitionBytes(bytes);
    LoadDefinitionBytes(bytes);
    const std::string written = Utf16ToAnsi(FormatAllDefinitions());
    FreeInstrumentDefinitions();
    InitInstrumentDefinitions();
    LoadDefinitionBytes(written);
    FormatAllDefinitions();
    FreeInstrumentDefinitions();
    return 0;
}
