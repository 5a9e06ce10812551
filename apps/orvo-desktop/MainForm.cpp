#include "MainForm.h"

#include "DemoDatabase.h"
#include "LoginForm.h"

#include "uFormPolicy.h"
#include "uFormPolicyDesigner.h"
#include "uHistoryForm.h"
#include "uSecControl.h"
#include "uSecDlgForm.h"

#include "vcl/Dialogs.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>

namespace {

const auto SCaption = QStringLiteral("Orvo Desktop - Orders");
const auto SLoggedIn = QStringLiteral("Logged in as %1 (%2)");
const auto SNobody = QStringLiteral("Nobody is logged in. Security > Log in as... to start.");
const auto SExported = QStringLiteral("%1 orders exported.");

// One line of the order list: number, customer, amount in columns.
QString OrderLine(int Number, const QString& Customer, const QString& Amount) {
    return QStringLiteral("%1  %2 %3").arg(Number).arg(Customer.leftJustified(16), Amount.rightJustified(10));
}

template <class T, class TParent> T* Make(const char* Name, TParent* Parent) {
    T* Object = new T(Parent);
    Object->setObjectName(QLatin1String(Name));
    return Object;
}

QAction* Action(QWidget* Window, const char* Name, const QString& Text) {
    // Owned by the window, not by the menu (a menu is a window of its own): the policies find
    // the actions among the window's components.
    auto* A = new QAction(Text, Window);
    A->setObjectName(QLatin1String(Name));
    return A;
}

} // namespace

TfrmMain::TfrmMain(TzorSecurityManager* Manager, QWidget* Parent)
    : QMainWindow(Parent)
    , FManager(Manager) {
    setObjectName(QLatin1String(DemoFormName));
    setWindowTitle(SCaption);
    BuildOrderForm();
    BuildActions();
    resize(640, 440);

    FormPolicy = Make<TzorFormPolicy>("FormPolicy", this);
    FormPolicy->SetSecurityManager(FManager);
    // Built in code rather than read from a document: load and apply as reading it would.
    FormPolicy->LoadFromDataBase(objectName());
    FormPolicy->Apply();
    ShowUser();
}

void TfrmMain::BuildOrderForm() {
    auto* Central = new QWidget(this);
    setCentralWidget(Central);

    gbOrder = Make<QGroupBox>("gbOrder", Central);
    gbOrder->setTitle(QStringLiteral("Order"));
    edCustomer = Make<QLineEdit>("edCustomer", gbOrder);
    edCustomer->setText(QStringLiteral("ACME Ltd."));
    edAmount = Make<QLineEdit>("edAmount", gbOrder);
    edAmount->setText(QStringLiteral("1200.00"));
    auto* Fields = new QFormLayout(gbOrder);
    Fields->addRow(QStringLiteral("&Customer:"), edCustomer);
    Fields->addRow(QStringLiteral("&Amount:"), edAmount);

    btnNewOrder = Make<QPushButton>("btnNewOrder", Central);
    btnNewOrder->setText(QStringLiteral("&New order"));
    btnDeleteOrder = Make<QPushButton>("btnDeleteOrder", Central);
    btnDeleteOrder->setText(QStringLiteral("&Delete order"));
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(btnNewOrder);
    Buttons->addWidget(btnDeleteOrder);
    Buttons->addStretch(1);

    pcMain = Make<TPageControl>("pcMain", Central);
    tsOrders = Make<TTabSheet>("tsOrders", pcMain);
    tsOrders->SetCaption(QStringLiteral("Orders"));
    lstOrders = Make<QListWidget>("lstOrders", tsOrders);
    lstOrders->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); // the columns line up
    lstOrders->addItems({OrderLine(1001, QStringLiteral("ACME Ltd."), QStringLiteral("1200.00")),
                         OrderLine(1002, QStringLiteral("Globex"), QStringLiteral("310.50")),
                         OrderLine(1003, QStringLiteral("Initech"), QStringLiteral("77.00"))});
    (new QVBoxLayout(tsOrders))->addWidget(lstOrders);
    tsAudit = Make<TTabSheet>("tsAudit", pcMain);
    tsAudit->SetCaption(QStringLiteral("Audit log"));
    memoAudit = Make<QPlainTextEdit>("memoAudit", tsAudit);
    memoAudit->setReadOnly(true);
    memoAudit->setPlainText(
        QStringLiteral("1001 created by alice\n1002 amount changed by bob\n1003 created by bob"));
    (new QVBoxLayout(tsAudit))->addWidget(memoAudit);

    auto* Layout = new QVBoxLayout(Central);
    Layout->addWidget(gbOrder);
    Layout->addLayout(Buttons);
    Layout->addWidget(pcMain, 1);

    connect(btnNewOrder, &QPushButton::clicked, this, [this] {
        lstOrders->addItem(OrderLine(1001 + lstOrders->count(), edCustomer->text(), edAmount->text()));
    });
    connect(btnDeleteOrder, &QPushButton::clicked, this, [this] { delete lstOrders->currentItem(); });

    lblUser = Make<QLabel>("lblUser", statusBar());
    statusBar()->addWidget(lblUser, 1);
}

void TfrmMain::BuildActions() {
    actExport = Action(this, "actExport", QStringLiteral("E&xport..."));
    actQuit = Action(this, "actQuit", QStringLiteral("&Quit"));
    actUsersAndPermissions =
        Action(this, "actUsersAndPermissions", QStringLiteral("Users and permissions..."));
    actFormPolicies = Action(this, "actFormPolicies", QStringLiteral("Form policies..."));
    actHistory = Action(this, "actHistory", QStringLiteral("History..."));
    actLogout = Action(this, "actLogout", QStringLiteral("Log out"));
    actLoginAs = Action(this, "actLoginAs", QStringLiteral("Log in as..."));

    mnuFile = Make<QMenu>("mnuFile", menuBar());
    mnuFile->setTitle(QStringLiteral("&File"));
    mnuFile->addAction(actExport);
    mnuFile->addSeparator();
    mnuFile->addAction(actQuit);
    mnuSecurity = Make<QMenu>("mnuSecurity", menuBar());
    mnuSecurity->setTitle(QStringLiteral("&Security"));
    mnuSecurity->addAction(actUsersAndPermissions);
    mnuSecurity->addAction(actFormPolicies);
    mnuSecurity->addAction(actHistory);
    mnuSecurity->addSeparator();
    mnuSecurity->addAction(actLogout);
    mnuSecurity->addAction(actLoginAs);
    menuBar()->addMenu(mnuFile);
    menuBar()->addMenu(mnuSecurity);

    // The same actions on a tool bar, so that their state shows without opening a menu.
    tbMain = Make<QToolBar>("tbMain", this);
    tbMain->setMovable(false);
    tbMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbMain->addActions({actExport, actUsersAndPermissions, actFormPolicies, actHistory, actLogout, actLoginAs});
    addToolBar(tbMain);

    connect(actExport, &QAction::triggered, this, [this] { ShowMessage(SExported.arg(lstOrders->count())); });
    connect(actQuit, &QAction::triggered, this, &QWidget::close);
    connect(actUsersAndPermissions, &QAction::triggered, this,
            [this] { RunGuarded([this] { EditUsersAndPermissions(); }); });
    connect(actFormPolicies, &QAction::triggered, this,
            [this] { RunGuarded([this] { EditFormPolicies(); }); });
    connect(actHistory, &QAction::triggered, this, [this] { RunGuarded([this] { ShowHistory(); }); });
    connect(actLogout, &QAction::triggered, this, [this] { RunGuarded([this] { Logout(); }); });
    connect(actLoginAs, &QAction::triggered, this, [this] { RunGuarded([this] { LoginAs(); }); });
}

bool TfrmMain::LoginAs() {
    TfrmLogin Login(FManager, this);
    const bool LoggedIn = Login.ShowModal() == mrOk; // the manager applies the policies itself
    ShowUser();
    return LoggedIn;
}

void TfrmMain::Logout() {
    FManager->Logout();
    ShowUser();
}

void TfrmMain::ShowHistory() {
    TfrmHistory History(FManager, QString(), this);
    History.ShowModal();
}

void TfrmMain::EditUsersAndPermissions() {
    auto Dialog = std::make_unique<TfrmPermissionsDlg>(this);
    Dialog->SecurityManager = FManager;
    Dialog->ShowModal();
    Dialog.reset();
    // The administrator may have changed the grants of the user logged in.
    if (FManager->LoggedIn()) FManager->GetPermissions();
    FormPolicy->Apply();
}

void TfrmMain::EditFormPolicies() {
    // A copy of what is secured now: applying never releases what a policy no longer lists, so
    // the old policies are lifted before the stored ones are applied.
    TzorFormPolicy Applied(this);
    Applied.SetPolicies(FormPolicy->GetPolicies());
    const auto Reapply = [&] {
        for (int I = 0; I < Applied.GetPolicies()->Count(); ++I)
            Applied.GetPolicies()->Items(I)->Deactivate();
        FormPolicy->LoadFromDataBase(objectName());
        FormPolicy->Apply();
    };
    try {
        FormPolicyDesign::EditPolicies(FormPolicy, true);
    } catch (...) {
        Reapply();
        throw;
    }
    Reapply(); // after Cancel too: a policy deleted in the designer is gone from the table at once
}

void TfrmMain::ShowUser() {
    if (!FManager->LoggedIn()) {
        lblUser->setText(SNobody);
        return;
    }
    TzorUserBindary* Users = FManager->UserBindary();
    const QString Full = Users->Locate(FManager->CurrentUser())
                             ? Users->FieldByName(Users->FullNameField())->AsString()
                             : FManager->CurrentUser();
    lblUser->setText(SLoggedIn.arg(Full, FManager->CurrentUser()));
}
