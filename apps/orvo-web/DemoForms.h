#pragma once

#include "uIWChangePasswordDlg.h"
#include "uIWSecDlg.h"

#include "uFormPolicy.h"

#include "iw/IWAppForm.h"
#include "iw/IWApplication.h"
#include "iw/IWControls.h"

#include <QObject>
#include <QString>

#include <memory>

class TOrvoDataModule;

// The objects of one browser session of the demo: its own data module (connection, tables and
// security manager), so that every visitor logs in on a manager of their own.
class TDemoSession : public QObject {
    Q_OBJECT
public:
    TDemoSession(std::unique_ptr<TOrvoDataModule> Module, QString AdminPermission);
    ~TDemoSession() override;

    TzorSecurityManager* Manager() const;
    const QString& AdminPermission() const { return FAdminPermission; }
    // Opens the tables that are not open; the data layer's error when the database fails.
    void OpenTables();
    // Ends a login that a database error cut short, so that nothing stays lifted.
    void EndLogin() { Manager()->Logout(); }
    // The session of the request that runs on this thread.
    static TDemoSession* Current();

private:
    std::unique_ptr<TOrvoDataModule> FModule;
    QString FAdminPermission;
};

// The demo's own login page.
class TLoginForm : public TIWAppForm {
    Q_OBJECT
public:
    explicit TLoginForm(QObject* AOwner = nullptr);

    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbUserName;
    TIWEdit* edUserName;
    TIWLabel* lbPassword;
    TIWEdit* edPassword;
    TIWButton* btLogin;
    TIWLabel* lbError;

    void btLoginClick(QObject* Sender);
};

// The page a user sees after logging in. Its controls are secured by a form policy whose policies
// are stored in the permission table under "HomeForm", so every demo user sees another page; the
// security settings are offered to holders of the administration permission only.
class THomeForm : public TIWAppForm {
    Q_OBJECT
public:
    explicit THomeForm(QObject* AOwner = nullptr);

    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbWelcome;
    TIWLabel* lbPermissions;
    TIWButton* btNewOrder;
    TIWButton* btDeleteOrder;
    TIWButton* btReports;
    TIWLabel* lbOrderNote;
    TIWEdit* edOrderNote;
    TIWLabel* lbNoteLength;
    TIWLabel* lbStatus;
    TIWButton* btSecurity;
    TIWButton* btChangePassword;
    TIWButton* btLogout;
    TzorFormPolicy* FormPolicy;
    TzorIWSecurityDlg* IWSecurityDlg;
    TzorIWChangePasswordDlg* IWChangePasswordDlg;

    void IWAppFormRender(QObject* Sender);
    void btSecurityClick(QObject* Sender);
    void btLogoutClick(QObject* Sender);
    void edOrderNoteAsyncKeyUp(QObject* Sender);

private:
    TzorSecurityManager* Manager() const;
};
