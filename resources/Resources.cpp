/*
 * Supplies the program's strings and version values from static tables instead of a compiled
 * resource script. The two tables are registered under different keys: the strings under a module
 * handle, the version values under the path of the running executable. The tables have static
 * storage, so pointers to them stay valid for the life of the process. Registration runs once per
 * process.
 */
#include "resources/Resources.h"

#include <mutex>

#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "resources/StringIds.h"

namespace {

// Key signature entries sit at first + 7 + sharps, or first + 7 - flats: two sharps is offset 9
// (16240), three flats offset 4 (16235). The placeholders must match the arguments callers format
// with.
const ResourceString kStrings[] = {
    {IDS_APP_TITLE, u"Talvo"},
    {IDS_VALUE_RANGE, u"Please enter a value between %s and %s."},
    {IDS_KEY_SIGNATURE_FIRST + 0, u"Cb major / Ab minor (7 flats)"},
    {IDS_KEY_SIGNATURE_FIRST + 1, u"Gb major / Eb minor (6 flats)"},
    {IDS_KEY_SIGNATURE_FIRST + 2, u"Db major / Bb minor (5 flats)"},
    {IDS_KEY_SIGNATURE_FIRST + 3, u"Ab major / F minor (4 flats)"},
    {IDS_KEY_SIGNATURE_FIRST + 4, u"Eb major / C minor (3 flats)"},
    {IDS_KEY_SIGNATURE_FIRST + 5, u"Bb major / G minor (2 flats)"},
    {IDS_KEY_SIGNATURE_FIRST + 6, u"F major / D minor (1 flat)"},
    {IDS_KEY_SIGNATURE_FIRST + 7, u"C major / A minor (no sharps or flats)"},
    {IDS_KEY_SIGNATURE_FIRST + 8, u"G major / E minor (1 sharp)"},
    {IDS_KEY_SIGNATURE_FIRST + 9, u"D major / B minor (2 sharps)"},
    {IDS_KEY_SIGNATURE_FIRST + 10, u"A major / F# minor (3 sharps)"},
    {IDS_KEY_SIGNATURE_FIRST + 11, u"E major / C# minor (4 sharps)"},
    {IDS_KEY_SIGNATURE_FIRST + 12, u"B major / G# minor (5 sharps)"},
    {IDS_KEY_SIGNATURE_FIRST + 13, u"F# major / D# minor (6 sharps)"},
    {IDS_KEY_SIGNATURE_FIRST + 14, u"C# major / A# minor (7 sharps)"},
    {IDS_TIMEBASE_CHANGE, u"Changing the timebase to %d ticks per quarter note..."},
    {IDS_PROGRESS_SAVING, u"Saving project..."},
    {IDS_PROGRESS_LOADING, u"Loading project..."},
    {IDS_CREATE_AUDIO_FOLDER, u"The folder %s does not exist.\nDo you want to create it?"},
    {IDS_FOLDER_NAME, u"Folder %d"},
};

const ResourceVersionValue kVersionValues[] = {
    {u"FileDescription", u"Talvo"},
    {u"FileVersion", TALVO_FILE_VERSION},
    {u"InternalName", u"talvoapp"},
    {u"ProductName", u"Talvo"},
    {u"ProductVersion", TALVO_FILE_VERSION},
};

}  // namespace

HINSTANCE TalvoResourceModule() { return ResourceModuleHandle(u"ZIZIZU14.dll"); }

void TalvoRegisterResources() {
    static std::once_flag once;
    // A second thread calling during registration waits here until it has finished, so every
    // caller returns with it done.
    std::call_once(once, [] {
        HINSTANCE module = TalvoResourceModule();
        ResourceRegisterStrings(module, kStrings, sizeof kStrings / sizeof kStrings[0]);
        AfxSetResourceHandle(module);

        WCHAR path[MAX_PATH + 1] = {};
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
        // The call returns 0 on failure and the full buffer size (261) when the path was cut off.
        // In either case only the version block is skipped.
        if (n > 0 && n <= MAX_PATH) {
            ResourceVersionBlock block = {};
            // The high word holds the major version, giving 14.0; the zeroed low halves complete
            // 14.0.0.0. Keep it in step with TALVO_FILE_VERSION.
            block.fileVersionMS = block.productVersionMS = 14u << 16;
            block.fileType = VFT_APP;
            block.values = kVersionValues;
            block.valueCount = sizeof kVersionValues / sizeof kVersionValues[0];
            ResourceRegisterVersion(path, block);
        }
    });
}
