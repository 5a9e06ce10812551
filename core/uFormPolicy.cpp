#include "uFormPolicy.h"

#include "uSecControl.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "rtl/PropertyAccess.h"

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
    if (!DS->Locate(Bindary->GetPermissionField() + QLatin1Char(';') + Bindary->FormNameField(),
                    QVariantList{APermission, AFormName}, {}))
        throw Exception(SRemoveMissing.arg(APermission, AFormName));
    DS->Edit();
    DS->Delete();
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
