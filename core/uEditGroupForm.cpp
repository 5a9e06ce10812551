#include "uEditGroupForm.h"

#include "uBindary.h"
#include "uSecControl.h"
#include "uSecurityRules.h"

#include "db/DataSet.h"
#include "db/SqlConnection.h"
#include "rtl/Exception.h"
#include "vcl/Dialogs.h"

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
const auto SGroupExists = QStringLiteral("A group named \"%1\" exists already.");
const auto SDatabaseBusy =
    QStringLiteral("The security database is busy; nothing was changed. Try again in a moment.");
const auto SLeftoversChoices =
    QStringLiteral("\n\nClear them first? Yes clears them, No keeps them for the new %1, Cancel goes back.");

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
    LayOutEditor(imgBanner, QPixmap(QStringLiteral(":/dialogs/EDIT_BANNER.png")), Fields,
                 {btnHistory, btnOK, btnCancel}, QSize(ClientWidth, ClientHeight));
}

void TfrmEditGroup::showEvent(QShowEvent* Event) {
    TForm::showEvent(Event);
    btnHistory->setVisible(bool(OnHistory));
    txtGroupName->setFocus(Qt::OtherFocusReason);
}

void TfrmEditGroup::done(int Result) {
    if (Result == mrOk && (!NameAccepted(txtGroupName->text()) || !RunEditorSave(OnSave))) {
        SetModalResult(mrNone); // stays open
        return;
    }
    TForm::done(Result);
}

bool TfrmEditGroup::NameAccepted(const QString& Name) {
    if (const QString Refusal = NameRefusal(SecurityManager, nkGroup, Name); !Refusal.isEmpty()) {
        ShowMessage(Refusal + QLatin1Char('.'));
        return false;
    }
    if (NameTaken && NameTaken(Name)) {
        ShowMessage(SGroupExists.arg(Name));
        return false;
    }
    const TDataSet* DS = dsGroups->DataSet();
    return !DS || DS->State() != dsInsert || AcceptLeftovers(SecurityManager, nkGroup, Name);
}

bool AcceptLeftovers(TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name) {
    if (!Manager) return true;
    const TzorLeftovers Left = LeftoversOf(Manager, Kind, Name);
    if (!Left.Any()) return true;
    switch (MessageDlg(LeftoversNotice(Kind, Name, Left) + SLeftoversChoices.arg(NameKindWord(Kind)),
                       mtConfirmation, mbYes | mbNo | mbCancel)) {
    case mrYes:
        ClearLeftovers(Manager, Kind, Name);
        return true;
    case mrNo:
        return true;
    default:
        return false;
    }
}

bool RunEditorSave(const std::function<void()>& Save) {
    if (!Save) return true;
    try {
        Save();
    } catch (const EDatabaseError& E) {
        if (SqlFailureOf(E) != TSqlFailure::sfBusy) throw;
        qWarning("security editor: %s", qUtf8Printable(E.Message()));
        MessageDlg(SDatabaseBusy, mtError, mbOK);
        return false;
    }
    return true;
}
