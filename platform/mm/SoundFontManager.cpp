#include "platform/mm/SoundFontManager.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mm/FluidSynth.h"
#include "platform/mm/SoftSynth.h"
#include "platform/win/NativePath.h"

namespace {

constexpr WORD kSfDevices = 1;
constexpr size_t kSfPresetRecord = 38;
constexpr size_t kSfMaxFileBytes = size_t(1) << 31;

DWORD SfLe32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

struct SfDevice {
    bool open = false;
    DWORD emulation = 0;
    std::map<WORD, std::vector<std::string>> banks;  // 128 preset names per loaded bank
    std::map<WORD, std::string> files;               // what the synthesizer plays them from
};

SfDevice& SfTheDevice() {
    static SfDevice device;
    return device;
}

bool SfIsBank(WORD bank) { return bank >= 1 && bank <= 127; }

SfDevice* SfOpenDevice(WORD device) {
    if (device >= kSfDevices || !SfTheDevice().open) return nullptr;
    return &SfTheDevice();
}

LONG SfGetNumDevs(WORD* count) {
    if (!count) return SFERR_NOT_OPEN;
    *count = kSfDevices;
    return 0;
}

LONG SfGetCaps(WORD device, SFDeviceCaps* caps) {
    if (device >= kSfDevices || !caps) return SFERR_NOT_OPEN;
    std::memset(caps->bytes + 2, 0, sizeof caps->bytes - 2);
    const std::u16string name = TALVO_SOFTSYNTH_NAME;
    for (size_t i = 0; i < name.size() && i < 40; ++i) caps->bytes[22 + i] = BYTE(name[i]);
    return 0;
}

LONG SfOpen(WORD device) {
    if (device >= kSfDevices) return SFERR_NOT_OPEN;
    SfTheDevice().open = true;
    return 0;
}

LONG SfClose(WORD device) {
    SfDevice* d = SfOpenDevice(device);
    if (!d) return SFERR_NOT_OPEN;
    if (!d->files.empty()) TalvoSoftSynthSetBanks({}, nullptr);  // the General MIDI set alone again
    *d = SfDevice{};
    return 0;
}

LONG SfQueryBank(WORD device, SFBankRef* bank) {
    SfDevice* d = SfOpenDevice(device);
    if (!d || !bank) return SFERR_NOT_OPEN;
    if (!d->banks.count(bank->bank)) {
        bank->bank = 0xFFFF;
        return SFERR_BANK_RANGE;
    }
    return 0;
}

LONG SfSetEmulation(WORD device, DWORD mode) {
    SfDevice* d = SfOpenDevice(device);
    if (!d) return SFERR_NOT_OPEN;
    d->emulation = mode;
    return 0;
}

LONG SfReadWholeFile(const std::string& path, std::vector<BYTE>& bytes) {
    // Only a regular file: a pipe in a SoundFont's place is never waited on.
    const int fd = TalvoOpenRegularFile(path);
    if (fd < 0) return SFERR_FILE_OPEN;
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    if (!in) return SFERR_FILE_OPEN;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size_t(size) > kSfMaxFileBytes) return SFERR_FILE_OPEN;
    in.seekg(0);
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return SFERR_NO_MEMORY;
    }
    if (size && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return SFERR_FILE_OPEN;
    return 0;
}

LONG SfLoadBank(WORD device, SFBankRef* bank, SFTextBuffer* path) {
    SfDevice* d = SfOpenDevice(device);
    if (!d) return SFERR_NOT_OPEN;
    if (!bank || !SfIsBank(bank->bank)) return SFERR_BANK_RANGE;
    if (!path || !path->text || path->size == 0) return SFERR_FILE_OPEN;
    const std::string file(path->text, strnlen(path->text, path->size));
    std::vector<BYTE> bytes;
    if (const LONG r = SfReadWholeFile(file, bytes)) return r;
    if (const LONG r = CheckSoundFontBytes(bytes.data(), bytes.size())) return r;
    std::string error;
    auto synth = talvo::mm::FluidSynth::Create(talvo::mm::FluidSynthSettings{}, file, &error);
    if (!synth) return SFERR_LOAD_FAILED;
    std::vector<std::string> names(128);
    for (const talvo::mm::FluidPreset& p : synth->Presets())
        if (p.bank == 0 && p.program >= 0 && p.program < 128) names[size_t(p.program)] = p.name;
    std::map<WORD, std::string> files = d->files;
    files[bank->bank] = file;
    if (!TalvoSoftSynthSetBanks(files, nullptr)) return SFERR_LOAD_FAILED;
    d->files = std::move(files);
    d->banks[bank->bank] = std::move(names);
    return 0;
}

LONG SfClearBank(WORD device, SFBankRef* bank) {
    SfDevice* d = SfOpenDevice(device);
    if (!d) return SFERR_NOT_OPEN;
    if (!bank || !SfIsBank(bank->bank)) return SFERR_BANK_RANGE;
    d->banks.erase(bank->bank);
    if (d->files.erase(bank->bank) == 0) return 0;
    // A bank whose file went away since it loaded cannot be made again: it is let go too, so
    // the cleared bank is not heard on.
    std::string failed;
    while (!TalvoSoftSynthSetBanks(d->files, &failed)) {
        bool dropped = false;
        for (auto it = d->files.begin(); it != d->files.end(); ++it) {
            if (it->second != failed) continue;
            d->banks.erase(it->first);
            d->files.erase(it);
            dropped = true;
            break;
        }
        if (!dropped) break;
    }
    return 0;
}

LONG SfGetPresetName(WORD device, SFBankRef* preset, SFTextBuffer* name) {
    SfDevice* d = SfOpenDevice(device);
    if (!d) return SFERR_NOT_OPEN;
    if (!preset || !name || !name->text || name->size == 0) return SFERR_BANK_RANGE;
    const auto it = d->banks.find(preset->bank);
    if (it == d->banks.end() || preset->value >= 128) return SFERR_BANK_RANGE;
    const std::string& text = it->second[preset->value];
    const size_t n = std::min<size_t>(text.size(), name->size - 1);
    std::memcpy(name->text, text.data(), n);
    name->text[n] = '\0';
    name->value = DWORD(n + 1);
    return 0;
}

const SFManagerTable kSfTable = {SfGetNumDevs, SfGetCaps,      nullptr,  nullptr, SfOpen,      SfClose,   SfQueryBank,
                               nullptr,    nullptr,      nullptr,  SfSetEmulation, SfLoadBank, nullptr, SfClearBank,
                               nullptr,    SfGetPresetName};

// Each chunk's size within [at, end); calls found(id, body, size) for each.
template <typename Found>
bool SfWalkChunks(const BYTE* data, size_t at, size_t end, Found found) {
    while (at < end) {
        if (end - at < 8) return false;
        const size_t size = SfLe32(data + at + 4);
        const size_t body = at + 8;
        if (size > end - body) return false;
        if (!found(data + at, body, size)) return false;
        at = body + size + (size & 1);
        if (at > end) at = end;  // a missing pad byte at the very end is tolerated
    }
    return true;
}

}  // namespace

extern "C" LONG TalvoSoundFontManager(DWORD version, const SFManagerTable** table) {
    if (version != TALVO_SFMAN_VERSION || !table) return 1;
    *table = &kSfTable;
    return 0;
}

LONG CheckSoundFontBytes(const BYTE* data, size_t size) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "sfbk", 4) != 0) return SFERR_NOT_SF2;
    const size_t riff = SfLe32(data + 4);
    if (riff < 4 || riff > size - 8) return SFERR_DAMAGED;
    size_t presets = 0;
    bool sized = true;
    const bool whole = SfWalkChunks(data, 12, 8 + riff, [&](const BYTE* id, size_t body, size_t length) {
        if (std::memcmp(id, "LIST", 4) != 0 || length < 4) return true;
        if (std::memcmp(data + body, "pdta", 4) != 0)
            return SfWalkChunks(data, body + 4, body + length, [](const BYTE*, size_t, size_t) { return true; });
        return SfWalkChunks(data, body + 4, body + length, [&](const BYTE* sub, size_t, size_t n) {
            if (std::memcmp(sub, "phdr", 4) == 0) {
                if (n % kSfPresetRecord != 0) sized = false;
                else if (n / kSfPresetRecord > 1) presets = n / kSfPresetRecord - 1;  // the last record ends the list
            }
            return true;
        });
    });
    if (!whole) return SFERR_DAMAGED;
    if (!sized) return SFERR_DAMAGED;
    return presets ? 0 : SFERR_NO_PRESETS;
}
