/*
 * Copies and releases the export records by hand, because the interfaces in them are counted
 * references. The assignments pass interfaces through Take and the destructors through Drop, and
 * the copy constructors run the same assignments on a fresh record. An interface member must
 * therefore be null or hold a reference of its own at all times.
 */
#include "video/VideoExportSettings.h"

#include "platform/dshow/Filter.h"
#include "platform/wm/WMFormat.h"
#include "video/media/GraphUtils.h"

namespace {

// The held face becomes the source's: its reference first, so a record copied onto itself keeps it.
template <class T>
void Take(T*& held, T* from) {
    if (from) from->AddRef();
    if (held) held->Release();
    held = from;
}

template <class T>
void Drop(T*& held) {
    if (held) held->Release();
    // Null again, so that a second Drop finds nothing to release.
    held = nullptr;
}

}  // namespace

// Members are copied one by one: a field added to the record must be added here too, or copies
// keep their old value of it. Plain assignment of an interface pointer would release it twice.
AviExportSettings& AviExportSettings::operator=(const AviExportSettings& o) {
    audioFileName = o.audioFileName;
    outputFileName = o.outputFileName;
    Take(videoCompressor, o.videoCompressor);
    videoCompressorName = o.videoCompressorName;
    videoCompressorIndex = o.videoCompressorIndex;
    Take(audioCompressor, o.audioCompressor);
    audioCompressorName = o.audioCompressorName;
    audioCompressorIndex = o.audioCompressorIndex;
    keyFrameRate = o.keyFrameRate;
    dataRate = o.dataRate;
    quality = o.quality;
    showMultiplexerPages = o.showMultiplexerPages;
    return *this;
}

AviExportSettings::~AviExportSettings() {
    Drop(videoCompressor);
    Drop(audioCompressor);
}

WindowsMediaExportSettings& WindowsMediaExportSettings::operator=(const WindowsMediaExportSettings& o) {
    audioFileName = o.audioFileName;
    outputFileName = o.outputFileName;
    Take(profile, o.profile);
    profileIndex = o.profileIndex;
    profileName = o.profileName;
    title = o.title;
    author = o.author;
    rating = o.rating;
    copyright = o.copyright;
    description = o.description;
    multipass = o.multipass;
    index = o.index;
    return *this;
}

WindowsMediaExportSettings::~WindowsMediaExportSettings() { Drop(profile); }

DVOutputSettings& DVOutputSettings::operator=(const DVOutputSettings& o) {
    deviceName = o.deviceName;
    Take(moniker, o.moniker);
    audioFileName = o.audioFileName;
    outputFileName = o.outputFileName;
    return *this;
}

DVOutputSettings::~DVOutputSettings() { Drop(moniker); }
