// The program's clipboard of project data: a private project (the clipboard project) with the
// copied time range and the content words that Copy and Cut leave for Paste. Copy and Cut fill
// it, Paste reads it; Package writes it as a block for the system clipboard or a drag, and
// Unpackage reads such a block back. Interface thread only.
#pragma once

#include <map>

#include "model/engine/ProjectServices.h"
#include "platform/win/Types.h"

class CFile;
class CSeq;
class CStream;

// The content words, in order.
enum : int { kClipTempos = 0, kClipMeters, kClipClipAutomation, kClipTrackAutomation, kClipMidi, kClipAudio,
             kClipClips, kClipWordCount };

// The file types of the packaged formats (the project's file-type word).
enum : LONG { kPackageNative = 0, kPackageSmf = 3, kPackageRiff = 6 };

class CClipboardHolder {
public:
    CClipboardHolder() = default;
    ~CClipboardHolder() { Reset(); }
    CClipboardHolder(const CClipboardHolder&) = delete;
    CClipboardHolder& operator=(const CClipboardHolder&) = delete;

    BOOL HasData() const { return m_project != nullptr; }
    // Empties the holder.
    void Reset();
    // Exchanges the contents of two holders (a paste of data of its own leaves the program's
    // clipboard as the user left it).
    void Swap(CClipboardHolder& other);
    // Empties the holder and makes a clipboard project: set up like source (its settings and
    // sample rate, a time server of its own) when one is given, else an empty project with those
    // services. FALSE, the holder empty, when it cannot be made.
    BOOL Init(CSeq* source, const ProjectServices& services = ProjectServices{});
    // From and Thru in fixed-point ticks; refused (FALSE) without a project or when from > thru.
    BOOL SetRange(LONGLONG from, LONGLONG thru);

    CSeq* GetProject() const { return m_project; }
    CSeq* GetSource() const { return m_source; }
    LONGLONG GetFrom() const { return m_from; }
    LONGLONG GetThru() const { return m_thru; }
    LONG GetFromMeasure() const { return m_fromMeasure; }
    LONG GetThruMeasure() const { return m_thruMeasure; }
    LONG GetWord(int i) const { return i >= 0 && i < kClipWordCount ? m_words[i] : 0; }
    void SetWord(int i, LONG value) {
        if (i >= 0 && i < kClipWordCount) m_words[i] = value;
    }

    // The clip of the source project a clipboard clip was copied from, for a paste linked to its
    // source. FindSourceClip answers it only while it is still a clip of that project's track.
    void SetSourceClip(CStream* copy, CStream* source, LONG trackId);
    CStream* FindSourceClip(CStream* copy, CSeq* project) const;

    // The clipboard project saved in the file type (kPackage...), then From and Thru as two
    // little-endian 64-bit fixed-point tick values. FALSE for another type, without data or when
    // the save fails (the trailer is written all the same).
    BOOL Package(LONG fileType, CFile* file);
    // A packaged block read into a fresh clipboard project; a trailer cut short gives From 0 and
    // Thru the project's end. FALSE, with the holder empty, for data that does not read as a
    // project or a trailer whose From lies after its Thru.
    BOOL Unpackage(CFile* file, const ProjectServices& services);

private:
    CSeq* m_project = nullptr;
    CSeq* m_source = nullptr;
    LONGLONG m_from = 0;
    LONGLONG m_thru = 0;
    LONG m_fromMeasure = 0;
    LONG m_thruMeasure = 0;
    LONG m_words[kClipWordCount] = {};
    struct SourceClip {
        CStream* stream;
        LONG trackId;
    };
    std::map<CStream*, SourceClip> m_sourceClips;
};

// The program's one holder.
CClipboardHolder& GetClipboardHolder();
void ResetClipboardHolder();

// The program's clipboard formats, registered in their fixed order at start-up.
void RegisterClipboardFormats();
// The holder's contents onto the system clipboard in each packaged format (the project file, the
// Standard MIDI File, RIFF MIDI), owned by the window; FALSE when the holder is empty or the
// clipboard cannot be opened.
BOOL PublishClipboardHolder(HWND owner);

// The end of the latest clip window of the project, in fixed-point ticks (0 for none).
LONGLONG GetProjectContentEnd(CSeq* project);
