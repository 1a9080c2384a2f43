// The project information report: the open project as an XML text (its header values, every track
// with its clips, audio clips and their regions, the linked clips, the buses and the automation
// document's groups and handle maps), written a piece at a time into a report log. Names are
// escaped and written as UTF-8 of whole code points, so the text is well-formed XML; identities
// that were addresses are numbers counted in this report.
#pragma once

#include <map>
#include <string>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CSeq;
class CStream;
class CTrack;
struct IFxChain;
struct IReportLog;
namespace fwauto {
struct IParamConnectionGroup;
struct IParamConnectionGroups;
struct IAutomationDoc;
}  // namespace fwauto

class CProjectInfo {
public:
    explicit CProjectInfo(CFenwirthDoc* document);
    virtual ~CProjectInfo();
    CProjectInfo(const CProjectInfo&) = delete;
    CProjectInfo& operator=(const CProjectInfo&) = delete;

    // The document's path name, else its title.
    CString ReportFileNameSource() const;
    // FALSE without a log or a project, and when the automation document cannot be had (the root
    // element is closed then all the same).
    BOOL WriteReport(IReportLog* log);

    // Text for an attribute or element: '<', '&', '>' and '"' as references, characters XML cannot
    // hold as U+FFFD, UTF-8 of whole code points.
    static std::string XmlText(LPCWSTR text);

private:
    enum Category { kTrackInfo, kTrackInserts, kTrackSends, kTrackStreams, kAudioEvents, kAudioRegions, kAutomation,
                    kLinkedClips, kAudioBusses, kCategoryCount };
    void Line(LONG category, const char* format, ...);
    std::string Mbt(LONG ticks);
    LONG Identity(const void* object);
    std::string NamedGuidText(const GUID& id);
    void WriteTrack(LONG index);
    void WriteStream(CStream* stream, LONG number);
    void WriteLinkedClips();
    void WriteBuses();
    void WriteEffects(LONG category, IFxChain* chain, const char* type, const GUID& container, LONG number,
                      const char* indent);
    // The container's groups; effect groups also by connection type, category and plug-in class.
    void WriteGroups(const GUID& container, LONG containerNumber, const GUID& containerGuid, const char* indent,
                     const GUID* connectionType = nullptr, const GUID* categoryId = nullptr,
                     const GUID* categoryClassId = nullptr);
    void WriteGroup(fwauto::IParamConnectionGroup* group, const std::string& indent);
    void WriteHandleMaps();

    CFenwirthDoc* m_document;
    CSeq* m_project;
    IReportLog* m_log = nullptr;
    LONG m_categories[kCategoryCount];
    fwauto::IParamConnectionGroups* m_groups = nullptr;
    fwauto::IAutomationDoc* m_automation = nullptr;
    // Addresses to the numbers printed for them, in the order first met.
    std::map<const void*, LONG> m_identities;
    // Shared event stores (by their printed number) to the first stream met on each.
    std::map<LONG, CStream*> m_linkedStores;
    // A GUID's 16 bytes to its named text.
    std::map<std::string, std::string> m_guidNames;
};
