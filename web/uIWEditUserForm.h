#pragma once

#include "uIWSecDlgForm.h"

#include "iw/IWAppForm.h"
#include "iw/IWControls.h"
#include "iw/IWDBControls.h"

#include "db/DataSource.h"

#include <QPointer>

// The page on which an administrator enters or changes one user. Its data-aware entries work on
// the row that the security page has appended or put into edit state; the two password entries
// start empty and are bound to nothing. "OK" stores a typed password through the user bindary's
// safe storage, posts the row and reports the name back; "Cancel" cancels the row.
class TIWEditUserForm : public TIWAppForm {
    Q_OBJECT
    Q_PROPERTY(TzorUserEvent OnChange READ OnChange WRITE SetOnChange STORED false)
public:
    explicit TIWEditUserForm(QObject* AOwner = nullptr);

    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbUserName;
    TIWDBEdit* edUserName;
    TIWLabel* lbFullName;
    TIWDBEdit* edFullName;
    TIWLabel* lbPassword;
    TIWEdit* edPassword;
    TIWLabel* lbVerify;
    TIWEdit* edVerify;
    TIWLabel* IWLabel1;
    TIWDBLabel* lbAccessCount;
    TIWLabel* IWLabel3;
    TIWDBLabel* lbCreatedDate;
    TIWLabel* IWLabel5;
    TIWDBLabel* lbLastAccess;
    TIWDBCheckBox* cbEnabled;
    TIWButton* cbOK;
    TIWButton* btCancel;
    TDataSource* dsUsers;

    QPointer<TzorSecurityManager> SecurityManager;

    TzorUserEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TzorUserEvent& Value) { FOnChange = Value; }

    void cbOKClick(QObject* Sender);
    void btCancelClick(QObject* Sender);

private:
    TzorUserEvent FOnChange;
};
