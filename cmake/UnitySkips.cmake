# Libraries built file by file where they are static: some model and audio engine sources call
# functions that only the programs using them provide (the audio engine's, or a test's stand-ins),
# so they and the sources of the libraries above them that call into them must stay objects of
# their own, which the linker takes only when the program needs them. As the test build's shared
# objects they hold every object anyway and leave such calls to the loader, so there they are
# built in batches too (a third less compile time), with the sources listed below kept apart.
if(NOT TALVO_SHARED_LIBS)
  set(TALVO_UNITY_SKIP_TARGETS model audio_engine seqengine projectfiles midiplugins)
endif()

# Sources compiled outside the unity batches (see talvo_unity in Talvo.cmake), relative to the
# source root: their file-local names (anonymous namespaces, statics) collide with those of another
# source of the same target; they include the X11 headers or <fcntl.h> (LOCK_WRITE and its
# kin), whose macros would leak; or g++ warns
# about them (falsely) only when they share a batch.
set(TALVO_UNITY_SKIP
  # Names the media libraries' calls themselves, which the other media sources' table header
  # turns into table entries.
  platform/dshow/AvCalls.cpp
  commands/edit/Paste.cpp
  commands/groove/GrooveFile.cpp
  commands/edit/SlideOrWipe.cpp
  foundation/GuidToPtrDict.cpp
  foundation/PtrToPtrDict.cpp
  foundation/props/PropFixed.cpp
  platform/mfc/CommonControls.cpp
  platform/mfc/Dc.cpp
  platform/mfc/File.cpp
  platform/mfc/GdiObject.cpp
  platform/mfc/Menu.cpp
  platform/mfc/OleStreamFile.cpp
  platform/mm/WaveVirtual.cpp
  platform/user/CommonDialog.cpp
  platform/user/ControlButton.cpp
  platform/user/ControlComboBox.cpp
  platform/user/ControlEdit.cpp
  platform/user/ControlHeader.cpp
  platform/user/ControlListBox.cpp
  platform/user/ControlListView.cpp
  platform/user/ControlProgress.cpp
  platform/user/ControlStatusBar.cpp
  platform/user/ControlTab.cpp
  platform/user/ControlToolTip.cpp
  platform/user/ControlToolbar.cpp
  platform/user/ControlTrackbar.cpp
  platform/user/ControlTreeView.cpp
  platform/user/ControlUpDown.cpp
  platform/user/Display.cpp
  platform/user/DisplayX11.cpp
  platform/user/FileDialog.cpp
  platform/user/FolderBrowse.cpp
  platform/user/ImageList.cpp
  platform/user/Input.cpp
  platform/user/Menu.cpp
  platform/user/Message.cpp
  platform/user/MessageBox.cpp
  platform/user/XdndX11.cpp
  platform/user/DragFile.cpp
  platform/user/ClipboardX11.cpp
  platform/user/TrayIconsX11.cpp
  platform/user/X11Wake.cpp
  platform/win/Module.cpp
  platform/win/NativePath.cpp
  platform/win/Path.cpp
  platform/win/Registry.cpp
  platform/win/Resource.cpp
  platform/win/Time.cpp
  seqengine/MmcMessage.cpp
  seqengine/SysxBank.cpp
  seqengine/SysxBankTransfer.cpp
  tests/app/ViewsX11Test.cpp
  tests/audio/engine/ConfigTest.cpp
  tests/audio/engine/DeviceListTest.cpp
  tests/audio/engine/PeakKernelsTest.cpp
  tests/audio/engine/SampleKernelsTest.cpp
  tests/foundation/CellPropEditCtrlTest.cpp
  tests/foundation/ComboBoxCDTest.cpp
  tests/foundation/DrawUtilTest.cpp
  tests/foundation/FakeEditTest.cpp
  tests/foundation/PropEditCtrlTest.cpp
  tests/model/ContainerWindowOpsTest.cpp
  tests/model/EnvelopeParamConnectionTest.cpp
  tests/model/EventTest.cpp
  tests/model/FolderTrackTest.cpp
  tests/model/MeterMapTest.cpp
  tests/model/PropXTimeTest.cpp
  tests/model/SeqEngineGlobalsTest.cpp
  tests/model/SeqEngineServicesTest.cpp
  tests/model/SeqPerProjectHostTest.cpp
  tests/model/SeqPersistTest.cpp
  tests/model/SeqTransportTest.cpp
  tests/model/ShapeEventTest.cpp
  tests/model/StreamEnvelopeTest.cpp
  tests/model/StreamExchangeTest.cpp
  tests/model/StreamImpAdoptTest.cpp
  tests/model/StreamImpTest.cpp
  tests/model/StreamLoopRemixTest.cpp
  tests/model/StreamLoopUnitsTest.cpp
  tests/model/StreamPlacementTest.cpp
  tests/model/StreamTest.cpp
  tests/model/StreamWindowTest.cpp
  tests/model/TempoMapTest.cpp
  tests/model/TimeServerTest.cpp
  tests/model/TrackAutomationTest.cpp
  tests/model/TrackControllerMoveTest.cpp
  tests/platform/com/HGlobalStreamTest.cpp
  tests/platform/gdi/BlitTest.cpp
  tests/platform/gdi/DcTest.cpp
  tests/platform/gdi/DrawTest.cpp
  tests/platform/gdi/TextTest.cpp
  # Includes the X11 headers, whose Window type clashes with a test's own.
  tests/platform/mfc/SplitterX11Test.cpp
  tests/platform/mm/AlsaWaveTest.cpp
  tests/platform/mm/WaveTest.cpp
  tests/platform/user/ControlToolTipTest.cpp
  tests/platform/user/ControlToolbarTest.cpp
  tests/platform/user/DisplayX11Test.cpp
  tests/platform/user/DisplayX11GoneTest.cpp
  tests/platform/user/DisplayX11WakeTest.cpp
  tests/platform/user/ClipboardX11Test.cpp
  tests/platform/user/TrayIconX11Test.cpp
  tests/ui_frame/TrayIconUiTest.cpp
  tests/ui/controls/DropX11Test.cpp
  tests/platform/user/FileDialogTest.cpp
  tests/platform/user/InputTest.cpp
  tests/platform/user/MenuBarTest.cpp
  tests/platform/user/MenuX11Test.cpp
  tests/platform/user/WindowPaintTest.cpp
  tests/platform/user/WindowTest.cpp
  tests/platform/mfc/MirrorFileTest.cpp
  tests/platform/win/NativePathTest.cpp
  tests/platform/win/RegistryTest.cpp
  tests/projectfiles/SmfProjectFilesTest.cpp
  tests/seqengine/MidiDataQueueTest.cpp
  tests/support/CountingAllocator.cpp  # fcntl.h and unistd.h macros; a file-wide warning pragma
  tests/audio/graph/meters/VUMeterHistoryTest.cpp  # the system file-control macros beside the stream headers
  tests/ui/controls/FaderX11Test.cpp
  tests/ui/framework/ChkBitTest.cpp
  tests/ui/framework/MemDCTest.cpp
  tests/ui/framework/SysColorBitmapButtonTest.cpp
  tests/ui/framework/TrackPropertiesX11Test.cpp
  tests/ui/framework/SplitterExX11Test.cpp
  ui/framework/BmpBtn.cpp
  ui/framework/ChkBit.cpp
  ui/framework/ZoomFader.cpp
  tests/app/CoolMenuKeysTest.cpp  # menu and stream headers beside the batch's others
  tests/app/ProgramX11Test.cpp
  tests/app/BigTimeViewTest.cpp  # kept out so the batches' include sets stay as they were
  tests/app/AutomationRecordModeDlgTest.cpp  # the same
  tests/app/LyricsTextTest.cpp  # the same
  tests/app/LyricsStateTest.cpp  # the same
  tests/app/HyphenatorBindingTest.cpp  # the same
  tests/app/EditCommandsTest.cpp
  tests/app/ProcessCommandsTest.cpp  # its song and note reader beside the edit tests' own
  tests/app/TrackEditCommandsTest.cpp
  tests/app_audio/DocumentGangsTest.cpp  # the automation type library beside the batch's device headers
  tests/app_audio/AudioFileImportTest.cpp  # the program document's headers beside the batch's engine headers
  tests/app_audio/AudioBridgeEditsTest.cpp  # in a batch it would move others beside headers they clash with
  tests/app/CutCopyDeleteTest.cpp
  tests/ui_edit/DeleteHoleProgramTest.cpp
  tests/app/MainFrameBarsTest.cpp  # menu and stream headers beside the batch's others
  foundation/CollectionAlloc.cpp  # a test program links its own allocator pair in front of it
  tests/app/InstrumentStartupTest.cpp  # its temporary folder headers beside the batch's stream ones
  tests/app/ProgramTest.cpp  # the system file-control macros beside the stream headers
  tests/app/ProgramFilesTest.cpp  # the same
  audio/files/RecordDither.cpp  # moves the file references' sources into a batch without the memory header
  tests/ui/instruments/TreeEditingTest.cpp  # the editor tests' tree ids and edit-text helper
  audio/fx/PlugInConnections.cpp  # the automation records, whose names clash with the media-parameter faces
  tests/audio/fx/FxAutomationDoc.cpp  # the same
)
# The batched builds of those five libraries: sources whose file-local names (helpers in anonymous
# namespaces, constants) repeat another's of the same library, and the kernels' instruction-set
# builds, whose target pragma would reach the sources after them.
list(APPEND TALVO_UNITY_SKIP
  audio/engine/BlockKernelsAvx2.cpp
  audio/engine/BlockKernelsSse.cpp
  audio/engine/ConvertBodiesAvx2.cpp
  audio/engine/ConvertBodiesSse.cpp
  audio/engine/MeterKernelsAvx2.cpp
  audio/engine/MeterKernelsSse.cpp
  audio/engine/MixKernelsAvx2.cpp
  audio/engine/MixKernelsSse.cpp
  audio/engine/PeakKernels.cpp
  audio/engine/record/Recorder.cpp
  midiplugins/MidiInputFilter.cpp
  midiplugins/RouterDestinations.cpp
  midiplugins/host/MidiFxContextClient.cpp
  model/MarkerMap.cpp
  model/MeterMap.cpp
  model/MfxEvent.cpp
  model/PercLayout.cpp
  model/PitchSnapper.cpp
  model/ProjMetrics.cpp
  model/SeqPerProjectHost.cpp
  model/SeqPersist.cpp
  model/SeqSettingsRecords.cpp
  model/SoundFontBanks.cpp
  model/StreamEnvelope.cpp
  model/StreamEnvelopeRecord.cpp
  model/StreamLoopUnits.cpp
  model/StreamPersist.cpp
  model/StreamQuery.cpp
  model/StreamWindow.cpp
  model/Strip.cpp
  model/TabLayout.cpp
  model/TimeServer.cpp
  model/Track.cpp
  model/TrackSoloMute.cpp
  model/TrackSynthRouting.cpp
  projectfiles/legacy/LegacyChunks.cpp
  projectfiles/omf/OmfImport.cpp
)
# The application library's batches: sources whose file-local names repeat another's in it.
list(APPEND TALVO_UNITY_SKIP
  app/StepRecordBar.cpp  # its picture-button helpers are named as the transport panel's
  app/documents/TrackUndoActions.cpp
  app/views/strips/TVAudioTrackStrip.cpp
  app/documents/TrackPropsDlg.cpp
  app/documents/TrackPropsState.cpp
  app/documents/TrackSourcesPage.cpp
  app/views/clips/ClipsMouseTools.cpp
  app/views/console/MixerManagerState.cpp
  app/views/console/MixerOutputStrip.cpp
  app/views/console/MixerPanes.cpp
  app/views/console/MixerInspectorState.cpp
  app/views/console/MixerInspectorView.cpp
  app/views/console/MixerInspectorFrame.cpp
  app/views/console/MixerValueText.cpp
  app/views/pianoroll/NoteTools.cpp
  app/views/strips/TVStripBase.cpp
  app/views/strips/controls/TVStripButtons.cpp
  app/views/strips/controls/TVValueBars.cpp
  app/views/track/choices/TrackInputChoices.cpp
  app/ProjectAudioBridge.cpp
  app/ScreenColorTable.cpp
  app/documents/EditCommandDlgs.cpp
  app/documents/EventFilterDlg.cpp
  app/documents/ProcessDlgs.cpp
  app/views/clips/MiniClipsView.cpp
  app/views/pianoroll/PianoRollView.cpp
  app/views/pianoroll/ControllerPane.cpp
  app/views/pianoroll/ControllerLabelView.cpp
  app/views/pianoroll/NoteScrubTool.cpp
  app/views/pianoroll/PatternBrushTool.cpp
  app/views/pianoroll/PatternLibrary.cpp
  app/views/pianoroll/PatternRecords.cpp
  app/views/pianoroll/PatternSplit.cpp
  app/views/pianoroll/PianoRollBrush.cpp
  app/views/pianoroll/DrumGridView.cpp
)
# Sources whose file-local names came to repeat another's when new sources shifted the batches.
list(APPEND TALVO_UNITY_SKIP
  app/views/strips/TVBusStrip.cpp
  app/views/strips/TVAudioBusStrip.cpp
  app/views/track/panes/BusPane.cpp
  app/views/track/panes/BusPaneLayout.cpp
  # its screen-colour helper and constants repeat the clip pane's painting ones
  app/views/track/panes/BusDataPane.cpp
  app/views/console/MixerBusStrip.cpp
  app/views/track/panes/TrackViewSelect.cpp
  tests/app/ProjectFilesTest.cpp
  tests/app/PatternLibraryTest.cpp
  tests/app/PatternRecordsTest.cpp
  tests/ui_views/PianoRollBrushUiTest.cpp
)
