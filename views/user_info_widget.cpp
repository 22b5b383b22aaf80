/*
 * Feeds the sign-in document through notifying properties and turns what the user does there into
 * Qt signals. The setters emit their change signal only when views::StoreChanged returns true, so
 * setting the same state again stays silent. documentLoaded ties the document's signals to the
 * slots here, and the login, logout and cancel slots pass them on to outside listeners.
 */
#include "user_info_widget.h"

UserInfoWidget::UserInfoWidget(QWidget* parent) : TitledDialog("UserInfo.qml", "pUserInfoView", parent)
{
    makeFramelessWindow();
}

// Ends a running sign-in state but leaves m_qsResult alone, so the message of an earlier attempt
// stays until setResult or the next loginSlot.
void UserInfoWidget::setInfo(const QString& user, const QString& password, bool remember, bool loggedIn)
{
    if (views::StoreChanged(m_bLogin, loggedIn)) Q_EMIT sig_login_changed();
    setLoginState(false);
    setTitle(loggedIn ? tr("User Information") : tr("Please Login"));
    setUser(user);
    setPwd(remember ? password : QString());
    setAuto(remember);
}

void UserInfoWidget::setLoginState(bool running)
{
    if (views::StoreChanged(m_bLoginState, running)) Q_EMIT sig_loginstate_changed();
}

void UserInfoWidget::setResult(const QString& result)
{
    if (views::StoreChanged(m_qsResult, result)) Q_EMIT sig_result_changed();
}

void UserInfoWidget::setUser(const QString& user)
{
    if (views::StoreChanged(m_qsUser, user)) Q_EMIT sig_user_changed();
}

void UserInfoWidget::setPwd(const QString& password)
{
    if (views::StoreChanged(m_qsPwd, password)) Q_EMIT sig_pwd_changed();
}

void UserInfoWidget::setAuto(bool remember)
{
    if (views::StoreChanged(m_bAuto, remember)) Q_EMIT sig_auto_changed();
}

void UserInfoWidget::documentLoaded()
{
    // These connections are matched by text at run time: a name or argument type that differs from
    // the document's signal compiles but never connects.
    connectDocument(SIGNAL(loginSignal()), SLOT(loginSlot()));
    connectDocument(SIGNAL(logoutSignal()), SLOT(logoutSlot()));
    connectDocument(SIGNAL(autoSignal(bool)), SLOT(autoSlot(bool)));
    connectDocument(SIGNAL(cancelSignal()), SLOT(cancelSlot()));
    connectDocument(SIGNAL(dragSignal(int, int)), SLOT(dragSlot(int, int)));
}

void UserInfoWidget::loginSlot()
{
    // Cleared before the signal goes out: a directly connected listener may call setResult at
    // once, and clearing afterwards would wipe its message.
    setResult(QString());
    Q_EMIT loginSignal(m_qsUser, m_qsPwd, m_bAuto);
}

void UserInfoWidget::logoutSlot() { Q_EMIT logoutSignal(); }

void UserInfoWidget::autoSlot(bool remember)
{
    // The box shows the state already; the document needs no notice.
    m_bAuto = remember;
}

void UserInfoWidget::cancelSlot() { Q_EMIT cancelSignal(); }

void UserInfoWidget::dragSlot(int, int) {}
