// The device list: the current driver core's devices grouped into driver entries (one per
// card), each named "%s (%d in, %d out)", and the maps of the devices in use.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Types.h"

class CWaveDevSet;
class CConfig;
class CWaveCore;

struct DeviceNameToken {
    LONG kind = 0;     // 1 number, 0 word
    LONG first = 0;    // numbers
    LONG second = -1;  // -1 when absent
    std::u16string text;  // words
    LONG weight = 1;      // 2 for a word that ends in a digit
};

// A name yields at most 63 tokens; the rest of a longer name is not looked at.
static constexpr int kMaxDeviceNameTokens = 63;

std::vector<DeviceNameToken> TokenizeDeviceName(const std::u16string& name);
bool TokensEqual(const DeviceNameToken& a, const DeviceNameToken& b);
// b continues a: equal words, or numbers one or two steps on.
bool TokenFollows(const DeviceNameToken& a, const DeviceNameToken& b);
// "MLAN_BUS..." names read the same for both directions of a stream.
std::u16string NormalizeStreamName(const std::u16string& name);
std::u16string CommonDeviceName(const std::u16string& a, const std::u16string& b);
// Grouped-away names become empty optionals: each joins the entry of the device before it.
void GroupSimilarNames(std::vector<std::u16string>& names, std::vector<bool>& grouped);
void GroupEqualNames(std::vector<std::u16string>& names, std::vector<bool>& grouped);

// Builds the entries and the enabled maps into the settings object from the core chosen into the
// set (reading the device maps of AUD.INI on the way); the settings then serve that set.
HRESULT BuildDeviceList(CConfig& config, CWaveDevSet& set);

LONG GetEnabledOutputDeviceId(const CConfig& config, LONG k);
LONG GetEnabledInputDeviceId(const CConfig& config, LONG k);
LONG GetEnabledInputEntryIndex(const CConfig& config, LONG k);
// How often the entry changes along the enabled devices (the first counts).
LONG CountDistinctEntries(const CConfig& config, bool outputs);
