/*
 * Backs the password document with notifying properties and passes its submit and cancel on as
 * signals. The camera number is only stored for the caller, who sets it, reads it back when
 * submitSignal arrives and loses it on clear.
 */
#include "video_pwd_widget.h"

VideoPwdWidget::VideoPwdWidget(QWidget* parent) : TitledDialog("VideoPwd.qml", "pVideoPwdView", parent)
{
    makeFramelessWindow();
    setTitle(tr("Video Security"));
    m_qsType = tr("Please enter the customized encryption key:");
}

void VideoPwdWidget::setType(const QString& prompt)
{
    if (views::StoreChanged(m_qsType, prompt)) Q_EMIT sig_type_changed();
}

// For callers in C++. The document writes through setPwdText instead, so typing does not end a
// running check.
void VideoPwdWidget::setPwd(const QString& password)
{
    setChkState(false);
    setPwdText(password);
}

void VideoPwdWidget::setPwdText(const QString& password)
{
    if (views::StoreChanged(m_qsPwd, password)) Q_EMIT sig_pwd_changed();
}

void VideoPwdWidget::setChkState(bool checking)
{
    if (views::StoreChanged(m_bChkState, checking)) Q_EMIT sig_chkstate_changed();
}

void VideoPwdWidget::setResult(const QString& result)
{
    if (views::StoreChanged(m_qsResult, result)) Q_EMIT sig_result_changed();
}

void VideoPwdWidget::clear()
{
    // Hidden first, so the user does not see the fields being emptied. The prompt in m_qsType is
    // kept for the next use.
    hide();
    cameraId_ = 0;
    setResult(QString());
    setChkState(false);
    setPwdText(QString());
}

void VideoPwdWidget::documentLoaded()
{
    connectDocument(SIGNAL(submitSignal()), SLOT(submitSlot()));
    connectDocument(SIGNAL(cancelSignal()), SLOT(cancelSlot()));
    connectDocument(SIGNAL(dragSignal(int, int)), SLOT(dragSlot(int, int)));
}

void VideoPwdWidget::submitSlot()
{
    // An old error must go before the signal, since a directly connected receiver may set a new
    // result during the emit. The check state is not raised here.
    setResult(QString());
    Q_EMIT submitSignal(m_qsPwd);
}

void VideoPwdWidget::cancelSlot() { Q_EMIT cancelSignal(); }

void VideoPwdWidget::dragSlot(int, int) {}
