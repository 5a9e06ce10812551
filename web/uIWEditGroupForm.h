#pragma once

#include "orvo/web/uIWSecDlgForm.h"

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"
#include "orvo/iw/IWDBControls.h"

#include "orvo/db/DataSource.h"

#include <functional>

// The page on which an administrator enters or changes one group, on the row that the security
// page has appended or put into edit state. "OK" posts it and reports the name back, unless the
// group name may not be stored; "Cancel" cancels it.
class TIWEditGroupForm : public TIWAppForm {
    Q_OBJECT
    Q_PROPERTY(TzorGroupEvent OnChange READ OnChange WRITE SetOnChange STORED false)
public:
    explicit TIWEditGroupForm(QObject* AOwner = nullptr);

    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbGroupName;
    TIWDBEdit* edGroupName;
    TIWLabel* lbGroupDescription;
    TIWDBEdit* edGroupDescription;
    TIWButton* cbOK;
    TIWButton* btCancel;
    TDataSource* dsGroups;

    // Whether another row of the group table holds the name already; set by the security page.
    // Unset, only the form of the name is checked.
    std::function<bool(const QString& Name)> NameTaken;

    TzorGroupEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TzorGroupEvent& Value) { FOnChange = Value; }

    void cbOKClick(QObject* Sender);
    void btCancelClick(QObject* Sender);

private:
    TzorGroupEvent FOnChange;
};
