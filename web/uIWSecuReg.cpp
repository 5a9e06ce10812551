#include "uIWSecuReg.h"

#include "uBindary.h"
#include "uFormPolicy.h"
#include "uIWAboutZORSecurity.h"
#include "uIWChangePasswordDlg.h"
#include "uIWFormPolicyDesignerProp.h"
#include "uIWFormPolicyDlg.h"
#include "uIWSecDlg.h"
#include "uSecControl.h"
#include "uSecDlgForm.h"

#include "db/DataSet.h"
#include "db/DataSource.h"
#include "ide/Designer.h"
#include "ide/Palette.h"
#include "rtl/Exception.h"
#include "rtl/StringList.h"

#include <QList>

#include <memory>
#include <utility>

namespace {

const QString SPalettePage = QStringLiteral("Orvo IW Security");
const QString SEditFormPolicy = QStringLiteral("Edit Form Policy...");
const QString SEditPermissions = QStringLiteral("Edit Permissions...");
const QString SNoManager = QStringLiteral("You must specify a SecurityManager.");
const QString SNoDataSource = QStringLiteral("You must specify a DataSource for the SecurityManager's %1.");
const QString SNoDataSet =
    QStringLiteral("You must specify a DataSet for the DataSource of the SecurityManager's %1.");

// The bindary's dataset, or the check message naming the bindary by its path.
TDataSet* RequireDataSet(const TzorBindary* Bindary, const QString& Path) {
    if (!Bindary->DataSource()) throw Exception(SNoDataSource.arg(Path));
    if (!Bindary->DataSource()->DataSet()) throw Exception(SNoDataSet.arg(Path));
    return Bindary->DataSource()->DataSet();
}

// The six datasets of the manager, in the order they are checked, opened and closed.
QList<TDataSet*> ManagerDataSets(const TzorSecurityManager* M) {
    if (!M) throw Exception(SNoManager);
    TzorUserBindary* Users = M->UserBindary();
    TzorGroupBindary* Groups = M->GroupBindary();
    return {RequireDataSet(Users, QStringLiteral("UserBindary")),
            RequireDataSet(Users->UserPermissions(), QStringLiteral("UserBindary.UserPermissions")),
            RequireDataSet(Groups, QStringLiteral("GroupBindary")),
            RequireDataSet(Groups->GroupPermissions(), QStringLiteral("GroupBindary.GroupPermissions")),
            RequireDataSet(Groups->GroupMembershipBindary(),
                           QStringLiteral("GroupBindary.GroupMembershipBindary")),
            RequireDataSet(M->PermissionBindary(), QStringLiteral("PermissionBindary"))};
}

// Opens the datasets in order and, when it goes, closes in the same order each one that was
// closed before (also those opened before a later open failed).
class TOpenedDataSets {
public:
    explicit TOpenedDataSets(const QList<TDataSet*>& DataSets) {
        for (TDataSet* DS : DataSets)
            FStates.append({DS, DS->Active()});
        try {
            for (const auto& [DS, WasActive] : FStates)
                if (!WasActive) DS->Open();
        } catch (...) {
            // The destructor does not run for a constructor that raised.
            Restore();
            throw;
        }
    }
    ~TOpenedDataSets() { Restore(); }
    TOpenedDataSets(const TOpenedDataSets&) = delete;
    TOpenedDataSets& operator=(const TOpenedDataSets&) = delete;

private:
    void Restore() {
        for (const auto& [DS, WasActive] : FStates)
            if (!WasActive && DS->Active()) DS->Close();
    }
    QList<std::pair<TDataSet*, bool>> FStates;
};

template <class TEditor> void RegisterField(const QMetaObject* Class, const char* Property) {
    RegisterPropertyEditor(QMetaType::fromType<QString>(), Class, QLatin1String(Property),
                           PropertyEditorClass<TEditor>());
}

} // namespace

int TzorFormPolicyEditor::GetVerbCount() const {
    return 1;
}

QString TzorFormPolicyEditor::GetVerb(int Index) const {
    return Index == 0 ? SEditFormPolicy : QString();
}

void TzorFormPolicyEditor::ExecuteVerb(int Index) {
    const auto* Policy = qobject_cast<TzorFormPolicy*>(Component());
    const TzorSecurityManager* Manager = Policy ? Policy->GetSecurityManager() : nullptr;
    if (!Manager) throw Exception(SNoManager);
    TDataSet* DS = RequireDataSet(Manager->PermissionBindary(), QStringLiteral("PermissionBindary"));
    // The table as the developer left it, filter included, however the editor ends: the verb
    // marks the document modified, so a lost filter would be saved.
    const FormPolicyDesign::TKeptDataSetView Kept(DS);
    const TOpenedDataSets Open({DS});
    if (Index == 0) {
        TDefaultEditor::Edit();
        Modified();
    }
}

void TzorFormPolicyEditor::EditProperty(TPropertyEditor& Prop, bool& Continue) {
    if (Prop.GetName().compare(QLatin1String("POLICIES"), Qt::CaseInsensitive) == 0) {
        Prop.Edit();
        Continue = false;
    }
}

int TzorSecManEditor::GetVerbCount() const {
    return 1;
}

QString TzorSecManEditor::GetVerb(int Index) const {
    return Index == 0 ? SEditPermissions : QString();
}

TzorSecurityManager* TzorSecManEditor::Manager() const {
    return qobject_cast<TzorSecurityManager*>(Component());
}

void TzorSecManEditor::ExecuteVerb(int Index) {
    ManagerDataSets(Manager());
    if (Index == 0) {
        Edit();
        Modified();
    }
}

void TzorSecManEditor::Edit() {
    const QList<TDataSet*> DataSets = ManagerDataSets(Manager());
    const auto Dialog = std::make_unique<TfrmPermissionsDlg>();
    const TOpenedDataSets Open(DataSets);
    Dialog->SecurityManager = Manager();
    Dialog->ShowModal();
}

TPropertyAttributes TzorDataFieldProperty::GetAttributes() const {
    return paValueList | paMultiSelect | paSortList;
}

void TzorDataFieldProperty::GetValueList(TStringList* List) const {
    const auto* Bindary = qobject_cast<const TzorBindary*>(GetComponent(0));
    if (!Bindary || !Bindary->DataSource() || !Bindary->DataSource()->DataSet()) return;
    for (const QString& Name : Bindary->DataSource()->DataSet()->FieldNames())
        List->Add(Name);
}

void TzorDataFieldProperty::SetValue(const QString& Value) {
    const qsizetype Dot = Value.indexOf(QLatin1Char('.'));
    SetStrValue(Dot < 0 ? Value : Value.mid(Dot + 1));
}

void UIWSecuReg::Register() {
    RegisterComponentEditor(&TzorFormPolicy::staticMetaObject, ComponentEditorClass<TzorFormPolicyEditor>());
    RegisterComponentEditor(&TzorSecurityManager::staticMetaObject, ComponentEditorClass<TzorSecManEditor>());
    RegisterPropertyEditor(QMetaType::fromType<TzorPolicy*>(), &TzorFormPolicy::staticMetaObject,
                           QStringLiteral("Policies"), PropertyEditorClass<TzorIWFormPolicyProperty>());
    RegisterField<TVersionEditor>(&TzorSecurityManager::staticMetaObject, "Version");
    RegisterField<TVersionEditor>(&TzorFormPolicy::staticMetaObject, "Version");

    using P = TzorDataFieldProperty;
    RegisterField<P>(&TzorAccessBindary::staticMetaObject, "PermissionField");
    RegisterField<P>(&TzorPermissionBindary::staticMetaObject, "ItemField");
    RegisterField<P>(&TzorPermissionBindary::staticMetaObject, "ActionField");
    RegisterField<P>(&TzorPermissionBindary::staticMetaObject, "FormNameField");
    RegisterField<P>(&TzorUserAccessBindary::staticMetaObject, "UserNameField");
    RegisterField<P>(&TzorGroupAccessBindary::staticMetaObject, "GroupNameField");
    RegisterField<P>(&TzorGroupMembershipBindary::staticMetaObject, "UserNameField");
    RegisterField<P>(&TzorGroupMembershipBindary::staticMetaObject, "GroupNameField");
    for (const char* Field :
         {"UserNameField", "FullNameField", "PasswordField", "AccessCountField", "CreatedDateField",
          "EnabledField", "LastAccessField", "LastAccessTimeField", "CreatedTimeField"})
        RegisterField<P>(&TzorUserBindary::staticMetaObject, Field);
    RegisterField<P>(&TzorGroupBindary::staticMetaObject, "GroupNameField");
    RegisterField<P>(&TzorGroupBindary::staticMetaObject, "GroupDescriptionField");

    RegisterComponents(SPalettePage, {PaletteClass<TzorIWSecurityDlg>()});
    RegisterComponents(SPalettePage, {PaletteClass<TzorIWFormPolicyDlg>()});
    RegisterComponents(SPalettePage, {PaletteClass<TzorIWChangePasswordDlg>()});
}
