#include "uIWFormPolicyDesigner.h"

#include "IWPageKit.h"

#include "uFormPolicy.h"
#include "uIWSessionRights.h"
#include "uSecControl.h"
#include "uSecurityRules.h"

#include "iw/IWApplication.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QHash>

using namespace IWPageKit;

namespace {

const auto SFormTitle = QStringLiteral("Form Policy");
const auto SHeading = QStringLiteral("Form Policy");
const auto SAddPolicy = QStringLiteral("Add Policy");
const auto SDelPolicy = QStringLiteral("Delete Policy");
const auto SPolicies = QStringLiteral("Policies");
const auto SAddComp = QStringLiteral("Add Component");
const auto SDelComp = QStringLiteral("Delete Component");
const auto SComponents = QStringLiteral("Components");
const auto SOK = QStringLiteral("OK");
const auto SCancel = QStringLiteral("Cancel");
const auto SConfirmDelPolicy = QStringLiteral("Are you sure you want to delete the selected Policy?");
const auto SConfirmDelComp = QStringLiteral("Are you sure you want to delete the selected Component?");
const auto SItemName = QStringLiteral("li%1");
const auto SPolicyNameAccessible = QStringLiteral("New policy name");
const auto SPolicyTypeAccessible = QStringLiteral("Policy type");
const auto SPolicyExists = QStringLiteral("Policyname already exists.");
const auto SNoFormPolicy = QStringLiteral("You must specify a FormPolicy.");
const auto SPolicyDeleted = QStringLiteral("Deleted the policy %1.");
const auto SPolicyDropped =
    QStringLiteral("Removed the policy %1 from the designer; nothing was stored for it.");
const auto SPolicySaved = QStringLiteral("Saved the policy %1.");
const auto SPoliciesSaved = QStringLiteral("The form policies were saved.");
const auto SNotAllowed = QStringLiteral("You may not change the form policies.");
const auto SHighlightOpen = QStringLiteral("<span style=\"background-color:blue\">");
const auto SHighlightClose = QStringLiteral("</span>");

// The choices of the type selector, by the action's ordinal.
const char* const PolicyTypeTexts[] = {"Set policy type as enable/disable", "Set policy type as show/hide",
                                       "Set policy type as custom action", "Set policy type as readonly"};
const char* const ActionImages[] = {"/files/disable.gif", "/files/hide.gif", "/files/custom.gif",
                                    "/files/readonly.gif"};

// A red that can be read on white (5.9:1; pure red is 4:1).
constexpr TIWColor WarningColor = 0xCC0000;

// Page geometry: a heading band of 689 x 25 over a region of 689 x 321.
constexpr int PageWidth = 689;
constexpr int RegionHeight = 321;
constexpr int LeftX = 10, MiddleX = 226, RightX = 479;
constexpr int LabelY = 45, TreeY = 65, TreeSize = 200;

// When the library is loaded the designer becomes the page a session starts with, for an
// application whose server controller names no main form of its own.
const bool GMainFormRegistered = [] {
    SetDefaultMainForm([] { return new TIWFormPolicyDesigner(nullptr); });
    return true;
}();

} // namespace

const QString TIWFormPolicyDesigner::SPolicyImage = QStringLiteral("/files/policy.gif");
const QString TIWFormPolicyDesigner::SComponentImage = QStringLiteral("/files/component.gif");
const QString TIWFormPolicyDesigner::SClassImage = QStringLiteral("/files/comptype.gif");

QString TIWFormPolicyDesigner::ActionImage(int Action) {
    return Action >= 0 && Action < int(std::size(ActionImages)) ? QLatin1String(ActionImages[Action])
                                                                : QString();
}

TIWFormPolicyDesigner::TIWFormPolicyDesigner(QObject* AOwner)
    : TIWAppForm(AOwner) {
    setObjectName(QStringLiteral("IWFormPolicyDesigner"));
    SetTitle(SFormTitle);
    SetWidth(PageWidth);
    SetHeight(25 + RegionHeight);
    const THeading Heading = MakeHeading(this, PageWidth, SPolicyImage, SHeading);
    IWRegion2 = Heading.Band;
    IWImageFile1 = Heading.Image;
    lbFormPolicy = Heading.Label;
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, PageWidth, RegionHeight);

    // On top: the new policy's name, its two buttons and the warning.
    edAddPolicy = Make<TIWEdit>(this, "edAddPolicy", IWRegion1, LeftX, 10, 121, 22);
    btAddPolicy = MakeButton(this, "btAddPolicy", IWRegion1, 140, 8, 100, SAddPolicy);
    btDelPolicy = MakeButton(this, "btDelPolicy", IWRegion1, 248, 8, 100, SDelPolicy);
    btDelPolicy->SetConfirmation(SConfirmDelPolicy);
    lbWarning = MakeLabel(this, "lbWarning", IWRegion1, 360, 13, QString(), 320);
    lbWarning->SetFontColor(WarningColor);
    // Left: the policies.
    lbPolicies = MakeLabel(this, "lbPolicies", IWRegion1, LeftX, LabelY, SPolicies);
    tvPolicies = Make<TIWTreeView>(this, "tvPolicies", IWRegion1, LeftX, TreeY, TreeSize, TreeSize);
    // Middle: the type selector, one choice per line, and the component buttons below it.
    rgPolicyType = Make<TIWRadioGroup>(this, "rgPolicyType", IWRegion1, MiddleX, TreeY, 233, 81);
    QStringList Choices;
    for (int I = 0; I < int(std::size(PolicyTypeTexts)); ++I)
        Choices.append(QLatin1String("<img src=\"") + HtmlEscape(ActionImage(I)) +
                       QLatin1String("\" alt=\"\" width=\"16\" height=\"16\"> ") +
                       HtmlEscape(QLatin1String(PolicyTypeTexts[I])));
    rgPolicyType->SetItems(Choices);
    rgPolicyType->SetFontSize(8); // each choice on one line of the selector's width
    btAddComp = MakeButton(this, "btAddComp", IWRegion1, MiddleX + 44, TreeY + 95, 145, SAddComp);
    btDelComp = MakeButton(this, "btDelComp", IWRegion1, MiddleX + 44, TreeY + 127, 145, SDelComp);
    btDelComp->SetConfirmation(SConfirmDelComp);
    // Right: the components of the form.
    lbComponents = MakeLabel(this, "lbComponents", IWRegion1, RightX, LabelY, SComponents);
    tvComponents = Make<TIWTreeView>(this, "tvComponents", IWRegion1, RightX, TreeY, TreeSize, TreeSize);
    // Bottom right.
    btOK = MakeButton(this, "btOK", IWRegion1, 503, 284, 84, SOK);
    btCancel = MakeButton(this, "btCancel", IWRegion1, 595, 284, 84, SCancel);
    // The entry and the selector have no label of their own on the page; the trees have.
    edAddPolicy->SetAccessibleName(SPolicyNameAccessible);
    rgPolicyType->SetAccessibleName(SPolicyTypeAccessible);
    lbPolicies->SetFocusControl(tvPolicies);
    lbComponents->SetFocusControl(tvComponents);

    auto Click = [this](void (TIWFormPolicyDesigner::*Handler)(QObject*)) {
        return [this, Handler](QObject* Sender) { (this->*Handler)(Sender); };
    };
    edAddPolicy->SetOnAsyncKeyUp(Click(&TIWFormPolicyDesigner::edAddPolicyAsyncKeyUp));
    btAddPolicy->SetOnClick(Click(&TIWFormPolicyDesigner::btAddPolicyClick));
    btDelPolicy->SetOnClick(Click(&TIWFormPolicyDesigner::btDelPolicyClick));
    rgPolicyType->SetOnClick(Click(&TIWFormPolicyDesigner::rgPolicyTypeClick));
    btAddComp->SetOnClick(Click(&TIWFormPolicyDesigner::btAddCompClick));
    btDelComp->SetOnClick(Click(&TIWFormPolicyDesigner::btDelCompClick));
    btOK->SetOnClick(Click(&TIWFormPolicyDesigner::btOKClick));
    btCancel->SetOnClick(Click(&TIWFormPolicyDesigner::btCancelClick));
    tvPolicies->SetOnTreeItemClick(
        [this](QObject* Sender, TIWTreeViewItem* Item) { tvPoliciesTreeItemClick(Sender, Item); });
    tvComponents->SetOnTreeItemClick(
        [this](QObject* Sender, TIWTreeViewItem* Item) { tvComponentsTreeItemClick(Sender, Item); });

    SetOnCreate([this](QObject* Sender) { IWAppFormCreate(Sender); });
    SetOnRender([this](QObject* Sender) { IWAppFormRender(Sender); });
    DoCreate();
}

TIWTreeViewItem* TIWFormPolicyDesigner::ItemAt(const TIWTreeView* Tree, int Index) {
    return Tree->Items()->Item(Index);
}

TIWTreeViewItem* TIWFormPolicyDesigner::AddItem(TIWTreeView* Tree, TIWTreeViewItem* Parent,
                                                const QString& PlainName, int Action, const QString& Image,
                                                bool EveryState) {
    TIWTreeViewItem* Item = Tree->Items()->Add(Parent);
    Item->SetPlainName(PlainName);
    Item->SetCaption(HtmlEscape(PlainName));
    Item->SetTag(Action);
    if (EveryState)
        Item->SetImageFiles(Image);
    else
        Item->SetImageFile(tisNormal, Image);
    return Item;
}

void TIWFormPolicyDesigner::NameComponentItems() {
    TIWTreeViewItems* Items = tvComponents->Items();
    int From = FNamedComponents;
    // Items taken out (or the tree emptied) since: the indexes have moved, name them all again.
    if (From > Items->Count() || (From > 0 && Items->Item(From - 1)->Name() != SItemName.arg(From - 1)))
        From = 0;
    for (int I = From; I < Items->Count(); ++I)
        Items->Item(I)->SetName(SItemName.arg(I));
    FNamedComponents = Items->Count();
}

// ---------------------------------------------------------------------------------------------
// Creation

void TIWFormPolicyDesigner::IWAppFormCreate(QObject*) {
    PoliciesIndex = -1;
    ComponentsIndex = -1;
    rgPolicyType->SetItemIndex(-1);
    lbWarning->SetCaption(QString());
    btAddPolicy->SetEnabled(false);
}

void TIWFormPolicyDesigner::IWAppFormRender(QObject*) {
    const TIWTreeViewItem* Selected = ItemAt(tvPolicies, PoliciesIndex);
    const bool Policy = Selected && !Selected->Parent();
    const bool Component = Selected && Selected->Parent();
    btDelPolicy->SetEnabled(Policy);
    rgPolicyType->SetEditable(Policy);
    btDelComp->SetEnabled(Component);
    const TIWTreeViewItem* Offered = ItemAt(tvComponents, ComponentsIndex);
    btAddComp->SetEnabled(Policy && Offered && Offered->Parent());
}

void TIWFormPolicyDesigner::edAddPolicyAsyncKeyUp(QObject*) {
    btAddPolicy->SetEnabled(!edAddPolicy->Text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Selection

void TIWFormPolicyDesigner::SelectTVItem(TIWTreeViewItem* Item, TIWTreeView* Tree, int OldIndex) {
    if (TIWTreeViewItem* Old = OldIndex >= 0 ? ItemAt(Tree, OldIndex) : nullptr) {
        Old->SetFontColor(iwclBlue);
        Old->SetCaption(HtmlEscape(Old->PlainName()));
    }
    Tree->SetSelectedItem(Item);
    Item->SetFontColor(iwclWhite);
    Item->SetCaption(SHighlightOpen + Item->Caption() + SHighlightClose);
}

void TIWFormPolicyDesigner::tvPoliciesTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    SelectTVItem(ATreeViewItem, tvPolicies, PoliciesIndex);
    PoliciesIndex = ATreeViewItem->Index();
    const bool Policy = !ATreeViewItem->Parent();
    rgPolicyType->SetEditable(Policy);
    rgPolicyType->SetItemIndex(Policy ? ATreeViewItem->Tag() : -1);
}

void TIWFormPolicyDesigner::tvComponentsTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    SelectTVItem(ATreeViewItem, tvComponents, ComponentsIndex);
    ComponentsIndex = ATreeViewItem->Index();
}

void TIWFormPolicyDesigner::rgPolicyTypeClick(QObject*) {
    TIWTreeViewItem* Policy = ItemAt(tvPolicies, PoliciesIndex);
    const int Action = rgPolicyType->ItemIndex();
    // Only a policy takes a type (the selector is not offered for a component item).
    if (!Policy || Policy->Parent() || ActionImage(Action).isEmpty()) return;
    Policy->SetTag(Action);
    Policy->SetImageFiles(ActionImage(Action));
}

// ---------------------------------------------------------------------------------------------
// Commands

void TIWFormPolicyDesigner::btAddPolicyClick(QObject*) {
    const QString Name = edAddPolicy->Text();
    if (Name.isEmpty()) return;
    // A policy's name is a permission's name: the one name rule, nothing trimmed.
    const TzorFormPolicy* Owner =
        FFormPolicy ? FFormPolicy.data() : (FZorPolicy ? FZorPolicy->FormPolicy() : nullptr);
    if (const QString Refusal =
            NameRefusal(Owner ? Owner->GetSecurityManager() : nullptr, nkPermission, Name);
        !Refusal.isEmpty()) {
        lbWarning->SetCaption(Refusal + QLatin1Char('.'));
        return;
    }
    const QString Folded = AsciiLowerCase(Name);
    TIWTreeViewItems* Items = tvPolicies->Items();
    for (int I = 0; I < Items->Count(); ++I) {
        const TIWTreeViewItem* Item = Items->Item(I);
        if (!Item->Parent() && AsciiLowerCase(Item->PlainName()) == Folded) {
            lbWarning->SetCaption(SPolicyExists);
            return;
        }
    }
    TIWTreeViewItem* Item = AddItem(tvPolicies, nullptr, Name, NoAction, QString(), true);
    SelectTVItem(Item, tvPolicies, PoliciesIndex);
    PoliciesIndex = Item->Index();
    // The selector shows the new policy's type: none yet.
    rgPolicyType->SetItemIndex(-1);
    lbWarning->SetCaption(QString());
}

void TIWFormPolicyDesigner::btAddCompClick(QObject*) {
    TIWTreeViewItem* Policy = ItemAt(tvPolicies, PoliciesIndex);
    const TIWTreeViewItem* Offered = ItemAt(tvComponents, ComponentsIndex);
    // As the rendering offers it: a policy and a component, never a class.
    if (!Policy || Policy->Parent() || !Offered || !Offered->Parent()) return;
    // The highlight stays with the selection, the policy: the new item is drawn plain.
    AddItem(tvPolicies, Policy, Offered->PlainName(), NoAction, SComponentImage, false);
}

void TIWFormPolicyDesigner::btDelCompClick(QObject*) {
    TIWTreeViewItem* Item = ItemAt(tvPolicies, PoliciesIndex);
    if (!Item || !Item->Parent()) return; // a policy goes with "Delete Policy" only
    tvPolicies->Items()->Remove(Item);
    PoliciesIndex = -1;
}

bool TIWFormPolicyDesigner::MayStore() {
    if (FRequiredPermission.isEmpty()) return true;
    const TzorFormPolicy* Owner = FFormPolicy  ? FFormPolicy.data()
                                  : FZorPolicy ? FZorPolicy->FormPolicy()
                                               : nullptr;
    // What the session held when the page opened proves nothing now: the grant may have been
    // withdrawn since, anywhere.
    if (zorStillHolds(Owner ? Owner->GetSecurityManager() : nullptr, FRequiredPermission)) return true;
    if (TIWApplication* App = WebApplication()) App->ShowMessage(SNotAllowed);
    Release();
    return false;
}

void TIWFormPolicyDesigner::btDelPolicyClick(QObject*) {
    TIWTreeViewItem* Item = ItemAt(tvPolicies, PoliciesIndex);
    if (!Item || Item->Parent()) return;
    if (!MayStore()) return;
    const QString Name = Item->PlainName();
    // The stored record of this form goes, the table opened for it when closed; a policy that
    // exists only in the designer (nothing stored for this form, whatever the catalogue holds)
    // leaves the tree alone. A failed removal raises, and the policy stays in the tree.
    const bool Stored = FFormPolicy && FormPolicyDesign::RemoveStoredPolicy(FFormPolicy, FFormName, Name);
    tvPolicies->Items()->Remove(Item);
    PoliciesIndex = -1;
    rgPolicyType->SetItemIndex(-1);
    const TzorSecurityChange Change{.Action = QStringLiteral("policy-deleted"),
                                    .Permission = Name,
                                    .Form = FFormName,
                                    .Changed = Stored,
                                    .Text = (Stored ? SPolicyDeleted : SPolicyDropped).arg(Name)};
    if (TIWApplication* App = WebApplication()) App->SetFeedback(Change.Text);
    if (Stored && FOnPolicyChange) FOnPolicyChange(this, Change);
}

void TIWFormPolicyDesigner::btOKClick(QObject*) {
    if (!MayStore()) return;
    SavePolicies();
    Release();
}

void TIWFormPolicyDesigner::btCancelClick(QObject*) {
    Release();
}

void TIWFormPolicyDesigner::SavePolicies() {
    if (!FZorPolicy) throw Exception(SNoFormPolicy);
    QList<FormPolicyDesign::TDesignedPolicy> Designed;
    QHash<const TIWTreeViewItem*, qsizetype> PolicyOf;
    const TIWTreeViewItems* Items = tvPolicies->Items();
    for (int I = 0; I < Items->Count(); ++I) {
        const TIWTreeViewItem* Item = Items->Item(I);
        if (!Item->Parent()) {
            PolicyOf.insert(Item, Designed.size());
            FormPolicyDesign::TDesignedPolicy& Policy = Designed.emplace_back();
            Policy.Name = Item->PlainName();
            Policy.Action = Item->Tag() == NoAction ? int(paDisable) : Item->Tag();
        } else if (const auto It = PolicyOf.constFind(Item->Parent()); It != PolicyOf.constEnd()) {
            Designed[It.value()].Items.append(Item->PlainName());
        }
    }
    FormPolicyDesign::StorePolicies(FZorPolicy.data(), Designed, ParentFormName);
    if (TIWApplication* App = WebApplication()) App->SetFeedback(SPoliciesSaved);
    if (FOnPolicyChange)
        for (const FormPolicyDesign::TDesignedPolicy& Policy : Designed)
            FOnPolicyChange(this, {.Action = QStringLiteral("policy-saved"),
                                   .Permission = Policy.Name,
                                   .Form = ParentFormName,
                                   .Text = SPolicySaved.arg(Policy.Name)});
}
