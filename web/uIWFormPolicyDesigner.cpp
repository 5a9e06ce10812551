#include "uIWFormPolicyDesigner.h"

#include "IWPageKit.h"

#include "rtl/Exception.h"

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

// The choices of the type selector, by the action's ordinal.
const char* const PolicyTypeTexts[] = {"Set policy type as enable/disable", "Set policy type as show/hide",
                                       "Set policy type as custom action", "Set policy type as readonly"};
const char* const ActionImages[] = {"/files/disable.gif", "/files/hide.gif", "/files/custom.gif",
                                    "/files/readonly.gif"};

constexpr TIWColor WarningColor = 0xFF0000;

// Page geometry: a heading band of 689 x 25 over a region of 689 x 321.
constexpr int PageWidth = 689;
constexpr int RegionHeight = 321;
constexpr int LeftX = 10, MiddleX = 226, RightX = 479;
constexpr int LabelY = 45, TreeY = 65, TreeSize = 200;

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
    btAddComp = MakeButton(this, "btAddComp", IWRegion1, MiddleX + 44, TreeY + 95, 145, SAddComp);
    btDelComp = MakeButton(this, "btDelComp", IWRegion1, MiddleX + 44, TreeY + 127, 145, SDelComp);
    btDelComp->SetConfirmation(SConfirmDelComp);
    // Right: the components of the form.
    lbComponents = MakeLabel(this, "lbComponents", IWRegion1, RightX, LabelY, SComponents);
    tvComponents = Make<TIWTreeView>(this, "tvComponents", IWRegion1, RightX, TreeY, TreeSize, TreeSize);
    // Bottom right.
    btOK = MakeButton(this, "btOK", IWRegion1, 503, 284, 84, SOK);
    btCancel = MakeButton(this, "btCancel", IWRegion1, 595, 284, 84, SCancel);

    SetOnCreate([this](QObject* Sender) { IWAppFormCreate(Sender); });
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
