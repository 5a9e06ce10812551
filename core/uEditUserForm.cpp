#include "uEditUserForm.h"

#include "uBindary.h"
#include "uEditGroupForm.h"
#include "uSecControl.h"

#include "db/DataSet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const auto SCaption = QStringLiteral("Edit User");
const auto SUserName = QStringLiteral("&User name:");
const auto SFullName = QStringLiteral("&Full Name:");
const auto SPassword = QStringLiteral("&Password:");
const auto SVerifyPassword = QStringLiteral("&Verify Password:");
const auto SAccessCount = QStringLiteral("Access Count:");
const auto SCreatedDate = QStringLiteral("Created Date:");
const auto SLastAccess = QStringLiteral("Last Access:");
const auto SEnabled = QStringLiteral("Enabled");
const auto SOK = QStringLiteral("OK");
const auto SCancel = QStringLiteral("Cancel");
const auto SPasswordsDoNotMatch = QStringLiteral("Passwords do not match.");
const auto SUserExists = QStringLiteral("A user named \"%1\" exists already.");
// Any enabled column but a Boolean one is read by the login as an integer, 1 meaning enabled.
const auto SEnabledText = QStringLiteral("1");
const auto SDisabledText = QStringLiteral("0");

constexpr int ClientWidth = 312;
constexpr int ClientHeight = 272;
constexpr int EditWidth = 191;

// Typed characters show as "*".
void Mask(QLineEdit* Edit) {
    Edit->setEchoMode(QLineEdit::Password);
    Edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

} // namespace

TfrmEditUser::TfrmEditUser(QWidget* Parent)
    : TForm(Parent)
    , imgBanner(Named(new QLabel(this), "imgBanner"))
    , lblUsername(Named(new QLabel(SUserName, this), "lblUsername"))
    , txtUsername(Named(new TDBEdit(this), "txtUsername"))
    , lblFullName(Named(new QLabel(SFullName, this), "lblFullName"))
    , txtFullName(Named(new TDBEdit(this), "txtFullName"))
    , lblPassword(Named(new QLabel(SPassword, this), "lblPassword"))
    , txtPassword(Named(new TDBEdit(this), "txtPassword"))
    , lblPasswordVerify(Named(new QLabel(SVerifyPassword, this), "lblPasswordVerify"))
    , txtPasswordVerify(Named(new QLineEdit(this), "txtPasswordVerify"))
    , lblAccessCount(Named(new QLabel(SAccessCount, this), "lblAccessCount"))
    , labAccessCount(Named(new TDBText(this), "labAccessCount"))
    , cbEnabled(Named(new TDBCheckBox(this), "cbEnabled"))
    , lblCreatedDate(Named(new QLabel(SCreatedDate, this), "lblCreatedDate"))
    , labCreatedDate(Named(new TDBText(this), "labCreatedDate"))
    , lblLastAccess(Named(new QLabel(SLastAccess, this), "lblLastAccess"))
    , labLastAccess(Named(new TDBText(this), "labLastAccess"))
    , btnOK(Named(new TButton(SOK, this), "btnOK"))
    , btnCancel(Named(new TButton(SCancel, this), "btnCancel"))
    , btnHistory(Named(new TButton(QStringLiteral("History..."), this), "btnHistory"))
    , dsUsers(Named(new TDataSource(this), "dsUsers"))
    , FEnabledLink(new TFieldDataLink(this)) {
    setObjectName(QStringLiteral("frmEditUser"));
    setWindowTitle(SCaption);

    lblUsername->setBuddy(txtUsername);
    lblFullName->setBuddy(txtFullName);
    lblPassword->setBuddy(txtPassword);
    lblPasswordVerify->setBuddy(txtPasswordVerify);
    Mask(txtPassword);
    Mask(txtPasswordVerify);
    cbEnabled->setText(SEnabled);
    for (TDBEdit* Edit : {txtUsername, txtFullName, txtPassword})
        Edit->SetDataSource(dsUsers);
    for (TDBText* Text : {labAccessCount, labCreatedDate, labLastAccess})
        Text->SetDataSource(dsUsers);
    cbEnabled->SetDataSource(dsUsers);
    // The box shows what the login decides, not what the value reads as a Boolean (an integer 2
    // is not enabled), and a text column gets what the login reads as enabled or not. Linked after
    // the box, so this runs after the box has loaded the value.
    cbEnabled->SetValueChecked(SEnabledText);
    cbEnabled->SetValueUnchecked(SDisabledText);
    FEnabledLink->SetDataSource(dsUsers);
    connect(FEnabledLink, &TFieldDataLink::Changed, this, &TfrmEditUser::ShowEnabled);
    // OK checks the passwords first, so it has no modal result of its own and is not the default.
    btnCancel->SetModalResult(mrCancel);
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(btnOK); }); });

    // The rows of the system's form: edit boxes 191 wide beside their labels, then the three
    // read-only values with the check box right of the access count, the buttons bottom right.
    auto* Fields = new QGridLayout;
    Fields->setContentsMargins(17, 8, 20, 0);
    Fields->setHorizontalSpacing(8);
    Fields->setVerticalSpacing(6);
    const QList<QPair<QLabel*, QLineEdit*>> Edits{{lblUsername, txtUsername},
                                                  {lblFullName, txtFullName},
                                                  {lblPassword, txtPassword},
                                                  {lblPasswordVerify, txtPasswordVerify}};
    int Row = 0;
    for (const auto& [Label, Edit] : Edits) {
        Edit->setMinimumWidth(EditWidth);
        Fields->addWidget(Label, Row, 0);
        Fields->addWidget(Edit, Row++, 1, 1, 2);
    }
    Fields->setRowMinimumHeight(Row++, 4);
    auto* CountRow = new QHBoxLayout;
    CountRow->addWidget(labAccessCount, 1);
    CountRow->addWidget(cbEnabled);
    Fields->addWidget(lblAccessCount, Row, 0);
    Fields->addLayout(CountRow, Row++, 1, 1, 2);
    Fields->addWidget(lblCreatedDate, Row, 0);
    Fields->addWidget(labCreatedDate, Row++, 1, 1, 2);
    Fields->addWidget(lblLastAccess, Row, 0);
    Fields->addWidget(labLastAccess, Row++, 1, 1, 2);
    Fields->setColumnStretch(1, 1);

    setTabOrder(txtUsername, txtFullName);
    setTabOrder(txtFullName, txtPassword);
    setTabOrder(txtPassword, txtPasswordVerify);
    setTabOrder(txtPasswordVerify, cbEnabled);
    setTabOrder(cbEnabled, btnOK);
    setTabOrder(btnOK, btnCancel);
    btnHistory->setAutoDefault(false);
    btnHistory->hide();
    connect(btnHistory, &QPushButton::clicked, this, [this] {
        if (OnHistory) RunGuarded(OnHistory);
    });
    // A fixed dialog border: the system's client size, or what the fonts need when that is more.
    LayOutEditor(imgBanner, QPixmap(QStringLiteral(":/dialogs/EDIT_BANNER.png")), Fields,
                 {btnHistory, btnOK, btnCancel}, QSize(ClientWidth, ClientHeight));
}

void TfrmEditUser::btnOKClick(QObject* Sender) {
    Q_UNUSED(Sender);
    const QString Name = txtUsername->text();
    const QString Typed = txtPassword->text();
    const TDataSet* DS = dsUsers->DataSet();
    const bool Adding = DS && DS->State() == dsInsert;
    TzorUserBindary* Users = SecurityManager ? SecurityManager->UserBindary() : nullptr;
    if (Typed != txtPasswordVerify->text()) {
        ShowMessage(SPasswordsDoNotMatch);
        return;
    }
    if (const QString Refusal = NameRefusal(SecurityManager, nkUser, Name); !Refusal.isEmpty()) {
        ShowMessage(Refusal + QLatin1Char('.'));
        return;
    }
    if (NameTaken && NameTaken(Name)) {
        ShowMessage(SUserExists.arg(Name));
        return;
    }
    // An empty box on an existing user keeps the stored password: only a new one meets the rule.
    if (Users && (Adding || !Typed.isEmpty())) {
        const QString FullName = txtFullName->text();
        const QString Refusal = Users->NewPasswordRefusal(
            Name, Typed, FullName.isEmpty() ? QStringList{} : QStringList{FullName});
        if (!Refusal.isEmpty()) {
            ShowMessage(Refusal);
            return;
        }
    }
    if (Adding && !AcceptLeftovers(SecurityManager, nkUser, Name)) return;
    if (!RunEditorSave(OnSave)) return;
    SetModalResult(mrOk);
}

void TfrmEditUser::showEvent(QShowEvent* Event) {
    TForm::showEvent(Event);
    btnHistory->setVisible(bool(OnHistory));
    ShowEnabled(); // the data field may have been set after the row was loaded
}

void TfrmEditUser::ShowEnabled() {
    const TDataSet* DS = dsUsers->DataSet();
    if (!DS || !DS->Active() || cbEnabled->DataField().isEmpty()) return;
    if (const TField* Enabled = DS->FindField(cbEnabled->DataField())) {
        const QSignalBlocker Quiet(cbEnabled);
        cbEnabled->setChecked(EnabledForLogin(Enabled));
    }
}
