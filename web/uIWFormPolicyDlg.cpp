#include "uIWFormPolicyDlg.h"

#include "uIWFormPolicyDesigner.h"
#include "uIWSessionRights.h"

#include "uBindary.h"
#include "uFormPolicy.h"

#include "iw/IWAppForm.h"
#include "iw/IWApplication.h"
#include "iw/IWServerController.h"
#include "rtl/Exception.h"
#include "rtl/PropertyAccess.h"

#include <memory>

namespace {

const auto SNoFormPolicy = QStringLiteral("You must specify a FormPolicy.");
const auto SInvalidCast = QStringLiteral("Invalid class typecast");
const auto SItemCaption = QStringLiteral("Item %1");
const auto SNotAllowed = QStringLiteral("You may not change the form policies.");

// Resource name -> path of the designer's images.
const struct {
    const char* Resource;
    const char* Path;
} Images[] = {
    {"IW_GFX_disable", "/files/disable.gif"},     {"IW_GFX_hide", "/files/hide.gif"},
    {"IW_GFX_custom", "/files/custom.gif"},       {"IW_GFX_readonly", "/files/readonly.gif"},
    {"IW_GFX_component", "/files/component.gif"}, {"IW_GFX_comptype", "/files/comptype.gif"},
    {"IW_GFX_policy", "/files/policy.gif"},
};

// A component a policy can secure: its class has one of the properties the actions write.
bool IsSecurable(const QObject* Component) {
    for (const char* Property : {"Enabled", "Visible", "ReadOnly"})
        if (HasPublishedProperty(Component, QLatin1String(Property))) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TControlItem

TControlItem::TControlItem(TCollection* Collection)
    : TCollectionItem(Collection) {}

TControlItem::~TControlItem() = default;

void TControlItem::Assign(const TPersistent* Source) {
    const auto* Item = qobject_cast<const TControlItem*>(Source);
    if (!Item) throw EInvalidCast(SInvalidCast);
    FComponent = Item->FComponent;
}

QString TControlItem::GetDisplayName() const {
    return FComponent ? FComponent->Name() : SItemCaption.arg(Index());
}

// ---------------------------------------------------------------------------------------------
// TControlCollection

TControlCollection::TControlCollection(TComponent* AOwner)
    : TCollection(
          &TControlItem::staticMetaObject, [](TCollection* C) { return new TControlItem(C); }, AOwner)
    , FOwner(AOwner) {}

TControlItem* TControlCollection::Add() {
    return static_cast<TControlItem*>(TCollection::Add());
}

TControlItem* TControlCollection::Insert(int Index) {
    return static_cast<TControlItem*>(TCollection::Insert(Index));
}

TControlItem* TControlCollection::GetItem(int Index) const {
    return static_cast<TControlItem*>(TCollection::GetItem(Index));
}

void TControlCollection::SetItem(int Index, const TControlItem* Value) {
    TCollection::SetItem(Index, Value);
}

bool TControlCollection::IsIgnored(const QObject* AComponent) const {
    for (int I = 0; I < Count(); ++I)
        if (GetItem(I)->Component() == AComponent) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// TzorIWFormPolicyDlg

TzorIWFormPolicyDlg::TzorIWFormPolicyDlg(QObject* AOwner)
    : TComponent(AOwner)
    , FIgnoreList(new TControlCollection(this)) {
    TIWServerController* Controller = nullptr;
    if (TIWApplication* App = TIWApplication::Current())
        Controller = App->ServerController();
    else if (auto* Form = qobject_cast<TIWAppForm*>(AOwner))
        Controller = Form->ServerController();
    if (!Controller) return; // at design time there is no server to serve them
    TIWInternalFiles* Files = Controller->InternalFiles();
    for (const auto& Image : Images)
        if (!Files->Contains(QLatin1String(Image.Path)))
            Files->Add(QLatin1String(Image.Resource), QLatin1String(Image.Path));
}

TzorIWFormPolicyDlg::~TzorIWFormPolicyDlg() {
    delete FIgnoreList;
    FIgnoreList = nullptr;
}

void TzorIWFormPolicyDlg::SetIgnoreList(TControlCollection* Value) {
    if (Value && Value != FIgnoreList) FIgnoreList->Assign(Value);
}

void TzorIWFormPolicyDlg::Notification(QObject* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && AComponent == FFormPolicy.data()) FFormPolicy = nullptr;
}

void TzorIWFormPolicyDlg::Execute() {
    TzorFormPolicy* Policy = FormPolicy();
    if (!Policy) throw Exception(SNoFormPolicy);
    auto* Form = qobject_cast<TIWAppForm*>(Owner());
    if (!Form) throw EInvalidCast(SInvalidCast);
    // "OK" stores through it: a page that could not save is not offered.
    TDataSet* DS = FormPolicyDesign::RequirePermissionBindary(Policy)->DataSet();
    if (!FRequiredPermission.isEmpty() && !zorStillHolds(Policy->GetSecurityManager(), FRequiredPermission)) {
        if (TIWApplication* App = TIWApplication::Current()) App->ShowMessage(SNotAllowed);
        return;
    }
    // Loading the stored policies switches the filter off: the table is left as it was found.
    const FormPolicyDesign::TKeptDataSetView Kept(DS);
    const QString PolicyForm = Policy->Owner() ? Policy->Owner()->objectName() : QString();

    // Not shown until it is filled: a failure frees it and leaves the active page as it was.
    auto Designer = std::make_unique<TIWFormPolicyDesigner>(nullptr);
    Designer->SetFormPolicy(Policy);
    Designer->SetFormName(PolicyForm);
    Designer->SetRequiredPermission(FRequiredPermission);
    TzorPolicy* P = Policy->GetPolicies();
    AddComponents(Form, Designer.get());
    Policy->LoadFromDataBase(PolicyForm);
    AddPolicies(Form, Designer.get(), P);
    Designer->FZorPolicy = P;
    Designer->ParentFormName = Form->Name();
    const QPointer<TzorIWFormPolicyDlg> Self(this);
    Designer->SetOnPolicyChange([Self](QObject*, const TzorSecurityChange& Change) {
        if (Self && Self->FOnPolicyChange) Self->FOnPolicyChange(Self.data(), Change);
    });
    Designer.release()->Show();
}

void TzorIWFormPolicyDlg::AddComponents(TIWAppForm* AForm, TIWFormPolicyDesigner* ADesigner) {
    for (QObject* Component : OwnedComponents(AForm)) {
        if (FIgnoreList->IsIgnored(Component) || !IsSecurable(Component)) continue;
        bool Allow = true;
        if (FOnFilterComponent) FOnFilterComponent(this, Component, Allow);
        if (Allow)
            AddToList(ADesigner, Component->objectName(),
                      QString::fromLatin1(Component->metaObject()->className()));
    }
}

void TzorIWFormPolicyDlg::AddToList(TIWFormPolicyDesigner* ADesigner, const QString& CompName,
                                    const QString& AClassName) {
    if (CompName.isEmpty() || AClassName.isEmpty()) return;
    TIWTreeView* Tree = ADesigner->tvComponents;
    TIWTreeViewItems* Items = Tree->Items();
    const int Count = Items->Count();
    bool Found = false;
    // Class items are the top-level ones; a component that happens to be named like a class gets
    // no children.
    for (int I = 0; I < Count; ++I) {
        TIWTreeViewItem* Item = Items->Item(I);
        if (Item->Parent() || Item->PlainName() != AClassName) continue;
        TIWFormPolicyDesigner::AddItem(Tree, Item, CompName, TIWFormPolicyDesigner::NoAction,
                                       TIWFormPolicyDesigner::SComponentImage, false);
        Found = true;
    }
    if (!Found) {
        TIWTreeViewItem* Class =
            TIWFormPolicyDesigner::AddItem(Tree, nullptr, AClassName, TIWFormPolicyDesigner::NoAction,
                                           TIWFormPolicyDesigner::SClassImage, true);
        TIWFormPolicyDesigner::AddItem(Tree, Class, CompName, TIWFormPolicyDesigner::NoAction,
                                       TIWFormPolicyDesigner::SComponentImage, false);
    }
    ADesigner->NameComponentItems();
}

void TzorIWFormPolicyDlg::AddPolicies(TIWAppForm*, TIWFormPolicyDesigner* ADesigner,
                                      const TzorPolicy* APolicy) {
    TIWTreeView* Tree = ADesigner->tvPolicies;
    for (int I = 0; I < APolicy->Count(); ++I) {
        const TzorPolicyItem* Policy = APolicy->Items(I);
        const int Action = Policy->PolicyAction();
        TIWTreeViewItem* Item = TIWFormPolicyDesigner::AddItem(
            Tree, nullptr, Policy->GetName(), Action, TIWFormPolicyDesigner::ActionImage(Action), true);
        for (const QString& Name : Policy->Items()->ToStringList())
            TIWFormPolicyDesigner::AddItem(Tree, Item, Name, TIWFormPolicyDesigner::NoAction,
                                           TIWFormPolicyDesigner::SComponentImage, false);
    }
}

int TzorIWFormPolicyDlg::GetClassImage(const QString& AClassName) const {
    return FormPolicyDesign::GetClassImage(AClassName);
}
