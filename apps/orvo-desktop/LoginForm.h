#pragma once

#include "vcl/Buttons.h"
#include "vcl/Forms.h"

#include <QLabel>
#include <QLineEdit>

class TzorSecurityManager;

// The demo's login dialog: a user name and a password, checked by the security manager when OK
// is pressed; it closes with mrOk only once the login succeeded, and says why it did not otherwise.
class TfrmLogin : public TForm {
    Q_OBJECT
public:
    explicit TfrmLogin(TzorSecurityManager* Manager, QWidget* Parent = nullptr);

    void btnOKClick();

    QLabel* lblUserName;
    QLineEdit* edUserName;
    QLabel* lblPassword;
    QLineEdit* edPassword;
    QLabel* lblMessage;
    TButton* btnOK;
    TButton* btnCancel;

private:
    TzorSecurityManager* FManager;
};
