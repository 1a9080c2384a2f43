// Feeds arbitrary bytes to the MCI command interpreter: the bytes up to the first zero are a
// command (one character a byte), the rest a file opened as a wave preview before the command
// runs. Any outcome but a crash, a sanitizer report or a hang is fine; a refused open leaves no
// device, and closing everything leaves none.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mm/Mci.h"
#include "platform/mm/MciDevices.h"
#include "fuzz/FuzzTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textLength = zero ? size_t(zero - data) : size;
    std::u16string command(data, data + textLength);
    static const std::string path = fuzztemp::NewFile("mci.wav");
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (zero) std::fwrite(zero + 1, 1, size - textLength - 1, f);
        std::fclose(f);
    }
    const std::u16string open = u"open \"waveaudio!" + std::u16string(path.begin(), path.end()) + u"\" alias fz";
    const bool opened = mciSendStringW(open.c_str(), nullptr, 0, nullptr) == 0;
    if (!opened && talvo::mm::MciOpenDeviceCount() != 0) std::abort();
    WCHAR answer[8];
    mciSendStringW(command.c_str(), answer, 8, nullptr);
    mciSendStringW(u"close all", nullptr, 0, nullptr);
    if (talvo::mm::MciOpenDeviceCount() != 0) std::abort();
    return 0;
}
