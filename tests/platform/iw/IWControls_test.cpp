#include "IWTestForms.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A web application made current, and a form of its own, for rendering controls without HTTP.
class IWControlsTest : public ::testing::Test {
protected:
    QString RenderOf(TIWControl* Control) {
        TIWRenderContext Context;
        QString Out;
        Control->Render(Context, Out);
        return Out;
    }

    TIWServerController Controller;
    TIWApplication App{&Controller};
    TIWApplication::TScope Scope{&App};
    TTestForm* Form = new TTestForm;
};

const QString SAttack = QStringLiteral("<img src=x onerror=alert(1)>\"'&");
const QString SEscaped = QStringLiteral("&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;");

} // namespace

TEST(HtmlEscapeTest, EscapesEveryCharacterThatCanEndTextOrAnAttribute) {
    const struct {
        QString In, Out;
    } Cases[] = {
        {QString(), QString()},
        {QStringLiteral("plain Ärger"), QStringLiteral("plain Ärger")},
        {SAttack, SEscaped},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(HtmlEscape(C.In), C.Out) << C.In.toStdString();
    EXPECT_EQ(HtmlColor(0x7798C4), QStringLiteral("#7798C4"));
    EXPECT_EQ(HtmlColor(iwclNone), QString());
}

TEST_F(IWControlsTest, TextsFromDataAreEscapedInEveryControl) {
    auto* Label = Form->Make<TIWLabel>("lbAttack");
    Label->SetCaption(SAttack);
    Label->SetHint(SAttack);
    Form->edName->SetText(SAttack);
    Form->btSave->SetCaption(SAttack);
    Form->btRemove->SetConfirmation(SAttack);
    Form->page0->SetTitle(SAttack);
    auto* Image = Form->Make<TIWImageFile>("imAttack");
    Image->SetImageFile(SAttack);
    for (TIWControl* C :
         QList<TIWControl*>{Label, Form->edName, Form->btSave, Form->btRemove, Form->tabs, Image}) {
        const QString Html = RenderOf(C);
        EXPECT_FALSE(Html.contains(QLatin1String("<img src=x"))) << Html.toStdString();
        EXPECT_TRUE(Html.contains(SEscaped)) << Html.toStdString();
    }
}

TEST_F(IWControlsTest, AMaskedEntryNeverRendersItsText) {
    Form->edSecret->SetText(QStringLiteral("hunter2"));
    const QString Html = RenderOf(Form->edSecret);
    EXPECT_TRUE(Html.contains(QLatin1String("type=\"password\"")));
    EXPECT_FALSE(Html.contains(QLatin1String("hunter2")));
    EXPECT_FALSE(Html.contains(QLatin1String("value=")));
}

TEST_F(IWControlsTest, DisabledOrHiddenControlsOfferNothingToPost) {
    Form->btSave->SetEnabled(false);
    Form->edName->SetReadOnly(true);
    Form->btRemove->SetVisible(false);
    TIWRenderContext Context;
    QString Out;
    Form->RenderBody(Context, Out);
    EXPECT_TRUE(Out.contains(QLatin1String("<span id=\"btRemove\" hidden></span>")));
    EXPECT_FALSE(Out.contains(QLatin1String("Remove it?")));
    EXPECT_FALSE(Context.EventTargets().contains(QStringLiteral("btSave")));
    EXPECT_FALSE(Context.EventTargets().contains(QStringLiteral("btRemove")));
    EXPECT_FALSE(Context.Inputs().contains(QStringLiteral("edName")));
    EXPECT_TRUE(Context.Inputs().contains(QStringLiteral("edSecret")));
    // A disabled region disables what it holds.
    auto* Region = Form->Make<TIWRegion>("rgBox");
    Form->edSecret->SetParent(Region);
    Region->SetEnabled(false);
    EXPECT_FALSE(Form->edSecret->Usable());
    EXPECT_TRUE(RenderOf(Region).contains(QLatin1String("type=\"password\"")));
}

TEST_F(IWControlsTest, TabControlShowsOnlyTheActiveVisiblePage) {
    EXPECT_EQ(Form->tabs->ShownPage(), Form->page0);
    EXPECT_FALSE(Form->btOnPage1->Showing());
    QString Html = RenderOf(Form->tabs);
    EXPECT_FALSE(Html.contains(QLatin1String("id=\"btOnPage1\"")));
    EXPECT_TRUE(Html.contains(QLatin1String("value=\"tabs:tab:1\"")));

    EXPECT_TRUE(Form->tabs->HandleEvent(QStringLiteral("tab"), QStringLiteral("1")));
    EXPECT_TRUE(Form->btOnPage1->Usable());

    // A hidden page loses its tab; an active page that is hidden gives way to the first visible.
    Form->page1->SetVisible(false);
    EXPECT_EQ(Form->tabs->ShownPage(), Form->page0);
    Html = RenderOf(Form->tabs);
    EXPECT_FALSE(Html.contains(QLatin1String("tabs:tab:1")));
    EXPECT_FALSE(Form->tabs->HandleEvent(QStringLiteral("tab"), QStringLiteral("1")));
    EXPECT_FALSE(Form->tabs->HandleEvent(QStringLiteral("tab"), QStringLiteral("7")));
}

TEST_F(IWControlsTest, TreeKeepsAFlatListWithUniqueNames) {
    TIWTreeViewItems* Items = Form->tvItems->Items();
    TIWTreeViewItem* A = Items->Add();
    TIWTreeViewItem* B = Items->Add();
    TIWTreeViewItem* A1 = Items->Add(A);
    TIWTreeViewItem* B1 = Items->Add(B);
    EXPECT_EQ(A1->Index(), 2);
    EXPECT_EQ(A1->Name(), QStringLiteral("tvItems2"));
    EXPECT_EQ(A1->Parent(), A);

    Form->tvItems->SetSelectedItem(A1);
    Items->Remove(A); // with its child
    ASSERT_EQ(Items->Count(), 2);
    EXPECT_EQ(Items->Item(0), B);
    EXPECT_EQ(B1->Index(), 1);
    EXPECT_EQ(Form->tvItems->SelectedItem(), nullptr);
    // A name is never given twice while the list lives, even after removals.
    EXPECT_EQ(Items->Add()->Name(), QStringLiteral("tvItems4"));
    Items->Clear();
    EXPECT_EQ(Items->Add()->Name(), QStringLiteral("tvItems0"));
    EXPECT_EQ(Items->Item(5), nullptr);
    EXPECT_EQ(Items->Item(-1), nullptr);
}

TEST_F(IWControlsTest, TreeRendersCaptionsAsMarkupAndNestsChildren) {
    TIWTreeViewItems* Items = Form->tvItems->Items();
    TIWTreeViewItem* Group = Items->Add();
    Group->SetCaption(QStringLiteral("<b>Admins</b>"));
    Group->SetImageFile(tisNormal, QStringLiteral("/files/groups.gif"));
    TIWTreeViewItem* Member = Items->Add(Group);
    Member->SetCaption(HtmlEscape(SAttack));
    Member->SetPlainName(QStringLiteral("never shown"));
    Member->SetFontColor(iwclBlue);
    Member->SetImageFile(tisSelected, QStringLiteral("/files/selected.gif"));
    EXPECT_EQ(Member->ImageFile(tisExpanded), QString()); // no normal image to fall back to

    const QString Html = RenderOf(Form->tvItems);
    const qsizetype GroupAt = Html.indexOf(QLatin1String("<b>Admins</b>"));
    const qsizetype MemberAt = Html.indexOf(SEscaped);
    EXPECT_GE(GroupAt, 0);
    EXPECT_GT(MemberAt, GroupAt);
    // One row per item, the child's after its parent's, a level deeper.
    EXPECT_GT(Html.lastIndexOf(QLatin1String("<li role=\"treeitem\" aria-level=\"1\""), GroupAt), -1);
    EXPECT_GT(Html.indexOf(QLatin1String("<li role=\"treeitem\" aria-level=\"2\""), GroupAt), GroupAt);
    EXPECT_LT(Html.indexOf(QLatin1String("<li role=\"treeitem\" aria-level=\"2\""), GroupAt), MemberAt);
    EXPECT_TRUE(Html.contains(QLatin1String("value=\"tvItems:click:1\"")));
    EXPECT_TRUE(Html.contains(QLatin1String("style=\"color:#0000FF\"")));
    EXPECT_FALSE(Html.contains(QLatin1String("never shown")));
    EXPECT_FALSE(Html.contains(QLatin1String("/files/selected.gif")));
    Form->tvItems->SetSelectedItem(Member);
    EXPECT_TRUE(RenderOf(Form->tvItems).contains(QLatin1String("/files/selected.gif")));

    // Without a click handler or when disabled, items are plain text.
    Form->tvItems->SetEnabled(false);
    EXPECT_FALSE(RenderOf(Form->tvItems).contains(QLatin1String("tvItems:click")));
}

TEST_F(IWControlsTest, RadioGroupRendersMarkupChoicesAndTakesOnlyValidIndexes) {
    auto* Group = Form->Make<TIWRadioGroup>("rgAction");
    Group->SetItems({QStringLiteral("<img src=\"/files/a.gif\" alt=\"\">") + HtmlEscape(SAttack),
                     QStringLiteral("Hide")});
    Group->SetItemIndex(1);
    QString Html = RenderOf(Group);
    EXPECT_TRUE(Html.contains(QLatin1String("<img src=\"/files/a.gif\" alt=\"\">") + SEscaped));
    EXPECT_TRUE(Html.contains(QLatin1String("value=\"1\" checked")));
    for (const char* Bad : {"2", "-1", "x"}) {
        Group->SetPostedValue(QLatin1String(Bad));
        EXPECT_EQ(Group->ItemIndex(), 1) << Bad;
    }
    Group->SetPostedValue(QStringLiteral("0"));
    EXPECT_EQ(Group->ItemIndex(), 0);
    Group->SetEditable(false);
    TIWRenderContext Context;
    Html.clear();
    Group->Render(Context, Html);
    EXPECT_FALSE(Context.Inputs().contains(QStringLiteral("rgAction")));
    EXPECT_TRUE(Html.contains(QLatin1String("disabled")));
}

TEST_F(IWControlsTest, DataAwareControlsFollowAndWriteTheCurrentRow) {
    auto* Table = new TMemTable(Form);
    Table->AddFieldDef(QStringLiteral("UserName"), ftString);
    Table->AddFieldDef(QStringLiteral("Enabled"), ftBoolean);
    Table->AddFieldDef(QStringLiteral("Level"), ftInteger);
    Table->AppendRecord({SAttack, true, 1});
    Table->Open();
    auto* Source = new TDataSource(Form);
    Source->SetDataSet(Table);
    auto* Edit = Form->Make<TIWDBEdit>("edUser");
    Edit->SetDataSource(Source);
    Edit->SetDataField(QStringLiteral("UserName"));
    auto* Label = Form->Make<TIWDBLabel>("lbUser");
    Label->SetDataSource(Source);
    Label->SetDataField(QStringLiteral("UserName"));
    auto* Enabled = Form->Make<TIWDBCheckBox>("cbEnabled");
    Enabled->SetDataSource(Source);
    Enabled->SetDataField(QStringLiteral("Enabled"));
    auto* Level = Form->Make<TIWDBCheckBox>("cbLevel");
    Level->SetDataSource(Source);
    Level->SetDataField(QStringLiteral("Level"));
    auto* Missing = Form->Make<TIWDBLabel>("lbMissing");
    Missing->SetDataSource(Source);
    Missing->SetDataField(QStringLiteral("NoSuchColumn"));

    EXPECT_TRUE(RenderOf(Edit).contains(QLatin1String("value=\"") + SEscaped));
    EXPECT_TRUE(RenderOf(Label).contains(SEscaped));
    EXPECT_TRUE(RenderOf(Missing).contains(QLatin1String("></span>")));
    EXPECT_TRUE(Enabled->Checked());
    EXPECT_TRUE(Level->Checked()); // an integer column is ticked at 1

    // In browse state nothing is written and the entry is not offered for input.
    Edit->SetPostedValue(QStringLiteral("changed"));
    Enabled->SetPostedValue(QStringLiteral("false"));
    EXPECT_EQ(Table->FieldByName(QStringLiteral("UserName"))->AsString(), SAttack);
    EXPECT_TRUE(RenderOf(Edit).contains(QLatin1String("readonly")));

    Table->Edit();
    Edit->SetPostedValue(QStringLiteral("bob"));
    Enabled->SetPostedValue(QStringLiteral("false"));
    Level->SetPostedValue(QStringLiteral("false"));
    EXPECT_EQ(Table->FieldByName(QStringLiteral("UserName"))->AsString(), QStringLiteral("bob"));
    EXPECT_FALSE(Table->FieldByName(QStringLiteral("Enabled"))->AsBoolean());
    EXPECT_EQ(Table->FieldByName(QStringLiteral("Level"))->AsInteger(), 0);
    Table->Cancel();
    EXPECT_EQ(Table->FieldByName(QStringLiteral("UserName"))->AsString(), SAttack);
}

TEST_F(IWControlsTest, ControlsAreNamedForAssistiveTechnology) {
    auto* Label = Form->Make<TIWLabel>("lbName");
    Label->SetCaption(QStringLiteral("Name"));
    Label->SetFocusControl(Form->edName);
    auto* TreeLabel = Form->Make<TIWLabel>("lbItems");
    TreeLabel->SetCaption(QStringLiteral("Items"));
    TreeLabel->SetFocusControl(Form->tvItems);
    Form->edSecret->SetAccessibleName(QStringLiteral("Secret <word>"));

    // An entry by <label for>, a tree by aria-labelledby, an entry without a label by aria-label.
    EXPECT_TRUE(RenderOf(Label).startsWith(QLatin1String("<label id=\"lbName\"")));
    EXPECT_TRUE(RenderOf(Label).contains(QLatin1String(" for=\"edName\">Name</label>")));
    EXPECT_FALSE(RenderOf(Form->edName).contains(QLatin1String("aria-")));
    EXPECT_TRUE(RenderOf(TreeLabel).startsWith(QLatin1String("<span id=\"lbItems\"")));
    EXPECT_TRUE(
        RenderOf(Form->tvItems).contains(QLatin1String("<ul role=\"tree\" aria-labelledby=\"lbItems\">")));
    EXPECT_TRUE(RenderOf(Form->edSecret).contains(QLatin1String(" aria-label=\"Secret &lt;word&gt;\"")));

    TreeLabel->SetHeadingLevel(1);
    EXPECT_TRUE(
        RenderOf(TreeLabel).contains(QLatin1String(" role=\"heading\" aria-level=\"1\">Items</span>")));
    // A hidden label names nothing; a label that goes or turns to another control lets go.
    TreeLabel->SetVisible(false);
    EXPECT_TRUE(RenderOf(Form->tvItems).contains(QLatin1String("<ul role=\"tree\">")));
    Label->SetFocusControl(Form->edTyped);
    EXPECT_EQ(Form->edName->LabelledBy(), nullptr);
    EXPECT_EQ(Form->edTyped->LabelledBy(), Label);
    delete Label;
    EXPECT_EQ(Form->edTyped->LabelledBy(), nullptr);

    // The form's active control has the focus when the page loads, while it can take it.
    Form->SetActiveControl(Form->edName);
    EXPECT_TRUE(RenderOf(Form->edName).contains(QLatin1String(" autofocus")));
    EXPECT_FALSE(RenderOf(Form->edTyped).contains(QLatin1String(" autofocus")));
    Form->edName->SetEnabled(false);
    EXPECT_FALSE(RenderOf(Form->edName).contains(QLatin1String(" autofocus")));
}
