// Feeds arbitrary contents to the registry keys the plug-in lists read: subkeys and values of the
// user's excluded plug-ins (names that are no class id, a "Reset" of any type) and of the plug-in
// descriptions (values of wrong types and lengths, long names), and rows of the filter mapper's
// (pins of any direction, taking audio or not), beside three registered audio filters; then the excluded list is loaded and the audio list scanned. Neither may crash, and
// the list must keep its order: the shown plug-ins first, the excluded ones after them, every
// name within 127 characters, no command id past the block. Anything else traps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/views/strips/PlugInMenus.h"
#include "platform/win/Registry.h"

#include "fuzz/FuzzTemp.h"

namespace {

const char16_t kExcluded[] = u"Software\\Fenwirth Music Software\\ExcludedPlugIns";
const char16_t kDescriptions[] = u"FenwirthPlugIns";
// The filter mapper's rows: the same three classes (listed once) and names that are no class.
const char16_t kMapped[] = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance";
const char16_t kAudioType[] = u"Types\\{73647561-0000-0010-8000-00AA00389B71}\\{00000000-0000-0000-0000-000000000000}";
const char16_t* const kFilters[] = {u"{6A1F0C01-0000-4A11-8B22-0C0D0E0F1001}", u"{6A1F0C01-0000-4A11-8B22-0C0D0E0F1002}",
                                    u"{6A1F0C01-0000-4A11-8B22-0C0D0E0F1003}"};

struct Reader {
    const uint8_t* at;
    size_t left;
    uint8_t Byte() {
        if (!left) return 0;
        --left;
        return *at++;
    }
    // A name of up to 300 characters, any of them (a class id's text now and then).
    std::u16string Name() {
        const uint8_t kind = Byte();
        if (kind % 4 == 0) return kFilters[Byte() % 3];
        const size_t n = size_t(Byte()) + (kind % 4 == 1 ? 44 : 0);
        std::u16string s;
        for (size_t i = 0; i < n && left; ++i) {
            const char16_t c = char16_t(Byte() | (kind % 4 == 2 ? Byte() << 8 : 0));
            s += c ? c : u'x';
        }
        return s;
    }
};

void SetValue(HKEY key, Reader& r, const std::u16string& name) {
    const DWORD types[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_EXPAND_SZ, REG_MULTI_SZ};
    const DWORD type = types[r.Byte() % 5];
    std::basic_string<BYTE> data;
    for (size_t n = r.Byte(); n > 0 && r.left; --n) data += r.Byte();
    RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, type, data.data(), DWORD(data.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        setenv("TALVO_HOME", fuzztemp::Folder().c_str(), 1);
        talvo::RegistryReloadFromDisk();
        HKEY root = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}\\Instance", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &root, nullptr) != ERROR_SUCCESS)
            __builtin_trap();
        for (const char16_t* id : kFilters) {
            HKEY k = nullptr;
            if (RegCreateKeyExW(root, id, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) __builtin_trap();
            const std::u16string name = std::u16string(u"Fuzz Filter ") + id;
            RegSetValueExW(k, u"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           DWORD((name.size() + 1) * sizeof(char16_t)));
            RegCloseKey(k);
        }
        RegCloseKey(root);
        return true;
    }();
    (void)ready;
    Reader r{data, size};
    {
        talvo::RegistryWriteBatch batch;
        while (r.left) {
            const uint8_t op = r.Byte();
            const bool excluded = op & 1;
            HKEY key = nullptr;
            if (RegCreateKeyExW(excluded ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT, excluded ? kExcluded : kDescriptions, 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
                __builtin_trap();
            const std::u16string name = r.Name();
            if (op & 8) {
                // A mapper row with a pin of any direction value, taking audio or not; a row not
                // named by one of the three classes is named by no class at all.
                const std::u16string rowName = name.size() == 38 && name[0] == u'{' && name != kFilters[0] &&
                                                       name != kFilters[1] && name != kFilters[2]
                                                   ? u"x" + name
                                                   : name;
                HKEY row = nullptr;
                if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::u16string(kMapped) + u"\\" + rowName).c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &row, nullptr) == ERROR_SUCCESS) {
                    if (op & 16) SetValue(row, r, u"FriendlyName");
                    HKEY pin = nullptr;
                    const std::u16string pinPath = u"Pins\\" + r.Name();
                    if (RegCreateKeyExW(row, pinPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &pin, nullptr) ==
                        ERROR_SUCCESS) {
                        SetValue(pin, r, u"Direction");
                        HKEY type = nullptr;
                        if ((op & 32) &&
                            RegCreateKeyExW(pin, kAudioType, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &type, nullptr) == ERROR_SUCCESS)
                            RegCloseKey(type);
                        RegCloseKey(pin);
                    }
                    RegCloseKey(row);
                }
                RegCloseKey(key);
                continue;
            }
            if (op & 2) {
                // A value of the key itself ("Reset" among them).
                SetValue(key, r, op & 4 ? std::u16string(u"Reset") : name);
            } else {
                HKEY sub = nullptr;
                if (RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) == ERROR_SUCCESS) {
                    const char16_t* const values[] = {nullptr, u"Description", u"HelpFilePath", u"HelpFileTopic"};
                    const char16_t* value = values[r.Byte() % 4];
                    SetValue(sub, r, value ? value : u"");
                    RegCloseKey(sub);
                }
            }
            RegCloseKey(key);
        }
    }
    RescanPlugInManagers();
    const CPlugInManager& audio = PlugInManager(PlugInKind::Audio);
    bool excludedSeen = false;
    for (const auto& rec : audio.Records()) {
        if (excludedSeen && !rec->excluded) __builtin_trap();
        excludedSeen = excludedSeen || rec->excluded;
        if (rec->listedName.GetLength() > 127 || rec->name.GetLength() > 127) __builtin_trap();
    }
    if (audio.Records().size() != 3 || audio.IsPlugInCommand(audio.GetLastCommandId() + 1)) __builtin_trap();
    RegDeleteTreeW(HKEY_CURRENT_USER, kExcluded);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kDescriptions);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kMapped);
    return 0;
}
