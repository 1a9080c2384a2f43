// File > Export Video: the dialog of the file, its format and the writer's settings, kept in the
// project's video records for the next export; the project's mix rendered from the start to the
// video's end as the soundtrack; the export graph run with a progress window whose Cancel stops
// it. The soundtrack is a temporary file of the audio folder, removed afterwards.
#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "app/AudProgressAdvise.h"
#include "app/FenwirthApp.h"
#include "app/ProgramVideo.h"
#include "app/AudioEngineOpen.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "foundation/PtrToPtrDict.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/dshow/Filter.h"
#include "platform/dshow/VideoCompressor.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "video/VideoPlayer.h"
#include "video/media/DeviceEnum.h"
#include "video/media/GraphUtils.h"
#include "video/media/WMProfiles.h"

namespace {

// Exports the project's video with its mix as sound. The dialog edits a local copy of the export
// records, and OK copies that back to the player's records, so Cancel changes nothing there. The
// export then renders the mix, puts the resulting file's name into the local copy and calls the
// player's writer for the chosen format. COM objects are held as raw pointers throughout, so each
// stored filter, profile or device stands for one reference that must be released once.
constexpr UINT kVideoExportDialog = 34541;
constexpr int kVxFileName = 1152, kVxFormat = 1136, kVxCodec = 1137, kVxKeyFrames = 1138, kVxQuality = 1139,
              kVxTitle = 1141, kVxAuthor = 1142, kVxRating = 1143, kVxCopyright = 1144, kVxDescription = 1145,
              kVxEncoderSettings = 1148, kVxProfile = 1146, kVxTwoPasses = 1147, kVxIndex = 1149,
              kVxCodecSettings = 1150, kVxAudioCodec = 1151;
constexpr UINT kVxFormatNames = 34543;  // .. 34545: AVI, Windows Media, QuickTime
// Outside the run of three ids above, so the dialog adds this name separately; it must stay last
// to match the order of the extensions.
constexpr UINT kVxDvName = 34552;       // the fourth format
constexpr UINT kVxNoVideo = 34542, kVxNoName = 34549, kVxBadNumber = 34550, kVxFailed = 34551, kVxDvRefused = 34553,
              kVxNoSetting = 34554, kVxPcm = 34555;
constexpr LONG kVxFormats = 4;
// The file kinds the formats write, in the list's order.
const WCHAR* const kVxExtensions[kVxFormats] = {u".avi", u".wmv", u".mov", u".dv"};

// Reads at most 1023 characters and trims them, so a field of blanks counts as empty.
CString DlgText(HWND dialog, int id) {
    WCHAR text[1024] = {};
    GetDlgItemTextW(dialog, id, text, 1024);
    CString s = text;
    s.Trim();
    return s;
}

// A whole number of the field; empty gives fallback, anything else not a number in range fails.
bool ReadNumber(const CString& text, long low, long high, long fallback, long* out) {
    if (text.IsEmpty()) {
        *out = fallback;
        return true;
    }
    long v = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const WCHAR c = text[i];
        // The limit is tested before the multiplication: v is at most 100000000 there, so the
        // result is at most 1000000009, which fits a 32-bit long.
        if (c < u'0' || c > u'9' || v > 100000000) return false;
        v = v * 10 + (c - u'0');
    }
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

// Declared early because the dialog's ListCompressors needs it; the body follows the class.
CVideoPlayer* ProgramVideoPlayer();

// The format, the file and what each writer takes; the records are written back only on OK.
class CVideoExportDlg final : public CDialog {
public:
    explicit CVideoExportDlg(VideoExportRecords* records) : CDialog(kVideoExportDialog, nullptr), m_records(records) {}
    // Frees the devices the lists kept and the dialog's own reference to the shown compressor. A
    // filter handed to the records has a reference of its own and outlives the dialog.
    ~CVideoExportDlg() override {
        for (const auto& device : m_devices) device.second->Release();
        for (const auto& device : m_audioDevices) device.second->Release();
        if (m_shown) m_shown->Release();
    }

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        const HWND h = GetSafeHwnd();
        for (UINT i = 0; i < 3; ++i) AddString(h, kVxFormat, kVxFormatNames + i);
        AddString(h, kVxFormat, kVxDvName);
        const VideoExportRecords& r = *m_records;
        // The compressors the system lists, in the writer's codec order; the kept one chosen.
        std::vector<std::pair<LONG, std::u16string>> video, audio;
        // Must come before the boxes are filled; it also hands this dialog the device references
        // that Bind uses later.
        ListCompressors(&video, &m_devices, &audio, &m_audioDevices);
        const LRESULT chosen = FillCodecs(h, kVxCodec, video, r.avi.videoCompressorIndex);
        // Uncompressed sound first.
        CString pcm;
        pcm.LoadString(kVxPcm);
        // Codec -1 marks uncompressed sound. A kept index of -1 therefore selects this item, and
        // so does a kept codec that is no longer listed, since FillCodecs falls back to item 0.
        audio.insert(audio.begin(), {-1, pcm.GetString()});
        SendDlgItemMessageW(h, kVxAudioCodec, CB_SETCURSEL, WPARAM(FillCodecs(h, kVxAudioCodec, audio, r.avi.audioCompressorIndex)), 0);
        // Kinds run from 1 to 4 and list items from 0 to 3. The clamp keeps an out-of-range stored
        // kind from leaving the box without a choice.
        SendDlgItemMessageW(h, kVxFormat, CB_SETCURSEL, WPARAM(std::clamp<LONG>(r.kind, 1, kVxFormats) - 1), 0);
        SendDlgItemMessageW(h, kVxCodec, CB_SETCURSEL, WPARAM(chosen), 0);
        SetDlgItemTextW(h, kVxFileName, r.avi.outputFileName.c_str());
        // A stored value that is not positive leaves the field blank, which OnOK reads back as -1,
        // meaning no setting asked for.
        if (r.avi.keyFrameRate > 0) SetNumber(h, kVxKeyFrames, r.avi.keyFrameRate);
        // Adding 0.5 rounds to the nearest percent. A stored 0.29 times 100 comes out just under
        // 29 in binary, and plain truncation would show 28.
        if (r.avi.quality >= 0.0) SetNumber(h, kVxQuality, long(r.avi.quality * 100.0 + 0.5));
        const WindowsMediaExportSettings& wm = r.windowsMedia;
        // The offered profiles; the kept one chosen, else the first.
        std::vector<std::u16string> profiles;
        (void)ListSystemProfiles(&profiles);
        for (const std::u16string& name : profiles)
            SendDlgItemMessageW(h, kVxProfile, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        // The stored index counts only if the system still lists that many profiles; otherwise the
        // first one is chosen.
        const bool kept = wm.profileIndex >= 0 && size_t(wm.profileIndex) < profiles.size();
        SendDlgItemMessageW(h, kVxProfile, CB_SETCURSEL, WPARAM(kept ? wm.profileIndex : 0), 0);
        ::CheckDlgButton(h, kVxTwoPasses, wm.multipass ? BST_CHECKED : BST_UNCHECKED);
        ::CheckDlgButton(h, kVxIndex, wm.index ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemTextW(h, kVxTitle, wm.title.c_str());
        SetDlgItemTextW(h, kVxAuthor, wm.author.c_str());
        SetDlgItemTextW(h, kVxRating, wm.rating.c_str());
        SetDlgItemTextW(h, kVxCopyright, wm.copyright.c_str());
        SetDlgItemTextW(h, kVxDescription, wm.description.c_str());
        SetDlgItemTextW(h, kVxEncoderSettings, r.quickTime.encoderSettings.c_str());
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kVxCodecSettings && HIWORD(wParam) == BN_CLICKED) {
            ShowCodecSettings();
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
    // The chosen compressor's own page; what is set there goes with that compressor to the export.
    void ShowCodecSettings() {
        const HWND h = GetSafeHwnd();
        const LRESULT item = SendDlgItemMessageW(h, kVxCodec, CB_GETCURSEL, 0, 0);
        // A negative item is the box's answer when nothing is selected.
        if (item < 0) return;
        const LONG codec = LONG(SendDlgItemMessageW(h, kVxCodec, CB_GETITEMDATA, WPARAM(item), 0));
        if (!m_shown || m_shownCodec != codec) {
            if (m_shown) m_shown->Release();
            // If this fails m_shown is null, so the next click tries again.
            m_shown = Bind(m_devices, codec);
            m_shownCodec = codec;
        }
        if (m_shown) (void)ShowFilterPropertyPages(m_shown, h, ItemText(h, kVxCodec, item).c_str(), 20, 20, FALSE);
    }
    // A new compressor filter of the listed device of that codec, or null.
    static IBaseFilter* Bind(const std::vector<std::pair<LONG, IMoniker*>>& devices, LONG codec) {
        IBaseFilter* filter = nullptr;
        for (const auto& [c, device] : devices)
            if (c == codec && FAILED(device->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
                filter = nullptr;
        return filter;
    }

    // Checks the input first and lets the dialog stay open on an error. The stored filters are
    // replaced only after the last check, so a refused OK leaves the earlier ones in the records.
    void OnOK() override {
        const HWND h = GetSafeHwnd();
        CString name = DlgText(h, kVxFileName);
        if (name.IsEmpty()) {
            AfxMessageBox(kVxNoName, MB_ICONEXCLAMATION);
            return;
        }
        // -1 stands for a blank field in both numbers; a quality of 0 is a real value and has to
        // stay distinct from it.
        long keyFrames = -1, quality = -1;
        if (!ReadNumber(DlgText(h, kVxKeyFrames), 1, 10000, -1, &keyFrames) ||
            !ReadNumber(DlgText(h, kVxQuality), 0, 100, -1, &quality)) {
            AfxMessageBox(kVxBadNumber, MB_ICONEXCLAMATION);
            return;
        }
        // No selection gives -1, which the clamp turns into item 0, so kind is always within 1 to
        // 4 and can index the extensions.
        const LONG kind = LONG(std::clamp<LRESULT>(SendDlgItemMessageW(h, kVxFormat, CB_GETCURSEL, 0, 0), 0, kVxFormats - 1)) + 1;
        // A name without a kind of its own takes the format's.
        const int slash = std::max(name.ReverseFind(u'/'), name.ReverseFind(u'\\'));
        // A dot before the last slash belongs to a folder: in C:\my.clips\out the dot is at 5 and
        // the slash at 11, so the extension is added. For a bare name both searches give -1, and
        // it is added as well.
        if (name.ReverseFind(u'.') <= slash) name += kVxExtensions[kind - 1];
        VideoExportRecords& r = *m_records;
        r.kind = kind;
        const std::u16string path(name.GetString());
        // All four formats share the path, so the name is still there when another format is
        // chosen next time.
        r.avi.outputFileName = r.windowsMedia.outputFileName = r.quickTime.outputFileName = r.dv.outputFileName = path;
        // The chosen compressor, a filter of its own; none listed: the writer's own codec.
        const LRESULT codec = SendDlgItemMessageW(h, kVxCodec, CB_GETCURSEL, 0, 0);
        IBaseFilter* compressor = nullptr;
        if (codec >= 0) {
            const LONG index = LONG(SendDlgItemMessageW(h, kVxCodec, CB_GETITEMDATA, WPARAM(codec), 0));
            // The one whose page was shown keeps what was set there.
            if (m_shown && m_shownCodec == index) {
                compressor = m_shown;
                // The dialog releases m_shown when it closes, so the records need a second
                // reference to the same filter.
                compressor->AddRef();
            } else {
                compressor = Bind(m_devices, index);
            }
            // A setting the codec does not have would fail the export: said here instead.
            if (kind == 1 && compressor && !Offers(compressor, keyFrames > 0, quality >= 0)) {
                // The compressor has not reached the records yet, so this path has to release it.
                compressor->Release();
                AfxMessageBox(kVxNoSetting, MB_ICONEXCLAMATION);
                return;
            }
            r.avi.videoCompressorIndex = index;
            r.avi.videoCompressorName = ItemText(h, kVxCodec, codec);
        }
        // The old filter is released before its pointer is overwritten; no return lies between
        // here and the end of OnOK.
        if (r.avi.videoCompressor) r.avi.videoCompressor->Release();
        r.avi.videoCompressor = compressor;
        // The sound's compressor; the first item is uncompressed sound.
        const LRESULT sound = SendDlgItemMessageW(h, kVxAudioCodec, CB_GETCURSEL, 0, 0);
        const LONG soundCodec = sound >= 0 ? LONG(SendDlgItemMessageW(h, kVxAudioCodec, CB_GETITEMDATA, WPARAM(sound), 0)) : -1;
        if (r.avi.audioCompressor) r.avi.audioCompressor->Release();
        r.avi.audioCompressor = soundCodec >= 0 ? Bind(m_audioDevices, soundCodec) : nullptr;
        // The index follows what was really bound: if the chosen device gives no filter, the
        // records say uncompressed sound rather than name a codec without one.
        r.avi.audioCompressorIndex = r.avi.audioCompressor ? soundCodec : -1;
        r.avi.audioCompressorName = r.avi.audioCompressor ? ItemText(h, kVxAudioCodec, sound) : std::u16string();
        r.avi.keyFrameRate = LONG(keyFrames);
        // The field's percent becomes a fraction, 75 giving 0.75, and a blank field is stored as
        // -1.0.
        r.avi.quality = quality < 0 ? -1.0 : double(quality) / 100.0;
        WindowsMediaExportSettings& wm = r.windowsMedia;
        // The list holds the offered profiles in their order (the box does not sort).
        const LRESULT profile = SendDlgItemMessageW(h, kVxProfile, CB_GETCURSEL, 0, 0);
        IWMProfile* chosen = nullptr;
        // The list position doubles as the system profile index. If loading fails, the earlier
        // profile, index and name stay together as they were.
        if (profile >= 0 && SUCCEEDED(LoadSystemProfile(DWORD(profile), &chosen))) {
            if (wm.profile) wm.profile->Release();
            wm.profile = chosen;
            wm.profileIndex = LONG(profile);
            wm.profileName = ItemText(h, kVxProfile, profile);
        }
        wm.multipass = ::IsDlgButtonChecked(h, kVxTwoPasses) == BST_CHECKED;
        wm.index = ::IsDlgButtonChecked(h, kVxIndex) == BST_CHECKED;
        wm.title = DlgText(h, kVxTitle).GetString();
        wm.author = DlgText(h, kVxAuthor).GetString();
        wm.rating = DlgText(h, kVxRating).GetString();
        wm.copyright = DlgText(h, kVxCopyright).GetString();
        wm.description = DlgText(h, kVxDescription).GetString();
        r.quickTime.encoderSettings = DlgText(h, kVxEncoderSettings).GetString();
        CDialog::OnOK();
    }

private:
    // Whether the compressor has the settings asked for.
    static bool Offers(IBaseFilter* compressor, bool keyFrames, bool quality) {
        IAMVideoCompression* compression = nullptr;
        LONG caps = 0;
        if (SUCCEEDED(compressor->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&compression)))) {
            if (FAILED(compression->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps))) caps = 0;
            compression->Release();
        }
        return (!keyFrames || (caps & CompressionCaps_CanKeyFrame)) && (!quality || (caps & CompressionCaps_CanQuality));
    }
    // (codec, friendly name) of each listed video and audio compressor, in codec order; the
    // devices kept by codec.
    static void ListCompressors(std::vector<std::pair<LONG, std::u16string>>* video, std::vector<std::pair<LONG, IMoniker*>>* videoDevices,
                                std::vector<std::pair<LONG, std::u16string>>* audio, std::vector<std::pair<LONG, IMoniker*>>* audioDevices) {
        CVideoPlayer* player = ProgramVideoPlayer();
        CPtrToPtrDict videoNames(4), audioNames(4);
        // The dictionaries come back with a device pointer as key and an allocated name as value;
        // the loop below takes over both.
        if (player) (void)player->EnumerateCompressors(&videoNames, &audioNames);
        for (auto [names, list, devices] : {std::tuple{&videoNames, video, videoDevices}, std::tuple{&audioNames, audio, audioDevices}}) {
            for (int i = 0; i < names->GetCount(); ++i) {
                auto* device = reinterpret_cast<IMoniker*>(names->GetKeyAt(i));
                auto* name = reinterpret_cast<char16_t*>(names->GetValueAt(i));
                LONG codec = -1;
                if (SUCCEEDED(ReadCompressorCodec(device, &codec))) {
                    list->emplace_back(codec, name);
                    // The device's reference moves into the list and is released by the dialog's
                    // destructor. A device whose codec cannot be read is released at once and not
                    // offered.
                    devices->emplace_back(codec, device);
                } else {
                    device->Release();
                }
                // The list holds its own copy of the text by now, so the array is freed on both
                // paths.
                delete[] name;
            }
            // Only the names are sorted, by codec and then by name. The devices can stay unsorted
            // because Bind searches them by codec.
            std::sort(list->begin(), list->end());
        }
    }
    // The codecs into the box, each item's data its codec; the item of the kept codec, else 0.
    static LRESULT FillCodecs(HWND h, int id, const std::vector<std::pair<LONG, std::u16string>>& codecs, LONG kept) {
        LRESULT chosen = 0;
        for (const auto& [codec, name] : codecs) {
            const LRESULT at = SendDlgItemMessageW(h, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            // The codec goes into the item's data because a position in the box need not equal the
            // codec number.
            SendDlgItemMessageW(h, id, CB_SETITEMDATA, WPARAM(at), LPARAM(codec));
            if (codec == kept) chosen = at;
        }
        return chosen;
    }
    static std::u16string ItemText(HWND h, int id, LRESULT item) {
        WCHAR text[256] = {};
        // The buffer holds 255 characters and the terminator. A longer text is not fetched, since
        // the message takes no buffer size, and the result is then empty.
        if (SendDlgItemMessageW(h, id, CB_GETLBTEXTLEN, WPARAM(item), 0) < 256)
            SendDlgItemMessageW(h, id, CB_GETLBTEXT, WPARAM(item), reinterpret_cast<LPARAM>(text));
        return text;
    }
    static void AddString(HWND h, int id, UINT text) {
        CString s;
        s.LoadString(text);
        SendDlgItemMessageW(h, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.GetString()));
    }
    static void SetNumber(HWND h, int id, long v) {
        CString s;
        s.Format(u"%ld", v);
        SetDlgItemTextW(h, id, s.GetString());
    }
    // Not owned: the caller's working copy, which must outlive the dialog.
    VideoExportRecords* m_records;
    std::vector<std::pair<LONG, IMoniker*>> m_devices, m_audioDevices;
    IBaseFilter* m_shown = nullptr;  // the compressor whose page was shown
    LONG m_shownCodec = -1;
};

// Null when there is no app object of this type or no audio engine; callers test for it.
CVideoPlayer* ProgramVideoPlayer() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CAppAudioEngine* audio = app ? app->GetAudioEngine() : nullptr;
    return audio ? &audio->Video().Player() : nullptr;
}

// Where the last clip of the track ends, in 100-ns units.
LONGLONG VideoEnd(const CVideoTrack& track) {
    LONGLONG end = 0;
    for (LONG i = 0; i < track.GetCount(); ++i)
        if (const CVideoFileEntry* e = track.GetAt(i)) end = std::max<LONGLONG>(end, e->start + e->Span());
    return end;
}

}  // namespace

// Returns the engine document only if its video track has at least one clip; each missing link in
// the chain gives null.
CAudDocument* CFenwirthMFCDoc::VideoExportDocument() {
    CAudDocument* engine = m_seq && m_seq->GetAudioDocument() ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    CVideoPlayer* player = engine ? ProgramVideoPlayer() : nullptr;
    CVideoTrack* track = player ? player->GetVideoTrack(engine) : nullptr;
    return track && track->GetCount() > 0 ? engine : nullptr;
}

// Does not test for video, so the item stays enabled in a project without any and the handler
// explains with a message.
void CFenwirthMFCDoc::OnUpdateFileExportVideo(CCmdUI* ui) { ui->Enable(m_seq && !m_auditioning ? TRUE : FALSE); }

void CFenwirthMFCDoc::OnFileExportVideo() {
    if (!m_seq || m_auditioning) return;
    CAudDocument* engine = VideoExportDocument();
    CVideoPlayer* player = engine ? ProgramVideoPlayer() : nullptr;
    VideoExportRecords* kept = player ? player->GetExportRecords(engine) : nullptr;
    if (!kept) {
        AfxMessageBox(kVxNoVideo, MB_ICONEXCLAMATION);
        return;
    }
    VideoExportRecords records = *kept;
    // A project never exported before is offered its own name with the kept format's extension.
    // One that has no path yet starts with an empty field.
    if (records.avi.outputFileName.empty() && !GetPathName().IsEmpty()) {
        const CString project = GetPathName();
        records.avi.outputFileName = ReplaceFileExtension(project, kVxExtensions[std::clamp<LONG>(records.kind, 1, kVxFormats) - 1]).GetString();
    }
    CVideoExportDlg dialog(&records);
    if (dialog.DoModal() != IDOK) return;
    *kept = records;

    // The soundtrack: the mix from the start to the video's end, as the engine plays it.
    const CVideoTrack* track = player->GetVideoTrack(engine);
    std::u16string sound;
    if (!track || !MakeBounceFileName(*engine, u"Video Soundtrack", &sound)) return;
    BounceSettings mix = BounceToFileDefaults();
    mix.m_eFileType = 1;
    mix.m_eChannelFormat = 1;
    mix.m_nBitDepth = 16;
    // The mix is made at the engine document's own sample rate.
    mix.m_nSampleRate = LONG(engine->GetSampleRate());
    mix.m_strFileName = sound.c_str();
    ITimeConvert* conv = m_seq->GetTimeServer();
    CXTime end(conv, 0);
    // VideoEnd counts 100-ns units, 10 million to the second, so 25000000 becomes 2.5 seconds. The
    // project's time server then turns the seconds into its ticks for the range.
    end.InitSeconds(conv, double(VideoEnd(*track)) / 1e7);
    const LONGLONG range[2] = {0, end.GetFixedTicks()};
    std::vector<CString> written;
    if (!ExportAudio(mix, &written, nullptr, range) || written.empty()) {
        // A render that failed or was stopped may have left files behind; they go before the
        // command ends.
        for (const CString& f : written) DeleteFileW(f.GetString());
        return;
    }

    CSingleAudAdvise progress;
    HRESULT hr = S_OK;
    // Each writer gets the soundtrack's name through the local records. The player's records were
    // updated before this, so the temporary name is not copied into them.
    switch (records.kind) {
    case 2:
        records.windowsMedia.audioFileName = written[0].GetString();
        hr = player->ExportWindowsMedia(engine, &records.windowsMedia, &progress);
        break;
    case 3:
        records.quickTime.audioFileName = written[0].GetString();
        hr = player->ExportQuickTime(engine, &records.quickTime, &progress);
        break;
    case 4:
        records.dv.audioFileName = written[0].GetString();
        hr = player->ExportToDV(engine, &records.dv, &progress);
        break;
    // Kind 1, AVI, which the dialog also stores when no format is selected.
    default:
        records.avi.audioFileName = written[0].GetString();
        hr = player->ExportAvi(engine, &records.avi, &progress);
        break;
    }
    // Runs after success, failure and cancel alike, so it has to stay ahead of the messages and
    // must not become conditional on hr.
    for (const CString& f : written) DeleteFileW(f.GetString());
    // A cancel says nothing more.
    if (records.kind == 4 && hr == VFW_E_TYPE_NOT_ACCEPTED) {
        AfxMessageBox(kVxDvRefused, MB_ICONEXCLAMATION);
    } else if (FAILED(hr) && hr != E_ABORT) {
        CString text, code;
        text.LoadString(kVxFailed);
        // The result is shown as eight hex digits, the form in which such codes are usually
        // listed, for instance 0x80004005.
        code.Format(u" (0x%08X)", unsigned(hr));
        text += code;
        AfxMessageBox(text.GetString(), MB_ICONEXCLAMATION);
    }
}
