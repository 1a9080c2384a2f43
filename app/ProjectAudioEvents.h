// The audio-event services as a project of this program hands them to its model: the model
// names its own audio document, which here stands beside the engine's; every request goes to the
// clips' services with the engine's document in its place.
#pragma once

#include "model/engine/AudEventServices.h"

class CClipComposition;
class CFileRefTable;

// The forwarding methods replace only the document argument: clips, paths, indexes and output
// pointers go through unchanged, and the result comes back as it is. ImportDecodedAudioFile and
// DetectTransients are carried out by this class instead. It deletes none of the objects it is
// given.
class CProjectAudioEvents final : public IAudEventServices {
public:
    // clips: the engine clips' services; engineDocument: the engine's document behind a project's
    // (CProjectEngineObjects::EngineDocument). The services must outlive this.
    CProjectAudioEvents(IAudEventServices& clips, CAudDocument* (*engineDocument)(CAudDocument*))
        : m_clips(clips), m_engineDocument(engineDocument) {}
    // With the clips' composition and the file references: files are also decoded.
    CProjectAudioEvents(IAudEventServices& clips, CAudDocument* (*engineDocument)(CAudDocument*),
                        CClipComposition* composition, CFileRefTable* table)
        : m_clips(clips), m_engineDocument(engineDocument), m_composition(composition), m_table(table) {}
    ~CProjectAudioEvents() = default;
    CProjectAudioEvents(const CProjectAudioEvents&) = delete;
    CProjectAudioEvents& operator=(const CProjectAudioEvents&) = delete;

    // Requests that name no document, like this one, need no translation and go straight through.
    CAudEvent* CreateAudEvent() override { return m_clips.CreateAudEvent(); }
    BOOL LoadAudEvent(IStream* stream, CAudEvent** out, BYTE* velocity) override {
        return m_clips.LoadAudEvent(stream, out, velocity);
    }
    // A method that takes a document has to pass it through Engine(). Handing on the model's own
    // pointer would give the clips' services a document that is not the engine's.
    BOOL FindFileRefByName(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* name) override {
        return m_clips.FindFileRefByName(audioEvent, Engine(document), name);
    }
    BOOL ImportAudioFile(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* path, LONG bits) override {
        return m_clips.ImportAudioFile(audioEvent, Engine(document), path, bits);
    }
    // Both events are filled from one file in one call, so the document is translated once for the
    // pair.
    BOOL ImportAudioFileSplit(CAudEvent* left, CAudEvent* right, CAudDocument* document, const WCHAR* path,
                              LONG bits) override {
        return m_clips.ImportAudioFileSplit(left, right, Engine(document), path, bits);
    }
    // Needs the composition and the file reference table, thus the four-argument constructor;
    // without them it returns FALSE. On success the new clips are appended to out and belong to
    // the caller.
    BOOL ImportDecodedAudioFile(CAudDocument* document, const WCHAR* path, LONG bits, BOOL perChannel,
                                std::vector<CAudEvent*>* out) override;
    IFileSys* GetDocumentFileSys(CAudDocument* document) override { return m_clips.GetDocumentFileSys(Engine(document)); }
    BOOL CreateAudioFileName(CAudDocument* document, CString* out, LONG kind, LONG trackId) override {
        return m_clips.CreateAudioFileName(Engine(document), out, kind, trackId);
    }
    LONG GetLastErrorClass() override { return m_clips.GetLastErrorClass(); }
    void ClearLastError() override { m_clips.ClearLastError(); }
    BOOL GetSegmentFiles(const CAudEvent* audioEvent, std::vector<AudSegmentFile>* out) override {
        return m_clips.GetSegmentFiles(audioEvent, out);
    }
    BOOL GetAudioFolder(CAudDocument* document, CString* out) override {
        return m_clips.GetAudioFolder(Engine(document), out);
    }
    IAudFileHold* OpenAudioFile(CAudDocument* document, const WCHAR* path) override {
        return m_clips.OpenAudioFile(Engine(document), path);
    }
    BOOL SetSegmentFile(CAudEvent* audioEvent, LONG index, IAudFileHold* file, LONG fileOffset) override {
        return m_clips.SetSegmentFile(audioEvent, index, file, fileOffset);
    }
    LONG GetRecordInputCount() override { return m_clips.GetRecordInputCount(); }
    // The document is translated here and in SetRecordCommit alike, so the taking of clips and the
    // commit state concern the same engine document.
    BOOL TakeRecordedClips(CAudDocument* document, LONG input, std::vector<RecordedAudioClip>* out) override {
        return m_clips.TakeRecordedClips(Engine(document), input, out);
    }
    void SetRecordCommit(CAudDocument* document, BOOL committing) override {
        m_clips.SetRecordCommit(Engine(document), committing);
    }
    BOOL ListAudioFileReferences(IStream* stream, LPCWSTR folder, std::vector<CString>* names,
                                 std::vector<CString>* companions) override {
        return m_clips.ListAudioFileReferences(stream, folder, names, companions);
    }
    BOOL ExtractBundleAudio(CAudDocument* document, LPCWSTR bundlePath, LONG argument) override {
        return m_clips.ExtractBundleAudio(Engine(document), bundlePath, argument);
    }
    // Engine clips only: their loop data made resident, then analysed.
    BOOL DetectTransients(CAudEvent* audioEvent, std::vector<LONG>* positions, std::vector<float>* strengths) override;

private:
    // Null stays null and never reaches the function pointer, which can therefore count on a real
    // document. The forwarding methods pass such a null on to the clips' services, while
    // ImportDecodedAudioFile rejects it with E_INVALIDARG.
    CAudDocument* Engine(CAudDocument* document) const { return document ? m_engineDocument(document) : nullptr; }

    // Held by reference, so it cannot be exchanged after construction.
    IAudEventServices& m_clips;
    // A plain function pointer without a context argument: the engine's document has to be found
    // from the model's document alone.
    CAudDocument* (*m_engineDocument)(CAudDocument*);
    // Stays null, like the table below, when only the forwarding services were given;
    // ImportDecodedAudioFile tests both before it uses either.
    CClipComposition* m_composition = nullptr;
    CFileRefTable* m_table = nullptr;
    // Lent to the file namer of each decoded import. As a member it keeps its value between
    // imports, so a second import goes on from where the first one stopped. It has no lock, so
    // imports through one object must not overlap.
    LONG m_nameCounter = 0;
};
