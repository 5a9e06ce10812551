#include "uIWChangePasswordForm.h"

#include "IWPageKit.h"
#include "uIWLoginThrottle.h"

#include "iw/IWApplication.h"

#include "db/DataSet.h"

using namespace IWPageKit;

namespace {

const auto STitle = QStringLiteral("Change Password");
const auto SPasswordsDiffer = QStringLiteral("Passwords do not match.");
const auto SNotLoggedIn = QStringLiteral("Nobody is logged in, so no password can be changed.");
const auto SWrongPassword = QStringLiteral("The current password is not correct. Nothing was changed.");
const auto SChanged = QStringLiteral("The password was changed.");
const auto SNotChanged = QStringLiteral("The password was not changed.");

constexpr int FormWidth = 337;
constexpr int LabelX = 10, EntryX = 136, EntryWidth = 191;

// Opens a closed dataset for one operation and closes it again, however the operation ends.
class TOpenedFor {
public:
    explicit TOpenedFor(TDataSet* DataSet)
        : FDataSet(DataSet)
        , FWasActive(DataSet->Active()) {
        FDataSet->Open();
    }
    ~TOpenedFor() {
        if (!FWasActive) {
            try {
                FDataSet->Close();
            } catch (...) {
            }
        }
    }
    TOpenedFor(const TOpenedFor&) = delete;
    TOpenedFor& operator=(const TOpenedFor&) = delete;

private:
    TDataSet* FDataSet;
    bool FWasActive;
};

} // namespace

TIWChangePasswordForm::TIWChangePasswordForm(QObject* AOwner)
    : TIWAppForm(AOwner) {
    setObjectName(QStringLiteral("IWChangePasswordForm"));
    SetTitle(STitle);
    SetWidth(FormWidth);
    SetHeight(162);
    const THeading Heading = MakeHeading(this, FormWidth, SPermissionImage, STitle);
    IWRegion2 = Heading.Band;
    IWImageFile1 = Heading.Image;
    lbFormPolicy = Heading.Label;
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, FormWidth, 137);
    auto Row = [this](const char* LabelName, const char* EntryName, int Top, const QString& Caption,
                      TIWLabel*& Label, TIWEdit*& Entry) {
        Label = MakeLabel(this, LabelName, IWRegion1, LabelX, Top + 3, Caption, EntryX - LabelX - 4);
        Entry = Make<TIWEdit>(this, EntryName, IWRegion1, EntryX, Top, EntryWidth, 22);
        Entry->SetPasswordPrompt(true);
        Label->SetFocusControl(Entry);
    };
    Row("lbCurrentPassword", "edCurrentPassword", 10, QStringLiteral("Current Password"), lbCurrentPassword,
        edCurrentPassword);
    Row("lbNewPassword", "edNewPassword", 40, QStringLiteral("New Password"), lbNewPassword, edNewPassword);
    Row("lbConfirmPassword", "edConfirmPassword", 70, QStringLiteral("Confirm Password"), lbConfirmPassword,
        edConfirmPassword);
    btOK = MakeButton(this, "btOK", IWRegion1, EntryX, 105, 88, QStringLiteral("OK"));
    btCancel = MakeButton(this, "btCancel", IWRegion1, EntryX + 103, 105, 88, QStringLiteral("Cancel"));
    btOK->SetOnClick([this](QObject* Sender) { btOKClick(Sender); });
    btCancel->SetOnClick([this](QObject* Sender) { btCancelClick(Sender); });
    SetDefaultButton(btOK);
    SetOnCreate([this](QObject* Sender) { IWAppFormCreate(Sender); });
    DoCreate();
}

void TIWChangePasswordForm::IWAppFormCreate(QObject*) {
    RegisterImage(this, QStringLiteral("IW_GFX_permission"), SPermissionImage);
}

bool TIWChangePasswordForm::CurrentPasswordMatches(const QString& Typed) const {
    TzorSecurityManager* M = FSecurityManager.data();
    if (!M || !M->LoggedIn()) return false;
    TzorUserBindary* U = M->UserBindary();
    const TOpenedFor Open(U->RequireDataSet());
    // The row ModifyPassword writes: the logged-in user's, found as the login found it.
    if (!U->Locate(M->CurrentUser())) return false;
    return U->PasswordMatches(U->FieldByName(U->PasswordField())->AsString(), Typed);
}

void TIWChangePasswordForm::btOKClick(QObject*) {
    TzorSecurityManager* M = FSecurityManager.data();
    const QString Current = edCurrentPassword->Text();
    const QString New = edNewPassword->Text();
    const QString Confirm = edConfirmPassword->Text();
    // What was typed lives no longer than this request.
    for (TIWEdit* E : {edCurrentPassword, edNewPassword, edConfirmPassword})
        E->SetText(QString());
    if (!M || !M->LoggedIn()) {
        WebApplication()->ShowMessage(SNotLoggedIn);
        return;
    }
    const QString Address = WebApplication() ? WebApplication()->ClientAddress() : QString();
    if (FLoginThrottle) {
        if (const int Wait = FLoginThrottle->WaitSeconds(M->CurrentUser(), Address); Wait > 0) {
            WebApplication()->ShowMessage(TzorLoginThrottle::WaitMessage(Wait));
            return;
        }
    }
    if (!CurrentPasswordMatches(Current)) {
        if (FLoginThrottle) FLoginThrottle->Failed(M->CurrentUser(), Address);
        WebApplication()->ShowMessage(SWrongPassword);
        return;
    }
    if (New != Confirm) {
        WebApplication()->ShowMessage(SPasswordsDiffer);
        return;
    }
    if (const QString Refusal = NewPasswordRefusal(New); !Refusal.isEmpty()) {
        WebApplication()->ShowMessage(Refusal);
        return;
    }
    M->ModifyPassword(New);
    WebApplication()->SetFeedback(SChanged);
    // The change line says whose password changed, never what it is.
    if (FOnPasswordChange)
        FOnPasswordChange(
            this, {.Action = QStringLiteral("password-changed"), .User = M->CurrentUser(), .Text = SChanged});
    Release();
}

QString TIWChangePasswordForm::NewPasswordRefusal(const QString& New) const {
    TzorSecurityManager* M = FSecurityManager.data();
    if (!M) return {};
    TzorUserBindary* U = M->UserBindary();
    QStringList Hints;
    {
        // The full name as the row holds it, a word an attacker tries first.
        const TOpenedFor Open(U->RequireDataSet());
        if (U->Locate(M->CurrentUser()))
            if (const TField* Full = U->RequireDataSet()->FindField(U->FullNameField());
                Full && !Full->IsNull())
                Hints.append(Full->AsString());
    }
    return U->NewPasswordRefusal(M->CurrentUser(), New, Hints);
}

void TIWChangePasswordForm::btCancelClick(QObject*) {
    for (TIWEdit* E : {edCurrentPassword, edNewPassword, edConfirmPassword})
        E->SetText(QString());
    if (TIWApplication* App = WebApplication()) App->SetFeedback(SNotChanged);
    Release();
}
