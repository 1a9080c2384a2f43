/*
 * Writes a description of an open project, as XML text, into a report log. WriteReport drives it:
 * it registers the categories, writes the header, then walks the tracks with their effects, sends
 * and clips, the linked clip sets, the buses, the automation groups and the handle maps. Every
 * piece of text goes through Line, which asks the log whether the piece's category is wanted. The
 * members hold what one report shares between its parts: the numbers given to objects, the clip
 * sets met while the tracks are written, and the GUID names already looked up. The order matters,
 * because the linked clip section is built from what the track section collected.
 */
#include "app/report/ProjectInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FileProblems.h"
#include "app/report/ReportLog.h"
#include "audio/clips/AudClip.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/AutomationTypeLib.h"
#include "model/AudEvent.h"
#include "model/AutomationIds.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/FxChain.h"
#include "model/engine/TopologyManager.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/win/Text.h"
#include "seqengine/AutomationSender.h"
#include "seqengine/MidiDevices.h"

using namespace fwauto;

namespace {

// The one level at which each line is both tested against the log's filter and written.
constexpr LONG kLevel = 4;
// WriteReport registers name i into m_categories[i], so the order here must match the category
// indices passed to Line. A name out of place would file one section's text under another's
// category.
constexpr const char* kCategoryNames[] = {"TrackInfo",   "TrackInserts", "TrackSends",  "TrackStreams", "AudioEvents",
                                          "AudioRegions", "Automation",  "LinkedClips", "AudioBusses"};
// The constant every audio clip prints as its volume.
constexpr LONG kClipVolume = 26575;
// Takes the place of a GUID that a caller of WriteGroups leaves out.
const GUID kNone = GUID_NULL;
// An effect's parameters: their connection type and category.
constexpr GUID kEffectConnection = {0xB7BDD946, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kEffectCategory = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

// The plug-in's saved state, as its IPersistStream writes it into memory; empty when it cannot.
bool PlugInState(IUnknown* plugIn, std::vector<BYTE>* out) {
    // Both are smart pointers, so each early return below releases whatever was obtained before
    // it.
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> memory;
    ULARGE_INTEGER size{};
    if (!plugIn || FAILED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist ||
        FAILED(persist->GetSizeMax(&size)) || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory)) || !memory ||
        FAILED(persist->Save(memory.Get(), FALSE)))
        return false;
    HGLOBAL block = nullptr;
    if (FAILED(GetHGlobalFromStream(memory.Get(), &block)) || !block) return false;
    // The memory block can be larger than what was written into it. The stream's position after
    // Save, read by seeking zero bytes from where it stands, gives the true length.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    if (FAILED(memory->Seek(zero, STREAM_SEEK_CUR, &end))) return false;
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    // A null pointer is accepted only when nothing was written; the state is then empty and the
    // function still succeeds.
    if (!bytes && end.QuadPart) return false;
    // The bytes are copied out while the block is locked. The block belongs to the stream, which
    // was created to free it on release, so no pointer into it may outlive this function.
    out->assign(bytes, bytes + end.QuadPart);
    GlobalUnlock(block);
    return true;
}

GUID ClipGuid(CStream* stream) {
    GUID id = GUID_NULL;
    stream->GetClipId(&id);
    return id;
}

// The braced text of a GUID is 38 characters and a terminator, so 40 is enough for each of them.
std::string GuidText(const GUID& id) {
    WCHAR buffer[40] = {};
    StringFromGUID2(id, buffer, 40);
    return Utf16ToUtf8(buffer);
}


// Gives an empty string when the time cannot be converted or the text does not fit in the buffer,
// since strftime then returns 0 and leaves the buffer's contents undefined.
std::string LocalTimeText(time_t when, const char* format) {
    struct tm parts {};
    char buffer[128];
    if (!localtime_r(&when, &parts) || !strftime(buffer, sizeof buffer, format, &parts)) return std::string();
    return buffer;
}

// Windows file time (100 ns since 1601) as local time text.
std::string FileTimeText(__int64 fileTime) {
    // The file time of 1 January 1970. A value 10000000 above it becomes time_t 1, as a second has
    // ten million units of 100 ns. Earlier values, zero among them, give an empty text instead of
    // a negative time.
    constexpr __int64 kUnixEpoch = 116444736000000000LL;
    if (fileTime < kUnixEpoch) return std::string();
    return LocalTimeText(time_t((fileTime - kUnixEpoch) / 10000000), "%d %b %Y, %H:%M:%S ");
}

// Takes over a string allocated with the COM task allocator: the text is escaped into a copy first
// and the original freed after. Null gives an empty text. The caller must not use or free the
// pointer afterwards.
std::string CoText(LPWSTR text) {
    std::string out = CProjectInfo::XmlText(text);
    if (text) CoTaskMemFree(text);
    return out;
}

// The characters XML 1.0 allows: tab, line feed, carriage return, and everything from the space up
// except the surrogates, U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes one code point as one to four bytes. U+00E9 takes the second branch: 0xC0 | 3 gives C3
// and 0x80 | 0x29 gives A9. The last branch does no range check; XmlText passes only values
// IsXmlChar accepted or U+FFFD.
void AppendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

LONG RoundedTicks(const CXTime& t) { return t.GetRoundedTicks(); }

// The strip keeps volume and pan as 0..1: printed on the controllers' 0..127.
int Scaled(double value) { return int(std::lround(std::clamp(value, 0.0, 1.0) * 127.0)); }

}  // namespace

// Makes UTF-16 text fit for an element or a double-quoted attribute, as UTF-8. The apostrophe
// needs no escape because the report puts its attributes in double quotes. Null gives an empty
// string, which lets callers pass a missing name or file path directly.
std::string CProjectInfo::XmlText(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    const std::u16string_view view(text);
    for (size_t at = 0; at < view.size();) {
        size_t units = 1;
        char32_t c = talvo::win::CodePointAt(view, at, &units);
        // The position moves on before the switch, because the escaped cases continue straight to
        // the next round and would otherwise read the same character for ever.
        at += units;
        switch (c) {
        case U'&': out += "&amp;"; continue;
        case U'<': out += "&lt;"; continue;
        case U'>': out += "&gt;"; continue;
        case U'"': out += "&quot;"; continue;
        default: break;
        }
        // A lone surrogate or a control character XML cannot hold.
        if (!IsXmlChar(c) || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        AppendUtf8(&out, c);
    }
    return out;
}

// A null document is accepted and leaves the project null too; WriteReport then refuses to run.
CProjectInfo::CProjectInfo(CFenwirthDoc* document)
    : m_document(document), m_project(document ? document->GetSeq() : nullptr) {
    // -1 marks a category the log has not registered. Line sends the text of such a category under
    // id 0.
    for (LONG& id : m_categories) id = -1;
}

// Either pointer can be null, when no report was run or when the project did not supply the
// interface.
CProjectInfo::~CProjectInfo() {
    if (m_groups) m_groups->Release();
    if (m_automation) m_automation->Release();
}

// A document that has no path yet is named by its title.
CString CProjectInfo::ReportFileNameSource() const {
    if (!m_document) return CString();
    return m_document->GetPathName().IsEmpty() ? m_document->GetTitle() : m_document->GetPathName();
}

// The whole piece goes to the log: a line is never cut, so no element is left half written.
void CProjectInfo::Line(LONG category, const char* format, ...) {
    // There is a log only while WriteReport runs. The callers use the same category for an
    // element's opening and closing tags, so a filter drops both or neither; keep to that when
    // adding elements.
    if (!m_log) return;
    const LONG id = category < 0 ? 0 : (m_categories[category] < 0 ? 0 : m_categories[category]);
    // Asked before formatting, so a filtered line costs no buffer. Its arguments have been
    // evaluated by then all the same, so the numbers Identity hands out do not depend on the
    // filter.
    if (m_log->IsFiltered(id, kLevel) != S_OK) return;
    va_list args;
    va_start(args, format);
    // The text is formatted twice, first to measure it and then to write it. The first pass uses
    // up its argument list, so the second needs a copy of its own.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        // One more than the measured length, for the terminator vsnprintf writes. An empty result
        // or a formatting error writes nothing.
        std::vector<char> buffer(size_t(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        m_log->Write(id, kLevel, buffer.data());
    }
    va_end(again);
}

// Measure, beat and tick as text, such as 3:2:120. Without a project or a meter map it is 0:0:0.
std::string CProjectInfo::Mbt(LONG ticks) {
    LONG measure = 0, beat = 0, tick = 0;
    if (CMeterMap* meters = m_project ? m_project->GetMeterMap() : nullptr) meters->TicksToMbt(ticks, &measure, &beat, &tick);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%d:%d:%d", int(measure), int(beat), int(tick));
    return buffer;
}

// The GUID text, then the registry's name for it when it has one; each asked of the registry once
// per report.
std::string CProjectInfo::NamedGuidText(const GUID& id) {
    // The key is the GUID's raw bytes. The length is given explicitly because a GUID may contain
    // zero bytes, which would end a plain C string early.
    const std::string key(reinterpret_cast<const char*>(&id), sizeof id);
    auto found = m_guidNames.find(key);
    if (found != m_guidNames.end()) return found->second;
    std::string text = GuidText(id);
    CString name;
    if (SUCCEEDED(LookupGuidName(&id, &name)) && !name.IsEmpty()) {
        text += ' ';
        text += XmlText(name.GetString());
    }
    // A GUID without a name is remembered as well, so a failed lookup is not repeated for each
    // connection that mentions it.
    m_guidNames.emplace(key, text);
    return text;
}

// Gives an object a small number in place of its address: the first one asked about gets 1, the
// next new one 2, and the same pointer gets its old number again. Clip stores, groups and
// connections share the one sequence, so a number stands for one object across the whole report.
LONG CProjectInfo::Identity(const void* object) {
    auto found = m_identities.find(object);
    if (found != m_identities.end()) return found->second;
    const LONG number = LONG(m_identities.size()) + 1;
    m_identities.emplace(object, number);
    return number;
}

// Returns FALSE at once for a missing log, project or document, with nothing written. Later it
// returns FALSE when the project has no automation document, and otherwise reports whether the log
// could be ended. Failures of single writes are not noticed.
BOOL CProjectInfo::WriteReport(IReportLog* log) {
    if (!log || !m_project || !m_document) return FALSE;
    m_log = log;
    // Each report starts its numbering and its clip sets afresh.
    m_identities.clear();
    m_linkedStores.clear();
    m_guidNames.clear();
    for (int i = 0; i < kCategoryCount; ++i) {
        const std::u16string name = Utf8ToUtf16(kCategoryNames[i]);
        // The first refusal ends the registration. The categories not reached keep the id they
        // had, which is -1 in a new object, so their text goes under id 0.
        if (FAILED(log->RegisterCategory(name.c_str(), &m_categories[i]))) break;
    }
    log->Begin();
    Line(-1, "<?xml version=\"1.0\" ?>\r\n");
    Line(-1, "<!-- TALVO XML document format, Created: %s -->\r\n\r\n",
         LocalTimeText(std::time(nullptr), "%A, %d %b %Y, %H:%M:%S ").c_str());
    CTempoMap* tempos = m_project->GetTempoMap();
    // The tempo in force at tick 0, held in hundredths of a beat per minute: 12050 is printed as
    // 120.50. A project without tempo entries prints 0.00.
    const LONG tempo = tempos && tempos->GetCount() > 0 ? tempos->GetEntry(tempos->FindEntryAtTicks(0)).tempo : 0;
    CAudDocument* audio = CProjectEngineObjects::EngineDocument(m_project->GetAudioDocument());
    Line(-1, "<FENWIRTH-PROJECT DocVersion=\"1.1\" WrkFileVersion=\"%s\" BPM=\"%.2lf\" SampleRate=\"%d\">\r\n\r\n",
         XmlText(m_project->GetDocCompatibility().m_strFileVersion.GetString()).c_str(), tempo * 0.01,
         int(audio ? audio->GetSampleRate() : 0));
    Line(-1, "\t<NAME>%s</NAME>\r\n", XmlText(ReportFileNameSource().GetString()).c_str());
    Line(-1, "\t<AUTHOR>%s</AUTHOR>\r\n", XmlText(m_project->m_info[3].GetString()).c_str());
    Line(-1, "\t<COPYRIGHT>%s</COPYRIGHT>\r\n", XmlText(m_project->m_info[4].GetString()).c_str());
    const LONG trackCount = m_document->GetTrackCount(FALSE);
    // The project's length is the latest content end of its tracks, while the event total is the
    // sum over them.
    LONG end = 0, events = 0;
    for (LONG i = 0; i < trackCount; ++i) {
        if (CTrack* track = m_document->GetTrackAt(i)) {
            end = std::max(end, track->GetContentEndTicks());
            events += track->GetTotalEventCount();
        }
    }
    Line(-1, "\t<DURATION MBT=\"%s\" Ticks=\"%d\" TotalEvents=\"%d\"/>\r\n", Mbt(end).c_str(), int(end), int(events));
    FileStats stats;
    if (ReadFileStats(m_project, &stats)) {
        std::string created = LocalTimeText(time_t(stats.created), "%a %b %e %H:%M:%S %Y");
        // Hours, minutes and seconds are printed without padding: 3725 seconds become 1:2:5, from
        // 3725 / 3600, 62 % 60 and 3725 % 60.
        const DWORD s = stats.editSeconds;
        Line(-1, "\t<EDIT-STATS TimeCreated=\"%s\" TimeEdited=\"%u:%u:%u\" Revision=\"%u\" />\r\n", created.c_str(),
             unsigned(s / 3600), unsigned(s / 60 % 60), unsigned(s % 60), unsigned(stats.counter));
    }

    // This has to come before the tracks, as WriteTrack and WriteHandleMaps use m_automation
    // without testing it.
    if (FAILED(GetProjectAutomationDoc(m_project, &m_automation)) || !m_automation) {
        // The root element is closed all the same, so the text stays well-formed.
        Line(-1, "</FENWIRTH-PROJECT>\r\n");
        log->End();
        m_log = nullptr;
        return FALSE;
    }
    // Without this interface the report still goes on; WriteGroups returns at once and the list of
    // all groups below is left out.
    if (FAILED(m_project->GetAudioParamInterface(&m_groups))) m_groups = nullptr;

    Line(kTrackInfo, "\r\n\t<TRACKS Count=\"%d\">\r\n", int(trackCount));
    for (LONG i = 0; i < trackCount; ++i) WriteTrack(i);
    Line(kTrackInfo, "\t</TRACKS>\r\n\r\n");
    // Must follow the tracks: WriteStream fills m_linkedStores, and before that there would be no
    // set to write.
    WriteLinkedClips();
    WriteBuses();
    if (m_groups) {
        // All the project's groups are listed once more here, whatever they belong to. A group
        // already written under a track, clip or bus is numbered through Identity, so its pGroup
        // value can be matched between the two places.
        ComPtr<IEnumParamConnectionGroups> all;
        if (SUCCEEDED(m_groups->Enum(&all)) && all) {
            Line(kAutomation, "%s<PARAM-CONNECTION-GROUPS>\r\n", "\t");
            for (;;) {
                ComPtr<IParamConnectionGroup> group;
                ULONG fetched = 0;
                if (all->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
                WriteGroup(group.Get(), "\t\t");
            }
            Line(kAutomation, "%s</PARAM-CONNECTION-GROUPS>\r\n", "\t");
        }
    }
    WriteHandleMaps();
    Line(-1, "</FENWIRTH-PROJECT>\r\n");
    const HRESULT ended = log->End();
    m_log = nullptr;
    return SUCCEEDED(ended);
}

void CProjectInfo::WriteTrack(LONG index) {
    CTrack* track = m_document->GetTrackAt(index);
    if (!track) return;
    CStrip& strip = track->GetStrip();
    const LONG id = track->GetId();
    // The system track is tested first, so it is kind 3 whatever else it is. The number is also
    // the index into kKinds, whose entry 0 is only a filler.
    const int kind = track->IsSystemTrack() ? 3 : track->IsAudioTrack() ? 2 : 1;
    CString port;
    if (kind == 3) {
        port = u"N/A";
    } else if (kind == 2) {
        IAudioProcessor* node = strip.GetTopologyNode();
        if (node) node->GetName(&port);
    } else {
        // The name carries the output counted from one, while the Port attribute puts the stored
        // number before it in brackets: output 2 prints as (2)3- and then the output's name.
        port.Format(u"%d-", int(strip.GetOutput() + 1));
        port += CSeqPortList::OfProject(m_project).GetOutputName(int(strip.GetOutput())).c_str();
    }
    // Stays -1 in the report when the automation document supplies no handle for the track.
    int handle = -1;
    GUID container = CONTAINER_TRACK;
    m_automation->GetContainerHandle(&container, int(id), &handle);
    BYTE mute = 0;
    strip.GetMuteStateBits(&mute);
    static const char* const kKinds[] = {"", "Midi", "Audio", "Automation"};
    // The string temporaries behind these c_str() calls live until the whole statement ends, so
    // the pointers stay valid while Line formats them. Storing such a pointer in a variable first
    // would leave it dangling.
    Line(kTrackInfo,
         "\r\n\t\t<TRACK Number=\"%d\" Handle=\"%d\" MediaType=\"%s\" Name=\"%s\" Port=\"(%d)%s\" Chan=\"%d\"\r\n"
         "\t\t\t\tVol=\"%d\" Pan=\"%d\" Mute=\"%d\" Solo=\"%d\" Archive=\"%d\"\r\n"
         "\t\t\t\tTimePlus=\"%d\" KeyPlus=\"%d\" VelocityTrim=\"%d\" Bank=\"%d\" Patch=\"%d\">\r\n",
         int(id), handle, kKinds[kind], XmlText(track->GetName()).c_str(), int(strip.GetOutput()),
         XmlText(port.GetString()).c_str(), int(strip.GetChannel()), Scaled(strip.GetVolume()), Scaled(strip.GetPan()),
         int(mute), int(strip.GetSolo() ? 1 : 0), int(strip.IsArchived() ? 1 : 0), int(strip.GetTimeOffset()),
         int(strip.GetKeyOffset()), int(strip.GetVelocityOffset()), int(strip.GetBank()), int(strip.GetPatch()));
    const LONG end = track->GetContentEndTicks();
    const LONG events = track->GetTotalEventCount();
    const LONG clips = track->GetClipCount();
    Line(kTrackInfo, "\t\t\t<DURATION MBT=\"%s\" Ticks=\"%d\" NumEvents=\"%d\" NumStreams=\"%d\" />\r\n",
         Mbt(end).c_str(), int(end), int(events), int(clips));

    IFxChain* inserts = nullptr;
    if (kind == 2 && strip.GetEffectsInsert(&inserts, FALSE, m_project) && inserts)
        WriteEffects(kTrackInserts, inserts, "TrackInsert", CONTAINER_TRACK, id, "\t\t\t");

    // Sends: every output of the track's node after the first feeds a bus.
    ITopologyManager* topology = m_project->GetTopologyManager();
    // Only audio tracks have sends here; for other kinds the node stays null and the section is
    // skipped.
    IAudioProcessor* node = kind == 2 ? strip.GetTopologyNode() : nullptr;
    DWORD outputs = 0;
    if (node && topology && SUCCEEDED(node->GetOutputStreamCount(&outputs)) && outputs > 1) {
        Line(kTrackSends, "\r\n\t\t\t<BUS-SENDS MediaType=\"Audio\" Count=\"%d\">\r\n", int(outputs - 1));
        // Starts at 1 because output 0 is not a send: a node with three outputs prints Count 2 and
        // the sends 1 and 2.
        for (DWORD j = 1; j < outputs; ++j) {
            LONG stream = 0, target = 0;
            IAudioProcessor* bus = nullptr;
            CString name;
            // Goes from the output to its stream, from the stream to what it is connected to, and
            // from there to the node that owns the name. When a step fails the name stays empty,
            // but the send is still printed, so the entries agree with the count.
            if (SUCCEEDED(node->GetOutputStreamId(LONG(j), &stream)) && SUCCEEDED(topology->GetConnection(stream, &target)) &&
                SUCCEEDED(topology->GetNode(target, &bus)) && bus)
                bus->GetName(&name);
            Line(kTrackSends, "\t\t\t\t<BUS-SEND Bus=\"%d\" Name=\"%s\"/>\r\n", int(j), XmlText(name.GetString()).c_str());
        }
        Line(kTrackSends, "\t\t\t</BUS-SENDS>\r\n\r\n");
    }

    if (clips != 0 && events != 0) {
        Line(kTrackStreams, "\t\t\t<!-- TrackView Clips -->\r\n");
        Line(kTrackStreams, "\t\t\t<STREAMS Count=\"%d\">\r\n", int(clips));
        // Clips without events are passed over but keep their place in the numbering: if the
        // second of three is empty, the numbers printed are 1 and 3. Count includes them.
        for (LONG k = 0; k < clips; ++k)
            if (CStream* stream = track->GetClipAt(k); stream && stream->GetEventCount() != 0)
                WriteStream(stream, k + 1);
        Line(kTrackStreams, "\t\t\t</STREAMS>\r\n");
    }
    WriteGroups(CONTAINER_TRACK, id, kNone, "\t\t\t");
    Line(kTrackInfo, "\t\t</TRACK>\r\n");
}

namespace {

// The other streams on the stream's store that lie in its track.
LONG LinkedClipCount(CStream* stream) {
    // The stream's own entry and the streams on other tracks are not counted. A stream without a
    // linked set gives 0.
    CSet<CStream*>* linked = stream->GetLinkedStreams();
    LONG n = 0;
    for (int i = 0; linked && i < linked->GetCount(); ++i) {
        CStream* other = linked->GetAt(i);
        if (other && other != stream && other->GetTrack() == stream->GetTrack()) ++n;
    }
    return n;
}

// A stream whose content end cannot be determined counts as ending at tick 0.
LONG EndTicks(CStream* stream) {
    CXTime end;
    return stream->GetContentEnd(&end, 0, FALSE) ? RoundedTicks(end) : 0;
}

}  // namespace

void CProjectInfo::WriteStream(CStream* stream, LONG number) {
    const LONG linked = LinkedClipCount(stream);
    // Streams sharing a store print the same UID, which is how a reader recognises linked clips.
    const LONG store = Identity(stream->GetStore());
    const LONG audioEvents = stream->GetAudioEventCount();
    Line(kTrackStreams,
         "\t\t\t\t<STREAM Number=\"%d\" Name=\"%s\" EventCount=\"%d\" AudEventCount=\"%d\" LinkedClipsCount=\"%d\" "
         "UID=\"0x%x\" GUID=\"%s\">\r\n",
         int(number), XmlText(stream->GetName()).c_str(), int(stream->GetEventCount()), int(audioEvents), int(linked),
         unsigned(store), GuidText(ClipGuid(stream)).c_str());
    // Only the first stream met for a store is kept, and WriteLinkedClips finds the others from
    // it. A store is entered only when two of its streams lie in one track, as the count above
    // looks at the stream's own track alone.
    if (linked != 0) m_linkedStores.emplace(store, stream);
    const LONG start = RoundedTicks(stream->GetStart()), end = EndTicks(stream);
    Line(kTrackStreams, "\t\t\t\t\t<START-TIME MBT=\"%s\" Ticks=\"%d\" />\r\n", Mbt(start).c_str(), int(start));
    Line(kTrackStreams, "\t\t\t\t\t<END-TIME MBT=\"%s\" Ticks=\"%d\" />\r\n", Mbt(end).c_str(), int(end));
    if (audioEvents != 0) {
        Line(kAudioEvents, "\t\t\t\t\t<!-- Audio Events -->\r\n");
        for (LONG e = 0; e < stream->GetEventCount(); ++e) {
            LONGLONG ticks = 0;
            CEvent* event = stream->GetEventAt(e, &ticks);
            CAudEvent* clip = event ? event->GetAudEvent() : nullptr;
            // Other events are skipped but counted in the numbering, so an audio event's Number is
            // its position among all the events of the clip.
            if (!clip) continue;
            // An audio event of another class gives null here. Its element is still written, with
            // an empty name, empty dates and regions of zeros.
            auto* audio = dynamic_cast<CAudClip*>(clip);
            const LONG segments = clip->GetSegmentCount();
            Line(kAudioEvents,
                 "\t\t\t\t\t<EVENT Number=\"%d\" Type=\"Audio\" Name=\"%s\" Vol=\"%d\" NumChannels=\"%d\" NumRegions=\"%d\" "
                 "IsLinked=\"%s\" >\r\n",
                 int(e + 1), XmlText(audio ? audio->GetName().c_str() : u"").c_str(), int(kClipVolume),
                 int(clip->GetChannelCount()), int(segments), linked != 0 ? "Yes" : "No");
            DWORD first = 0, last = 0;
            stream->GetEventSampleRange(e, &first, &last);
            CXTime at;
            // The event's own time is preferred; the ticks that came with the event serve when it
            // cannot be had.
            const LONG eventTicks = stream->GetEventTime(e, &at) ? RoundedTicks(at) : LONG(ticks);
            Line(kAudioEvents, "\t\t\t\t\t\t<START-TIME MBT=\"%s\" Ticks=\"%d\" Samples=\"%u\"/>\r\n", Mbt(eventTicks).c_str(),
                 int(eventTicks), unsigned(first));
            Line(kAudioEvents, "\t\t\t\t\t\t<DURATION Samples=\"%d\" />\r\n", int(clip->GetLength()));
            Line(kAudioEvents, "\t\t\t\t\t\t<EDIT-STATS TimeCreated=\"%s\" TimeModified=\"%s\" />\r\n",
                 audio ? FileTimeText(audio->GetCreationTime()).c_str() : "",
                 audio ? FileTimeText(audio->GetModifiedTime()).c_str() : "");
            if (segments != 0) {
                Line(kAudioRegions, "\t\t\t\t\t\t<REGIONS Count=\"%d\">\r\n", int(segments));
                for (LONG r = 0; r < segments; ++r) {
                    CAudSegment* segment = audio ? audio->GetSegment(int(r)) : nullptr;
                    // A segment without a file prints an empty reference.
                    LPCWSTR file = audio ? audio->GetSegmentFilePath(int(r)) : nullptr;
                    Line(kAudioRegions,
                         "\t\t\t\t\t\t\t<REGION Number=\"%d\" RgnListPos=\"%d\" Length=\"%d\" FileOffset=\"%d\" "
                         "FileRef=\"%s\" />\r\n",
                         int(r + 1), segment ? int(segment->start) : 0, segment ? int(segment->length) : 0,
                         segment ? int(segment->fileStart) : 0, XmlText(file).c_str());
                }
                Line(kAudioRegions, "\t\t\t\t\t\t</REGIONS>\r\n");
            }
            Line(kAudioEvents, "\t\t\t\t\t</EVENT>\r\n");
        }
    }
    // A clip is looked up by its GUID, with the container number left open, whereas tracks and
    // buses are looked up by number. Envelope streams are left out of this search.
    if (stream->GetCreationKind() != CStream::kEnvelopeStream)
        WriteGroups(CONTAINER_CLIP, kAnyContainer, ClipGuid(stream), "\t\t\t");
    Line(kTrackStreams, "\t\t\t\t</STREAM>\r\n");
}

void CProjectInfo::WriteLinkedClips() {
    if (m_linkedStores.empty()) return;
    Line(kLinkedClips, "\t<LINKED-CLIPS NumStreamSets=\"%d\">\r\n", int(m_linkedStores.size()));
    LONG s = 0;
    for (const auto& [store, first] : m_linkedStores) {
        ++s;
        if (!first) continue;
        // The linked set may contain the first stream itself, so it is put in front here and
        // skipped in the loop; otherwise it would be listed twice.
        std::vector<CStream*> members{first};
        if (CSet<CStream*>* linked = first->GetLinkedStreams())
            for (int i = 0; i < linked->GetCount(); ++i)
                if (CStream* other = linked->GetAt(i); other && other != first) members.push_back(other);
        Line(kLinkedClips, "\t\t<STREAMSET Number=\"%d\" Count=\"%d\" UID=\"0x%x\">\r\n", int(s), int(members.size()),
             unsigned(store));
        LONG m = 0;
        for (CStream* member : members) {
            CTrack* parent = member->GetTrack();
            // Count covers the set on all tracks, LinkedClipsCount only the member's own track.
            // With two linked clips on one track and a third on another, Count is 3, the first two
            // print 1 and the third prints 0.
            Line(kLinkedClips,
                 "\t\t\t<STREAM Number=\"%d\" Name=\"%s\" ParentTrack=\"%d\" EventCount=\"%d\" AudEventCount=\"%d\" "
                 "LinkedClipsCount=\"%d\" UID=\"0x%x\" GUID=\"%s\">\r\n",
                 int(++m), XmlText(member->GetName()).c_str(), parent ? int(parent->GetId()) : -1,
                 int(member->GetEventCount()), int(member->GetAudioEventCount()), int(LinkedClipCount(member)),
                 unsigned(store), GuidText(ClipGuid(member)).c_str());
            const LONG start = RoundedTicks(member->GetStart()), end = EndTicks(member);
            Line(kLinkedClips, "\t\t\t\t<START-TIME MBT=\"%s\" Ticks=\"%d\" />\r\n", Mbt(start).c_str(), int(start));
            Line(kLinkedClips, "\t\t\t\t<END-TIME MBT=\"%s\" Ticks=\"%d\" />\r\n", Mbt(end).c_str(), int(end));
            Line(kLinkedClips, "\t\t\t</STREAM>\r\n");
        }
        Line(kLinkedClips, "\t\t</STREAMSET>\r\n");
    }
    Line(kLinkedClips, "\t</LINKED-CLIPS>\r\n");
}

void CProjectInfo::WriteBuses() {
    CProjectGraph* graph = m_document->GetProjectGraph();
    LONG count = 0;
    constexpr LONG kPlainBuses = 0;
    // Without a graph or a count, the element is still written, empty and with Count 0.
    if (!graph || FAILED(graph->Manager().GetBusCount(&count, kPlainBuses))) count = 0;
    Line(kAudioBusses, "\t<BUSSES BusType=\"Bus\" MediaType=\"Audio\" Count=\"%d\">\r\n", int(count));
    for (LONG b = 0; b < count; ++b) {
        IAudioBus* bus = nullptr;
        if (FAILED(graph->Manager().GetBusAt(b, kPlainBuses, &bus)) || !bus) continue;
        const LONG type = bus->GetBusKind();
        const char* kind = type == 0 ? "Normal" : type == 1 ? "Track" : type == 2 ? "Master" : "Unknown";
        CString name;
        graph->Manager().GetBusName(bus->GetBusId(), &name);
        // Three different numbers: Number is the position from one, TOPOID the bus's own id, and
        // ContainerID the position from zero. The last is the one its automation groups are
        // searched by.
        Line(kAudioBusses, "\t\t<BUS Number=\"%d\" Name=\"%s\" Type=\"%s(%d)\" TOPOID=\"%d\" ContainerID=\"%d\">\r\n",
             int(b + 1), XmlText(name.GetString()).c_str(), kind, int(type), int(bus->GetBusId()), int(b));
        if (IFxChain* effects = bus->GetFxChain()) WriteEffects(kAudioBusses, effects, "Bus", CONTAINER_BUS, b, "\t\t\t");
        WriteGroups(CONTAINER_BUS, b, kNone, "\t\t\t");
        Line(kAudioBusses, "\t\t</BUS>\r\n");
    }
    Line(kAudioBusses, "\t</BUSSES>\r\n\r\n");
}

void CProjectInfo::WriteEffects(LONG category, IFxChain* chain, const char* type, const GUID& container, LONG number,
                                const char* indent) {
    const LONG n = chain->GetCount();
    // An empty chain writes no element at all, unlike the bus list.
    if (n <= 0) return;
    Line(category, "%s<EFFECTS Type=\"%s\" MediaType=\"Audio\" Count=\"%d\">\r\n", indent, type, int(n));
    for (LONG i = 0; i < n; ++i) {
        FxEntryInfo entry{};
        if (!chain->GetEntryInfo(i, &entry)) continue;
        // Forces an end on a name that fills its field, since XmlText reads up to the terminator.
        entry.name[63] = 0;
        Line(category, "%s\t<EFFECT Number=\"%d\" Name=\"%s\" GUID=\"%s\">\r\n", indent, int(i + 1),
             XmlText(entry.name).c_str(), GuidText(entry.classId).c_str());
        IUnknown* plugIn = nullptr;
        std::vector<BYTE> state;
        if (chain->GetPlugIn(i, &plugIn) && plugIn) {
            // A plug-in that cannot save its state gets no DATA element, but its EFFECT element
            // and its automation groups are still written.
            if (PlugInState(plugIn, &state)) {
                Line(category, "%s\t\t<DATA Count=\"%d\">\r\n", indent, int(state.size()));
                // Sixteen bytes a line, in hexadecimal, one level below the element.
                for (size_t at = 0; at < state.size(); at += 16) {
                    std::string row = std::string(indent) + "\t\t\t";
                    // The last row may be short: 20 bytes give a row of 16 and a row of 4.
                    for (size_t k = at; k < std::min(state.size(), at + 16); ++k) {
                        // Room for a space, two digits and the terminator.
                        char hex[4];
                        std::snprintf(hex, sizeof hex, k == at ? "%02X" : " %02X", unsigned(state[k]));
                        row += hex;
                    }
                    Line(category, "%s\r\n", row.c_str());
                }
                Line(category, "%s\t\t</DATA>\r\n", indent);
            }
            // Gives back the reference GetPlugIn handed out, whether or not the state could be
            // read.
            plugIn->Release();
        }
        // Narrows the search to this effect's class within the container the chain belongs to.
        WriteGroups(container, number, kNone, "\t\t", &kEffectConnection, &kEffectCategory, &entry.classId);
        Line(category, "%s\t</EFFECT>\r\n", indent);
    }
    Line(category, "%s</EFFECTS>\r\n", indent);
}

void CProjectInfo::WriteGroups(const GUID& container, LONG containerNumber, const GUID& containerGuid,
                               const char* indent, const GUID* connectionType, const GUID* categoryId,
                               const GUID* categoryClassId) {
    if (!m_groups) return;
    // The search takes its criteria by address, so they are copied into locals, with kNone for
    // each one the caller left out.
    GUID type = connectionType ? *connectionType : kNone, id = container, guid = containerGuid;
    GUID category = categoryId ? *categoryId : kNone, categoryClass = categoryClassId ? *categoryClassId : kNone;
    GUID parameter = kNone;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG n = 0;
    if (FAILED(m_groups->FindByAttribute(&type, &id, int(containerNumber), &guid, &category, &categoryClass, &parameter,
                                         kAnyParameter, nullptr, &found, &n)) ||
        !found || n == 0)
        return;
    // Reached only when at least one group matched, so a container without automation leaves no
    // empty element behind.
    Line(kAutomation, "%s<PARAM-CONNECTION-GROUPS>\r\n", indent);
    const std::string inner = std::string(indent) + "\t";
    for (;;) {
        // Declared inside the loop so that each group is released before the next one is fetched.
        ComPtr<IParamConnectionGroup> group;
        ULONG fetched = 0;
        if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
        WriteGroup(group.Get(), inner);
    }
    Line(kAutomation, "%s</PARAM-CONNECTION-GROUPS>\r\n", indent);
}

// Writes one group and its connections. A group without connections, or one that does not tell its
// notify mode, is left out entirely.
void CProjectInfo::WriteGroup(IParamConnectionGroup* group, const std::string& indent) {
    ULONG connections = 0;
    int32_t offsetMode = 0;
    if (FAILED(group->GetConnectionCount(&connections)) || connections == 0 || FAILED(group->GetNotifyMode(&offsetMode)))
        return;
    CONNECTION_ATTRIBUTES a{};
    // These defaults are what the report shows when the group returns no attributes.
    a.nContainerNum = kAnyContainer;
    a.dwParameterNum = kAnyParameter;
    CONNECTION_ATTRIBUTES* found = nullptr;
    ULONG count = 0;
    GUID any[6] = {};
    if (SUCCEEDED(group->FindAttributes(&any[0], &any[1], kAnyContainer, &any[2], &any[3], &any[4], &any[5],
                                        kAnyParameter, &found, &count)) &&
        found && count > 0)
        a = found[0];
    if (found) CoTaskMemFree(found);
    LPWSTR name = nullptr;
    group->GetName(&name);
    const char* in = indent.c_str();
    // The opening tag is spread over three calls, and only the third closes it. Nothing else may
    // be written between them, and all three must use the same category.
    Line(kAutomation,
         "%s<PARAM-CONNECTION-GROUP pGroup=\"0x%08x\" Name=\"%s\" ContainerID=\"%s\" ContainerNum=\"%d\" "
         "ContainerGUID=\"%s\" ",
         in, unsigned(Identity(group)), CoText(name).c_str(), NamedGuidText(a.guidContainerID).c_str(),
         int(a.nContainerNum), GuidText(a.guidContainerGUID).c_str());
    Line(kAutomation, "%sConnectionType=\"%s\" CategoryID=\"%s\" CategoryCLSID=\"%s\" ", in,
         NamedGuidText(a.guidTypeID).c_str(), NamedGuidText(a.guidCategoryID).c_str(),
         GuidText(a.guidCategoryClsid).c_str());
    // The enabled states are compared with S_OK because a plain success test would also accept
    // S_FALSE.
    Line(kAutomation,
         "%sParamType=\"%s\" ParamNum=\"%d\" NumConnections=\"%u\" OffsetMode=\"%d\" Enable=\"%d\"\tRecordEnable=\"%d\">\r\n",
         in, NamedGuidText(a.guidParameterType).c_str(), int(a.dwParameterNum), unsigned(connections), int(offsetMode),
         group->IsGroupEnabled() == S_OK ? 1 : 0, group->IsRecordEnabled() == S_OK ? 1 : 0);
    ComPtr<IEnumParamConnections> all;
    if (SUCCEEDED(group->EnumParamConnections(&all)) && all) {
        for (;;) {
            ComPtr<IParamConnection> connection;
            ULONG fetched = 0;
            if (all->Next(1, &connection, &fetched) != S_OK || fetched != 1 || !connection) break;
            LPWSTR connectionName = nullptr;
            connection->GetName(&connectionName);
            // Set to neutral values beforehand, as the results of the calls below are not tested.
            GUID type = kNone, category = kNone, categoryClass = kNone;
            connection->GetConnectionType(&type);
            connection->GetCategoryAttributes(&category, &categoryClass);
            double neutral = 0, current = 0;
            connection->GetNeutralValue(&neutral);
            connection->GetCurrentValue(&current);
            Line(kAutomation,
                 "%s\t<PARAM-CONNECTION pConn=\"0x%08x\" ConnectionName=\"%s\" ConnectionType=\"%s\" CategoryID=\"%s\" "
                 "CategoryCLSID=\"%s\" Neutral=\"%.3lf\" Current=\"%.3lf\" />\r\n",
                 in, unsigned(Identity(connection.Get())), CoText(connectionName).c_str(), NamedGuidText(type).c_str(),
                 NamedGuidText(category).c_str(), NamedGuidText(categoryClass).c_str(), neutral, current);
        }
    }
    Line(kAutomation, "%s\t</PARAM-CONNECTION-GROUP>\r\n", in);
}

// Lists which automation handle belongs to which track and bus number, the same handles WriteTrack
// prints for its tracks.
void CProjectInfo::WriteHandleMaps() {
    const char* in = "\t";
    Line(kAutomation, "%s\t<HANDLE-MAPS>\r\n", in);
    for (const GUID& container : {CONTAINER_TRACK, CONTAINER_BUS}) {
        GUID id = container;
        int size = 0;
        // A kind of container whose map cannot be measured is left out, and the other one is still
        // written.
        if (FAILED(m_automation->GetHandleMapSize(&id, &size))) continue;
        Line(kAutomation, "%s\t<HANDLE-MAP count=\"%d\" catid=\"%s\">\r\n", in, size, NamedGuidText(container).c_str());
        for (int i = 0; i < size; ++i) {
            int number = 0, handle = 0;
            if (SUCCEEDED(m_automation->GetHandleMapPair(&id, i, &number, &handle)))
                Line(kAutomation, "%s\t<PAIR ContainerNum=\"%d\" Handle=\"%d\"/>\r\n", in, number, handle);
        }
        Line(kAutomation, "%s\t</HANDLE-MAP>\r\n", in);
    }
    Line(kAutomation, "%s\t</HANDLE-MAPS>\r\n", in);
}
