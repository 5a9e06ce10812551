#pragma once

#include "vcl/PageControl.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>

class TzorFormPolicy;
class TzorSecurityManager;

// The demo's main window: an order form whose buttons, edits, audit page and menu actions are
// secured by a form policy stored in the permission table, with a Security menu to administer
// users and permissions, design the window's policies, log out and log in as another user.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TzorSecurityManager* Manager, QWidget* Parent = nullptr);

    // Asks for a login in the demo's own dialog; true when someone logged in. Cancelled, the
    // user logged in before (if any) stays.
    bool LoginAs();
    void Logout();
    // The administration dialog on the manager's tables; the logged-in user's grants are read
    // again afterwards and the window secured accordingly.
    void EditUsersAndPermissions();
    // The form-policy designer for this window; what it saved (or deleted) applies at once.
    void EditFormPolicies();
    // The audit table's rows in a dialog, newest first.
    void ShowHistory();

    TzorFormPolicy* FormPolicy;

    QGroupBox* gbOrder;
    QLineEdit* edCustomer;
    QLineEdit* edAmount;
    QPushButton* btnNewOrder;
    QPushButton* btnDeleteOrder;
    TPageControl* pcMain;
    TTabSheet* tsOrders;
    QListWidget* lstOrders;
    TTabSheet* tsAudit;
    QPlainTextEdit* memoAudit;
    QLabel* lblUser;

    QMenu* mnuFile;
    QAction* actExport;
    QAction* actQuit;
    QMenu* mnuSecurity;
    QAction* actUsersAndPermissions;
    QAction* actFormPolicies;
    QAction* actHistory;
    QAction* actLogout;
    QAction* actLoginAs;
    QToolBar* tbMain;

private:
    void BuildOrderForm();
    void BuildActions();
    void ShowUser();

    TzorSecurityManager* FManager;
};
