// The dialogs that only tell the user something: the server switch in
// progress, the daily play limit, and the small waiting box.
#pragma once

#include <QString>
#include <QTimer>

#include "qml_dialog.h"

// A titled message that only the controller closes; its cancel is relayed.
class MessageDialog : public TitledDialog {
    Q_OBJECT
    Q_PROPERTY(QString m_qsMsg READ msg NOTIFY sig_msg_changed)
public:
    // A frameless, modal window with `title` once it has a message.
    MessageDialog(const char* document, const char* contextName, const QString& title, QWidget* parent);

    void setMsg(const QString& msg);
    QString msg() const { return m_qsMsg; }

Q_SIGNALS:
    void sig_msg_changed();
    void cancelSignal();

public Q_SLOTS:
    void cancelSlot();

protected:
    void documentLoaded() override;

private:
    QString titleText_;
    QString m_qsMsg;
};

class ReLoginWidget : public MessageDialog {
    Q_OBJECT
    Q_PROPERTY(int m_iCode READ code NOTIFY sig_code_changed)
public:
    explicit ReLoginWidget(QWidget* parent = nullptr);

    void setCode(int code);
    int code() const { return m_iCode; }

Q_SIGNALS:
    void sig_code_changed();

private:
    int m_iCode = 0;
};

class VideoLimitWidget : public MessageDialog {
    Q_OBJECT
public:
    explicit VideoLimitWidget(QWidget* parent = nullptr);
};

// 100 x 50, shown centred on a point for a bounded time.
class WaittingWidget : public QmlDialog {
    Q_OBJECT
    Q_PROPERTY(QString m_qsWait READ wait NOTIFY sig_wait_changed)
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 50;

    explicit WaittingWidget(QWidget* parent = nullptr);

    // Once its document is loaded: draws the box's first frame where no
    // screen shows it, and hides it again. The first frame of a view starts
    // its render thread and waits for it, which holds the GUI thread; done
    // at start-up, it is not paid when a play first shows the box.
    void drawFirstFrameUnseen();
    // Shows the box centred on (x, y) and hides it after `ms` milliseconds.
    void showWait(int x, int y, int ms);
    // Shows the box centred on (x, y), or hides it; nothing when already so.
    void setVisible(bool show, int x, int y);
    void setVisible(bool visible) override;
    QString wait() const { return m_qsWait; }
    void setWait(const QString& wait);
    bool timerActive() const { return timer_.isActive(); }

Q_SIGNALS:
    void sig_wait_changed();

public Q_SLOTS:
    void delaySlot();

private:
    void placeAt(int x, int y);
    // The first frame drawn unseen, or none to come: the box hides again,
    // unless it was shown for real meanwhile.
    void endUnseen();

    QString m_qsWait;
    QTimer timer_;
    bool unseen_ = false; // up where no screen shows it, for its first frame
};
