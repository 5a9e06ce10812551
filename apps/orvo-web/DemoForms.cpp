#include "DemoForms.h"

#include "DemoData.h"
#include "DemoLog.h"
#include "OrvoDataModule.h"
#include "uIWEditGroupForm.h"
#include "uIWEditUserForm.h"
#include "uIWFormPolicyDesigner.h"
#include "uIWHistoryForm.h"
#include "uIWLoginThrottle.h"
#include "uIWSecDlgForm.h"
#include "uIWSessionRights.h"

#include "iw/IWServerController.h"

#include "db/SqlConnection.h"
#include "rtl/Exception.h"

#include <initializer_list>
#include <utility>

namespace {

const auto SLoginTitle = QStringLiteral("Orvo demo: log in");
const auto SHomeTitle = QStringLiteral("Orvo demo: orders");
// One message for a wrong name, a wrong password and a disabled account: the page tells an
// attacker nothing about which names exist.
const auto SWrongLogin = QStringLiteral("Wrong user name or password.");
const auto SLoginEnded = QStringLiteral("Your login has ended: the account was disabled or removed.");
const auto SPasswordChanged =
    QStringLiteral("Your login has ended: the password was changed. Please log in with the new one.");
const auto SNotAllowed = QStringLiteral("You may not change the security settings.");
const auto SDatabaseUnavailable =
    QStringLiteral("The security database is unavailable. Please try again later.");
const auto SNotAllowedPolicies = QStringLiteral("You may not change the form policies.");
// The rights check could not reach the database (a restart, a lock, a file being restored): the
// login stays, and nothing runs until the check can say.
const auto SDatabaseAway =
    QStringLiteral("The security database cannot be reached just now. You are still logged in: try again "
                   "in a moment.");
const auto SDatabaseAwayForm = QStringLiteral("DatabaseAwayForm");

constexpr TIWColor HeadingColor = 0xD5E4F8;
constexpr TIWColor ErrorColor = 0xB3261E;

template <class T>
T* Make(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top, int Width = 0,
        int Height = 0) {
    auto* C = new T(Form);
    C->SetName(QLatin1String(Name));
    C->SetParent(Parent);
    C->SetBounds(Left, Top, Width, Height);
    return C;
}

TIWLabel* Label(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top,
                const QString& Caption) {
    auto* L = Make<TIWLabel>(Form, Name, Parent, Left, Top);
    L->SetCaption(Caption);
    return L;
}

TIWButton* Button(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top, int Width,
                  const QString& Caption, TNotifyEvent OnClick) {
    auto* B = Make<TIWButton>(Form, Name, Parent, Left, Top, Width, 25);
    B->SetCaption(Caption);
    B->SetOnClick(std::move(OnClick));
    return B;
}

// The demo's pages share the heading band of the suite's pages.
void Heading(TIWAppForm* Form, int Width, const QString& Caption, TIWRegion*& Band, TIWImageFile*& Image,
             TIWLabel*& Title) {
    if (TIWServerController* C = Form->ServerController();
        C && !C->InternalFiles()->Contains(QStringLiteral("/files/user.gif")))
        C->InternalFiles()->Add(QStringLiteral("IW_GFX_user"), QStringLiteral("/files/user.gif"));
    Band = Make<TIWRegion>(Form, "IWRegion2", nullptr, 0, 0, Width, 25);
    Band->SetColor(HeadingColor);
    Image = Make<TIWImageFile>(Form, "IWImageFile1", Band, 5, 4, 16, 16);
    Image->SetImageFile(QStringLiteral("/files/user.gif"));
    Title = Label(Form, "lbFormPolicy", Band, 27, 4, Caption);
    Title->SetFontBold(true);
    Title->SetHeadingLevel(1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDemoSession

TDemoSession::TDemoSession(std::shared_ptr<const TDemoSite> Site)
    : FSite(std::move(Site)) {}

TDemoSession::~TDemoSession() = default;

TzorSecurityManager* TDemoSession::Manager() const {
    if (!FModule) {
        FModule = MakeDemoModule(FSite->Options);
        // What a login could not record (its accounting, the safe form of its password) goes to the log.
        FModule->Manager()->SetOnWarning([Log = FSite->Log](QObject*, const QString& Text) {
            if (Log) Log->Write("warning", Text);
        });
    }
    return FModule->Manager();
}

void TDemoSession::ReleaseModule() {
    if (FModule && !FModule->Manager()->LoggedIn()) FModule.reset();
}

void TDemoSession::OpenTables() {
    Manager();
    for (TDataSet* Table : FModule->Tables().All())
        if (!Table->Active()) Table->Open();
    // The audit table, when the database has one: every change and login of the session is
    // recorded there.
    if (FModule->BindAuditTable())
        if (TDataSet* Log = FModule->Manager()->AuditBindary()->DataSet(); Log && !Log->Active()) Log->Open();
}

TDemoSession* TDemoSession::Current() {
    TIWApplication* App = TIWApplication::Current();
    return App ? qobject_cast<TDemoSession*>(App->Data()) : nullptr;
}

namespace {

// The page shown instead of a request that the rights check could not allow: the form below stays
// as it was, and a later request whose check succeeds finds it again.
void ShowDatabaseAway(TIWApplication* App) {
    for (TIWAppForm* Form : App->Forms())
        if (Form->objectName() == SDatabaseAwayForm && !Form->Released()) Form->Release();
    auto* Page = new TIWAppForm(nullptr);
    Page->setObjectName(SDatabaseAwayForm);
    Page->SetTitle(QStringLiteral("Orvo demo: please wait"));
    Page->SetWidth(420);
    Page->SetHeight(120);
    auto* Note = Label(Page, "lbDatabaseAway", nullptr, 10, 10, SDatabaseAway);
    Note->SetWidth(400);
    Note->SetWordWrap(true);
    Page->SetDefaultButton(
        Button(Page, "btTryAgain", nullptr, 10, 70, 100, QStringLiteral("Try again"), [](QObject*) {}));
    Page->Show();
}

} // namespace

void TDemoSession::EndSession(TIWApplication* App, const QString& Message) {
    App->SetFeedback(QString()); // the ended session's last line is no news on the login page
    EndLogin();
    App->SetLoggedIn(false);
    App->SetShowErrorDetails(false);
    for (TIWAppForm* Form : App->Forms())
        Form->Release();
    App->RenewSessionId();
    App->ShowMessage(Message);
}

void TDemoSession::CheckRights(TIWApplication* App) {
    if (!FModule || !Manager()->LoggedIn()) return;
    TzorSecurityManager* M = Manager();
    const QString User = M->CurrentUser();
    TzorLoginState State;
    try {
        State = zorCheckLogin(M);
    } catch (const Exception& E) {
        qWarning("orvo-web: the login of \"%s\" could not be checked: %s", qUtf8Printable(User),
                 qUtf8Printable(E.Message()));
        // A database that is away for now says nothing about the user: the login stays, and this
        // request runs nothing. Any other failure ends it: without the row and the grants nothing
        // stays lifted.
        if (const TSqlFailure Failure = SqlFailureOf(E); Failure == TSqlFailure::sfConnectionLost ||
                                                         Failure == TSqlFailure::sfBusy ||
                                                         Failure == TSqlFailure::sfCannotOpen) {
            ShowDatabaseAway(App);
            return;
        }
        EndSession(App, SDatabaseUnavailable);
        return;
    }
    for (TIWAppForm* Form : App->Forms())
        if (Form->objectName() == SDatabaseAwayForm && !Form->Released()) Form->Release(); // back again
    if (State == TzorLoginState::Ended || State == TzorLoginState::PasswordChanged) {
        const bool Password = State == TzorLoginState::PasswordChanged;
        FSite->Log->Write("login",
                          {TDemoLog::Text("user", User), TDemoLog::Word("address", App->ClientAddress()),
                           TDemoLog::Word("outcome", Password ? QStringLiteral("password-changed")
                                                              : QStringLiteral("ended"))});
        EndSession(App, Password ? SPasswordChanged : SLoginEnded);
        return;
    }
    const bool Admin = M->HasPermission(AdminPermission());
    App->SetShowErrorDetails(Admin);
    if (Admin) return;
    // The security pages and the form-policy designer are for administrators only: a user who
    // lost the permission while one was open gets the page below it, and this request's event
    // does not run.
    bool Closed = false, ClosedDesigner = false;
    for (TIWAppForm* Form : App->Forms()) {
        if (Form->Released()) continue;
        if (qobject_cast<TIWSecDlgForm*>(Form) || qobject_cast<TIWEditUserForm*>(Form) ||
            qobject_cast<TIWEditGroupForm*>(Form)) {
            Form->Release();
            Closed = true;
        } else if (qobject_cast<TIWFormPolicyDesigner*>(Form)) {
            Form->Release();
            ClosedDesigner = true;
        }
    }
    if (Closed) App->ShowMessage(SNotAllowed); // an editor closed so leaves its row unwritten
    if (ClosedDesigner) App->ShowMessage(SNotAllowedPolicies);
}

// ---------------------------------------------------------------------------------------------
// TLoginForm

TLoginForm::TLoginForm(QObject* AOwner)
    : TIWAppForm(AOwner) {
    setObjectName(QStringLiteral("LoginForm"));
    SetTitle(SLoginTitle);
    SetWidth(337);
    SetHeight(180);
    Heading(this, 337, QStringLiteral("Log in"), IWRegion2, IWImageFile1, lbFormPolicy);
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, 337, 155);
    lbUserName = Label(this, "lbUserName", IWRegion1, 10, 13, QStringLiteral("User name"));
    edUserName = Make<TIWEdit>(this, "edUserName", IWRegion1, 136, 10, 191, 22);
    edUserName->SetMaxLength(256);
    lbPassword = Label(this, "lbPassword", IWRegion1, 10, 43, QStringLiteral("Password"));
    edPassword = Make<TIWEdit>(this, "edPassword", IWRegion1, 136, 40, 191, 22);
    edPassword->SetPasswordPrompt(true);
    edPassword->SetMaxLength(1024);
    btLogin = Button(this, "btLogin", IWRegion1, 136, 75, 88, QStringLiteral("Log in"),
                     [this](QObject* Sender) { btLoginClick(Sender); });
    lbError = Label(this, "lbError", IWRegion1, 10, 110, QString());
    lbError->SetFontColor(ErrorColor);
    // Two lines of room: the throttle's messages are longer than the form is wide.
    lbError->SetWidth(317);
    lbError->SetWordWrap(true);
    lbUserName->SetFocusControl(edUserName);
    lbPassword->SetFocusControl(edPassword);
    SetDefaultButton(btLogin);
    SetActiveControl(edUserName);
    DoCreate();
}

void TLoginForm::btLoginClick(QObject*) {
    TDemoSession* Session = TDemoSession::Current();
    if (!Session) return;
    const TDemoSite& Site = Session->Site();
    const QString User = edUserName->Text().trimmed();
    const QString Password = edPassword->Text();
    edPassword->SetText(QString());
    const QString Address = WebApplication()->ClientAddress();
    auto Record = [&](const char* Outcome) {
        Site.Log->Write("login", {TDemoLog::Text("user", User), TDemoLog::Word("address", Address),
                                  TDemoLog::Word("outcome", QLatin1String(Outcome))});
    };
    // The throttle counts this attempt against the browser's device cookie for the name when it
    // holds a valid one (a browser the user logged in from), else against the name and the address.
    TzorLoginThrottle::TAttempt Attempt;
    if (Site.Throttle) {
        try {
            Attempt = Site.Throttle->Begin(
                User, Address, WebApplication()->RequestCookie(TzorLoginThrottle::DeviceCookieName(User)));
        } catch (const Exception& E) {
            qWarning("orvo-web: the login throttle failed on the security database: %s",
                     qUtf8Printable(E.Message()));
            Record("database-error");
            lbError->SetCaption(SDatabaseUnavailable);
            return;
        }
        if (Attempt.Wait > 0) {
            Record("throttled");
            // Recorded only where the session has its tables already: a refused visitor costs no
            // connection.
            if (Session->HasModule())
                Session->Manager()->RecordLogin(User, QStringLiteral("login-throttled"));
            lbError->SetCaption(TzorLoginThrottle::WaitMessage(Attempt.Wait));
            return;
        }
    }
    bool Disabled = false;
    bool Ok = false;
    TzorSecurityManager* M = nullptr;
    try {
        // The data module is built at the first attempt. The login's look-up takes a broken
        // table for an unknown user: the tables and the look-up are checked first, so that an
        // outage is reported as one.
        Session->OpenTables();
        M = Session->Manager();
        M->SetOnDisabledLogin([&Disabled](QObject*, const QString&) { Disabled = true; });
        M->AuditBindary()->SetOrigin(Address); // the audit rows of this session come from there
        M->UserBindary()->CheckLookup(User);
        Ok = M->Login(User, Password);
    } catch (const Exception& E) {
        if (M) M->SetOnDisabledLogin(nullptr);
        // The visitor learns that the database failed, the operator what failed.
        qWarning("orvo-web: login failed on the security database: %s", qUtf8Printable(E.Message()));
        Record("database-error");
        if (M) Session->EndLogin();
        Session->ReleaseModule();
        lbError->SetCaption(SDatabaseUnavailable);
        return;
    }
    M->SetOnDisabledLogin(nullptr);
    if (!Ok) {
        if (const QString Refusal = M->UserBindary()->PasswordRefusal(); !Refusal.isEmpty())
            qWarning("orvo-web: login of \"%s\" refused: %s", qUtf8Printable(User), qUtf8Printable(Refusal));
        Record(Disabled ? "disabled" : "failed"); // the attempt stays counted
        // Until someone logs in, the session holds no connection between attempts.
        Session->ReleaseModule();
        lbError->SetCaption(SWrongLogin);
        return;
    }
    Record("success");
    if (Site.Throttle) {
        try {
            Site.Throttle->Succeeded(Attempt);
        } catch (const Exception& E) {
            // The login stands; the attempt stays counted as a failure would.
            qWarning("orvo-web: the login throttle failed on the security database: %s",
                     qUtf8Printable(E.Message()));
        }
        // From now on this browser's attempts for the name count against it alone.
        const TIWServerController* C = ServerController();
        WebApplication()->SetResponseCookie(Site.Throttle->DeviceSetCookie(User, C && C->SecureCookies()));
    }
    lbError->SetCaption(QString());
    edUserName->SetText(QString());
    WebApplication()->SetLoggedIn(true);
    WebApplication()->SetShowErrorDetails(M->HasPermission(Session->AdminPermission()));
    WebApplication()->RenewSessionId(); // an id known before the login is worth nothing after it
    (new THomeForm(nullptr))->Show();
}

// ---------------------------------------------------------------------------------------------
// THomeForm

THomeForm::THomeForm(QObject* AOwner)
    : TIWAppForm(AOwner) {
    setObjectName(SDemoHomeForm);
    SetTitle(SHomeTitle);
    SetWidth(560);
    SetHeight(300);
    Heading(this, 560, QStringLiteral("Orders"), IWRegion2, IWImageFile1, lbFormPolicy);
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, 560, 275);
    lbWelcome = Label(this, "lbWelcome", IWRegion1, 10, 10, QString());
    lbWelcome->SetFontBold(true);
    lbPermissions = Label(this, "lbPermissions", IWRegion1, 10, 32, QString());
    lbPermissions->SetWidth(540);
    lbPermissions->SetWordWrap(true);
    btNewOrder =
        Button(this, "btNewOrder", IWRegion1, 10, 78, 120, QStringLiteral("New order"),
               [this](QObject*) { lbStatus->SetCaption(QStringLiteral("A new order was created.")); });
    btDeleteOrder =
        Button(this, "btDeleteOrder", IWRegion1, 140, 78, 120, QStringLiteral("Delete order"),
               [this](QObject*) { lbStatus->SetCaption(QStringLiteral("The order was deleted.")); });
    btDeleteOrder->SetConfirmation(QStringLiteral("Delete the selected order?"));
    btReports = Button(this, "btReports", IWRegion1, 270, 78, 120, QStringLiteral("Reports"),
                       [this](QObject*) { lbStatus->SetCaption(QStringLiteral("Reports are up to date.")); });
    lbOrderNote = Label(this, "lbOrderNote", IWRegion1, 10, 122, QStringLiteral("Order note"));
    edOrderNote = Make<TIWEdit>(this, "edOrderNote", IWRegion1, 100, 119, 290, 22);
    edOrderNote->SetMaxLength(200);
    lbOrderNote->SetFocusControl(edOrderNote);
    edOrderNote->SetOnAsyncKeyUp([this](QObject* Sender) { edOrderNoteAsyncKeyUp(Sender); });
    lbNoteLength = Label(this, "lbNoteLength", IWRegion1, 400, 122, QStringLiteral("0 characters"));
    lbStatus = Label(this, "lbStatus", IWRegion1, 10, 160, QString());
    btSecurity = Button(this, "btSecurity", IWRegion1, 10, 230, 150, QStringLiteral("Security settings"),
                        [this](QObject* Sender) { btSecurityClick(Sender); });
    btChangePassword =
        Button(this, "btChangePassword", IWRegion1, 170, 230, 150, QStringLiteral("Change password"),
               [this](QObject*) { IWChangePasswordDlg->Execute(); });
    btLogout = Button(this, "btLogout", IWRegion1, 440, 230, 110, QStringLiteral("Log out"),
                      [this](QObject* Sender) { btLogoutClick(Sender); });

    IWSecurityDlg = new TzorIWSecurityDlg(this);
    IWSecurityDlg->SetName(QStringLiteral("IWSecurityDlg"));
    IWSecurityDlg->SetSecurityManager(Manager());
    // Who changed what, in the log: one line per change of the security settings.
    IWSecurityDlg->SetOnSecurityChange(
        [this](QObject*, const TzorSecurityChange& Change) { LogChange(Change); });
    IWChangePasswordDlg = new TzorIWChangePasswordDlg(this);
    IWChangePasswordDlg->SetName(QStringLiteral("IWChangePasswordDlg"));
    IWChangePasswordDlg->SetSecurityManager(Manager());
    if (TDemoSession* Session = TDemoSession::Current())
        IWChangePasswordDlg->SetLoginThrottle(Session->Site().Throttle);
    IWChangePasswordDlg->SetOnPasswordChange(
        [this](QObject*, const TzorSecurityChange& Change) { LogChange(Change); });
    // The stored policies of this page, applied now and after every login and logout.
    FormPolicy = new TzorFormPolicy(this);
    FormPolicy->SetName(QStringLiteral("FormPolicy"));
    FormPolicy->SetSecurityManager(Manager());
    FormPolicy->Loaded();
    // An administrator designs this page's policies here; the designer does not offer its own
    // button, nor the page's non-visual components.
    btFormPolicies = Button(this, "btFormPolicies", IWRegion1, 10, 195, 150, QStringLiteral("Form policies"),
                            [this](QObject* Sender) { btFormPoliciesClick(Sender); });
    IWFormPolicyDlg = new TzorIWFormPolicyDlg(this);
    IWFormPolicyDlg->SetName(QStringLiteral("IWFormPolicyDlg"));
    IWFormPolicyDlg->SetFormPolicy(FormPolicy);
    if (TDemoSession* Session = TDemoSession::Current())
        IWFormPolicyDlg->SetRequiredPermission(Session->AdminPermission());
    IWFormPolicyDlg->SetOnPolicyChange(
        [this](QObject*, const TzorSecurityChange& Change) { LogChange(Change); });
    // The audit table's history, for administrators as the designer is.
    btHistory = Button(this, "btHistory", IWRegion1, 170, 195, 150, QStringLiteral("History"),
                       [this](QObject* Sender) { btHistoryClick(Sender); });
    btHistory->SetVisible(Manager() && Manager()->AuditBindary()->Configured());
    for (TComponent* C : std::initializer_list<TComponent*>{
             btFormPolicies, btHistory, FormPolicy, IWSecurityDlg, IWChangePasswordDlg, IWFormPolicyDlg})
        IWFormPolicyDlg->IgnoreList()->Add()->SetComponent(C);
    SetOnRender([this](QObject* Sender) { IWAppFormRender(Sender); });
    DoCreate();
}

void THomeForm::LogChange(const TzorSecurityChange& Change) const {
    TDemoSession* Session = TDemoSession::Current();
    TzorSecurityManager* M = Manager();
    if (!Session || !M || !Change.Changed) return;
    const bool Policy = Change.Action.startsWith(QLatin1String("policy-"));
    QList<TDemoLog::TField> Line{TDemoLog::Text("by", M->CurrentUser()),
                                 TDemoLog::Word("action", Change.Action)};
    auto Add = [&Line](const char* Key, const QString& Value) {
        if (!Value.isEmpty()) Line.append(TDemoLog::Text(Key, Value));
    };
    Add("user", Change.User);
    Add("group", Change.Group);
    Add(Policy ? "policy" : "permission", Change.Permission);
    Add("form", Change.Form);
    Session->Site().Log->Write("change", Line);
}

TzorSecurityManager* THomeForm::Manager() const {
    TDemoSession* Session = TDemoSession::Current();
    return Session ? Session->Manager() : nullptr;
}

void THomeForm::IWAppFormRender(QObject*) {
    TzorSecurityManager* M = FormPolicy->GetSecurityManager();
    if (!M || !M->LoggedIn()) return;
    if (std::exchange(FPoliciesEdited, false)) {
        // Back from the designer: release what the policies held before (a deleted one's controls
        // too), then take the stored ones; Apply below secures them again.
        TzorPolicy* Policies = FormPolicy->GetPolicies();
        for (int I = 0; I < Policies->Count(); ++I)
            Policies->Items(I)->Deactivate();
        FormPolicy->LoadFromDataBase(objectName());
    }
    // Grants change while the user works (in the security settings, say): the page follows them.
    try {
        M->GetPermissions();
    } catch (const Exception& E) {
        // Without the grants nothing is lifted: the session ends and the page says why.
        qWarning("orvo-web: the permissions could not be read: %s", qUtf8Printable(E.Message()));
        if (TDemoSession* Session = TDemoSession::Current()) Session->EndLogin();
        lbStatus->SetCaption(SDatabaseUnavailable);
        return;
    }
    FormPolicy->Apply();
    QString Name = M->CurrentUser();
    TzorUserBindary* U = M->UserBindary();
    if (TDataSet* Users = U->DataSet(); Users && Users->Active() && U->Locate(M->CurrentUser())) {
        const QString Full = U->FieldByName(U->FullNameField())->AsString();
        if (!Full.isEmpty()) Name = Full;
    }
    lbWelcome->SetCaption(QStringLiteral("Welcome, %1").arg(Name));
    const QStringList Held = M->CurrentPermissions()->ToStringList();
    lbPermissions->SetCaption(
        Held.isEmpty() ? QStringLiteral("You hold no permission.")
                       : QStringLiteral("Your permissions: %1").arg(Held.join(QStringLiteral(", "))));
}

void THomeForm::btSecurityClick(QObject*) {
    TDemoSession* Session = TDemoSession::Current();
    TzorSecurityManager* M = Manager();
    if (!Session || !M || !M->HasPermission(Session->AdminPermission())) {
        WebApplication()->ShowMessage(SNotAllowed);
        return;
    }
    IWSecurityDlg->Execute();
}

void THomeForm::btFormPoliciesClick(QObject*) {
    TDemoSession* Session = TDemoSession::Current();
    TzorSecurityManager* M = Manager();
    if (!Session || !M || !M->HasPermission(Session->AdminPermission())) {
        WebApplication()->ShowMessage(SNotAllowedPolicies);
        return;
    }
    IWFormPolicyDlg->Execute();
    FPoliciesEdited = true;
}

void THomeForm::btHistoryClick(QObject*) {
    TDemoSession* Session = TDemoSession::Current();
    TzorSecurityManager* M = Manager();
    if (!Session || !M || !M->HasPermission(Session->AdminPermission())) {
        WebApplication()->ShowMessage(SNotAllowed);
        return;
    }
    (new TIWHistoryForm(M))->Show();
}

void THomeForm::btLogoutClick(QObject*) {
    if (TzorSecurityManager* M = Manager()) M->Logout();
    WebApplication()->SetLoggedIn(false);
    WebApplication()->SetShowErrorDetails(false);
    // The session ends with the login: the login page costs the server nothing, and a session kept
    // after a logout would count against the session table, which never evicts a session someone
    // logged in to (a busy server filled it in a few seconds and refused every new login).
    WebApplication()->Terminate();
    Release();
}

void THomeForm::edOrderNoteAsyncKeyUp(QObject*) {
    const qsizetype N = edOrderNote->Text().size();
    lbNoteLength->SetCaption(N == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(N));
}
