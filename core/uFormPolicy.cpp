#include "uFormPolicy.h"

#include <optional>

#include "uSecControl.h"

#include "db/DataSet.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "rtl/PropertyAccess.h"

#include <QHash>

#include <exception>

namespace {

const auto SRemoveMissing =
    QStringLiteral("Unable to delete non-existing permission \"%1\" in the form \"%2\"");
const auto SBadAction = QStringLiteral(
    "The stored policy \"%1\" of the form \"%2\" has the action %3, which is not one of 0 to 3");
const auto SVersion = QStringLiteral("2.4.2.2");
const auto SEnabled = QStringLiteral("Enabled");
const auto SVisible = QStringLiteral("Visible");
const auto SReadOnly = QStringLiteral("ReadOnly");
const auto STabVisible = QStringLiteral("TabVisible");
const auto STabEnabled = QStringLiteral("TabEnabled");

// Pages of that exact class name have tabs of their own (derived classes do not count).
bool IsQelPage(const QObject* Component) {
    return qstrcmp(Component->metaObject()->className(), "TQelPage") == 0;
}

// Filter text of one column equal to a value, with the quotes inside the value doubled.
QString EqualsFilter(const QString& Column, const QString& Value) {
    QString Quoted = Value;
    Quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return Column + QStringLiteral("='") + Quoted + QLatin1Char('\'');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TzorPolicyItem

TzorPolicyItem::TzorPolicyItem(TCollection* Collection)
    : TCollectionItem(Collection)
    , FItems(new TStringList(this)) {}

TzorPolicyItem::~TzorPolicyItem() {
    delete FItems;
    FItems = nullptr;
}

void TzorPolicyItem::SetItems(TStringList* Value) {
    if (Value && Value != FItems) FItems->Assign(Value);
}

QString TzorPolicyItem::GetName() const {
    return FPolicyName;
}

void TzorPolicyItem::SetName(const QString& Value) {
    if (Value != FPolicyName) FPolicyName = Value;
}

TzorFormPolicy* TzorPolicyItem::FormPolicy() const {
    auto* Policies = qobject_cast<TzorPolicy*>(Collection());
    return Policies ? Policies->FormPolicy() : nullptr;
}

void TzorPolicyItem::SecureItems(bool Secure) {
    QString Property;
    switch (FPolicyAction) {
    case paDisable:
        Property = SEnabled;
        break;
    case paHide:
        Property = SVisible;
        break;
    case paReadOnly:
        Property = SReadOnly;
        break;
    case paCustom:
        break;
    default:
        return; // an action outside the four writes nothing
    }
    TzorFormPolicy* Owner = FormPolicy();
    if (!Owner) return;
    // The list may change under a handler (a component destroyed); walk a copy.
    const QStringList Names = FItems->ToStringList();
    for (const QString& Name : Names) {
        QObject* Component = Owner->FindItemComponent(Name);
        if (!Component) continue;
        QString Written = Property;
        switch (FPolicyAction) {
        case paHide:
            if (Component->inherits("TTabSheet") || IsQelPage(Component)) Written = STabVisible;
            break;
        case paDisable:
        case paReadOnly:
            if (IsQelPage(Component)) Written = STabEnabled;
            break;
        case paCustom:
            Owner->CustomSecure(Component, Secure);
            continue;
        }
        SetBoolProp(Component, Written, Written == SReadOnly ? Secure : !Secure);
    }
}

void TzorPolicyItem::RemoveItem(const QString& ItemName) {
    const int Index = FItems->IndexOf(ItemName);
    if (Index >= 0) FItems->Delete(Index);
}

// ---------------------------------------------------------------------------------------------
// TzorPolicy

TzorPolicy::TzorPolicy(TzorFormPolicy* FormPolicy)
    : TCollection(
          &TzorPolicyItem::staticMetaObject, [](TCollection* C) { return new TzorPolicyItem(C); }, FormPolicy)
    , FFormPolicy(FormPolicy) {}

TzorPolicyItem* TzorPolicy::Add() {
    return static_cast<TzorPolicyItem*>(TCollection::Add());
}

TzorPolicyItem* TzorPolicy::Insert(int Index) {
    return static_cast<TzorPolicyItem*>(TCollection::Insert(Index));
}

TzorPolicyItem* TzorPolicy::Items(int Index) const {
    return static_cast<TzorPolicyItem*>(GetItem(Index));
}

void TzorPolicy::SetItems(int Index, const TzorPolicyItem* Value) {
    SetItem(Index, Value);
}

// ---------------------------------------------------------------------------------------------
// TzorFormPolicy

TzorFormPolicy::TzorFormPolicy(QObject* AOwner)
    : TComponent(AOwner)
    , FPolicies(new TzorPolicy(this)) {}

TzorFormPolicy::~TzorFormPolicy() {
    if (FSecurityManager) FSecurityManager->Detach(this);
    delete FPolicies;
    FPolicies = nullptr;
}

void TzorFormPolicy::SetPolicies(TzorPolicy* Value) {
    if (Value && Value != FPolicies) FPolicies->Assign(Value);
}

void TzorFormPolicy::SetSecurityManager(TzorSecurityManager* Value) {
    if (Value == FSecurityManager) return;
    if (FSecurityManager) FSecurityManager->Detach(this);
    if (Value != FSecurityManager) {
        FSecurityManager = Value;
        if (Value) Value->Attach(this);
    }
}

QString TzorFormPolicy::GetVersion() const {
    return SVersion;
}

void TzorFormPolicy::CustomSecure(QObject* AComponent, bool Secure) {
    if (FOnCustomSecure) FOnCustomSecure(this, AComponent, Secure);
}

QObject* TzorFormPolicy::FindItemComponent(const QString& Name) {
    QObject* Form = Owner();
    if (!Form) return nullptr;
    QObject* Found = nullptr;
    if (FNameIndex)
        Found = FNameIndex->value(AsciiLowerCase(Name)).data();
    else
        Found = FindOwnedComponent(Form, Name);
    if (Found) Watch(Found);
    return Found;
}

void TzorFormPolicy::Watch(QObject* Component) {
    if (qobject_cast<TComponent*>(Component) || FWatched.contains(Component)) return;
    FWatched.insert(Component);
    connect(Component, &QObject::destroyed, this, [this](QObject* Gone) {
        FWatched.remove(Gone);
        if (FNameIndex) FNameIndex->remove(AsciiLowerCase(Gone->objectName()));
        Notification(Gone, opRemove);
    });
}

void TzorFormPolicy::Apply() {
    if (ComponentState().testFlag(csDesigning)) return;
    // One walk of the form answers every name of every policy during this call.
    QHash<QString, QPointer<QObject>> Index;
    if (QObject* Form = Owner())
        for (QObject* C : OwnedComponents(Form)) {
            const QString Key = AsciiLowerCase(C->objectName());
            if (!Key.isEmpty() && !Index.contains(Key)) Index.insert(Key, C);
        }
    struct TIndexScope {
        QHash<QString, QPointer<QObject>>*& Slot;
        ~TIndexScope() { Slot = nullptr; }
    } Scope{FNameIndex};
    FNameIndex = &Index;

    for (int I = 0; I < FPolicies->Count(); ++I)
        FPolicies->Items(I)->Activate();
    for (int I = 0; I < FPolicies->Count(); ++I) {
        TzorPolicyItem* Item = FPolicies->Items(I);
        if (FSecurityManager && FSecurityManager->HasPermission(Item->GetName())) Item->Deactivate();
    }
}

void TzorFormPolicy::LoadFromDataBase(const QString& AFormName) {
    if (!FSecurityManager) return;
    TzorPermissionBindary* Bindary = FSecurityManager->PermissionBindary();
    TDataSet* DS = Bindary->DataSet();
    if (Bindary->Storage() != psTable || !DS) return;
    DS->SetActive(true);
    DS->SetFilter(EqualsFilter(Bindary->FormNameField(), AFormName));
    DS->SetFiltered(true);
    try {
        // Every record is read and checked before the policies change, so a bad one leaves the
        // form's policies as they were.
        struct TStored {
            QString Name, Items;
            TPolicyAction Action;
        };
        QList<TStored> Stored;
        for (DS->First(); !DS->Eof(); DS->Next()) {
            const QString Name = DS->FieldByName(Bindary->GetPermissionField())->AsString();
            const QString Items = DS->FieldByName(Bindary->ItemField())->AsString();
            const int Action = DS->FieldByName(Bindary->ActionField())->AsInteger();
            if (Action < paDisable || Action > paReadOnly)
                throw EDatabaseError(SBadAction.arg(Name, AFormName).arg(Action));
            Stored.append({Name, Items, static_cast<TPolicyAction>(Action)});
        }
        FPolicies->Clear();
        for (const TStored& S : Stored) {
            TzorPolicyItem* Item = FPolicies->Add();
            Item->SetName(S.Name);
            Item->Items()->SetDelimitedText(S.Items);
            Item->SetPolicyAction(S.Action);
        }
    } catch (...) {
        DS->SetFiltered(false);
        DS->SetFilter(QString());
        throw;
    }
    DS->SetFiltered(false);
    DS->SetFilter(QString());
}

void TzorFormPolicy::RemoveFromDataBase(const QString& AFormName, const QString& APermission) {
    if (!FSecurityManager) return;
    TzorPermissionBindary* Bindary = FSecurityManager->PermissionBindary();
    TDataSet* DS = Bindary->DataSet();
    if (Bindary->Storage() != psTable || !DS || !DS->Active()) return;
    TzorAuditBindary* Audit = FSecurityManager->AuditBindary();
    const bool Records = Audit->Configured() && !Audit->Quiet();
    if (Records) Audit->Check(); // before the row goes, also where nothing can be rolled back
    DS->RunExclusive([&] {
        if (!DS->Locate(Bindary->GetPermissionField() + QLatin1Char(';') + Bindary->FormNameField(),
                        QVariantList{APermission, AFormName}, {}))
            throw Exception(SRemoveMissing.arg(APermission, AFormName));
        DS->Edit();
        DS->Delete();
        if (Records)
            Audit->Write({QStringLiteral("policy-removed"), AuditPolicy(AFormName, APermission), QString(), QString()});
    });
}

void TzorFormPolicy::Loaded() {
    TComponent::Loaded();
    if (!ComponentState().testFlag(csDesigning))
        LoadFromDataBase(Owner() ? Owner()->objectName() : QString());
    if (FActive && FSecurityManager && FSecurityManager->Active()) Apply();
}

void TzorFormPolicy::Notification(QObject* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || !AComponent) return;
    if (AComponent == FSecurityManager) {
        FSecurityManager = nullptr;
        return;
    }
    if (FPolicies)
        for (int I = 0; I < FPolicies->Count(); ++I)
            FPolicies->Items(I)->RemoveItem(AComponent->objectName());
}

namespace {

const auto SNoManager = QStringLiteral("You must specify a SecurityManager.");
const auto SNoDataSource =
    QStringLiteral("You must specify a DataSource for the SecurityManager's PermissionBindary.");
const auto SNoDataSet = QStringLiteral(
    "You must specify a DataSet for the DataSource of the SecurityManager's PermissionBindary.");

// Each policy's writes on a SQL table as a savepoint of their own inside the save's transaction,
// so that a write refused part-way is undone alone and the policies stored before it stay stored,
// as with a commit per statement. On any other table the writes go through as they are.
class TPolicySavepoints {
public:
    explicit TPolicySavepoints(TDataSet* DS) {
        auto* Table = qobject_cast<TSqlTable*>(DS);
        if (Table) FConnection = Table->Connection();
    }

    template <class F> void Write(F&& Store) {
        if (!FConnection) {
            Store();
            return;
        }
        FConnection->ExecSql(SSavepoint);
        try {
            Store();
        } catch (...) {
            FConnection->ExecSql(QStringLiteral("ROLLBACK TO SAVEPOINT ") + SSavepointName);
            FConnection->ExecSql(QStringLiteral("RELEASE SAVEPOINT ") + SSavepointName);
            throw;
        }
        FConnection->ExecSql(QStringLiteral("RELEASE SAVEPOINT ") + SSavepointName);
    }

private:
    static inline const QString SSavepointName = QStringLiteral("orvo_policy");
    static inline const QString SSavepoint = QStringLiteral("SAVEPOINT ") + SSavepointName;
    TSqlConnection* FConnection = nullptr;
};

} // namespace

namespace FormPolicyDesign {

TOpenedDataSet::TOpenedDataSet(TDataSet* DS)
    : FDataSet(DS)
    , FWasActive(DS->Active()) {
    if (!FWasActive) DS->Open();
}

TOpenedDataSet::~TOpenedDataSet() {
    if (!FWasActive) FDataSet->Close();
}

TKeptDataSetView::TKeptDataSetView(TDataSet* DS, bool Open)
    : FDataSet(DS)
    , FWasActive(DS->Active())
    , FFilter(DS->Filter())
    , FFiltered(DS->Filtered()) {
    if (Open && !FWasActive) DS->Open();
}

TKeptDataSetView::~TKeptDataSetView() {
    try {
        if (FDataSet->Filtered() != FFiltered || FDataSet->Filter() != FFilter) {
            FDataSet->SetFiltered(false); // the old text is switched on only once it stands again
            FDataSet->SetFilter(FFilter);
            FDataSet->SetFiltered(FFiltered);
        }
        if (!FWasActive && FDataSet->Active()) FDataSet->Close();
    } catch (...) {
        // A filter that no longer parses (the table changed) is not worth an abort; it stays off.
    }
}

bool RemoveStoredPolicy(TzorFormPolicy* FormPolicy, const QString& FormName, const QString& Name) {
    TzorSecurityManager* Manager = FormPolicy ? FormPolicy->GetSecurityManager() : nullptr;
    if (!Manager) return false;
    TzorPermissionBindary* Bindary = Manager->PermissionBindary();
    TDataSet* DS = Bindary->DataSet();
    if (Bindary->Storage() != psTable || !DS) return false;
    const TKeptDataSetView Kept(DS, true);
    DS->SetFiltered(false);
    if (!DS->Locate(Bindary->GetPermissionField() + QLatin1Char(';') + Bindary->FormNameField(),
                    QVariantList{Name, FormName}, {}))
        return false;
    FormPolicy->RemoveFromDataBase(FormName, Name);
    return true;
}

int GetClassImage(const QString& AClassName) {
    static const QHash<QString, int> Images{
        {QStringLiteral("TLABEL"), 1},       {QStringLiteral("TDBTEXT"), 1},
        {QStringLiteral("QLABEL"), 1},       {QStringLiteral("TEDIT"), 2},
        {QStringLiteral("TDBEDIT"), 2},      {QStringLiteral("QLINEEDIT"), 2},
        {QStringLiteral("TBUTTON"), 3},      {QStringLiteral("TBITBTN"), 3},
        {QStringLiteral("QPUSHBUTTON"), 3},  {QStringLiteral("TCHECKBOX"), 4},
        {QStringLiteral("TDBCHECKBOX"), 4},  {QStringLiteral("QCHECKBOX"), 4},
        {QStringLiteral("TRADIOBUTTON"), 5}, {QStringLiteral("QRADIOBUTTON"), 5},
        {QStringLiteral("TMENUITEM"), 6},    {QStringLiteral("QACTION"), 6},
        {QStringLiteral("TLISTBOX"), 7},     {QStringLiteral("TDBLISTBOX"), 7},
        {QStringLiteral("QLISTWIDGET"), 7},  {QStringLiteral("TMEMO"), 8},
        {QStringLiteral("TDBMEMO"), 8},      {QStringLiteral("QPLAINTEXTEDIT"), 8},
        {QStringLiteral("QTEXTEDIT"), 8},
    };
    return Images.value(AsciiUpperCase(AClassName), 9);
}

TzorPermissionBindary* RequirePermissionBindary(const TzorFormPolicy* FormPolicy) {
    TzorSecurityManager* Manager = FormPolicy ? FormPolicy->GetSecurityManager() : nullptr;
    if (!Manager) throw Exception(SNoManager);
    TzorPermissionBindary* Bindary = Manager->PermissionBindary();
    if (!Bindary->DataSource()) throw Exception(SNoDataSource);
    if (!Bindary->DataSet()) throw Exception(SNoDataSet);
    return Bindary;
}

void StorePolicies(TzorPolicy* Policies, const QList<TDesignedPolicy>& Designed, const QString& FormName) {
    TzorPermissionBindary* Bindary = RequirePermissionBindary(Policies->FormPolicy());
    TDataSet* DS = Bindary->DataSet();
    const TOpenedDataSet Open(DS);
    // The look-ups see the form's records as the load saw them, whatever filter the developer
    // keeps on the table (restored afterwards).
    std::optional<TKeptDataSetView> Kept;
    if (Bindary->Storage() == psTable) {
        Kept.emplace(DS);
        DS->SetFiltered(false);
        DS->SetFilter(EqualsFilter(Bindary->FormNameField(), FormName));
        DS->SetFiltered(true);
    }
    Policies->Clear();
    // One transaction for the whole save (one commit instead of one per statement), which the
    // adds join. The first failure ends the loop; what was stored before it is committed, and the
    // failure is passed on after that.
    std::exception_ptr Failure;
    DS->RunExclusive([&] {
        TPolicySavepoints Writes(DS);
        for (const TDesignedPolicy& Policy : Designed) {
            TzorPolicyItem* Item = Policies->Add();
            Item->SetName(Policy.Name);
            Item->SetPolicyAction(static_cast<TPolicyAction>(Policy.Action));
            for (const QString& Name : Policy.Items)
                Item->Items()->Add(Name);
            try {
                Writes.Write([&] {
                    try {
                        Bindary->AddPermission(Item->GetName(), Policy.Items.join(QLatin1Char(',')), FormName,
                                               Policy.Action);
                    } catch (...) {
                        // A write that failed half-way leaves its row pending, and the next move of
                        // the cursor would post it: drop it, so only the policies stored before stay.
                        if (DS->State() == dsEdit || DS->State() == dsInsert) DS->Cancel();
                        throw;
                    }
                });
            } catch (...) {
                Failure = std::current_exception();
                return;
            }
        }
    });
    if (Failure) std::rethrow_exception(Failure);
}

} // namespace FormPolicyDesign
