// The choices for writing a project's video to a file or a DV device, as the export dialogs fill
// them and the video graph's writers read them. Each record holds one reference on each filter,
// profile or device it names: copying a record copies its texts and numbers and takes the
// source's interfaces (a reference added, the old one released); destroying it releases them.
#pragma once

#include <string>

#include "platform/win/Types.h"

struct IBaseFilter;
struct IMoniker;
struct IWMProfile;

struct AviExportSettings {
    AviExportSettings() = default;
    AviExportSettings(const AviExportSettings& other) { *this = other; }
    AviExportSettings& operator=(const AviExportSettings& other);
    ~AviExportSettings();

    std::u16string audioFileName;   // empty: no audio
    std::u16string outputFileName;
    IBaseFilter* videoCompressor = nullptr;  // none: uncompressed
    std::u16string videoCompressorName;
    LONG videoCompressorIndex = -1;
    IBaseFilter* audioCompressor = nullptr;
    std::u16string audioCompressorName;
    LONG audioCompressorIndex = -1;
    LONG keyFrameRate = -1;  // frames between key frames; negative: the compressor's own
    LONG dataRate = -1;      // bits per second; negative: the compressor's own
    double quality = -1.0;   // 0.0 to 1.0; negative: the compressor's own
    BOOL showMultiplexerPages = 0;
};

struct WindowsMediaExportSettings {
    WindowsMediaExportSettings() = default;
    WindowsMediaExportSettings(const WindowsMediaExportSettings& other) { *this = other; }
    WindowsMediaExportSettings& operator=(const WindowsMediaExportSettings& other);
    ~WindowsMediaExportSettings();

    std::u16string audioFileName;
    std::u16string outputFileName;
    IWMProfile* profile = nullptr;
    LONG profileIndex = -1;
    std::u16string profileName;
    // The header attributes "Title", "Author", "Rating", "Copyright" and "Description".
    std::u16string title, author, rating, copyright, description;
    BOOL multipass = 0;
    BOOL index = 0;
};

struct QuickTimeExportSettings {
    std::u16string audioFileName;
    std::u16string outputFileName;
    std::u16string encoderSettings;  // the text handed to the QuickTime writer
    std::u16string name, description;
};

struct DVOutputSettings {
    DVOutputSettings() = default;
    DVOutputSettings(const DVOutputSettings& other) { *this = other; }
    DVOutputSettings& operator=(const DVOutputSettings& other);
    ~DVOutputSettings();

    std::u16string deviceName;
    IMoniker* moniker = nullptr;
    // No DV device can be attached here: the stream the device would be sent goes to this file.
    std::u16string audioFileName;
    std::u16string outputFileName;
};

// What a document keeps of its video exports: the records the export dialog filled last and the
// kind it wrote (1 AVI, 2 Windows Media, 3 QuickTime, 4 DV), offered again at the next export.
struct VideoExportRecords {
    LONG kind = 1;
    AviExportSettings avi;
    WindowsMediaExportSettings windowsMedia;
    QuickTimeExportSettings quickTime;
    DVOutputSettings dv;
};
