// The sign-in dialog: account, password and "Remember Password" going to the
// controller's sign-in, or the signed-in user with "Logout".
#pragma once

#include <QString>

#include "qml_dialog.h"

// Holds the dialog's state as properties shared by the document and the C++ side. User, password,
// remember flag and result can be written from both, while m_bLogin and m_bLoginState have no
// WRITE and change only through setInfo and setLoginState. The property names, m_ prefix included,
// are what a document binds to, so renaming one breaks its bindings at run time and not at compile
// time.
class UserInfoWidget : public TitledDialog {
    Q_OBJECT
    Q_PROPERTY(QString m_qsUser READ user WRITE setUser NOTIFY sig_user_changed)
    Q_PROPERTY(QString m_qsPwd READ pwd WRITE setPwd NOTIFY sig_pwd_changed)
    Q_PROPERTY(bool m_bAuto READ getAuto WRITE setAuto NOTIFY sig_auto_changed)
    Q_PROPERTY(QString m_qsResult READ result WRITE setResult NOTIFY sig_result_changed)
    Q_PROPERTY(bool m_bLogin READ login NOTIFY sig_login_changed)
    Q_PROPERTY(bool m_bLoginState READ loginState NOTIFY sig_loginstate_changed)
public:
    explicit UserInfoWidget(QWidget* parent = nullptr);

    // The saved password is shown only when it is remembered.
    void setInfo(const QString& user, const QString& password, bool remember, bool loggedIn);
    // True while a sign-in runs.
    void setLoginState(bool running);
    void setResult(const QString& result);

    QString user() const { return m_qsUser; }
    QString pwd() const { return m_qsPwd; }
    bool getAuto() const { return m_bAuto; }
    QString result() const { return m_qsResult; }
    bool login() const { return m_bLogin; }
    // Not the same as login(): this one tells of an attempt in progress, login() of the signed-in
    // state last given to setInfo.
    bool loginState() const { return m_bLoginState; }
    void setUser(const QString& user);
    void setPwd(const QString& password);
    void setAuto(bool remember);

Q_SIGNALS:
    void sig_user_changed();
    void sig_pwd_changed();
    void sig_auto_changed();
    void sig_result_changed();
    void sig_login_changed();
    void sig_loginstate_changed();
    // Carries the values held at the moment of submitting, so a receiver need not read them back
    // from the dialog.
    void loginSignal(QString user, QString password, bool remember);
    void logoutSignal();
    void cancelSignal();

public Q_SLOTS:
    void loginSlot();
    void logoutSlot();
    // Stores the flag without sig_auto_changed, unlike setAuto, so listeners to that signal do not
    // hear of the user's own clicks.
    void autoSlot(bool remember);
    void cancelSlot();
    void dragSlot(int xoffset, int yoffset);

protected:
    void documentLoaded() override;

private:
    QString m_qsUser;
    QString m_qsPwd;
    bool m_bAuto = false;
    QString m_qsResult;
    bool m_bLogin = false;
    bool m_bLoginState = false;
};
