#include "uEditGroupForm.h"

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

constexpr int ClientWidth = 320;
constexpr int ClientHeight = 164;

template <class T> T* Named(T* Object, const char* Name) {
    Object->setObjectName(QLatin1String(Name));
    return Object;
}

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
    , dsGroups(Named(new TDataSource(this), "dsGroups")) {
    setObjectName(QStringLiteral("frmEditGroup"));
    setWindowTitle(SCaption);

    imgBanner->setPixmap(QPixmap(QStringLiteral(":/dialogs/EDIT_BANNER.png")));
    // Across the top, as wide as the form: the picture is wider than any editor and is cut off.
    imgBanner->setFixedHeight(60);
    imgBanner->setMinimumWidth(1);
    imgBanner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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

    auto* Buttons = new QHBoxLayout;
    Buttons->setContentsMargins(0, 0, 12, 10);
    Buttons->addStretch(1);
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);

    auto* Form = new QVBoxLayout(this);
    Form->setContentsMargins(0, 0, 0, 0);
    Form->setSpacing(0);
    Form->addWidget(imgBanner);
    Form->addLayout(Fields);
    Form->addStretch(1);
    Form->addSpacing(8);
    Form->addLayout(Buttons);

    setTabOrder(txtGroupName, txtGroupDescription);
    setTabOrder(txtGroupDescription, btnOK);
    setTabOrder(btnOK, btnCancel);

    const QSize Needed = Form->minimumSize();
    setFixedSize(std::max(ClientWidth, Needed.width()), std::max(ClientHeight, Needed.height()));
}

void TfrmEditGroup::showEvent(QShowEvent* Event) {
    TForm::showEvent(Event);
    txtGroupName->setFocus(Qt::OtherFocusReason);
}
