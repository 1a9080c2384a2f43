// The engine's own audio document of a project, made through the open audio engine: the
// settings' rate and bit depth, the render engine it is played by, the automation collections
// shared with a source project, and the project's time server told the document's rate.
#pragma once

#include "audio/engine/AudDocument.h"

class CAppAudioEngine;
struct ITimeServer;

// The project's time server as the engine document tells it its rate (one reference held).
class CDocumentTimeRate final : public ITimeConvertRate {
public:
    CDocumentTimeRate() = default;
    ~CDocumentTimeRate();
    CDocumentTimeRate(const CDocumentTimeRate&) = delete;
    CDocumentTimeRate& operator=(const CDocumentTimeRate&) = delete;
    void Set(ITimeServer* timeServer);
    ITimeServer* Get() const { return m_timeServer; }
    void SetSampleRate(LONG rate) override;

private:
    ITimeServer* m_timeServer = nullptr;
};

// A new engine document (automation shared with share's when given), numbering its graph nodes
// from firstNodeId; null while the engine is closed or when it cannot make one (no graph factory).
CAudDocument* CreateProjectEngineDocument(CAppAudioEngine* audio, CAudDocument* share, LONG firstNodeId);

// Makes the engine document (or none) the one the render engine plays: the break handshake
// settled, the device format following the document's rate while the engine is open, the marked
// tracks recounted and the audio end updated; it becomes the engine transport's current audio
// document (audio: the engine whose transport it is; null: none). None clears the render engine's
// document and the transport's, and so does a document whose engine object has closed since it was
// made (it is never played again).
void MakeEngineDocumentCurrent(CAppAudioEngine* audio, CAudDocument* doc);
