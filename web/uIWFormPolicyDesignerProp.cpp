#include "uIWFormPolicyDesignerProp.h"

#include "uBindary.h"
#include "uFormPolicy.h"
#include "uFormPolicyDesigner.h"
#include "uSecControl.h"

#include "db/DataSet.h"
#include "ide/Designer.h"
#include "rtl/Exception.h"

#include <QScopeGuard>

#include <memory>

namespace {
const QString SValue = QStringLiteral("(TzorPolicy)");
} // namespace

TPropertyAttributes TzorIWFormPolicyProperty::GetAttributes() const {
    TPropertyAttributes Result = TPropertyEditor::GetAttributes() | paDialog | paRevertable;
    Result.setFlag(paSubProperties, false);
    return Result;
}

QString TzorIWFormPolicyProperty::GetValue() const {
    return SValue;
}

void TzorIWFormPolicyProperty::SetValue(const QString&) {}

bool TzorIWFormPolicyProperty::AllEqual() const {
    return true;
}

TzorFormPolicy* TzorIWFormPolicyProperty::FormPolicy() const {
    return qobject_cast<TzorFormPolicy*>(GetComponent(0));
}

QObject* TzorIWFormPolicyProperty::DesignedRoot() const {
    if (Designer() && Designer()->Root()) return Designer()->Root();
    const TzorFormPolicy* Policy = FormPolicy();
    return Policy ? Policy->Owner() : nullptr;
}

void TzorIWFormPolicyProperty::Edit() {
    TzorFormPolicy* Policy = FormPolicy();
    // The checks of the component editor's verb, before anything is loaded or shown: SavePolicies
    // would refuse only after the designer was closed with OK.
    TDataSet* DS = FormPolicyDesign::RequirePermissionBindary(Policy)->DataSet();
    // Loading the stored policies opens the permission table and switches its filter off; the
    // table is left as the developer had it, however the editor ends.
    const FormPolicyDesign::TKeptDataSetView Kept(DS);
    const QObject* Root = DesignedRoot();
    const auto Form = std::make_unique<TfrmFormPolicy>();
    Form->SetNameRuleManager(Policy->GetSecurityManager());
    TzorPolicy* Policies = Policy->GetPolicies();
    AddComponents(Form.get());
    Policy->LoadFromDataBase(Root ? Root->objectName() : QString());
    AddPolicies(Form.get(), Policies);
    if (Form->ShowModal() != mrOk) return;
    SavePolicies(Form.get(), Policies);
    Modified();
}

void TzorIWFormPolicyProperty::AddComponents(TfrmFormPolicy* AForm) const {
    FormPolicyDesign::AddComponents(AForm, DesignedRoot());
}

void TzorIWFormPolicyProperty::AddToList(TfrmFormPolicy* AForm, const QString& CompName,
                                         const QString& ClassName) const {
    FormPolicyDesign::AddToList(AForm, CompName, ClassName);
}

int TzorIWFormPolicyProperty::GetClassImage(const QString& AClassName) const {
    return FormPolicyDesign::GetClassImage(AClassName);
}

void TzorIWFormPolicyProperty::AddPolicies(TfrmFormPolicy* AForm, const TzorPolicy* APolicy) const {
    FormPolicyDesign::AddPolicies(AForm, DesignedRoot(), APolicy);
}

void TzorIWFormPolicyProperty::SavePolicies(TfrmFormPolicy* AForm, TzorPolicy* Policies) const {
    FormPolicyDesign::SavePolicies(AForm, DesignedRoot(), Policies);
}
