#include "WebFixture.h"

#include "uFormPolicy.h"
#include "uIWLoginThrottle.h"

#include "iw/IWTreeView.h"

namespace {

TSecurityRows Alice() {
    TSecurityRows R;
    R.Users = {UserRow(QStringLiteral("alice"), QStringLiteral("alice-pw")),
               UserRow(QStringLiteral("bob"), QStringLiteral("bob-pw"))};
    R.UserPermissions = {{QStringLiteral("Orders.Edit"), QStringLiteral("alice")}};
    return R;
}

class IWChangePasswordTest : public TWebFixture {
protected:
    void BuildDialog() {
        Build(Alice());
        OpenAll();
        PasswordDlg = new TzorIWChangePasswordDlg(Root.get());
        PasswordDlg->SetSecurityManager(Manager);
    }
    TIWChangePasswordForm* Show() {
        EXPECT_FALSE(PasswordDlg->Execute());
        auto* Form = qobject_cast<TIWChangePasswordForm*>(App->ActiveForm());
        EXPECT_EQ(Form, PasswordDlg->ChangePasswordForm());
        return Form;
    }
    static void Type(TIWChangePasswordForm* Form, const char* Current, const char* New, const char* Confirm) {
        Form->edCurrentPassword->SetText(QLatin1String(Current));
        Form->edNewPassword->SetText(QLatin1String(New));
        Form->edConfirmPassword->SetText(QLatin1String(Confirm));
    }

    TzorIWChangePasswordDlg* PasswordDlg = nullptr;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWChangePasswordTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWChangePasswordTest, ExecuteNeedsAManagerAndShowsNothingWithout) {
    BuildDialog();
    PasswordDlg->SetSecurityManager(nullptr);
    try {
        PasswordDlg->Execute();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("You must specify a Security Controller"));
    }
    PasswordDlg->SetSecurityManager(Manager);
    Manager->UserBindary()->SetDataSource(nullptr);
    try {
        PasswordDlg->Execute();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
                  QStringLiteral("You must specify a DataSource for the SecurityManager's UserBindary."));
    }
    EXPECT_TRUE(App->Forms().isEmpty());
}

TEST_P(IWChangePasswordTest, DialogFollowsItsManager) {
    BuildDialog();
    EXPECT_EQ(PasswordDlg->SecurityManager(), Manager);
    delete Manager; // from the shared owner, whose components hear of it while it goes
    Manager = nullptr;
    EXPECT_EQ(PasswordDlg->SecurityManager(), nullptr);
    EXPECT_THROW(PasswordDlg->Execute(), Exception);
}

TEST_P(IWChangePasswordTest, CaptionsReachThePageButNotItsHeading) {
    BuildDialog();
    EXPECT_EQ(PasswordDlg->ConfirmPasswordCaption(), QStringLiteral("Confirm password"));
    PasswordDlg->SetTitleCaption(QStringLiteral("Neues Passwort"));
    PasswordDlg->SetCurrentPasswordCaption(QStringLiteral("Bisher:"));
    PasswordDlg->SetOKButtonCaption(QStringLiteral("Ändern"));
    auto* Layout = new TIWLayoutMgr(Root.get());
    Layout->SetStyleSheet(QStringLiteral("/files/app.css"));
    PasswordDlg->SetLayoutMgr(Layout);
    TIWChangePasswordForm* Form = Show();
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(Form->Title(), QStringLiteral("Neues Passwort"));
    EXPECT_EQ(Form->lbCurrentPassword->Caption(), QStringLiteral("Bisher:"));
    EXPECT_EQ(Form->lbNewPassword->Caption(), QStringLiteral("New password:"));
    EXPECT_EQ(Form->btOK->Caption(), QStringLiteral("Ändern"));
    EXPECT_EQ(Form->btCancel->Caption(), QStringLiteral("Cancel"));
    EXPECT_EQ(Form->lbFormPolicy->Caption(), QStringLiteral("Change Password"));
    EXPECT_EQ(Form->SecurityManager(), Manager);
    Render();
    EXPECT_TRUE(Html.contains(QLatin1String("href=\"/files/app.css\"")));
    EXPECT_TRUE(Html.contains(QLatin1String("src=\"/files/permission.gif\"")));
    EXPECT_TRUE(Controller.InternalFiles()->Contains(QStringLiteral("/files/permission.gif")));
    EXPECT_EQ(Html.count(QLatin1String("type=\"password\"")), 3);
    EXPECT_FALSE(Html.contains(QLatin1String("value=\"alice-pw\"")));
}

TEST_P(IWChangePasswordTest, RefusalsChangeNothingAndKeepThePage) {
    BuildDialog();
    const struct {
        bool LoggedIn;
        const char *Current, *New, *Confirm;
        QString Message;
    } Cases[] = {
        {false, "alice-pw", "n", "n", QStringLiteral("Nobody is logged in, so no password can be changed.")},
        {true, "wrong", "n", "n",
         QStringLiteral("The current password is not correct. Nothing was changed.")},
        {true, "ALICE-PW", "n", "n",
         QStringLiteral("The current password is not correct. Nothing was changed.")},
        {true, "alice-pw", "n", "m", QStringLiteral("Passwords do not match.")},
    };
    for (const auto& C : Cases) {
        Manager->Logout();
        if (C.LoggedIn) {
            ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
        }
        TIWChangePasswordForm* Form = Show();
        Type(Form, C.Current, C.New, C.Confirm);
        const QString Before = UserColumns(QStringLiteral("alice"), {QStringLiteral("Password")}).value(0);
        Form->btOKClick(Form);
        EXPECT_EQ(App->PendingMessages().value(0), C.Message);
        EXPECT_EQ(App->ActiveForm(), Form);
        App->HandleGet(); // shows and clears the message
        EXPECT_EQ(UserColumns(QStringLiteral("alice"), {QStringLiteral("Password")}).value(0), Before);
        Form->btCancelClick(Form);
        EXPECT_EQ(App->Feedback(), QStringLiteral("The password was not changed."));
    }
}

TEST_P(IWChangePasswordTest, ANewPasswordReplacesTheOldOne) {
    BuildDialog();
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    TIWChangePasswordForm* Form = Show();
    Type(Form, "alice-pw", "s3cret", "s3cret");
    Form->btOKClick(Form);
    EXPECT_TRUE(App->PendingMessages().isEmpty());
    EXPECT_EQ(App->Feedback(), QStringLiteral("The password was changed."));
    EXPECT_TRUE(Form->Released());
    EXPECT_FALSE(Manager->Login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("s3cret")));
    // An empty new password is accepted and stored as that of the empty text.
    Form = Show();
    Type(Form, "s3cret", "", "");
    Form->btOKClick(Form);
    EXPECT_TRUE(Form->Released());
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QString()));
    EXPECT_TRUE(UserColumns(QStringLiteral("bob"), {QStringLiteral("Password")}).value(0) ==
                QStringLiteral("bob-pw"));
}

// The password rule on the change-password page: a refused password says why and changes
// nothing; a change is reported as a change line that names the user and holds no password.
TEST_P(IWChangePasswordTest, TheNewPasswordMeetsTheRuleAndTheChangeIsReported) {
    PasswordRule = true;
    BuildDialog();
    QList<TzorSecurityChange> Changes;
    PasswordDlg->SetOnPasswordChange([&](QObject* Sender, const TzorSecurityChange& Change) {
        EXPECT_EQ(Sender, PasswordDlg);
        Changes.append(Change);
    });
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    const QString Strong = QStringLiteral(" a few unrelated words make a strong password.");
    const QList<QPair<QString, QString>> Refused{
        {QString(), "The password is too short. Use at least 8 characters;" + Strong},
        {QStringLiteral("alice-2027"),
         "The password contains the user name. Choose one that does not;" + Strong},
        {QStringLiteral("password1"),
         "The password is too easy to guess: it is built on a common password or word. Add a word or two;" +
             Strong}};
    for (const auto& [New, Why] : Refused) {
        SCOPED_TRACE(New.toStdString());
        TIWChangePasswordForm* Form = Show();
        Type(Form, "alice-pw", "", "");
        Form->edNewPassword->SetText(New);
        Form->edConfirmPassword->SetText(New);
        Form->btOKClick(Form);
        ASSERT_FALSE(App->PendingMessages().isEmpty());
        EXPECT_EQ(App->PendingMessages().last(), Why);
        EXPECT_FALSE(Form->Released());
        Form->btCancelClick(Form);
    }
    EXPECT_TRUE(Changes.isEmpty());
    TIWChangePasswordForm* Form = Show();
    Type(Form, "alice-pw", "river candle orbit", "river candle orbit");
    Form->btOKClick(Form);
    EXPECT_TRUE(Form->Released());
    ASSERT_EQ(Changes.size(), 1);
    EXPECT_EQ(Changes[0].Action, QStringLiteral("password-changed"));
    EXPECT_EQ(Changes[0].User, QStringLiteral("alice"));
    for (const QString& Field : {Changes[0].Group, Changes[0].Permission, Changes[0].Form, Changes[0].Text})
        EXPECT_FALSE(Field.contains(QStringLiteral("river"))) << "never the password";
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("river candle orbit")));
}

// A form policy secures a web form by its controls' names, as it secures a desktop form.
TEST_P(IWChangePasswordTest, AFormPolicySecuresAWebForm) {
    Build(Alice());
    OpenAll();
    Manager->PermissionBindary()->SetStorage(psTable);
    Manager->PermissionBindary()->AddPermission(QStringLiteral("Orders.Edit"),
                                                QStringLiteral("btSave,tabOrders"), QStringLiteral("WebHome"),
                                                paDisable);
    Manager->PermissionBindary()->AddPermission(QStringLiteral("Orders.Delete"),
                                                QStringLiteral("btDelete,pgAdmin"), QStringLiteral("WebHome"),
                                                paHide);
    Manager->PermissionBindary()->AddPermission(QStringLiteral("Orders.Notes"), QStringLiteral("edNote"),
                                                QStringLiteral("WebHome"), paReadOnly);
    auto* Form = new TIWAppForm;
    Form->setObjectName(QStringLiteral("WebHome"));
    auto Make = [Form](auto* Control, const char* Name) {
        Control->SetName(QLatin1String(Name));
        return Control;
    };
    auto* Save = Make(new TIWButton(Form), "btSave");
    auto* Delete = Make(new TIWButton(Form), "btDelete");
    auto* Note = Make(new TIWEdit(Form), "edNote");
    auto* Tabs = Make(new TIWTabControl(Form), "tabOrders");
    auto* Admin = Make(new TIWTabPage(Form), "pgAdmin");
    Admin->SetParent(Tabs);
    auto* Policy = new TzorFormPolicy(Form);
    Policy->SetSecurityManager(Manager);
    Policy->Loaded();
    EXPECT_EQ(Policy->GetPolicies()->Count(), 3);
    // Nobody logged in: everything secured.
    EXPECT_FALSE(Save->Enabled());
    EXPECT_FALSE(Tabs->Enabled());
    EXPECT_FALSE(Delete->Visible());
    EXPECT_FALSE(Admin->Visible());
    EXPECT_TRUE(Note->ReadOnly());
    // alice holds Orders.Edit only.
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    EXPECT_TRUE(Save->Enabled());
    EXPECT_TRUE(Tabs->Enabled());
    EXPECT_FALSE(Delete->Visible());
    EXPECT_TRUE(Note->ReadOnly());
    Form->Show();
    const QString Shown = QString::fromUtf8(App->HandleGet().Body);
    EXPECT_TRUE(Shown.contains(QLatin1String("<span id=\"btDelete\" hidden></span>")));
    EXPECT_TRUE(Shown.contains(QLatin1String("id=\"edNote\"")));
    EXPECT_TRUE(Shown.contains(QLatin1String("readonly")));
    Manager->Logout();
    EXPECT_FALSE(Save->Enabled());
}

// Guessing through the current-password check waits as guessing at the login does.
TEST_P(IWChangePasswordTest, TheCurrentPasswordCheckCountsAsALoginAttempt) {
    BuildDialog();
    TzorLoginThrottle::TSettings S;
    S.MaxFailuresPerUser = 2;
    S.Window = 30;
    auto Throttle = std::make_shared<TzorLoginThrottle>(S);
    PasswordDlg->SetLoginThrottle(Throttle);
    ASSERT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("alice-pw")));
    TIWChangePasswordForm* Form = Show();
    auto Press = [&](const char* Current) {
        Type(Form, Current, "new-pw", "new-pw");
        Form->btOKClick(Form);
        const QString Message = App->PendingMessages().value(0);
        App->HandleGet();
        return Message;
    };
    const QString Wrong = QStringLiteral("The current password is not correct. Nothing was changed.");
    EXPECT_EQ(Press("guess1"), Wrong);
    EXPECT_EQ(Press("guess2"), Wrong);
    EXPECT_EQ(Press("alice-pw"),
              QStringLiteral("Too many failed logins. Please wait 30 seconds before trying again."));
    EXPECT_EQ(Throttle->WaitSeconds(QStringLiteral("alice"), QString()), 30);
    EXPECT_TRUE(Manager->Login(QStringLiteral("alice"), QStringLiteral("alice-pw"))); // unchanged
}
