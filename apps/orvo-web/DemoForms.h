#pragma once

#include "DemoServer.h"

#include "uIWChangePasswordDlg.h"
#include "uIWFormPolicyDlg.h"
#include "uIWSecDlg.h"

#include "uFormPolicy.h"

#include "iw/IWAppForm.h"
#include "iw/IWApplication.h"
#include "iw/IWControls.h"

#include <QObject>
#include <QString>

#include <memory>

class TDemoLog;
class TOrvoDataModule;
class TzorLoginThrottle;

// What all sessions of one demo server share.
struct TDemoSite {
    TDemoOptions Options;
    std::shared_ptr<TzorLoginThrottle> Throttle; // null: logins are not throttled
    std::shared_ptr<TDemoLog> Log;
};

// The objects of one browser session of the demo. Its data module (connection, tables and
// security manager: every visitor logs in on a manager of their own) is built at the first login
// attempt, so a visitor who never tries costs no connection.
class TDemoSession : public QObject {
    Q_OBJECT
public:
    explicit TDemoSession(std::shared_ptr<const TDemoSite> Site);
    ~TDemoSession() override;

    // Builds the data module on first use.
    TzorSecurityManager* Manager() const;
    bool HasModule() const { return FModule != nullptr; }
    // Frees the data module (and its connection) of a session in which nobody is logged in.
    void ReleaseModule();
    const TDemoSite& Site() const { return *FSite; }
    const QString& AdminPermission() const { return FSite->Options.AdminPermission; }
    // Opens the tables that are not open; the data layer's error when the database fails.
    void OpenTables();
    // Ends a login that a database error cut short, so that nothing stays lifted.
    void EndLogin() { Manager()->Logout(); }
    // The session of the request that runs on this thread.
    static TDemoSession* Current();

    // Before each request of App: a logged-in user whose row has gone or is disabled is logged
    // out and sees the login page with a message; the grants are read again, and the security
    // pages close for a user who no longer holds the administration permission.
    void CheckRights(TIWApplication* App);

private:
    void EndSession(TIWApplication* App, const QString& Message);

    std::shared_ptr<const TDemoSite> FSite;
    mutable std::unique_ptr<TOrvoDataModule> FModule;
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
// security settings and the designer of this page's policies are offered to holders of the
// administration permission only.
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
    TIWButton* btFormPolicies;
    TzorIWFormPolicyDlg* IWFormPolicyDlg;
    TIWButton* btHistory;

    void IWAppFormRender(QObject* Sender);
    void btSecurityClick(QObject* Sender);
    void btFormPoliciesClick(QObject* Sender);
    void btHistoryClick(QObject* Sender);
    void btLogoutClick(QObject* Sender);
    void edOrderNoteAsyncKeyUp(QObject* Sender);

private:
    TzorSecurityManager* Manager() const;
    // One "change" line in the log for a change of the security settings or the form policies.
    void LogChange(const TzorSecurityChange& Change) const;

    // Set while the form-policy designer is up: the page takes the stored policies afresh when it
    // shows again.
    bool FPoliciesEdited = false;
};
