// A classes root's store in which the test effects' parameter gain is the one audio plug-in,
// named "Paged Gain", with its property page (a slider "Gain level" beside the gain's value):
// both classes served by the test effects' module.
#pragma once

#include <fstream>
#include <string>

namespace talvotest {

inline void WritePagedGainRegistry(const std::string& file, const std::string& module) {
    const char gain[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E08}", page[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5EF2}";
    const char category[] = "{4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}";
    std::ofstream f(file);
    f << "talvo-registry 1\nkey\nkey \"CLSID\"\n";
    for (const char* clsid : {gain, page})
        f << "key \"CLSID\" \"" << clsid << "\"\n"
          << "key \"CLSID\" \"" << clsid << "\" \"InprocServer32\"\n"
          << "  \"\" sz \"" << module << "\"\n";
    f << "key \"CLSID\" \"" << category << "\"\n"
      << "key \"CLSID\" \"" << category << "\" \"Instance\"\n"
      << "key \"CLSID\" \"" << category << "\" \"Instance\" \"" << gain << "\"\n"
      << "  \"FriendlyName\" sz \"Paged Gain\"\n"
      << "  \"CLSID\" sz \"" << gain << "\"\n";
}

}  // namespace talvotest
