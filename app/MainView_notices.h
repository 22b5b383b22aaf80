// Notices that several of the controller's files give. Marked for the
// translator and shown through MainView::tr, so that they come in the
// language the user chose.
#pragma once

#include <QtGlobal>

namespace notices {

// QT_TRANSLATE_NOOP yields the literal unchanged; the lookup happens later, in tr, by the context
// "MainView" and the exact source text. Changing either, even by one letter, makes existing
// translations miss, and the English text is shown.
inline constexpr char kNotConnected[] =
    QT_TRANSLATE_NOOP("MainView", "Connecting to server, Please try again latter.");
inline constexpr char kCameraOffline[] =
    QT_TRANSLATE_NOOP("MainView", "Camera Offline, Please check network connect.");
// startRecording gives this when the selected camera has no record, before any path is made;
// TF-card play skips that check.
inline constexpr char kSelectDevice[] = QT_TRANSLATE_NOOP("MainView", "Please select a device in list.");
inline constexpr char kNotAuthorised[] = QT_TRANSLATE_NOOP("MainView", "You are not authorised.");
inline constexpr char kWaitForInfo[] =
    QT_TRANSLATE_NOOP("MainView", "Wait for camera information, Please try again latter.");
inline constexpr char kNoRecordFile[] = QT_TRANSLATE_NOOP("MainView", "No record file.");
inline constexpr char kNoVideoFiles[] = QT_TRANSLATE_NOOP("MainView", "No video files in the directory.");
inline constexpr char kPlaybackFailed[] = QT_TRANSLATE_NOOP("MainView", "Playback failed, Please try again.");
inline constexpr char kSearchFailed[] = QT_TRANSLATE_NOOP("MainView", "Search failed.");
inline constexpr char kNoFileAtMoment[] = QT_TRANSLATE_NOOP("MainView", "There is no video file at this moment!");
inline constexpr char kPlaybackOver[] = QT_TRANSLATE_NOOP("MainView", "Playback over!");
inline constexpr char kRealPlayFailed[] = QT_TRANSLATE_NOOP("MainView", "RealPlay failed, Please try again latter.");
// A notice added here needs the macro too: tr(kName) passes a variable, from which lupdate can
// collect no text.
inline constexpr char kVideoDisconnect[] = QT_TRANSLATE_NOOP("MainView", "Video disconnect");

} // namespace notices
