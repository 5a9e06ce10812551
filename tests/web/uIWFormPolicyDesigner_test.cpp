#include "FormPolicyFixture.h"

#include "support/NameRuleCases.h"

using ::testing::ElementsAre;

namespace {

class IWFormPolicyDesignerTest : public TFormPolicyFixture {
protected:
    // The policies tree as "name=action" for policies and "policy/name" for their components.
    QStringList Policies() const {
        QStringList Result;
        const TIWTreeViewItems* Items = Designer->tvPolicies->Items();
        for (int I = 0; I < Items->Count(); ++I) {
            const TIWTreeViewItem* Item = Items->Item(I);
            Result.append(Item->Parent()
                              ? Item->Parent()->PlainName() + QLatin1Char('/') + Item->PlainName()
                              : Item->PlainName() + QLatin1Char('=') + QString::number(Item->Tag()));
        }
        return Result;
    }
    void TypeName(const QString& Text) {
        Designer->edAddPolicy->SetText(Text);
        Designer->edAddPolicyAsyncKeyUp(Designer->edAddPolicy);
    }
    void AddPolicy(const QString& Name) {
        TypeName(Name);
        Designer->btAddPolicy->Click();
        Render();
    }
    void ChooseType(int Action) {
        Designer->rgPolicyType->SetItemIndex(Action);
        Designer->rgPolicyTypeClick(Designer->rgPolicyType);
    }
    void AddComponent(const QString& ClassSlashName) {
        ClickItem(Designer->tvComponents, ClassSlashName);
        Designer->btAddComp->Click();
        Render();
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWFormPolicyDesignerTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWFormPolicyDesignerTest, TheSelectionDecidesWhatCanBeDone) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    TIWFormPolicyDesigner* D = Designer;
    auto Offered = [&] {
        return QStringList{D->btAddPolicy->Enabled() ? "AddPolicy" : "",
                           D->btDelPolicy->Enabled() ? "DelPolicy" : "",
                           D->rgPolicyType->Editable() ? "Type" : "",
                           D->btAddComp->Enabled() ? "AddComp" : "", D->btDelComp->Enabled() ? "DelComp" : ""}
            .join(QLatin1Char(' '))
            .simplified();
    };
    EXPECT_EQ(Offered(), QString());
    EXPECT_EQ(D->rgPolicyType->ItemIndex(), -1);
    EXPECT_EQ(D->lbWarning->Caption(), QString());
    // "Add Policy" follows the entry while the administrator types.
    TypeName(QStringLiteral("x"));
    EXPECT_EQ(Offered(), QStringLiteral("AddPolicy"));
    TypeName(QString());
    EXPECT_EQ(Offered(), QString());

    // A policy: its type is shown and can be changed, it can be deleted.
    ClickItem(D->tvPolicies, QStringLiteral("Orders.Hide"));
    EXPECT_EQ(Offered(), QStringLiteral("DelPolicy Type"));
    EXPECT_EQ(D->rgPolicyType->ItemIndex(), 1);
    TIWTreeViewItem* Hide = D->tvPolicies->Items()->Item(3);
    EXPECT_EQ(Hide->Caption(), QStringLiteral("<span style=\"background-color:blue\">Orders.Hide</span>"));
    EXPECT_EQ(Hide->FontColor(), iwclWhite);
    // A class item does not make "Add Component" available, a component item does.
    ClickItem(D->tvComponents, QStringLiteral("TIWButton"));
    EXPECT_EQ(Offered(), QStringLiteral("DelPolicy Type"));
    ClickItem(D->tvComponents, QStringLiteral("TIWButton/btSave"));
    EXPECT_EQ(Offered(), QStringLiteral("DelPolicy Type AddComp"));
    EXPECT_EQ(D->ComponentsIndex, 1);
    EXPECT_EQ(D->tvComponents->Items()->Item(0)->FontColor(), iwclBlue); // left again

    // A component item of a policy: no type, only "Delete Component".
    ClickItem(D->tvPolicies, QStringLiteral("Orders.Edit/edNote"));
    EXPECT_EQ(Offered(), QStringLiteral("DelComp"));
    EXPECT_EQ(D->rgPolicyType->ItemIndex(), -1);
    EXPECT_EQ(Hide->Caption(), QStringLiteral("Orders.Hide"));
    EXPECT_EQ(Hide->FontColor(), iwclBlue);
    ClickItem(D->tvPolicies, QStringLiteral("Orders.Edit"));
    EXPECT_EQ(D->rgPolicyType->ItemIndex(), 0);
    // Clicking the selected item again keeps one highlight.
    ClickItem(D->tvPolicies, QStringLiteral("Orders.Edit"));
    EXPECT_EQ(D->tvPolicies->Items()->Item(0)->Caption(),
              QStringLiteral("<span style=\"background-color:blue\">Orders.Edit</span>"));
    // An index past the end is no selection.
    D->PoliciesIndex = 99;
    Render();
    EXPECT_EQ(Offered(), QString());
    // What the rendering does not offer, the page does not accept.
    const QString Unavailable =
        QStringLiteral("That control is not available on the current page. Nothing was changed.");
    Post(QStringLiteral("btDelPolicy:click"));
    EXPECT_TRUE(Html.contains(Unavailable));
    Render();
    Post(QStringLiteral("rgPolicyType:click"), {{QStringLiteral("rgPolicyType"), QStringLiteral("2")}});
    EXPECT_TRUE(Html.contains(Unavailable));
    EXPECT_EQ(D->tvPolicies->Items()->Count(), 5);
    EXPECT_EQ(D->tvPolicies->Items()->Item(0)->Tag(), 0);
}

// A policy's name meets the one name rule of every path; a refused one is said in red.
TEST_P(IWFormPolicyDesignerTest, AddPolicyAppliesTheOneNameRule) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    for (const TNameRuleCase& C : NameRuleCases()) {
        if (C.Name.isEmpty()) continue; // "Add Policy" waits for a character
        SCOPED_TRACE(C.Why);
        const int Before = Designer->tvPolicies->Items()->Count();
        AddPolicy(C.Name);
        EXPECT_EQ(Designer->tvPolicies->Items()->Count(), Before + (C.Refusal.isEmpty() ? 1 : 0));
        EXPECT_EQ(Designer->lbWarning->Caption(),
                  C.Refusal.isEmpty() ? QString() : C.Refusal.arg(QStringLiteral("permission")) + ".");
    }
}

// Execute loads the stored policies, which switches the filter off; the developer's filter text,
// filtered flag and open flag come back, and the designer still stores and deletes this form's
// records only.
TEST_P(IWFormPolicyDesignerTest, ExecuteLeavesTheDevelopersFilterAsItWas) {
    BuildHost(StoredPolicyRows());
    const QString Filter = QStringLiteral("FormName='OtherForm'");
    for (const bool Open : {false, true}) {
        SCOPED_TRACE(Open ? "open" : "closed");
        Permissions->SetFilter(Filter);
        Permissions->SetFiltered(true);
        Permissions->SetActive(Open);
        OpenDesigner();
        EXPECT_EQ(Permissions->Filter(), Filter);
        EXPECT_TRUE(Permissions->Filtered());
        EXPECT_EQ(Permissions->Active(), Open);
        EXPECT_EQ(Designer->tvPolicies->Items()->Count(), 5) << "the stored policies of this form";
        Post(QStringLiteral("btCancel:click"));
    }
    OpenDesigner();
    AddPolicy(QStringLiteral("Orders.New"));
    Post(QStringLiteral("btOK:click"));
    EXPECT_EQ(Permissions->Filter(), Filter);
    EXPECT_TRUE(Permissions->Filtered());
    Permissions->SetFiltered(false);
    EXPECT_EQ(Stored().size(), 5) << "one record added, none doubled";
}

TEST_P(IWFormPolicyDesignerTest, AddPolicyRefusesADuplicateNameAndSelectsTheNewOne) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Hide"));
    AddPolicy(QStringLiteral("ORDERS.edit")); // differs only in letter case
    EXPECT_EQ(Designer->lbWarning->Caption(), QStringLiteral("Policyname already exists."));
    EXPECT_EQ(Designer->tvPolicies->Items()->Count(), 5);
    EXPECT_EQ(Designer->PoliciesIndex, 3);
    AddPolicy(QStringLiteral("btSave")); // a component's name is no policy's
    EXPECT_EQ(Designer->lbWarning->Caption(), QString());
    AddPolicy(QStringLiteral("New <b>One</b>"));
    EXPECT_THAT(Policies(),
                ElementsAre("Orders.Edit=0", "Orders.Edit/btSave", "Orders.Edit/edNote", "Orders.Hide=1",
                            "Orders.Hide/btLoad", "btSave=-1", "New <b>One</b>=-1"));
    const TIWTreeViewItem* New = Designer->tvPolicies->Items()->Item(6);
    EXPECT_EQ(New->Caption(),
              QStringLiteral("<span style=\"background-color:blue\">New &lt;b&gt;One&lt;/b&gt;</span>"));
    EXPECT_EQ(New->ImageFile(), QString());
    EXPECT_EQ(Designer->PoliciesIndex, 6);
    EXPECT_EQ(Designer->rgPolicyType->ItemIndex(), -1); // no type chosen yet
    EXPECT_TRUE(Designer->rgPolicyType->Editable());
    EXPECT_EQ(Designer->edAddPolicy->Text(), QStringLiteral("New <b>One</b>")); // the entry keeps its text
    EXPECT_EQ(Designer->tvPolicies->Items()->Item(5)->Caption(), QStringLiteral("btSave"));
    // An empty entry adds nothing.
    Designer->edAddPolicy->SetText(QString());
    Designer->btAddPolicyClick(Designer);
    EXPECT_EQ(Designer->tvPolicies->Items()->Count(), 7);
}

TEST_P(IWFormPolicyDesignerTest, TypesAndComponentsChangeOnlyTheTree) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    const QList<QStringList> Before = Stored();
    AddPolicy(QStringLiteral("Notes"));
    ChooseType(3);
    const TIWTreeViewItem* Notes = Designer->tvPolicies->Items()->Item(5);
    EXPECT_EQ(Notes->Tag(), 3);
    EXPECT_EQ(Notes->ImageFile(tisSelected), QStringLiteral("/files/readonly.gif"));
    // The same component twice, and a class item that adds nothing.
    AddComponent(QStringLiteral("TIWEdit/edNote"));
    AddComponent(QStringLiteral("TIWEdit/edNote"));
    ClickItem(Designer->tvComponents, QStringLiteral("TIWButton"));
    Designer->btAddCompClick(Designer);
    EXPECT_THAT(Policies(),
                ElementsAre("Orders.Edit=0", "Orders.Edit/btSave", "Orders.Edit/edNote", "Orders.Hide=1",
                            "Orders.Hide/btLoad", "Notes=3", "Notes/edNote", "Notes/edNote"));
    // The selection and its highlight stay on the policy, so more components can follow.
    EXPECT_EQ(Designer->PoliciesIndex, 5);
    EXPECT_TRUE(Notes->Caption().startsWith(QLatin1String("<span")));
    const TIWTreeViewItem* Added = Designer->tvPolicies->Items()->Item(6);
    EXPECT_EQ(Added->Caption(), QStringLiteral("edNote"));
    EXPECT_EQ(Added->Tag(), -1);
    EXPECT_EQ(Added->ImageFile(), QStringLiteral("/files/component.gif"));

    // "Delete Component" removes the selected component item; on a policy it does nothing.
    Designer->btDelCompClick(Designer);
    EXPECT_EQ(Designer->tvPolicies->Items()->Count(), 8);
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Edit/btSave"));
    ChooseType(2); // not for a component item
    EXPECT_EQ(Designer->tvPolicies->Items()->Item(0)->Tag(), 0);
    EXPECT_EQ(Designer->tvPolicies->Items()->Item(1)->Tag(), -1);
    Designer->btDelComp->Click();
    EXPECT_EQ(Designer->PoliciesIndex, -1);
    EXPECT_THAT(Policies(), ElementsAre("Orders.Edit=0", "Orders.Edit/edNote", "Orders.Hide=1",
                                        "Orders.Hide/btLoad", "Notes=3", "Notes/edNote", "Notes/edNote"));
    EXPECT_EQ(Stored(), Before);
    EXPECT_EQ(Collection(), QStringList({"Orders.Edit:0:btSave,edNote", "Orders.Hide:1:btLoad"}));
}

TEST_P(IWFormPolicyDesignerTest, OkStoresEveryPolicyOfTheTree) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Hide"));
    ChooseType(3);
    AddComponent(QStringLiteral("TReadOnlyThing/Thing"));
    AddPolicy(QStringLiteral("New.One")); // no type chosen: stored as disable
    AddComponent(QStringLiteral("TIWButton/btLoad"));
    AddComponent(QStringLiteral("TIWEdit/edNote"));
    AddPolicy(QStringLiteral("Empty"));
    ChooseType(1);
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Hide"));
    AddComponent(QStringLiteral("TIWButton/btSave"));        // after the later policies in the list
    Designer->ParentFormName = QStringLiteral("OrdersForm"); // as the dialog set it
    Permissions->Close();

    Designer->btOK->Click();
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "btSave,edNote", "0", "OrdersForm"},
                                            {"Reports.View", "<null>", "0", "<null>"},
                                            {"Orders.Hide", "btLoad,Thing,btSave", "3", "OrdersForm"},
                                            {"Other.Edit", "btX", "3", "OtherForm"},
                                            {"New.One", "btLoad,edNote", "0", "OrdersForm"},
                                            {"Empty", "", "1", "OrdersForm"}}));
    EXPECT_EQ(Collection(), QStringList({"Orders.Edit:0:btSave,edNote", "Orders.Hide:3:btLoad,Thing,btSave",
                                         "New.One:0:btLoad,edNote", "Empty:1:"}));
    EXPECT_FALSE(Permissions->Active()); // closed again, as it was
    // Committed: another connection to the database sees the records.
    if (TDataSet* Other = Db->OpenSecondView(QStringLiteral("Permissions"), Root.get())) {
        EXPECT_EQ(Rows(Other, {QStringLiteral("Permission")}).size(), 6);
    }
    EXPECT_TRUE(Designer->Released());
    EXPECT_EQ(App->ActiveForm(), Host);
}

TEST_P(IWFormPolicyDesignerTest, ParentFormNameIsTheFormOfEverySavedPolicy) {
    BuildHost({});
    OpenDesigner();
    AddPolicy(QStringLiteral("Only"));
    Designer->ParentFormName = QStringLiteral("Elsewhere");
    Designer->btOKClick(Designer);
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Only", "", "0", "Elsewhere"}}));
}

TEST_P(IWFormPolicyDesignerTest, DeletePolicyRemovesTheRecordAtOnceAndCancelKeepsTheCollection) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Hide"));
    Designer->btDelPolicy->Click();
    EXPECT_THAT(Policies(), ElementsAre("Orders.Edit=0", "Orders.Edit/btSave", "Orders.Edit/edNote"));
    EXPECT_EQ(Designer->PoliciesIndex, -1);
    EXPECT_EQ(Stored().size(), 3);
    // A policy only the tree has goes from the tree only.
    AddPolicy(QStringLiteral("Unsaved"));
    Designer->btDelPolicy->Click();
    EXPECT_EQ(Designer->tvPolicies->Items()->Count(), 3);

    Designer->btCancel->Click();
    EXPECT_TRUE(Designer->Released());
    EXPECT_EQ(App->ActiveForm(), Host);
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "btSave,edNote", "0", "OrdersForm"},
                                            {"Reports.View", "<null>", "0", "<null>"},
                                            {"Other.Edit", "btX", "3", "OtherForm"}}));
    EXPECT_EQ(Collection(), QStringList({"Orders.Edit:0:btSave,edNote", "Orders.Hide:1:btLoad"}));
}

TEST_P(IWFormPolicyDesignerTest, AFailedDeleteShowsTheMessageAndThePageStaysUsable) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Hide"));
    Manager->PermissionBindary()->SetFormNameField(QStringLiteral("NoSuchColumn"));
    Post(QStringLiteral("btDelPolicy:click"));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].contains(QLatin1String("NoSuchColumn")));
    EXPECT_EQ(App->ActiveForm(), Designer);
    EXPECT_EQ(Designer->tvPolicies->Items()->Count(), 5) << "the policy stays in the tree";
    EXPECT_EQ(Stored().size(), 4);
    // Mended, the same page goes on: the next post is accepted.
    Manager->PermissionBindary()->SetFormNameField(QStringLiteral("FormName"));
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Hide"));
    Post(QStringLiteral("btDelPolicy:click"));
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(Stored().size(), 3);
}

// A policy added in the designer under the name of a plain catalogue permission, or of a policy
// stored for another form only, has no record of this form: it goes from the designer, no row is
// touched, and the page says so. A stored policy goes also while the table is closed.
TEST_P(IWFormPolicyDesignerTest, DeletingAPolicyThatExistsOnlyInTheDesignerTouchesNoRow) {
    BuildHost(StoredPolicyRows());
    OpenDesigner();
    for (const QString& Name : {QStringLiteral("Reports.View"), QStringLiteral("Other.Edit")}) {
        SCOPED_TRACE(Name.toStdString());
        const int Count = Designer->tvPolicies->Items()->Count();
        AddPolicy(Name);
        Post(QStringLiteral("btDelPolicy:click"));
        EXPECT_EQ(Messages(), QStringList());
        EXPECT_EQ(Designer->tvPolicies->Items()->Count(), Count);
        EXPECT_EQ(Stored().size(), 4);
        EXPECT_EQ(
            App->Feedback(),
            QStringLiteral("Removed the policy %1 from the designer; nothing was stored for it.").arg(Name));
    }
    Permissions->Close();
    ClickItem(Designer->tvPolicies, QStringLiteral("Orders.Hide"));
    Post(QStringLiteral("btDelPolicy:click"));
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(App->Feedback(), QStringLiteral("Deleted the policy Orders.Hide."));
    EXPECT_FALSE(Permissions->Active()) << "closed again";
    EXPECT_EQ(Stored().size(), 3);
}

TEST_P(IWFormPolicyDesignerTest, AFailedOkShowsTheMessageAndLeavesNoHalfWrittenRecord) {
    BuildHost({});
    OpenDesigner();
    AddPolicy(QStringLiteral("New.One"));
    Manager->PermissionBindary()->SetActionField(QStringLiteral("NoSuchColumn"));
    Post(QStringLiteral("btOK:click"));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].contains(QLatin1String("NoSuchColumn")));
    EXPECT_EQ(App->ActiveForm(), Designer);
    Manager->PermissionBindary()->SetActionField(QStringLiteral("Action"));
    EXPECT_EQ(Stored(), QList<QStringList>{}) << "the failed write is not posted later";
    // Once mended, OK works on the same page.
    Post(QStringLiteral("btOK:click"));
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(Stored(), (QList<QStringList>{{"New.One", "", "0", "OrdersForm"}}));
    EXPECT_EQ(App->ActiveForm(), Host);
}

TEST_P(IWFormPolicyDesignerTest, AWriteRefusedPartWayKeepsWhatWasStoredBeforeIt) {
    if (GetParam() == TBackend::Memory) GTEST_SKIP() << "a memory table refuses no write";
    BuildHost(StoredPolicyRows());
    if (GetParam() == TBackend::SQLite) {
        Db->Connection()->ExecSql(QStringLiteral(
            "CREATE TRIGGER Refuse BEFORE INSERT ON \"Permissions\" WHEN NEW.\"Permission\" = 'Bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    } else {
        Db->Connection()->ExecSql(QStringLiteral(
            "CREATE FUNCTION refuse_bad() RETURNS trigger AS $$ BEGIN IF NEW.\"Permission\" = 'Bad' THEN "
            "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
        Db->Connection()->ExecSql(QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON \"Permissions\" "
                                                 "FOR EACH ROW EXECUTE FUNCTION refuse_bad()"));
    }
    OpenDesigner();
    for (const char* Name : {"Good", "Bad", "Later"})
        AddPolicy(QLatin1String(Name));
    Post(QStringLiteral("btOK:click"));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].contains(QLatin1String("refused")));
    EXPECT_EQ(Stored().size(), 5);
    EXPECT_EQ(Stored().constLast(), (QStringList{"Good", "", "0", "OrdersForm"}));
    TDataSet* Other = Db->OpenSecondView(QStringLiteral("Permissions"), Root.get());
    ASSERT_NE(Other, nullptr);
    EXPECT_EQ(Rows(Other, {QStringLiteral("Permission")}).constLast(), QStringList{"Good"});
    EXPECT_EQ(Collection(),
              QStringList({"Orders.Edit:0:btSave,edNote", "Orders.Hide:1:btLoad", "Good:0:", "Bad:0:"}));
    EXPECT_EQ(App->ActiveForm(), Designer);
}

TEST(IWFormPolicyDesignerMainForm, AnApplicationWithoutAMainFormStartsWithTheDesigner) {
    TIWServerController Controller;
    {
        TIWApplication App(&Controller);
        const QString Page = QString::fromUtf8(App.HandleGet().Body);
        EXPECT_NE(qobject_cast<TIWFormPolicyDesigner*>(App.ActiveForm()), nullptr);
        EXPECT_TRUE(Page.contains(QLatin1String("id=\"tvPolicies\"")));
    }
    // Only then: a main form of the application's own comes first.
    Controller.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
    TIWApplication App(&Controller);
    App.HandleGet();
    ASSERT_NE(App.ActiveForm(), nullptr);
    EXPECT_EQ(qobject_cast<TIWFormPolicyDesigner*>(App.ActiveForm()), nullptr);
}
