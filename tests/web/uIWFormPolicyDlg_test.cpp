#include "FormPolicyFixture.h"

#include "rtl/JsonStream.h"

#include <QJsonArray>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class IWFormPolicyDlgTest : public TFormPolicyFixture {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWFormPolicyDlgTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWFormPolicyDlgTest, ExecuteFillsBothTreesAndShowsTheDesigner) {
    BuildHost(StoredPolicyRows());
    auto* btOther = Control<TIWButton>("btOther"); // a second button, after the other classes
    Dlg->IgnoreList()->Add()->SetComponent(lbTitle);
    QList<QObject*> Asked;
    Dlg->SetOnFilterComponent([&](QObject* Sender, QObject* C, bool& Allow) {
        EXPECT_EQ(Sender, Dlg);
        EXPECT_TRUE(Allow);
        Asked.append(C);
        if (C == btLoad) Allow = false;
    });
    // Policies streamed with the form are replaced by the stored ones of this form.
    FormPolicy->GetPolicies()->Add()->SetName(QStringLiteral("Streamed"));
    OpenDesigner();
    ASSERT_NE(Designer, nullptr);

    // The filter is asked for the securable components not ignored, in the owner's order; the
    // data source (none of Enabled, Visible, ReadOnly) and the ignored label are never offered.
    EXPECT_EQ(Asked, (QList<QObject*>{btSave, edNote, btLoad, Thing, btOther}));
    // One class item per class in the order of first appearance, its components in owner order.
    EXPECT_THAT(Items(Designer->tvComponents),
                ElementsAre("TIWButton", "TIWButton/btSave", "TIWEdit", "TIWEdit/edNote", "TReadOnlyThing",
                            "TReadOnlyThing/Thing", "TIWButton/btOther"));
    QStringList Names;
    for (int I = 0; I < Designer->tvComponents->Items()->Count(); ++I)
        Names.append(Designer->tvComponents->Items()->Item(I)->Name());
    EXPECT_EQ(Names, QStringList({"li0", "li1", "li2", "li3", "li4", "li5", "li6"}));
    EXPECT_TRUE(Html.contains(QLatin1String("id=\"li6\"")));
    const TIWTreeViewItem* Class = Designer->tvComponents->Items()->Item(0);
    EXPECT_EQ(Class->ImageFile(tisSelected), QStringLiteral("/files/comptype.gif"));
    EXPECT_EQ(Designer->tvComponents->Items()->Item(1)->ImageFile(), QStringLiteral("/files/component.gif"));

    // The stored policies of this form, with their action values and images, not the other form's.
    EXPECT_THAT(Items(Designer->tvPolicies),
                ElementsAre("Orders.Edit", "Orders.Edit/btSave", "Orders.Edit/edNote", "Orders.Hide",
                            "Orders.Hide/btLoad"));
    const TIWTreeViewItems* P = Designer->tvPolicies->Items();
    EXPECT_EQ(P->Item(0)->Tag(), 0);
    EXPECT_EQ(P->Item(0)->ImageFile(tisExpanded), QStringLiteral("/files/disable.gif"));
    EXPECT_EQ(P->Item(3)->Tag(), 1);
    EXPECT_EQ(P->Item(3)->ImageFile(tisSelected), QStringLiteral("/files/hide.gif"));
    EXPECT_EQ(P->Item(4)->Tag(), -1);
    EXPECT_EQ(P->Item(4)->ImageFile(), QStringLiteral("/files/component.gif"));
    EXPECT_EQ(Collection(), QStringList({"Orders.Edit:0:btSave,edNote", "Orders.Hide:1:btLoad"}));

    EXPECT_EQ(Designer->FormPolicy(), FormPolicy);
    EXPECT_EQ(Designer->FormName(), QStringLiteral("OrdersForm"));
    EXPECT_EQ(Designer->FZorPolicy.data(), FormPolicy->GetPolicies());
    EXPECT_EQ(Designer->ParentFormName, QStringLiteral("OrdersForm"));
    EXPECT_EQ(Designer->PoliciesIndex, -1);
    EXPECT_EQ(Designer->ComponentsIndex, -1);
    EXPECT_EQ(Designer->Title(), QStringLiteral("Form Policy"));
    EXPECT_TRUE(Html.contains(QLatin1String("src=\"/files/policy.gif\"")));
    for (const char* Path :
         {"/files/disable.gif", "/files/hide.gif", "/files/custom.gif", "/files/readonly.gif",
          "/files/component.gif", "/files/comptype.gif", "/files/policy.gif"}) {
        const auto Gif = Controller.InternalFiles()->Find(QLatin1String(Path));
        ASSERT_TRUE(Gif) << Path;
        EXPECT_TRUE(Gif->Data.startsWith("GIF89a\x10\0\x10\0\xF7")) << Path; // 16 x 16, 256 colours
    }
}

TEST_P(IWFormPolicyDlgTest, ExecuteRefusesWhatCannotWorkAndShowsNothing) {
    const struct {
        std::function<void()> Break;
        QString Message;
    } Cases[] = {
        {[&] { Dlg->SetFormPolicy(nullptr); }, QStringLiteral("You must specify a FormPolicy.")},
        {[&] { Dlg->setParent(Root.get()); }, QStringLiteral("Invalid class typecast")},
        {[&] { FormPolicy->SetSecurityManager(nullptr); },
         QStringLiteral("You must specify a SecurityManager.")},
        {[&] { Manager->PermissionBindary()->SetDataSource(nullptr); },
         QStringLiteral("You must specify a DataSource for the SecurityManager's PermissionBindary.")},
    };
    for (const auto& C : Cases) {
        delete Host; // with its dialog, unless a case moved it
        BuildHost(StoredPolicyRows());
        C.Break();
        try {
            Dlg->Execute();
            ADD_FAILURE() << "no exception for " << C.Message.toStdString();
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Message);
            EXPECT_EQ(dynamic_cast<const EInvalidCast*>(&E) != nullptr,
                      C.Message == QLatin1String("Invalid class typecast"));
        }
        EXPECT_EQ(App->ActiveForm(), Host) << C.Message.toStdString();
        EXPECT_EQ(App->Forms(), QList<TIWAppForm*>{Host}) << C.Message.toStdString();
    }
}

TEST_P(IWFormPolicyDlgTest, AFailingLoadLeavesNoPage) {
    BuildHost(StoredPolicyRows());
    Manager->PermissionBindary()->SetItemField(QStringLiteral("NoSuchColumn"));
    EXPECT_THROW(Dlg->Execute(), EDatabaseError);
    EXPECT_EQ(App->Forms(), QList<TIWAppForm*>{Host});
    EXPECT_EQ(App->ActiveForm(), Host);
}

// ---------------------------------------------------------------------------------------------
// The parts that need no tables.

namespace {

class IWFormPolicyDlgUnitTest : public ::testing::Test {
protected:
    TIWServerController Controller;
    std::unique_ptr<TIWApplication> App = std::make_unique<TIWApplication>(&Controller);
    TIWApplication::TScope Scope{App.get()};
};

} // namespace

TEST_F(IWFormPolicyDlgUnitTest, AddToListSkipsEmptyNamesAndGroupsByExactClassName) {
    auto* Form = new TIWAppForm(nullptr);
    auto* Dlg = new TzorIWFormPolicyDlg(Form);
    auto* D = new TIWFormPolicyDesigner(nullptr);
    Dlg->AddToList(D, QString(), QStringLiteral("TIWButton"));
    Dlg->AddToList(D, QStringLiteral("btA"), QString());
    EXPECT_EQ(D->tvComponents->Items()->Count(), 0);
    Dlg->AddToList(D, QStringLiteral("btA"), QStringLiteral("TIWButton"));
    Dlg->AddToList(D, QStringLiteral("TIWLabel"), QStringLiteral("TIWButton")); // named like a class
    Dlg->AddToList(D, QStringLiteral("lbA"), QStringLiteral("TIWLabel"));
    Dlg->AddToList(D, QStringLiteral("btB"), QStringLiteral("tiwbutton")); // another class name
    QStringList Shown;
    for (int I = 0; I < D->tvComponents->Items()->Count(); ++I) {
        const TIWTreeViewItem* Item = D->tvComponents->Items()->Item(I);
        Shown.append((Item->Parent() ? Item->Parent()->PlainName() + QLatin1Char('/') : QString()) +
                     Item->PlainName() + QLatin1Char('=') + Item->Name());
    }
    EXPECT_EQ(Shown, QStringList({"TIWButton=li0", "TIWButton/btA=li1", "TIWButton/TIWLabel=li2",
                                  "TIWLabel=li3", "TIWLabel/lbA=li4", "tiwbutton=li5", "tiwbutton/btB=li6"}));
    // Items taken out move the others: the next addition names them all again.
    D->tvComponents->Items()->Remove(D->tvComponents->Items()->Item(3));
    Dlg->AddToList(D, QStringLiteral("btC"), QStringLiteral("TIWButton"));
    for (int I = 0; I < D->tvComponents->Items()->Count(); ++I)
        EXPECT_EQ(D->tvComponents->Items()->Item(I)->Name(), QStringLiteral("li%1").arg(I));
}

TEST_F(IWFormPolicyDlgUnitTest, GetClassImageIsTheDesktopDesignersTable) {
    TzorIWFormPolicyDlg Dlg;
    const struct {
        const char* Class;
        int Image;
    } Cases[] = {{"tlabel", 1},       {"TDBText", 1},   {"TEdit", 2},     {"TDBEDIT", 2},
                 {"TButton", 3},      {"TBitBtn", 3},   {"TCheckBox", 4}, {"TDBCheckBox", 4},
                 {"TRadioButton", 5}, {"TMenuItem", 6}, {"TListBox", 7},  {"TDBListBox", 7},
                 {"TMemo", 8},        {"TDBMemo", 8},   {"TIWLabel", 9},  {"", 9}};
    for (const auto& C : Cases)
        EXPECT_EQ(Dlg.GetClassImage(QLatin1String(C.Class)), C.Image) << C.Class;
}

TEST_F(IWFormPolicyDlgUnitTest, IgnoreListItemsReferToComponentsByIdentity) {
    auto* Form = new TIWAppForm(nullptr);
    auto* Other = new TIWAppForm(nullptr);
    auto* Dlg = new TzorIWFormPolicyDlg(Form);
    auto* Mine = new TIWButton(Form);
    Mine->SetName(QStringLiteral("btSame"));
    auto* Theirs = new TIWButton(Other);
    Theirs->SetName(QStringLiteral("btSame"));
    TControlCollection* List = Dlg->IgnoreList();
    EXPECT_EQ(List->GetOwner(), Dlg);
    TControlItem* Empty = List->Add();
    TControlItem* Item = List->Add();
    Item->SetComponent(Mine);
    EXPECT_TRUE(List->IsIgnored(Mine));
    EXPECT_FALSE(List->IsIgnored(Theirs)); // the same name is not the same component
    EXPECT_EQ(Empty->GetDisplayName(), QStringLiteral("Item 0"));
    EXPECT_EQ(Item->GetDisplayName(), QStringLiteral("btSame"));
    EXPECT_EQ(List->Insert(0)->GetDisplayName(), QStringLiteral("Item 0"));
    EXPECT_EQ(Empty->GetDisplayName(), QStringLiteral("Item 1"));

    // Assign copies the component from another control item and refuses any other kind.
    List->SetItem(0, Item);
    EXPECT_EQ(List->GetItem(0)->Component(), Mine);
    TzorFormPolicy Policy;
    TzorPolicyItem* Foreign = Policy.GetPolicies()->Add();
    try {
        List->GetItem(0)->Assign(Foreign);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Invalid class typecast"));
    }
    EXPECT_EQ(List->GetItem(0)->Component(), Mine);

    // A component that goes away is no longer referred to.
    delete Mine;
    EXPECT_EQ(Item->Component(), nullptr);
    EXPECT_EQ(Item->GetDisplayName(), QStringLiteral("Item 2"));
}

TEST_F(IWFormPolicyDlgUnitTest, TheIgnoreListStreamsWithTheFormDocument) {
    RegisterComponentClass<TzorIWFormPolicyDlg>();
    RegisterComponentClass<TIWButton>();
    RegisterComponentClass<TzorFormPolicy>();
    TDataModule Root;
    Root.SetName(QStringLiteral("OrdersForm"));
    auto* Save = new TIWButton(&Root);
    Save->SetName(QStringLiteral("btSave"));
    auto* Load = new TIWButton(&Root);
    Load->SetName(QStringLiteral("btLoad"));
    auto* Policy = new TzorFormPolicy(&Root);
    Policy->SetName(QStringLiteral("FormPolicy"));
    auto* Dlg = new TzorIWFormPolicyDlg(&Root);
    Dlg->SetName(QStringLiteral("IWFormPolicyDlg"));
    Dlg->SetFormPolicy(Policy);
    Dlg->SetFormName(QStringLiteral("Kept"));
    Dlg->IgnoreList()->Add()->SetComponent(Load);
    Dlg->IgnoreList()->Add()->SetComponent(Save);

    const QJsonObject Document = WriteComponentJson(&Root);
    const std::unique_ptr<QObject> Copy(ReadComponentJson(Document));
    auto* Read = Copy->findChild<TzorIWFormPolicyDlg*>(QStringLiteral("IWFormPolicyDlg"));
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->FormName(), QStringLiteral("Kept"));
    EXPECT_EQ(Read->FormPolicy(), Copy->findChild<TzorFormPolicy*>(QStringLiteral("FormPolicy")));
    ASSERT_EQ(Read->IgnoreList()->Count(), 2);
    EXPECT_EQ(Read->IgnoreList()->GetItem(0)->Component(),
              Copy->findChild<TIWButton*>(QStringLiteral("btLoad")));
    EXPECT_EQ(Read->IgnoreList()->GetItem(1)->Component(),
              Copy->findChild<TIWButton*>(QStringLiteral("btSave")));
}

TEST_F(IWFormPolicyDlgUnitTest, TheFormPolicyReferenceEndsWithTheFormPolicy) {
    auto* Form = new TIWAppForm(nullptr);
    auto* Policy = new TzorFormPolicy(Form);
    auto* Dlg = new TzorIWFormPolicyDlg(Form);
    Dlg->SetFormPolicy(Policy);
    delete Policy;
    EXPECT_EQ(Dlg->FormPolicy(), nullptr);
}
