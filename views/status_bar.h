// The play-control bar under the video: play, snapshot, record, quality,
// sound, talk and unwrap buttons, the work-mode switch and the day's time
// line. Most of the document's requests go straight to the controller; the
// work mode and the record location pass through here.
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "FilesModel.h"
#include "qml_host.h"

class StatusBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool m_bPlay READ getPlay WRITE setPlay NOTIFY sig_play_changed)
    Q_PROPERTY(bool m_bRcd READ getRcd WRITE setRcd NOTIFY sig_rcd_changed)
    Q_PROPERTY(int m_iType READ getType WRITE setType NOTIFY sig_type_changed)
    Q_PROPERTY(bool m_bPlayBack READ getPlayBack WRITE setPlayBack NOTIFY sig_playback_changed)
    Q_PROPERTY(bool m_bTalk READ getTalk WRITE setTalk NOTIFY sig_talk_changed)
    Q_PROPERTY(bool m_bTalkEnable READ getTalkEnable WRITE setTalkEnable NOTIFY sig_talkenable_changed)
    Q_PROPERTY(bool m_bSound READ getSound WRITE setSound NOTIFY sig_sound_changed)
    Q_PROPERTY(bool m_bSoundPause READ getSoundPause WRITE setSoundPause NOTIFY sig_soundpause_changed)
    Q_PROPERTY(bool m_bIsPano READ getIsPano WRITE setIsPano NOTIFY sig_ispano_changed)
    Q_PROPERTY(int m_iTilt READ getTilt WRITE setTilt NOTIFY sig_tilt_changed)
    Q_PROPERTY(bool m_bUnwrap READ getUnwrap WRITE setUnwrap NOTIFY sig_unwrap_changed)
    Q_PROPERTY(bool m_bGetInfo READ getGetInfo WRITE setGetInfo NOTIFY sig_getinfo_changed)
public:
    explicit StatusBar(QWidget* parent = nullptr);

    // `controller` receives the document's play, record, talk, time-line and
    // view requests directly.
    void init(QWidget* parent, const QRect& rect, QObject* controller);
    void setComponentSize(const QRect& rect);
    QSize getComponentSize() const;
    void setBarVisible(bool visible);

    bool getPlay() const { return m_bPlay; }
    bool getRcd() const { return m_bRcd; }
    int getType() const { return m_iType; }
    bool getPlayBack() const { return m_bPlayBack; }
    bool getTalk() const { return m_bTalk; }
    bool getTalkEnable() const { return m_bTalkEnable; }
    bool getSound() const { return m_bSound; }
    bool getSoundPause() const { return m_bSoundPause; }
    bool getIsPano() const { return m_bIsPano; }
    int getTilt() const { return m_iTilt; }
    bool getUnwrap() const { return m_bUnwrap; }
    bool getGetInfo() const { return m_bGetInfo; }
    void setPlay(bool value);
    void setRcd(bool value);
    void setType(int value);
    void setPlayBack(bool value);
    void setTalk(bool value);
    void setTalkEnable(bool value);
    void setSound(bool value);
    void setSoundPause(bool value);
    void setIsPano(bool value);
    void setTilt(int value);
    void setUnwrap(bool value);
    void setGetInfo(bool value);

    // The day's record files replace the time line's items.
    void setFiles(const QN_NET_REMOTE_FILE* entries, int count);
    void clearFiles();
    void updatePos(int hour, int minute, int second);
    // The time line's marker one second on.
    void playbackAdd();
    void setWorkModel(int mode);
    void setRecordLocation(int mode, int index);
    void setTFAndCloudSupport(int value);
    void setTFModel(int show);
    void setSplitModel(int mode);

    // The file being recorded; an empty name keeps the last one. Stops the stopwatch.
    void setFileName(const QString& name);
    QString getFileName() const { return fileName_; }
    void startTick();
    // Milliseconds since startTick, 0 while the stopwatch stands.
    qint64 getElapsed() const;
    int lastWorkMode() const { return workMode_; }
    int lastRecordLocation() const { return recordLocation_; }

    Q_INVOKABLE QVariant getProperty(int index, const QString& roleName);
    // The items are the controller's; the document changes none of them.
    Q_INVOKABLE void setProperty(int index, const QString& roleName, const QVariant& value);

    FilesModel& fileModel() { return fileModel_; }
    QQuickView* quickView() const { return host_.view(); }
    QWidget* container() const { return host_.container(); }

Q_SIGNALS:
    void workModeSignal(int mode);
    void rcdLocationSignal(int location);

    void sig_play_changed();
    void sig_rcd_changed();
    void sig_type_changed();
    void sig_playback_changed();
    void sig_talk_changed();
    void sig_talkenable_changed();
    void sig_sound_changed();
    void sig_soundpause_changed();
    void sig_ispano_changed();
    void sig_tilt_changed();
    void sig_unwrap_changed();
    void sig_getinfo_changed();

    // To the document.
    void initFATSignal(int FAT);
    void setComponentSizeSignal(int width, int height);
    void updateFilesSignal(int count);
    void updatePosSignal(int hour, int minute, int second);
    void playbackAddSignal();
    void setWorkModelSignal(int mode);
    void setRecordLocationSignal(int mode, int index);
    void setTFAndCloudSupportSignal(int value);
    void setTFModelSignal(int show);
    void setSplitModelSignal(int mode);

public Q_SLOTS:
    void workModelSlot(int mode);
    void recordLocationSlot(int location);
    // Kept for the controller's wiring; the bar offers no split, alarm or download.
    void splitWindSlot(int) {}
    void alarmSlot() {}
    void downSlot() {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    views::QmlHost host_;
    FilesModel fileModel_;

    bool m_bPlay = false;
    bool m_bRcd = false;
    int m_iType = 0;
    bool m_bPlayBack = false;
    bool m_bTalk = false;
    bool m_bTalkEnable = false;
    bool m_bSound = false;
    bool m_bSoundPause = false;
    bool m_bIsPano = false;
    int m_iTilt = 90;
    bool m_bUnwrap = false;
    bool m_bGetInfo = false;

    QElapsedTimer stopwatch_;
    QString fileName_;
    int workMode_ = 0;
    int recordLocation_ = 0;
};
