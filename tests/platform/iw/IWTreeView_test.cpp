#include "IWTestForms.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <numeric>
#include <vector>

namespace {

class IWTreeViewTest : public ::testing::Test {
protected:
    QString RenderOf(TIWControl* Control, TIWRenderContext* Context = nullptr) {
        TIWRenderContext Own;
        QString Out;
        Control->Render(Context ? *Context : Own, Out);
        return Out;
    }

    // The rows a tree that loads on demand sent: "level:caption" each, in order, and its window.
    struct TSent {
        QStringList Rows;
        int First = 0, Count = 0, Total = 0, ScrollTop = 0;
    };
    TSent Sent(TIWTreeView* View) {
        const QString Html = RenderOf(View);
        TSent S;
        static const QRegularExpression Window(
            QStringLiteral(R"re(data-first="(\d+)" data-count="(\d+)" data-rows="(\d+)" )re"
                           R"re(data-row-height="\d+" data-scroll-top="(\d+)")re"));
        const auto W = Window.match(Html);
        EXPECT_TRUE(W.hasMatch()) << Html.toStdString();
        S.First = W.captured(1).toInt();
        S.Count = W.captured(2).toInt();
        S.Total = W.captured(3).toInt();
        S.ScrollTop = W.captured(4).toInt();
        static const QRegularExpression Row(QStringLiteral(
            R"re(<li role="treeitem" aria-level="(\d+)".*?class="iw-tvitem"[^>]*>(?:<img[^>]*>)?(.*?)</(?:button|span)></li>)re"));
        for (auto It = Row.globalMatch(Html); It.hasNext();) {
            const auto M = It.next();
            S.Rows << M.captured(1) + QLatin1Char(':') + M.captured(2);
        }
        EXPECT_EQ(S.Rows.size(), S.Count);
        return S;
    }

    TIWTreeViewItem* AddNamed(TIWTreeViewItem* Parent, const QString& Name) {
        TIWTreeViewItem* Item = Tree->Items()->Add(Parent);
        Item->SetPlainName(Name);
        Item->SetCaption(HtmlEscape(Name));
        return Item;
    }

    TIWServerController Controller;
    TIWApplication App{&Controller};
    TIWApplication::TScope Scope{&App};
    TTestForm* Form = new TTestForm;
    TIWTreeView* Tree = Form->tvItems;
};

// What an item list must behave like: a plain list of items with every property, kept here as
// the oracle of the compact one.
struct TModelItem {
    int Parent = -1;
    QString Name, Caption;
    TIWColor Color = iwclNone;
    QString Images[3];
    int Serial = 0;
    QString OwnName; // set by the page; "" is the tree's naming
    int Tag = 0;
};

} // namespace

TEST_F(IWTreeViewTest, TheCompactListBehavesAsAListOfItems) {
    const QStringList Texts{QString(),
                            QStringLiteral("ann"),
                            QStringLiteral("Ann"),
                            QStringLiteral("a&b"),
                            QStringLiteral("<i>"),
                            QStringLiteral("bob")};
    const QList<TIWColor> Colors{iwclNone, iwclBlue, iwclWhite, 0x123456};
    for (quint32 Seed : {1u, 2u, 3u, 4u, 5u}) {
        QRandomGenerator R(Seed);
        auto Pick = [&R](const auto& List) {
            return List[static_cast<qsizetype>(R.bounded(int(List.size())))];
        };
        std::vector<TModelItem> Model;
        int Added = 0;
        TIWTreeViewItems* Items = Tree->Items();
        Items->Clear();
        // An item object taken early must go on designating its item while the item lives.
        TIWTreeViewItem* Held = nullptr;
        int HeldSerial = -1;
        for (int Step = 0; Step < 400; ++Step) {
            const int N = static_cast<int>(Model.size());
            const int At = N ? static_cast<int>(R.bounded(N)) : -1;
            const QString Text = Pick(Texts);
            switch (R.bounded(11)) {
            case 0:
            case 1: { // Append, under an item or at the top level
                const int Parent = R.bounded(3) == 0 ? -1 : At;
                TIWTreeItemLook Look;
                Look.FontColor = Pick(Colors);
                Look.Images[tisNormal] = Pick(Texts);
                Look.Images[tisSelected] = Pick(Texts);
                const QString Caption = R.bounded(2) ? HtmlEscape(Text) : Pick(Texts);
                EXPECT_EQ(Items->Append(Parent, Text, Caption, Look), N);
                TModelItem M{Parent, Text, Caption, Look.FontColor, {}, Added++, QString(), 0};
                M.Images[tisNormal] = Look.Images[tisNormal];
                M.Images[tisSelected] = Look.Images[tisSelected];
                Model.push_back(M);
                break;
            }
            case 2: { // Add through an item object
                TIWTreeViewItem* Parent = R.bounded(2) && N ? Items->Item(At) : nullptr;
                Items->Add(Parent);
                Model.push_back(
                    {Parent ? At : -1, QString(), QString(), iwclNone, {}, Added++, QString(), 0});
                break;
            }
            case 3:
                if (N) {
                    const QString Caption = R.bounded(2) ? HtmlEscape(Model[size_t(At)].Name) : Text;
                    Items->Item(At)->SetCaption(Caption);
                    Model[size_t(At)].Caption = Caption;
                }
                break;
            case 4: // a new name keeps the caption, whatever it was made of
                if (N) {
                    Items->Item(At)->SetPlainName(Text);
                    Model[size_t(At)].Name = Text;
                }
                break;
            case 5:
                if (N) {
                    const TIWColor C = Pick(Colors);
                    Items->Item(At)->SetFontColor(C);
                    Model[size_t(At)].Color = C;
                }
                break;
            case 6:
                if (N) {
                    const auto State = static_cast<TIWTreeItemState>(R.bounded(3));
                    if (R.bounded(4) == 0) {
                        Items->Item(At)->SetImageFiles(Text);
                        for (QString& I : Model[size_t(At)].Images)
                            I = Text;
                    } else {
                        Items->Item(At)->SetImageFile(State, Text);
                        Model[size_t(At)].Images[State] = Text;
                    }
                }
                break;
            case 7:
            case 8: // Remove, with the descendants
                if (N && R.bounded(3) == 0) {
                    std::vector<bool> Gone(size_t(N), false);
                    Gone[size_t(At)] = true;
                    for (int I = At + 1; I < N; ++I)
                        Gone[size_t(I)] =
                            Model[size_t(I)].Parent >= 0 && Gone[size_t(Model[size_t(I)].Parent)];
                    std::vector<int> NewIndex(size_t(N), -1);
                    std::vector<TModelItem> Kept;
                    for (int I = 0; I < N; ++I)
                        if (!Gone[size_t(I)]) {
                            NewIndex[size_t(I)] = static_cast<int>(Kept.size());
                            Kept.push_back(Model[size_t(I)]);
                        }
                    for (TModelItem& M : Kept)
                        if (M.Parent >= 0) M.Parent = NewIndex[size_t(M.Parent)];
                    if (Held && Gone[size_t(Held->Index())]) Held = nullptr;
                    Items->Remove(Items->Item(At));
                    Model = Kept;
                }
                break;
            case 9: // a page's own name ("" gives the tree's back) and tag
                if (N) {
                    Items->Item(At)->SetName(Text);
                    Model[size_t(At)].OwnName = Text;
                    const int Tag = static_cast<int>(R.bounded(3)) - 1;
                    Items->Item(At)->SetTag(Tag);
                    Model[size_t(At)].Tag = Tag;
                }
                break;
            default:
                if (!Held && N) {
                    Held = Items->Item(At);
                    HeldSerial = Model[size_t(At)].Serial;
                }
            }
            if (R.bounded(150) == 0) {
                Items->Clear();
                Model.clear();
                Added = 0;
                Held = nullptr;
            }
            ASSERT_EQ(Items->Count(), static_cast<int>(Model.size())) << "seed " << Seed << " step " << Step;
        }
        for (int I = 0; I < Items->Count(); ++I) {
            const TModelItem& M = Model[size_t(I)];
            const TIWTreeViewItem* Item = Items->Item(I);
            SCOPED_TRACE(testing::Message() << "seed " << Seed << " item " << I);
            EXPECT_EQ(Item->Index(), I);
            EXPECT_EQ(Items->ParentIndex(I), M.Parent);
            EXPECT_EQ(Item->Parent() ? Item->Parent()->Index() : -1, M.Parent);
            EXPECT_EQ(Item->PlainName(), M.Name);
            EXPECT_EQ(Items->PlainName(I), M.Name);
            EXPECT_EQ(Item->Caption(), M.Caption);
            EXPECT_EQ(Item->FontColor(), M.Color);
            for (auto State : {tisNormal, tisExpanded, tisSelected})
                EXPECT_EQ(Item->ImageFile(State),
                          M.Images[State].isEmpty() ? M.Images[tisNormal] : M.Images[State]);
            EXPECT_EQ(Item->Name(),
                      M.OwnName.isEmpty() ? QStringLiteral("tvItems%1").arg(M.Serial) : M.OwnName);
            EXPECT_EQ(Item->Tag(), M.Tag);
            const bool HasChildren =
                std::any_of(Model.begin(), Model.end(), [I](const TModelItem& O) { return O.Parent == I; });
            EXPECT_EQ(Item->HasChildren(), HasChildren);
        }
        if (Held && Model[size_t(Held->Index())].OwnName.isEmpty()) {
            EXPECT_EQ(Held->Name(), QStringLiteral("tvItems%1").arg(HeldSerial)) << "seed " << Seed;
        }
        // The element id of each item in the page: a page's name escaped, else the tree's.
        Tree->SetOnTreeItemClick([](QObject*, TIWTreeViewItem*) {});
        const QString Html = RenderOf(Tree);
        QStringList Ids(Items->Count());
        static const QRegularExpression Id(
            QStringLiteral(R"re(value="[^"]*?(\d+)" id="([^"]*)" class="iw-tvitem")re"));
        for (auto It = Id.globalMatch(Html); It.hasNext();) {
            const auto M = It.next();
            Ids[M.captured(1).toInt()] = M.captured(2);
        }
        QStringList Expected;
        for (const TModelItem& M : Model)
            Expected << (M.OwnName.isEmpty() ? QStringLiteral("tvItems%1").arg(M.Serial)
                                             : HtmlEscape(M.OwnName));
        EXPECT_EQ(Ids, Expected) << "seed " << Seed;
    }
}

TEST_F(IWTreeViewTest, ATreeThatLoadsOnDemandSendsTheTopLevelExpandedChildrenAndAWindow) {
    Tree->SetLoadOnDemand(true);
    Tree->SetBounds(0, 0, 200, 200);
    for (int I = 0; I < 200; ++I) {
        TIWTreeViewItem* Top = AddNamed(nullptr, QStringLiteral("top%1").arg(I, 3, 10, QLatin1Char('0')));
        AddNamed(Top, QStringLiteral("child%1").arg(I));
    }
    TSent S = Sent(Tree);
    EXPECT_EQ(S.Total, 200); // no child until its parent is expanded
    EXPECT_EQ(S.First, 0);
    EXPECT_EQ(S.Count, TIWTreeView::RowsAfter);
    EXPECT_EQ(S.Rows.first(), QStringLiteral("1:top000"));

    // Expanding is an event of the tree; an item without children, or none, has nothing to expand.
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("expand"), QStringLiteral("2")));
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("expand"), QStringLiteral("3")));
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("expand"), QStringLiteral("400")));
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("expand"), QStringLiteral("x")));
    S = Sent(Tree);
    EXPECT_EQ(S.Total, 201);
    EXPECT_EQ(S.Rows.mid(0, 4), (QStringList{"1:top000", "1:top001", "2:child1", "1:top002"}));

    // The posted scroll position moves the window: the rows in view and a margin either side.
    Tree->SetPostedValue(QString::number(100 * TIWTreeView::RowHeight));
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("scroll"), QString()));
    S = Sent(Tree);
    EXPECT_EQ(S.First, 100 - TIWTreeView::RowsBefore);
    EXPECT_EQ(S.Count, TIWTreeView::RowsBefore + TIWTreeView::RowsAfter);
    EXPECT_EQ(S.Rows.at(TIWTreeView::RowsBefore), QStringLiteral("1:top099")); // after child1's row
    Tree->SetPostedValue(QString::number(180 * TIWTreeView::RowHeight));
    S = Sent(Tree);
    EXPECT_EQ(S.First + S.Count, 201); // to the end
    // Beyond the rows there are, the view stands at the last ones.
    Tree->SetPostedValue(QStringLiteral("999999"));
    S = Sent(Tree);
    EXPECT_EQ(S.ScrollTop,
              (201 - (200 - TIWTreeView::SearchBoxHeight) / TIWTreeView::RowHeight) * TIWTreeView::RowHeight);
    EXPECT_EQ(S.First + S.Count, 201);

    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("collapse"), QStringLiteral("2")));
    EXPECT_EQ(Sent(Tree).Total, 200);
    // A click still reaches its handler with the item.
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("click"), QStringLiteral("4")));
    EXPECT_EQ(Form->Log, QStringList{QStringLiteral("item:top002")});

    // Disabled: the rows are plain text, nothing can be expanded and no position is taken.
    Tree->SetEnabled(false);
    TIWRenderContext Context;
    const QString Html = RenderOf(Tree, &Context);
    EXPECT_FALSE(Html.contains(QLatin1String("tvItems:expand")));
    EXPECT_FALSE(Html.contains(QLatin1String("tvItems:click")));
    EXPECT_FALSE(Context.EventTargets().contains(QStringLiteral("tvItems")));
    EXPECT_FALSE(Context.Inputs().contains(QStringLiteral("tvItems")));
    EXPECT_FALSE(Context.Inputs().contains(QStringLiteral("tvItemsSearch")));
}

TEST_F(IWTreeViewTest, TheSearchNarrowsToMatchesShownUnderTheirParents) {
    Tree->SetLoadOnDemand(true);
    Tree->SetBounds(0, 0, 200, 200);
    // Staff > {Ann > {Orders}, bob}, Admins > {carl}, Ärger
    TIWTreeViewItem* Staff = AddNamed(nullptr, QStringLiteral("Staff"));
    TIWTreeViewItem* Ann = AddNamed(Staff, QStringLiteral("Ann"));
    AddNamed(Ann, QStringLiteral("Orders"));
    AddNamed(Staff, QStringLiteral("bob"));
    TIWTreeViewItem* Admins = AddNamed(nullptr, QStringLiteral("Admins"));
    AddNamed(Admins, QStringLiteral("carl"));
    AddNamed(nullptr, QStringLiteral("\u00C4rger"));
    const struct {
        QString Search;
        bool ExpandAdmins;
        QStringList Rows;
    } Cases[] = {
        // A match deep down shows with the way to it; letter case of ASCII letters is ignored.
        {QStringLiteral("ORD"), false, {"1:Staff", "2:Ann", "3:Orders"}},
        // A matching item's children show when it is expanded, all of them.
        {QStringLiteral("admin"), false, {"1:Admins"}},
        {QStringLiteral("admin"), true, {"1:Admins", "2:carl"}},
        // Matches at two levels, each in its place.
        {QStringLiteral("a"), false, {"1:Staff", "2:Ann", "1:Admins", "2:carl"}},
        // Only ASCII letters fold.
        {QStringLiteral("\u00E4rger"), false, {}},
        {QStringLiteral("\u00C4RGER"), false, {"1:\u00C4rger"}},
        {QStringLiteral("none"), false, {}},
        // Without a search: the top level, and what is expanded.
        {QString(), true, {"1:Staff", "1:Admins", "2:carl", "1:\u00C4rger"}},
    };
    for (const auto& C : Cases) {
        Admins->SetExpanded(C.ExpandAdmins);
        Tree->SetScrollTop(40);
        Tree->SearchBox()->SetText(C.Search);
        const TSent S = Sent(Tree);
        EXPECT_EQ(S.Rows, C.Rows) << C.Search.toStdString();
        EXPECT_EQ(S.Total, C.Rows.size());
        Tree->SearchBox()->SetText(QStringLiteral("reset"));
        Sent(Tree);
    }
    // A new search starts at the top; the same search keeps the place.
    for (int I = 0; I < 40; ++I)
        AddNamed(nullptr, QStringLiteral("more%1").arg(I));
    Tree->SearchBox()->SetText(QString());
    Sent(Tree);
    Tree->SetScrollTop(10 * TIWTreeView::RowHeight);
    EXPECT_EQ(Sent(Tree).ScrollTop, 10 * TIWTreeView::RowHeight);
    Tree->SearchBox()->SetText(QStringLiteral("more"));
    EXPECT_EQ(Sent(Tree).ScrollTop, 0);
}

TEST_F(IWTreeViewTest, ARefillExpandsAgainWhatWasExpandedAndASelectedItemIsShown) {
    Tree->SetLoadOnDemand(true);
    auto Fill = [this](const QString& Second) {
        Tree->Items()->Clear();
        for (const QString& Top : {QStringLiteral("Admins"), Second}) {
            TIWTreeViewItem* T = AddNamed(nullptr, Top);
            TIWTreeViewItem* Inner = AddNamed(T, QStringLiteral("inner"));
            AddNamed(Inner, QStringLiteral("leaf"));
        }
        Tree->Items()->Squeeze();
    };
    Fill(QStringLiteral("Staff"));
    Tree->Items()->Item(3)->SetExpanded(true); // Staff
    Tree->Items()->Item(4)->SetExpanded(true); // Staff > inner
    Fill(QStringLiteral("Staff"));
    EXPECT_FALSE(Tree->Items()->Expanded(0));
    EXPECT_TRUE(Tree->Items()->Expanded(3));
    EXPECT_TRUE(Tree->Items()->Expanded(4));
    Fill(QStringLiteral("Sales")); // another name: nothing to expand again
    EXPECT_FALSE(Tree->Items()->Expanded(3));
    EXPECT_FALSE(Tree->Items()->Expanded(4));
    // Selecting a hidden item expands the way to it.
    Tree->SetSelectedItem(Tree->Items()->Item(2));
    EXPECT_TRUE(Tree->Items()->Expanded(0));
    EXPECT_TRUE(Tree->Items()->Expanded(1));
    EXPECT_EQ(Sent(Tree).Rows, (QStringList{"1:Admins", "2:inner", "3:leaf", "1:Sales"}));
}

TEST_F(IWTreeViewTest, AsyncEventsOfATreeSendOnlyItsRowsAndLeaveTheSearchBoxAlone) {
    Controller.SetMainForm<TTestForm>();
    TIWApplication Session(&Controller);
    TIWResponse Page = Session.HandleGet();
    auto* Main = static_cast<TTestForm*>(Session.Forms().value(0));
    TIWTreeView* Items = Main->tvItems;
    Items->SetLoadOnDemand(true);
    Items->SetBounds(0, 0, 200, 200);
    for (int I = 0; I < 100; ++I) {
        const QString Name = QStringLiteral("item%1").arg(I);
        Items->Items()->Append(-1, Name, Name, TIWTreeItemLook());
    }
    Page = Session.HandleGet();
    ASSERT_TRUE(Text(Page).contains(QLatin1String("id=\"tvItemsSearch\"")));

    TIWPost Base = PageFields(Text(Page));
    auto Async = [&](const QString& Event, const TIWPost& Values) {
        TIWPost Fields = Base;
        for (auto It = Values.constBegin(); It != Values.constEnd(); ++It)
            Fields.insert(It.key(), It.value());
        Fields.insert(QStringLiteral("__event"), Event);
        const TIWResponse R = Session.HandleAsync(Fields);
        EXPECT_EQ(R.Status, 200) << R.Body.toStdString();
        const QJsonObject Answer = QJsonDocument::fromJson(R.Body).object();
        Base.insert(QStringLiteral("__seq"), Answer.value(QStringLiteral("seq")).toString());
        QStringList Ids;
        for (const QJsonValue& U : Answer.value(QStringLiteral("updates")).toArray())
            Ids << U.toObject().value(QStringLiteral("id")).toString();
        return Ids;
    };
    // Typing: the rows change, the entry (which shows what was typed) is not sent back.
    EXPECT_EQ(Async(QStringLiteral("tvItemsSearch:asynckeyup"),
                    {{QStringLiteral("tvItemsSearch"), QStringLiteral("item9")}}),
              QStringList{QStringLiteral("tvItems_rows")});
    EXPECT_EQ(Items->SearchText(), QStringLiteral("item9"));
    // Scrolling within the rows already sent changes nothing; further on, the rows follow.
    EXPECT_EQ(
        Async(QStringLiteral("tvItemsSearch:asynckeyup"), {{QStringLiteral("tvItemsSearch"), QString()}}),
        QStringList{QStringLiteral("tvItems_rows")});
    EXPECT_EQ(Async(QStringLiteral("tvItems:scroll"), {{QStringLiteral("tvItems"), QStringLiteral("0")}}),
              QStringList());
    EXPECT_EQ(Async(QStringLiteral("tvItems:scroll"), {{QStringLiteral("tvItems"), QStringLiteral("1440")}}),
              QStringList{QStringLiteral("tvItems_rows")});
    EXPECT_EQ(Items->ScrollTop(), 1440);
    // A full post carries the position too, and the page renders the rows there.
    TIWPost Fields = Base;
    Fields.insert(QStringLiteral("tvItems"), QStringLiteral("900"));
    ASSERT_EQ(Session.HandlePost(Fields).Status, 303);
    Page = Session.HandleGet();
    EXPECT_TRUE(Text(Page).contains(QLatin1String("data-scroll-top=\"900\"")));
    EXPECT_TRUE(Text(Page).contains(QLatin1String("<input type=\"hidden\" name=\"tvItems\" value=\"900\">")));
}

TEST_F(IWTreeViewTest, KeyboardMovesSelectRowsThePageDoesNotHoldAndShowThem) {
    Tree->SetLoadOnDemand(true);
    Tree->SetBounds(0, 0, 200, 200);
    const int InView = (200 - TIWTreeView::SearchBoxHeight) / TIWTreeView::RowHeight;
    for (int I = 0; I < 300; ++I) {
        TIWTreeViewItem* Top = AddNamed(nullptr, QStringLiteral("top%1").arg(I, 3, 10, QLatin1Char('0')));
        for (int C = 0; C < 3; ++C)
            AddNamed(Top, QStringLiteral("child%1.%2").arg(I).arg(C));
    }
    Tree->SetOnTreeItemClick([this](QObject*, TIWTreeViewItem* Item) {
        Tree->SetSelectedItem(Item);
        Form->Log << Item->PlainName();
    });
    EXPECT_EQ(Sent(Tree).First + Sent(Tree).Count, TIWTreeView::RowsAfter);

    // End: the last row, which the window did not hold, is selected and scrolled into view.
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("row"), QStringLiteral("299")));
    TSent S = Sent(Tree);
    EXPECT_EQ(Form->Log.last(), QStringLiteral("top299"));
    EXPECT_EQ(S.ScrollTop, (300 - InView) * TIWTreeView::RowHeight);
    EXPECT_EQ(S.First + S.Count, 300);
    EXPECT_TRUE(RenderOf(Tree).contains(QRegularExpression(QStringLiteral(
        R"re(aria-setsize="300" aria-posinset="300" aria-selected="true" id="tvItems1196_row" tabindex="0")re"))));
    // A row above the view scrolls to the top of it; positions out of the rows are refused.
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("row"), QStringLiteral("10")));
    EXPECT_EQ(Sent(Tree).ScrollTop, 10 * TIWTreeView::RowHeight);
    for (const char* Bad : {"300", "-1", "x"})
        EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("row"), QLatin1String(Bad))) << Bad;

    // Left on a child whose parent lies above the window: the server finds the parent.
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("expand"), QStringLiteral("0")));
    Tree->SetScrollTop(0);
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("row"), QStringLiteral("3"))); // top000's last child
    EXPECT_EQ(Form->Log.last(), QStringLiteral("child0.2"));
    EXPECT_TRUE(
        RenderOf(Tree).contains(QLatin1String("aria-level=\"2\" aria-setsize=\"3\" aria-posinset=\"3\"")));
    Tree->SetScrollTop(200 * TIWTreeView::RowHeight);
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("parent"), QStringLiteral("3")));
    EXPECT_EQ(Form->Log.last(), QStringLiteral("top000"));
    EXPECT_EQ(Sent(Tree).ScrollTop, 0);
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("parent"), QStringLiteral("0"))); // a top-level item

    // Enter (or a double-click) selects the item, then runs OnDblClick; without it there is none.
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("dblclick"), QStringLiteral("4")));
    Tree->SetOnDblClick(
        [this](QObject*) { Form->Log << QStringLiteral("open:") + Tree->SelectedItem()->PlainName(); });
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("dblclick"), QStringLiteral("4")));
    EXPECT_EQ(Form->Log.mid(Form->Log.size() - 2), (QStringList{"top001", "open:top001"}));
    EXPECT_TRUE(RenderOf(Tree).contains(QLatin1String("<ul role=\"tree\" data-dblclick=\"1\">")));

    // Without a click handler the keyboard selects nothing on the server.
    Tree->SetOnTreeItemClick(nullptr);
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("row"), QStringLiteral("5")));
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("parent"), QStringLiteral("3")));
}

TEST_F(IWTreeViewTest, AWholeTreeIsOneTabStopWithItsSelectionMarked) {
    TIWTreeViewItem* Admins = AddNamed(nullptr, QStringLiteral("Admins"));
    AddNamed(Admins, QStringLiteral("alice"));
    TIWTreeViewItem* Bob = AddNamed(Admins, QStringLiteral("bob"));
    AddNamed(nullptr, QStringLiteral("Staff"));
    auto Focusable = [this] {
        static const QRegularExpression Stop(QStringLiteral(
            R"re(tabindex="0"[^>]*><button type="submit" name="__event" value="tvItems:click:(\d+)")re"));
        QStringList Items;
        for (auto It = Stop.globalMatch(RenderOf(Tree)); It.hasNext();)
            Items << It.next().captured(1);
        return Items;
    };
    EXPECT_EQ(Focusable(), QStringList{QStringLiteral("0")}); // nothing selected: the first item
    const QString Html = RenderOf(Tree);
    EXPECT_TRUE(Html.contains(
        QLatin1String(R"(<li role="treeitem" aria-level="1" aria-expanded="true" tabindex="0">)")));
    EXPECT_TRUE(Html.contains(
        QLatin1String(R"(<li role="treeitem" aria-level="2" style="padding-left:24px"><button)")));
    EXPECT_FALSE(Html.contains(QLatin1String("role=\"group\"")));
    Tree->SetSelectedItem(Bob);
    EXPECT_EQ(Focusable(), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(
        RenderOf(Tree).contains(QLatin1String("aria-level=\"2\" aria-selected=\"true\" tabindex=\"0\"")));
    // Enter posts dblclick where the tree has OnDblClick.
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("dblclick"), QStringLiteral("1")));
    Tree->SetOnDblClick([this](QObject*) { Form->Log << QStringLiteral("open"); });
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("dblclick"), QStringLiteral("1")));
    EXPECT_EQ(Form->Log, (QStringList{"item:alice", "open"}));
}

// Children read when needed: the reader is asked only for the rows that come into the window, an
// item opened, a search (every item), and the tree shows what it would show with every child added
// at once, with no index or name given before changing.
TEST_F(IWTreeViewTest, ChildrenNotReadYetAreReadForTheWindowAnOpenedItemOrASearchAndShowAsIfAddedAtOnce) {
    Tree->SetLoadOnDemand(true);
    Tree->SetBounds(0, 0, 200, 200);
    TIWTreeViewItems* Items = Tree->Items();
    constexpr int Tops = 300;
    std::vector<int> Asked;
    Items->SetChildrenReader([&](const std::vector<int>& Parents) {
        for (const int P : Parents) {
            Asked.push_back(P);
            // Every third top item has two children, the others none.
            if (P % 3 == 0)
                for (int C = 0; C < 2; ++C)
                    Items->AppendNamed(P, QStringLiteral("c%1.%2").arg(P).arg(C), TIWTreeItemLook());
        }
    });
    for (int I = 0; I < Tops; ++I)
        Items->SetChildrenPending(
            Items->AppendNamed(-1, QStringLiteral("t%1").arg(I), TIWTreeItemLook(), true));

    TSent S = Sent(Tree);
    EXPECT_EQ(S.Total, Tops);
    std::vector<int> Window(TIWTreeView::RowsAfter);
    std::iota(Window.begin(), Window.end(), 0);
    EXPECT_EQ(Asked, Window) << "only the rows of the window";
    EXPECT_TRUE(RenderOf(Tree).contains(QLatin1String("tvItems:expand:3\""))); // has children: a toggle
    EXPECT_FALSE(RenderOf(Tree).contains(QLatin1String("tvItems:expand:4\"")));

    // Opening an item far down reads that item alone; its children come under it.
    Asked.clear();
    const int FirstChild = Items->Count();
    EXPECT_TRUE(Tree->HandleEvent(QStringLiteral("expand"), QStringLiteral("150")));
    EXPECT_EQ(Asked, std::vector<int>{150});
    EXPECT_FALSE(Tree->HandleEvent(QStringLiteral("expand"), QStringLiteral("151")));
    Tree->SetPostedValue(QString::number(150 * TIWTreeView::RowHeight));
    S = Sent(Tree);
    const int At = 150 - S.First;
    EXPECT_EQ(S.Rows.mid(At, 4), (QStringList{"1:t150", "2:c150.0", "2:c150.1", "1:t151"}));
    EXPECT_EQ(Items->ParentIndex(FirstChild), 150);
    EXPECT_EQ(Items->Item(FirstChild)->Name(), QStringLiteral("tvItems%1").arg(FirstChild));
    EXPECT_EQ(Items->Item(150)->Name(), QStringLiteral("tvItems150"));

    // A search looks at every item, and finds children that were never in view.
    Tree->SearchBox()->SetText(QStringLiteral("c297."));
    S = Sent(Tree);
    EXPECT_EQ(S.Rows, (QStringList{"1:t297", "2:c297.0", "2:c297.1"}));
    EXPECT_FALSE(Items->ChildrenPendingAny());
    Asked.clear();
    Tree->SearchBox()->SetText(QString());
    Sent(Tree);
    EXPECT_TRUE(Asked.empty()) << "each item is read once";
}

TEST_F(IWTreeViewTest, ATopLevelAppendedAtOnceIsTheSameAsOneAppendedNameByName) {
    // Whole blocks of the names are shared, the rest copied: runs shorter and longer than a block,
    // after items already there (so the run starts inside a block), with empty names and markup.
    auto* Other = new TIWTreeView(Form);
    Other->setObjectName(QStringLiteral("tvOther"));
    TIWTreeItemLook Look, Marked;
    Look.Images[tisNormal] = QStringLiteral("/files/user.gif");
    Marked = Look;
    Marked.FontColor = 0x6B6B6B;
    Marked.Note = QStringLiteral("(disabled)");
    for (const int Size : {3, 4096, 10'000}) {
        SCOPED_TRACE(Size);
        QList<QString> Names;
        for (int I = 0; I < Size; ++I)
            Names.append(I % 997 == 5    ? QString()
                         : I % 1000 == 7 ? QStringLiteral("<b>%1</b>").arg(I)
                                         : QStringLiteral("user%1").arg(I));
        for (TIWTreeView* T : {Tree, Other})
            T->Items()->Clear();
        for (TIWTreeViewItems* Items : {Tree->Items(), Other->Items()}) {
            Items->AppendNamed(-1, QStringLiteral("first"), Look);
            Items->AppendNamed(0, QStringLiteral("child"), Look);
        }
        EXPECT_EQ(Tree->Items()->AppendTopLevel(Names, Look, true), 2);
        for (const QString& Name : Names)
            Other->Items()->SetChildrenPending(Other->Items()->AppendNamed(-1, Name, Look, true));
        Tree->Items()->AppendNamed(-1, QStringLiteral("after"), Look);
        Other->Items()->AppendNamed(-1, QStringLiteral("after"), Look);
        Names.clear(); // the tree keeps what it was given
        Tree->Items()->SetItemLook(3, Marked);
        Other->Items()->Item(3)->SetNote(Marked.Note);
        Other->Items()->Item(3)->SetFontColor(Marked.FontColor);
        const TIWTreeViewItems* A = Tree->Items();
        const TIWTreeViewItems* B = Other->Items();
        ASSERT_EQ(A->Count(), B->Count());
        for (int I = 0; I < A->Count(); ++I) {
            ASSERT_EQ(A->PlainName(I), B->PlainName(I)) << I;
            ASSERT_EQ(A->Caption(I), B->Caption(I)) << I;
            ASSERT_EQ(A->ParentIndex(I), B->ParentIndex(I)) << I;
            ASSERT_EQ(A->ChildrenPending(I), B->ChildrenPending(I)) << I;
            ASSERT_EQ(A->Item(I)->Note(), B->Item(I)->Note()) << I;
            ASSERT_EQ(A->Item(I)->FontColor(), B->Item(I)->FontColor()) << I;
            ASSERT_EQ(A->Item(I)->Name().mid(Tree->HtmlId().size()),
                      B->Item(I)->Name().mid(Other->HtmlId().size()))
                << I;
        }
        // A search finds the adopted names like the others.
        Tree->SetLoadOnDemand(true);
        Tree->SearchBox()->SetText(QStringLiteral("USER2"));
        int Matching = 0;
        for (int I = 0; I < B->Count(); ++I)
            Matching += B->PlainName(I).contains(QLatin1String("user2"));
        EXPECT_EQ(Sent(Tree).Total, Matching);
        Tree->SearchBox()->SetText(QString());
        Tree->SetLoadOnDemand(false);
    }
}

TEST_F(IWTreeViewTest, ANoteIsReadWithTheRowButIsNoPartOfTheItemsButton) {
    TIWTreeViewItem* Ann = AddNamed(nullptr, QStringLiteral("ann"));
    AddNamed(nullptr, QStringLiteral("bob"));
    Ann->SetNote(QStringLiteral("(disabled) <now>"));
    Tree->SetOnTreeItemClick([](QObject*, TIWTreeViewItem*) {});
    const QString Note =
        QStringLiteral("ann</button><span class=\"iw-sr-only\"> (disabled) &lt;now&gt;</span></li>");
    for (const bool OnDemand : {false, true}) {
        Tree->SetLoadOnDemand(OnDemand);
        const QString Html = RenderOf(Tree);
        EXPECT_TRUE(Html.contains(Note)) << OnDemand << " " << Html.toStdString();
        EXPECT_TRUE(Html.contains(QStringLiteral(">bob</button></li>"))) << OnDemand;
    }
    // The note goes with the item when an item before it is removed.
    Tree->SetLoadOnDemand(false);
    TIWTreeViewItem* Before = Tree->Items()->Add(nullptr);
    Before->SetPlainName(QStringLiteral("zed"));
    Tree->Items()->Remove(Tree->Items()->Item(1)); // bob
    EXPECT_EQ(Tree->Items()->Item(0)->Note(), QStringLiteral("(disabled) <now>"));
    EXPECT_EQ(Tree->Items()->Item(1)->Note(), QString());
}
