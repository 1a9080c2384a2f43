// The program's version block saying another file version for as long as an object lives, so
// that the program's own writer makes a file as an older version would have stamped it.
#pragma once

#include <string>
#include <vector>

#include "foundation/ModuleVersion.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace doctest {

// The program's version block saying another file version while it lives; as it was after.
class ProgramVersionAs {
public:
    ProgramVersionAs(const char16_t* version, DWORD major) {
        WCHAR path[MAX_PATH + 1] = {};
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
        m_path.assign(path, n);
        for (const char16_t* key : kKeys) {
            CString value;
            GetModuleVersionString(nullptr, key, &value);
            m_values.emplace_back(value.GetString());
        }
        std::vector<BYTE> block(GetFileVersionInfoSizeW(m_path.c_str(), nullptr));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        if (!block.empty() && GetFileVersionInfoW(m_path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) &&
            VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&fixed), &size) && fixed)
            m_fixed = *fixed;
        std::vector<std::u16string> changed = m_values;
        changed[1] = version;
        ok = Register(changed, major << 16);
    }
    ~ProgramVersionAs() { Register(m_values, m_fixed.dwFileVersionMS); }
    bool ok = false;

private:
    static constexpr const char16_t* kKeys[] = {u"FileDescription", u"FileVersion", u"InternalName", u"ProductName",
                                                u"ProductVersion"};
    bool Register(const std::vector<std::u16string>& values, DWORD versionMS) {
        std::vector<ResourceVersionValue> v;
        for (size_t i = 0; i < values.size(); ++i) v.push_back({kKeys[i], values[i].c_str()});
        ResourceVersionBlock block = {};
        block.fileVersionMS = block.productVersionMS = versionMS;
        block.fileVersionLS = m_fixed.dwFileVersionLS;
        block.productVersionLS = m_fixed.dwProductVersionLS;
        block.fileType = VFT_APP;
        block.values = v.data();
        block.valueCount = v.size();
        return ResourceRegisterVersion(m_path.c_str(), block) != FALSE;
    }
    std::u16string m_path;
    std::vector<std::u16string> m_values;
    VS_FIXEDFILEINFO m_fixed = {};
};

}  // namespace doctest
