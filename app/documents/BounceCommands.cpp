/*
 * Turns bounce settings into stored bytes, a wave format and file names, and runs external
 * encoders on the result. For an encoder, data flows from the registry into ExtEncoderInfo, from
 * there through BuildEncoderArguments into an argument vector, and then into RunEncoderProgram,
 * which blocks until the child has ended. The functions share no mutable state, so the order
 * matters just along that chain.
 */
#include "app/documents/BounceCommands.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "foundation/persist/LittleEndian.h"
#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

extern char** environ;

namespace {

constexpr const WCHAR* kBncEncodersKey = u"FenwirthExtAudioEncoders";

// A REG_SZ of at most 260 bytes with its terminator.
bool BncReadText(HKEY key, LPCWSTR value, CString* out) {
    // The first query fetches type and size alone, so a wrong type or an overlong text is refused
    // before any data is copied.
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ || bytes > 260)
        return false;
    WCHAR buffer[131] = {};
    // The buffer has 131 characters (262 bytes) and the query is offered 260, which leaves the
    // last element free for a terminator.
    bytes = sizeof(buffer) - sizeof(WCHAR);
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS) return false;
    // Registry text may be stored without its terminator, so one is set at the returned length: 8
    // bytes give 4 characters and a zero at index 4.
    buffer[std::min<DWORD>(bytes / sizeof(WCHAR), 130)] = 0;
    *out = buffer;
    return true;
}

// Gives 0 for a missing value, another type or data longer than four bytes, so a caller can't tell
// these from a stored 0.
DWORD BncReadWord(HKEY key, LPCWSTR value) {
    DWORD type = 0, data = 0, bytes = sizeof(data);
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return data;
}

std::u16string BncWide(const CString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }

}  // namespace

// Version 0 writes 7 words and then the 14 mix options, 21 words or 84 bytes, in the order
// LoadPayload reads them. Other versions than 0 and 1 give an empty vector. The method isn't const
// because of the file type change, which comes after the words are written: the bytes still carry
// 3.
std::vector<BYTE> BounceSettings::StorePayload(WORD version) {
    std::vector<BYTE> out;
    if (version == 0) {
        for (DWORD v : {m_eTarget, m_eFileType, DWORD(m_nSampleRate), DWORD(m_nBitDepth), m_eChannelFormat, m_eSourceKind,
                        m_nRenderFlags})
            persistio::AppendU32(out, v);
        for (DWORD v : m_abMixOptions) persistio::AppendU32(out, v);
        if (m_eFileType == 3) m_eFileType = 1;
    } else if (version == 1) {
        persistio::AppendGuid(out, m_clsidEncoder);
    }
    return out;
}

HRESULT BounceSettings::LoadPayload(WORD version, const BYTE* bytes, size_t size) {
    if (version == 0) {
        // The size is checked before any member is assigned, so a short payload leaves the
        // settings as they were. Bytes beyond the 84 are ignored.
        if (!bytes || size < 84) return E_INVALIDARG;
        DWORD w[21];
        for (int i = 0; i < 21; ++i) w[i] = persistio::GetU32(bytes + 4 * i);
        m_eTarget = w[0];
        m_eFileType = w[1] == 3 ? 1 : w[1];
        m_nSampleRate = LONG(w[2]);
        m_nBitDepth = LONG(w[3]);
        m_eChannelFormat = w[4];
        m_eSourceKind = w[5];
        m_nRenderFlags = w[6];
        for (int i = 0; i < 14; ++i) m_abMixOptions[i] = w[7 + i];
        return S_OK;
    }
    if (version == 1) {
        if (!bytes || size < 16) return E_INVALIDARG;
        m_clsidEncoder = persistio::GetGuid(bytes);
        return S_OK;
    }
    return E_INVALIDARG;
}

BounceSettings BounceToFileDefaults() {
    BounceSettings s;
    s.m_eTarget = 1;
    s.m_eFileType = 1;
    s.m_eSourceKind = 3;
    return s;
}

BounceSettings BounceToTrackDefaults() {
    BounceSettings s;
    s.m_eTarget = 2;
    s.m_eChannelFormat = 1;
    return s;
}

BounceSettings BounceToClipDefaults() {
    BounceSettings s;
    s.m_eTarget = 3;
    s.m_eChannelFormat = 1;
    s.m_eSourceKind = 0;
    for (int i : {0, 2, 5, 6, 7, 9, 10, 11, 12}) s.m_abMixOptions[i] = 0;
    return s;
}

BounceSettings FreezeRenderDefaults() {
    BounceSettings s = BounceToClipDefaults();
    // The tracks', clips' and effects' automation, neither the buses' nor the mixer's; the track's
    // own effects (6), archived tracks (9), phases (10), trims (11) and the buses' mutes (8) as
    // they play; the tracks' mutes (7), the kind-0 buses' effects (5) and the sends (12) left out.
    const DWORD options[13] = {1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0};
    std::copy(std::begin(options), std::end(options), s.m_abMixOptions);
    return s;
}

LONG BounceOutputChannelCount(const BounceSettings& settings, LONG sourceChannels) {
    switch (settings.m_eChannelFormat) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 3:
        // Sources of more than two channels keep their count only when the target is a file: 6
        // channels stay 6 for target 1 and become 2 for target 2.
        return sourceChannels <= 2 || settings.m_eTarget == 1 ? sourceChannels : 2;
    default:
        return sourceChannels;
    }
}

// The settings need a real sample rate and bit depth by now, as nothing here replaces their -1
// defaults.
void ComputeBounceOutputFormat(const BounceSettings& settings, LONG sourceChannels, DWORD channelMask,
                               WAVEFORMATEXTENSIBLE* format) {
    *format = WAVEFORMATEXTENSIBLE{};
    WAVEFORMATEX& f = format->Format;
    const LONG bits = settings.m_nBitDepth;
    f.wFormatTag = bits >= 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    f.nChannels = WORD(std::max<LONG>(BounceOutputChannelCount(settings, sourceChannels), 1));
    f.nSamplesPerSec = DWORD(settings.m_nSampleRate);
    f.wBitsPerSample = WORD(bits);
    // Bits are rounded up to whole bytes per sample: 24-bit stereo gives 3 * 2 = 6, and at 44100
    // Hz the line below gives 264600 bytes a second.
    f.nBlockAlign = WORD((bits + 7) / 8 * f.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    if (f.nChannels > 2 || settings.m_bForceExtensible) {
        // 22 is the number of bytes WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX. The tag set
        // above is replaced, so the subformat now tells PCM from float.
        f.cbSize = 22;
        f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format->Samples.wValidBitsPerSample = WORD(bits);
        format->dwChannelMask = channelMask;
        format->SubFormat = bits >= 32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
}

void SanitizeFileNameChars(CString& name) {
    static const char16_t kKept[] = u" $%'-_@~`!(){}^#&+,;=[]";
    CString out;
    for (int i = 0; i < name.GetLength(); ++i) {
        const WCHAR c = name[i];
        // The count leaves out the array's terminating zero. Dots, slashes and '*' aren't in the
        // list, so "Lead.1/2" becomes "Lead_1_2" and a source name can add neither a folder nor
        // another placeholder.
        const bool kept = iswalnum(c) || std::char_traits<char16_t>::find(kKept, sizeof(kKept) / 2 - 1, c);
        out += kept ? c : WCHAR(u'_');
    }
    name = out;
}

// With "Mix*.wav", source "Gtr", three sources and fileIndex 1 the name becomes "Mix-Gtr-2.wav".
// For source kind 3 with split channels, index 0 gives "Mix-1.wav". If neither case applies the
// '*' simply disappears, and a name without '*' isn't changed at all.
void ExpandBounceFileName(CString& name, const BounceSettings& settings, LPCWSTR sourceName, size_t sourceCount,
                          LONG fileIndex) {
    CString suffix;
    bool numbered = false;
    if (settings.m_eSourceKind != 3) {
        CString node = sourceName ? sourceName : u"";
        SanitizeFileNameChars(node);
        suffix = CString(u"-") + node;
        if (sourceCount > 1) {
            CString n;
            n.Format(u"-%d", int(fileIndex + 1));
            suffix += n;
            numbered = true;
        }
    }
    // A name already numbered by source gets no second number for its channel.
    if (!numbered && settings.m_eChannelFormat == 2) {
        CString n;
        n.Format(u"-%d", int(fileIndex + 1));
        suffix += n;
    }
    name.Replace(u"*", suffix.GetString());
}

CString ReplaceFileExtension(const CString& path, LPCWSTR extension) {
    int dot = path.ReverseFind(u'.');
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    // A dot before the last separator belongs to a folder: in "takes.v2/mix" the extension is
    // appended instead of cutting the path at "takes". The same test covers a name without a dot.
    // The extension passed in must bring its own dot.
    if (dot <= slash) dot = path.GetLength();
    return path.Left(dot) + extension;
}

// ---- External encoders ----------------------------------------------------------------------

LONG GetExtEncoderCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kBncEncodersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD subKeys = 0;
    const LONG r = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? LONG(subKeys) : 0;
}

HRESULT ReadExtEncoder(const GUID& id, ExtEncoderInfo* info) {
    if (!info) return E_POINTER;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kBncEncodersKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return S_FALSE;
    // The registry form of a GUID, braces included, takes 38 characters and a terminator, so 40 is
    // enough.
    WCHAR name[40] = {};
    StringFromGUID2(id, name, 40);
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(root, name, 0, KEY_READ, &key);
    RegCloseKey(root);
    if (opened != ERROR_SUCCESS) return E_FAIL;
    // Reading stops at the first text that fails, so after E_FAIL info may hold some of the new
    // texts; use it only on S_OK.
    const bool ok = BncReadText(key, u"Name", &info->name) && BncReadText(key, u"Description", &info->description) &&
                    BncReadText(key, u"Path", &info->path) && BncReadText(key, u"Extension", &info->extension) &&
                    BncReadText(key, u"CommandLine", &info->commandLine);
    if (ok) {
        info->inProcess = BncReadWord(key, u"InProcess");
        info->keepWaveFile = BncReadWord(key, u"KeepWaveFile");
    }
    RegCloseKey(key);
    return ok ? S_OK : E_FAIL;
}

// The index is just a position among the subkeys and can shift when encoders are added or removed;
// the id is what identifies an encoder.
HRESULT EnumExtEncoder(LONG index, GUID* id, ExtEncoderInfo* info) {
    if (!id) return E_POINTER;
    if (index < 0 || index >= GetExtEncoderCount()) return E_FAIL;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kBncEncodersKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return S_FALSE;
    WCHAR name[128] = {};
    DWORD chars = 128;
    const LONG r = RegEnumKeyExW(root, DWORD(index), name, &chars, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(root);
    if (r != ERROR_SUCCESS || !name[0]) return E_FAIL;
    // GetExtEncoderCount also counts subkeys whose names aren't GUIDs. Those fail here, so a loop
    // over the indexes should skip a failure instead of ending on it.
    const HRESULT hr = CLSIDFromString(name, id);
    if (FAILED(hr)) return hr;
    return info ? ReadExtEncoder(*id, info) : S_OK;
}

// Splits the line first and fills in the values afterwards, which is why spaces or quotes in a
// path or title can't create further arguments. A FALSE result leaves argv empty.
BOOL BuildEncoderArguments(const ExtEncoderInfo& encoder, const CString& input, const CString& output,
                           const EncoderTexts& texts, std::vector<std::string>* argv) {
    argv->clear();
    const std::u16string line = BncWide(encoder.commandLine);
    if (line.find(u"%I") == std::u16string::npos || line.find(u"%O") == std::u16string::npos) return FALSE;
    // Words of the line as the user wrote them; quotes only group.
    std::vector<std::u16string> words;
    std::u16string word;
    // inWord is kept apart from the word's text so that "" yields an empty argument. A quote may
    // also open in the middle of a word, and one left open runs to the end of the line.
    bool inWord = false, quoted = false;
    for (char16_t c : line) {
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    if (words.empty() || words[0].empty()) return FALSE;
    const std::pair<char16_t, std::u16string> values[] = {
        {u'I', BncWide(input)},        {u'O', BncWide(output)},          {u'T', BncWide(texts.title)},
        {u'A', BncWide(texts.author)}, {u'C', BncWide(texts.copyright)}, {u'D', BncWide(texts.description)}};
    for (size_t w = 0; w < words.size(); ++w) {
        std::u16string out;
        const std::u16string& in = words[w];
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] == u'%' && i + 1 < in.size()) {
                const auto* v = std::find_if(std::begin(values), std::end(values),
                                             [&](const auto& p) { return p.first == in[i + 1]; });
                if (v != std::end(values)) {
                    // Inserted text isn't scanned again, so a title containing "%O" stays literal.
                    // An unknown letter or a '%' at the end of a word is copied as it stands.
                    out += v->second;
                    ++i;
                    continue;
                }
            }
            out += in[i];
        }
        if (w == 0) {
            // The first word is joined to the encoder's folder after trailing separators are
            // removed, giving one '/' between them.
            std::u16string folder = BncWide(encoder.path);
            while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
            const std::string program = TalvoNativePath(folder + u"/" + out);
            if (program.empty()) return FALSE;
            argv->push_back(program);
        } else {
            // The test looks at the word before replacement, so a title that happens to contain
            // "%I" isn't taken for a path. A word such as "--out=%O" is converted as a whole.
            const bool isPath = in.find(u"%I") != std::u16string::npos || in.find(u"%O") != std::u16string::npos;
            argv->push_back(isPath ? TalvoNativePath(out) : Utf16ToUtf8(out));
        }
    }
    return TRUE;
}

EncoderRun RunEncoderProgram(const std::vector<std::string>& argv, const std::function<bool()>& pump, DWORD timeoutMs,
                             int* exitCode) {
    if (exitCode) *exitCode = -1;
    if (argv.empty()) return EncoderRun::kNotStarted;
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn; the
    // closing null marks the end of the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and doesn't search PATH. The child gets this process's
    // environment.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return EncoderRun::kNotStarted;
    timespec start = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A program that could not be run at all exits with 127 from the spawned child.
            if (WIFEXITED(status)) {
                if (exitCode) *exitCode = WEXITSTATUS(status);
                return WEXITSTATUS(status) == 0 ? EncoderRun::kDone : EncoderRun::kFailed;
            }
            // A program ended by a signal has no exit status, so *exitCode stays -1.
            return EncoderRun::kFailed;
        }
        if (done < 0) return EncoderRun::kFailed;
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s is 2000 - 800
        // = 1200 ms. The monotonic clock keeps changes of the system time out of it.
        const long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        const bool cancelled = pump && !pump();
        // A timeoutMs of 0 means no limit. If a cancel and the timeout fall in the same pass, the
        // cancel is reported.
        if (cancelled || (timeoutMs && elapsed >= (long long)timeoutMs)) {
            kill(pid, SIGKILL);
            // This wait blocks, but SIGKILL can't be ignored; without it the ended child would
            // remain as a zombie process.
            waitpid(pid, &status, 0);
            return cancelled ? EncoderRun::kCancelled : EncoderRun::kTimedOut;
        }
        const timespec step = {0, 10 * 1000000L};
        nanosleep(&step, nullptr);
    }
}
