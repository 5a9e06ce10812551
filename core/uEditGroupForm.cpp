#include "uEditGroupForm.h"

#include "uBindary.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const auto SCaption = QStringLiteral("Edit Group");
const auto SGroupName = QStringLiteral("&Group Name:");
const auto SGroupDescription = QStringLiteral("Group &Description:");
const auto SOK = QStringLiteral("OK");
const auto SCancel = QStringLiteral("Cancel");
const auto SGroupNameRule = QStringLiteral(
    "A group name cannot be empty or blanks only, nor hold a line break or another control character.");
const auto SGroupExists = QStringLiteral("A group named \"%1\" exists already.");

constexpr int ClientWidth = 320;
constexpr int ClientHeight = 164;

} // namespace

TfrmEditGroup::TfrmEditGroup(QWidget* Parent)
    : TForm(Parent)
    , imgBanner(Named(new QLabel(this), "imgBanner"))
    , lblGroupName(Named(new QLabel(SGroupName, this), "lblGroupName"))
    , txtGroupName(Named(new TDBEdit(this), "txtGroupName"))
    , lblGroupDescription(Named(new QLabel(SGroupDescription, this), "lblGroupDescription"))
    , txtGroupDescription(Named(new TDBEdit(this), "txtGroupDescription"))
    , btnOK(Named(new TButton(SOK, this), "btnOK"))
    , btnCancel(Named(new TButton(SCancel, this), "btnCancel"))
    , btnHistory(Named(new TButton(QStringLiteral("History..."), this), "btnHistory"))
    , dsGroups(Named(new TDataSource(this), "dsGroups")) {
    setObjectName(QStringLiteral("frmEditGroup"));
    setWindowTitle(SCaption);

    lblGroupName->setBuddy(txtGroupName);
    lblGroupDescription->setBuddy(txtGroupDescription);
    txtGroupName->SetDataSource(dsGroups);
    txtGroupDescription->SetDataSource(dsGroups);
    btnOK->SetModalResult(mrOk);
    btnOK->SetDefault(true);
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetCancel(true);

    auto* Fields = new QGridLayout;
    Fields->setContentsMargins(17, 10, 20, 0);
    Fields->setHorizontalSpacing(8);
    Fields->setVerticalSpacing(6);
    Fields->addWidget(lblGroupName, 0, 0);
    Fields->addWidget(txtGroupName, 0, 1);
    Fields->addWidget(lblGroupDescription, 1, 0);
    Fields->addWidget(txtGroupDescription, 1, 1);
    Fields->setColumnStretch(1, 1);

    setTabOrder(txtGroupName, txtGroupDescription);
    setTabOrder(txtGroupDescription, btnOK);
    setTabOrder(btnOK, btnCancel);
    btnHistory->setAutoDefault(false);
    btnHistory->hide();
    connect(btnHistory, &QPushButton::clicked, this, [this] {
        if (OnHistory) RunGuarded(OnHistory);
    });
    LayOutEditor(imgBanner, QPixmap(QStringLiteral(":/dialogs/EDIT_BANNER.png")), Fields, {btnHistory, btnOK, btnCancel},
                 QSize(ClientWidth, ClientHeight));
}

void TfrmEditGroup::showEvent(QShowEvent* Event) {
    TForm::showEvent(Event);
    btnHistory->setVisible(bool(OnHistory));
    txtGroupName->setFocus(Qt::OtherFocusReason);
}

void TfrmEditGroup::done(int Result) {
    if (Result == mrOk) {
        const QString Name = txtGroupName->text();
        const bool Valid = IsValidSecurityName(Name);
        if (!Valid || (NameTaken && NameTaken(Name))) {
            SetModalResult(mrNone); // stays open
            ShowMessage(Valid ? SGroupExists.arg(Name) : SGroupNameRule);
            return;
        }
    }
    TForm::done(Result);
}
