#include "uIWEditUserForm.h"

#include "IWPageKit.h"
#include "uIWHistoryForm.h"

#include "iw/IWApplication.h"

#include "uBindary.h"
#include "uSecurityRules.h"

#include "db/DataSet.h"
#include "db/SqlConnection.h"

using namespace IWPageKit;

namespace {

const auto STitle = QStringLiteral("Edit User");
const auto SPasswordsDiffer = QStringLiteral("Passwords do not match.");
const auto SUserExists = QStringLiteral("A user named \"%1\" exists already.");
const auto SRetypePassword = QStringLiteral("The password was not stored: type it again in both boxes.");
const auto SCancelled = QStringLiteral("Cancelled: nothing was changed.");
const auto SDatabaseBusy =
    QStringLiteral("The security database is busy; nothing was changed. Try again in a moment.");
const auto SClearLeftovers = QStringLiteral("Clear and add");
const auto SWebLeftoversChoices =
    QStringLiteral(" Type the password again in both boxes, then \"OK\" adds the user and keeps them, or "
                   "\"Clear and add\" clears them first; \"Cancel\" adds nothing.");

constexpr int FormWidth = 329;
constexpr int LabelX = 10, EntryX = 128, EntryWidth = 191;

} // namespace

TIWEditUserForm::TIWEditUserForm(QObject* AOwner)
    : TIWAppForm(AOwner) {
    setObjectName(QStringLiteral("IWEditUserForm"));
    SetTitle(STitle);
    SetWidth(FormWidth);
    SetHeight(282);
    const THeading Heading = MakeHeading(this, FormWidth, SUserImage, STitle);
    IWRegion2 = Heading.Band;
    IWImageFile1 = Heading.Image;
    lbFormPolicy = Heading.Label;
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, FormWidth, 257);
    dsUsers = new TDataSource(this);
    dsUsers->SetName(QStringLiteral("dsUsers"));

    auto Label = [this](const char* Name, int Top, const QString& Caption) {
        TIWLabel* L = MakeLabel(this, Name, IWRegion1, LabelX, Top + 3, Caption, EntryX - LabelX - 4);
        L->SetFontName(QStringLiteral("Tahoma"));
        L->SetFontSize(10);
        return L;
    };
    auto Bound = [this](auto* Control) {
        Control->SetDataSource(dsUsers);
        return Control;
    };
    lbUserName = Label("lbUserName", 10, QStringLiteral("User Name"));
    edUserName = Bound(Make<TIWDBEdit>(this, "edUserName", IWRegion1, EntryX, 10, EntryWidth, 22));
    lbFullName = Label("lbFullName", 40, QStringLiteral("Full Name"));
    edFullName = Bound(Make<TIWDBEdit>(this, "edFullName", IWRegion1, EntryX, 40, EntryWidth, 22));
    lbPassword = Label("lbPassword", 70, QStringLiteral("Password"));
    edPassword = Make<TIWEdit>(this, "edPassword", IWRegion1, EntryX, 70, EntryWidth, 22);
    edPassword->SetPasswordPrompt(true);
    lbVerify = Label("lbVerify", 100, QStringLiteral("Verify Password"));
    edVerify = Make<TIWEdit>(this, "edVerify", IWRegion1, EntryX, 100, EntryWidth, 22);
    edVerify->SetPasswordPrompt(true);
    lbUserName->SetFocusControl(edUserName);
    lbFullName->SetFocusControl(edFullName);
    lbPassword->SetFocusControl(edPassword);
    lbVerify->SetFocusControl(edVerify);
    IWLabel1 = Label("IWLabel1", 130, QStringLiteral("Access Count"));
    lbAccessCount = Bound(Make<TIWDBLabel>(this, "lbAccessCount", IWRegion1, EntryX, 133, EntryWidth, 0));
    IWLabel3 = Label("IWLabel3", 155, QStringLiteral("Created Date"));
    lbCreatedDate = Bound(Make<TIWDBLabel>(this, "lbCreatedDate", IWRegion1, EntryX, 158, EntryWidth, 0));
    IWLabel5 = Label("IWLabel5", 180, QStringLiteral("Last Access"));
    lbLastAccess = Bound(Make<TIWDBLabel>(this, "lbLastAccess", IWRegion1, EntryX, 183, EntryWidth, 0));
    cbEnabled = Bound(Make<TIWDBCheckBox>(this, "cbEnabled", IWRegion1, EntryX, 205, EntryWidth, 0));
    cbEnabled->SetCaption(QStringLiteral("Enabled"));
    cbEnabled->SetValueChecked(QStringLiteral("true"));
    cbEnabled->SetValueUnchecked(QStringLiteral("false"));
    SetOnRender([this](QObject*) { ShowEnabled(); });
    cbOK = MakeButton(this, "cbOK", IWRegion1, EntryX, 228, 88, QStringLiteral("OK"));
    btCancel = MakeButton(this, "btCancel", IWRegion1, EntryX + 103, 228, 88, QStringLiteral("Cancel"));
    btClearLeftovers = MakeButton(this, "btClearLeftovers", IWRegion1, LabelX, 228, 110, SClearLeftovers);
    btClearLeftovers->SetVisible(false);
    btClearLeftovers->SetOnClick([this](QObject* Sender) { btClearLeftoversClick(Sender); });
    btHistory = MakeButton(this, "btHistory", IWRegion1, LabelX, 228, 100, QStringLiteral("History"));
    btHistory->SetVisible(false);
    btHistory->SetOnClick([this](QObject* Sender) { btHistoryClick(Sender); });
    cbOK->SetOnClick([this](QObject* Sender) { cbOKClick(Sender); });
    btCancel->SetOnClick([this](QObject* Sender) { btCancelClick(Sender); });
    SetDefaultButton(cbOK);
    DoCreate();
}

void TIWEditUserForm::cbOKClick(QObject*) {
    Save(false);
}

void TIWEditUserForm::btClearLeftoversClick(QObject*) {
    Save(true);
}

void TIWEditUserForm::Save(bool Clear) {
    const QString UserName = edUserName->Text();
    const QString Typed = edPassword->Text();
    if (Typed != edVerify->Text()) {
        WebApplication()->ShowMessage(SPasswordsDiffer);
        return;
    }
    if (const QString Refusal = NameRefusal(SecurityManager, nkUser, UserName); !Refusal.isEmpty()) {
        WebApplication()->ShowMessage(Refusal + QLatin1Char('.'));
        return;
    }
    if (NameTaken && NameTaken(UserName)) {
        WebApplication()->ShowMessage(SUserExists.arg(UserName));
        return;
    }
    TDataSet* Users = dsUsers->DataSet();
    if (!Users || !SecurityManager) return;
    const bool Adding = Users->State() == dsInsert;
    if (Adding && FRetypePassword && Typed.isEmpty()) {
        WebApplication()->ShowMessage(SRetypePassword);
        return;
    }
    TzorUserBindary* U = SecurityManager->UserBindary();
    // An empty entry on an existing user keeps the stored password: only a new one meets the rule.
    if (Adding || !Typed.isEmpty()) {
        const QString FullName = edFullName->Text();
        const QString Refusal = U->NewPasswordRefusal(
            UserName, Typed, FullName.isEmpty() ? QStringList{} : QStringList{FullName});
        if (!Refusal.isEmpty()) {
            WebApplication()->ShowMessage(Refusal);
            return;
        }
    }
    if (Adding) {
        const TzorLeftovers Left = LeftoversOf(SecurityManager, nkUser, UserName);
        if (Left.Any() && Clear) {
            ClearLeftovers(SecurityManager, nkUser, UserName);
        } else if (Left.Any() && FLeftoversShownFor != UserName) {
            FLeftoversShownFor = UserName;
            btClearLeftovers->SetVisible(true);
            WebApplication()->ShowMessage(LeftoversNotice(nkUser, UserName, Left) + SWebLeftoversChoices);
            return;
        }
    }
    // The safe storage of the user bindary; an empty entry on an existing user keeps its password.
    TField* Password = nullptr;
    QVariant Before;
    try {
        if (Adding || !Typed.isEmpty()) {
            Password = Users->FieldByName(U->PasswordField());
            Before = Password->Value();
            Password->SetAsString(U->StoredPassword(Typed));
        }
        // The row and what a new name takes along (grants, memberships), in one step.
        Carried = TzorSecurityAdmin(SecurityManager)
                      .PostUser(Adding ? TzorRowImage() : StoredRow, Adding || !Typed.isEmpty());
    } catch (const std::exception& E) {
        // The row stays unposted and this page stays up, but the browser shows both entries empty
        // again: a password typed now must be typed again, and the row must not keep it unseen,
        // so that an empty entry on an existing user still means "unchanged".
        if (Password && (Users->State() == dsInsert || Users->State() == dsEdit)) Password->SetValue(Before);
        if (!Typed.isEmpty()) {
            FRetypePassword = true;
            edPassword->SetText(QString());
            edVerify->SetText(QString());
        }
        // A lock held elsewhere: nothing was written, and OK works again once it is gone. One
        // message says so; the log has what the database said.
        if (SqlFailureOf(E) == TSqlFailure::sfBusy) {
            qWarning("user editor: %s", E.what());
            WebApplication()->ShowMessage(
                Typed.isEmpty() ? SDatabaseBusy : SDatabaseBusy + QLatin1Char(' ') + SRetypePassword);
            return;
        }
        if (!Typed.isEmpty()) WebApplication()->ShowMessage(SRetypePassword);
        throw;
    }
    edPassword->SetText(QString());
    edVerify->SetText(QString());
    if (FOnChange) FOnChange(this, UserName);
    Release();
}

void TIWEditUserForm::btHistoryClick(QObject*) {
    // Over this editor; its Close comes back here with the row still being edited.
    if (SecurityManager)
        (new TIWHistoryForm(SecurityManager,
                            AuditUser(StoredRow.Value(SecurityManager->UserBindary()->GetUserNameField()))))
            ->Show();
}

void TIWEditUserForm::btCancelClick(QObject*) {
    if (TDataSet* Users = dsUsers->DataSet()) Users->Cancel();
    if (TIWApplication* App = WebApplication()) App->SetFeedback(SCancelled);
    Release();
}

void TIWEditUserForm::ShowEnabled() {
    // The box reads a text column by its ValueChecked: that is the column's own text when the
    // login lets the user in, so it shows ticked exactly then; a tick writes what the login reads
    // as enabled (any column but a Boolean one is read as an integer, 1 meaning enabled).
    TDataSet* Users = dsUsers->DataSet();
    const TField* Enabled = Users && Users->Active() && !cbEnabled->DataField().isEmpty()
                                ? Users->FindField(cbEnabled->DataField())
                                : nullptr;
    if (!Enabled || Enabled->DataType() == ftBoolean || Enabled->DataType() == ftInteger) return;
    cbEnabled->SetValueChecked(EnabledForLogin(Enabled) ? Enabled->AsString() : QStringLiteral("1"));
    cbEnabled->SetValueUnchecked(QStringLiteral("0"));
}
