#pragma once

#include "db/DataSource.h"
#include "vcl/Buttons.h"
#include "vcl/DBCtrls.h"
#include "vcl/Forms.h"

#include <QLabel>
#include <QLineEdit>

// The modal editor of one user row: its data-aware controls edit the current row of the dataset
// that the caller gives dsUsers; the caller appends or edits the row first and posts or cancels it
// after. OK closes only when the two password boxes hold the same text.
class TfrmEditUser : public TForm {
    Q_OBJECT
public:
    explicit TfrmEditUser(QWidget* Parent = nullptr);

    // Closes with mrOk when the password and its verification are equal (letter case included);
    // otherwise says so and stays open.
    void btnOKClick(QObject* Sender);

    QLabel* imgBanner;
    QLabel* lblUsername;
    TDBEdit* txtUsername;
    QLabel* lblFullName;
    TDBEdit* txtFullName;
    QLabel* lblPassword;
    TDBEdit* txtPassword;
    QLabel* lblPasswordVerify;
    QLineEdit* txtPasswordVerify;
    QLabel* lblAccessCount;
    TDBText* labAccessCount;
    TDBCheckBox* cbEnabled;
    QLabel* lblCreatedDate;
    TDBText* labCreatedDate;
    QLabel* lblLastAccess;
    TDBText* labLastAccess;
    TButton* btnOK;
    TButton* btnCancel;
    TDataSource* dsUsers;
};
