#include "LoginForm.h"

#include "uSecControl.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const auto SCaption = QStringLiteral("Log in to Orvo Desktop");
const auto SUserName = QStringLiteral("&User name:");
const auto SPassword = QStringLiteral("&Password:");
const auto SWrong = QStringLiteral("Wrong user name or password.");
const auto SDisabled = QStringLiteral("The user \"%1\" is disabled.");

} // namespace

TfrmLogin::TfrmLogin(TzorSecurityManager* Manager, QWidget* Parent)
    : TForm(Parent)
    , FManager(Manager) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(SCaption);
    edUserName = new QLineEdit(this);
    edUserName->setObjectName(QStringLiteral("edUserName"));
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    lblUserName = new QLabel(SUserName, this);
    lblUserName->setBuddy(edUserName);
    lblPassword = new QLabel(SPassword, this);
    lblPassword->setBuddy(edPassword);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setStyleSheet(QStringLiteral("color: #b3261e"));
    btnOK = new TButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->SetDefault(true); // no modal result: the form closes only after a successful login
    btnCancel = new TButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetCancel(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });

    auto* Fields = new QFormLayout;
    Fields->addRow(lblUserName, edUserName);
    Fields->addRow(lblPassword, edPassword);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Fields);
    Layout->addWidget(lblMessage);
    Layout->addLayout(Buttons);
    setMinimumWidth(320);
}

void TfrmLogin::btnOKClick() {
    const TzorLoginResult Result = FManager->LoginResult(edUserName->text(), edPassword->text());
    if (Result == lrLoggedIn) {
        edPassword->clear();
        SetModalResult(mrOk);
        return;
    }
    lblMessage->setText(Result == lrDisabled ? SDisabled.arg(edUserName->text()) : SWrong);
    edPassword->clear();
    edPassword->setFocus();
}
