#include "VclTestHelpers.h"

#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ImgList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Two trees side by side: a source list and a target tree with two nodes and a child.
class TreeViews : public ::testing::Test {
protected:
    TreeViews() {
        auto* Layout = new QHBoxLayout(&Window);
        Layout->addWidget(Source);
        Layout->addWidget(Target);
        Images.Add(QPixmap(16, 16));
        Images.Add(QPixmap(32, 32));
        Target->SetImages(&Images);
        Alpha = Target->AddNode(nullptr, "alpha", 0);
        Child = Target->AddNode(Alpha, "child", 1);
        Beta = Target->AddNode(nullptr, "beta", 0);
        Source->SetDragMode(dmAutomatic);
        Source->SetSelected(Source->AddNode(nullptr, "dragged", 1));
        Window.resize(400, 300);
        Window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    // Sends the three events of a drag over Target that ends on At; true when it was accepted.
    bool DragTo(const QPoint& At, QMimeData* Data) {
        QDragEnterEvent Enter(At, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &Enter);
        QDragMoveEvent Move(At, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &Move);
        QDropEvent Drop(At, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &Drop);
        return Drop.isAccepted();
    }

    QWidget Window;
    TTreeView* Source = new TTreeView;
    TTreeView* Target = new TTreeView;
    TImageList Images;
    TTreeNode* Alpha;
    TTreeNode* Child;
    TTreeNode* Beta;
};

TEST_F(TreeViews, NodesCarryCaptionsAndImagesAndTheSelectionIsOneNode) {
    EXPECT_EQ(TTreeView::ImageIndex(Child), 1);
    EXPECT_EQ(Child->icon(0).availableSizes().value(0), QSize(16, 16)) << "scaled to the list's size";
    EXPECT_EQ(TTreeView::TopLevel(Child), Alpha);
    EXPECT_EQ(TTreeView::NextSibling(Alpha), Beta);
    EXPECT_EQ(TTreeView::NextSibling(Beta), nullptr);
    EXPECT_EQ(TTreeView::NextSibling(Child), nullptr);

    QSignalSpy Changes(Target, &TTreeView::Change);
    EXPECT_EQ(Target->Selected(), nullptr);
    Target->SetSelected(Child);
    EXPECT_EQ(Target->Selected(), Child);
    EXPECT_TRUE(Alpha->isExpanded()) << "a selected node is shown";
    Target->clear();
    EXPECT_EQ(Target->Selected(), nullptr);
    ASSERT_GE(Changes.size(), 2);
    EXPECT_EQ(Changes.first().first().value<TTreeNode*>(), Child);
    EXPECT_EQ(Changes.last().first().value<TTreeNode*>(), nullptr);
}

TEST_F(TreeViews, ADropReachesOnDragDropWithItsSourceWhenOnDragOverAccepts) {
    const QPoint OnBeta = Target->visualItemRect(Beta).center();
    TTreeViewDragData Data(Source, "dragged");
    EXPECT_FALSE(DragTo(OnBeta, &Data)) << "without OnDragOver a tree takes no drops";

    QList<TDragState> States;
    QObject* DroppedFrom = nullptr;
    TTreeNode* DroppedOn = nullptr;
    Target->SetOnDragOver([&](QObject* Sender, QObject* From, int, int, TDragState State, bool& Accept) {
        EXPECT_EQ(Sender, Target);
        EXPECT_TRUE(Accept);
        States.append(State);
        Accept = From == Source;
    });
    Target->SetOnDragDrop([&](QObject*, QObject* From, int X, int Y) {
        DroppedFrom = From;
        DroppedOn = Target->GetNodeAt(X, Y);
    });
    EXPECT_TRUE(DragTo(OnBeta, &Data));
    EXPECT_EQ(DroppedFrom, Source);
    EXPECT_EQ(DroppedOn, Beta);
    EXPECT_EQ(States.value(0), dsDragEnter);
    EXPECT_EQ(States.value(1), dsDragMove);
    EXPECT_EQ(Data.text(), "dragged");

    TTreeViewDragData FromElsewhere(&Window);
    DroppedOn = nullptr;
    EXPECT_FALSE(DragTo(OnBeta, &FromElsewhere));
    EXPECT_EQ(DroppedOn, nullptr);
}

TEST_F(TreeViews, AnErrorInADropHandlerIsShownNotThrownIntoTheEventLoop) {
    TScriptedDialogService Dialogs;
    Target->SetOnDragOver([](QObject*, QObject*, int, int, TDragState, bool&) {});
    Target->SetOnDragDrop([](QObject*, QObject*, int, int) { throw std::runtime_error("table closed"); });
    TTreeViewDragData Data(Source, "dragged");
    DragTo(Target->visualItemRect(Alpha).center(), &Data);
    EXPECT_EQ(Dialogs.MessageTexts(), QStringList{"table closed"});
}

TEST_F(TreeViews, ADoubleClickAnywhereIsReported) {
    QSignalSpy DblClicks(Target, &TTreeView::DblClick);
    QTest::mouseDClick(Target->viewport(), Qt::LeftButton, {}, Target->visualItemRect(Beta).center());
    QTest::mouseDClick(Target->viewport(), Qt::LeftButton, {}, QPoint(5, Target->viewport()->height() - 5));
    EXPECT_EQ(DblClicks.size(), 2);
}

TEST(TreeViewRows, RowsGivenAsCaptionsAreNodesWhenAskedForAndStayTheSameHandlesThroughChanges) {
    TTreeView Tree;
    Tree.AddTopLevelNodes({"a", "b", "c", "d"}, 2, true);
    Tree.FullExpand();
    ASSERT_EQ(Tree.topLevelItemCount(), 4);
    TTreeNode* C = Tree.topLevelItem(2);
    EXPECT_EQ(Tree.topLevelItem(2), C) << "made once";
    EXPECT_EQ(C->text(0), "c");
    EXPECT_EQ(TTreeView::ImageIndex(C), 2);
    EXPECT_TRUE(TTreeView::IsPending(C));
    EXPECT_TRUE(C->isExpanded());
    EXPECT_EQ(C->parent(), nullptr);
    EXPECT_EQ(C->treeWidget(), &Tree);

    // Rows inserted above and removed above move the handle's row, not its node.
    Tree.insertTopLevelItem(0, Tree.NewNode("first", 0));
    delete Tree.topLevelItem(1); // "a"
    EXPECT_EQ(Tree.indexOfTopLevelItem(C), 2);
    EXPECT_EQ(Tree.TopLevelCaptions(), QStringList({"first", "b", "c", "d"}));
    C->setText(0, "C");
    TTreeNode* Child = Tree.AddNode(C, "child", 1);
    EXPECT_EQ(Tree.TopLevelCaptions(), QStringList({"first", "b", "C", "d"}));
    EXPECT_EQ(Tree.findItems("child", Qt::MatchExactly | Qt::MatchRecursive), QList<TTreeNode*>{Child});
    EXPECT_EQ(Tree.itemFromIndex(Tree.indexFromItem(Child)), Child);
    EXPECT_EQ(Tree.itemFromIndex(Tree.indexFromItem(Child).parent()), C);

    // The rows' own marks answer before their nodes are made, and closing reaches them too.
    EXPECT_EQ(Tree.model()->data(Tree.model()->index(3, 0), TTreeView::PendingRole).toBool(), true);
    Tree.collapseAll();
    EXPECT_FALSE(Tree.topLevelItem(3)->isExpanded());
    EXPECT_FALSE(C->isExpanded());
    delete C;
    EXPECT_EQ(Tree.TopLevelCaptions(), QStringList({"first", "b", "d"}));
}

TEST(TreeViewRows, AFilterShowsSomeTopLevelRowsAndChangesOfHiddenOnesStayOutOfTheView) {
    TTreeView Tree;
    Tree.AddTopLevelNodes({"a1", "b1", "a2", "b2"}, 0);
    TTreeNode* B1 = Tree.topLevelItem(1);
    TTreeNode* A2 = Tree.topLevelItem(2);
    Tree.SetSelected(A2);
    auto Shown = [&] {
        QStringList Result;
        for (int Row = 0; Row < Tree.model()->rowCount(); ++Row)
            Result.append(Tree.model()->index(Row, 0).data().toString());
        return Result;
    };
    Tree.SetTopLevelFilter([&](int Row) { return Tree.TopLevelCaption(Row).startsWith('a'); });
    EXPECT_EQ(Shown(), QStringList({"a1", "a2"}));
    EXPECT_EQ(Tree.Selected(), A2) << "still in view, still selected";
    EXPECT_TRUE(Tree.IsFilteredOut(1));
    EXPECT_EQ(Tree.topLevelItemCount(), 4);

    // A child of a hidden node is no row of the view; a hidden node goes without moving the others.
    Tree.AddNode(B1, "child", 0);
    EXPECT_EQ(Tree.model()->rowCount(), 2);
    delete B1;
    EXPECT_EQ(Shown(), QStringList({"a1", "a2"}));
    EXPECT_EQ(Tree.itemFromIndex(Tree.model()->index(1, 0)), A2);
    // Nodes added later pass the same filter.
    Tree.addTopLevelItem(Tree.NewNode("a3", 0));
    Tree.addTopLevelItem(Tree.NewNode("b3", 0));
    EXPECT_EQ(Shown(), QStringList({"a1", "a2", "a3"}));
    delete A2;
    EXPECT_EQ(Shown(), QStringList({"a1", "a3"}));
    Tree.SetTopLevelFilter({});
    EXPECT_EQ(Shown(), QStringList({"a1", "b2", "a3", "b3"}));
}

// A tree of 1,000 open pending nodes "n0" to "n999", each filled with the children "a", "b" and "c";
// the filler records whom it was asked for.
class LazyTree : public ::testing::Test {
protected:
    LazyTree() {
        auto* Layout = new QHBoxLayout(&Window);
        Layout->addWidget(Tree);
        Tree->SetOnFillNodes([this](QObject* Sender, const QList<TTreeNode*>& Nodes) {
            EXPECT_EQ(Sender, Tree);
            for (TTreeNode* Node : Nodes) {
                Asked.append(Node->text(0));
                if (Fails) throw std::runtime_error("table closed");
                for (const char* Child : {"a", "b", "c"})
                    Tree->AddNode(Node, QLatin1String(Child), 0);
            }
        });
        for (int I = 0; I < 1000; ++I)
            TTreeView::SetPending(Tree->AddNode(nullptr, QStringLiteral("n%1").arg(I), 0), true);
        Tree->FullExpand();
        Window.resize(200, 300);
    }
    void Show() {
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Tree->viewport()->repaint();
    }
    TTreeNode* Top(const QString& Caption) const {
        return Tree->findItems(Caption, Qt::MatchExactly).value(0);
    }
    QString AtTop() const {
        TTreeNode* Node = Tree->GetNodeAt(1, 1);
        return Node ? (Node->parent() ? Node->parent()->text(0) + "/" : QString()) + Node->text(0) : "<none>";
    }

    QWidget Window;
    TTreeView* Tree = new TTreeView;
    QStringList Asked;
    bool Fails = false;
};

TEST_F(LazyTree, OpenPendingNodesAreFilledAsTheyComeIntoViewAndTheTopRowStaysPut) {
    Top("n1")->setExpanded(false);
    Show();
    // The rows in view and a few pages around; a closed node in view waits until it is opened.
    EXPECT_EQ(Top("n0")->childCount(), 3);
    EXPECT_TRUE(TTreeView::IsPending(Top("n1")));
    EXPECT_GT(Asked.size(), 1);
    EXPECT_LT(Asked.size(), 200);
    EXPECT_TRUE(TTreeView::IsPending(Top("n999")));
    Top("n1")->setExpanded(true);
    Tree->viewport()->repaint();
    EXPECT_EQ(Top("n1")->childCount(), 3);

    // A jump to the end fills what it shows; the middle is left as it was.
    Tree->scrollToBottom();
    EXPECT_EQ(Top("n999")->childCount(), 3);
    EXPECT_TRUE(TTreeView::IsPending(Top("n500")));
    const qsizetype Before = Asked.size();

    // Going up from there, the rows above have been filled already and the view does not jump:
    // the row that comes in at the top is the last child of the node above.
    const QString WasAtTop = AtTop();
    ASSERT_FALSE(WasAtTop.contains('/')) << WasAtTop.toStdString();
    Tree->verticalScrollBar()->setValue(Tree->verticalScrollBar()->value() - 1);
    EXPECT_EQ(AtTop(), QStringLiteral("n%1/c").arg(WasAtTop.mid(1).toInt() - 1));
    EXPECT_EQ(Asked.size(), Before) << "filled with the jump";
    EXPECT_EQ(Asked.size(), QSet<QString>(Asked.begin(), Asked.end()).size()) << "each node asked once";
}

TEST_F(LazyTree, TheKeysOpenAndCloseNodesAsTheirStateSaysAndOpeningAPendingNodeFillsIt) {
    Top("n1")->setExpanded(false);
    Show();
    Tree->setFocus();
    Tree->SetSelected(Top("n0"));
    QTest::keyClick(Tree, Qt::Key_Left);
    EXPECT_FALSE(Top("n0")->isExpanded());
    QTest::keyClick(Tree, Qt::Key_Right);
    EXPECT_TRUE(Top("n0")->isExpanded());
    EXPECT_TRUE(Tree->isExpanded(Tree->indexFromItem(Top("n0"))));

    Tree->SetSelected(Top("n1"));
    ASSERT_TRUE(TTreeView::IsPending(Top("n1")));
    QTest::keyClick(Tree, Qt::Key_Right);
    EXPECT_TRUE(Top("n1")->isExpanded());
    EXPECT_EQ(Top("n1")->childCount(), 3);
    QTest::keyClick(Tree, Qt::Key_Down);
    EXPECT_EQ(Tree->Selected(), Top("n1")->child(0)) << "the children are shown under it";
}

TEST_F(LazyTree, ANodeScrolledToStaysInViewWhenWhatCameIntoViewIsFilled) {
    Show();
    // Far down, and in view before anything around it was filled.
    for (const char* Caption : {"n700", "n5"}) {
        SCOPED_TRACE(Caption);
        if (QLatin1String(Caption) == QLatin1String("n5")) {
            Tree->scrollToTop();
            Tree->clear();
            for (int I = 0; I < 20; ++I)
                TTreeView::SetPending(Tree->AddNode(nullptr, QStringLiteral("n%1").arg(I), 0), true);
            Tree->FullExpand();
        }
        Tree->SetSelected(Top(Caption));
        Tree->viewport()->repaint();
        EXPECT_TRUE(Tree->viewport()->rect().contains(Tree->visualItemRect(Top(Caption))));
        EXPECT_EQ(Top(Caption)->childCount(), 3);
    }
}

TEST_F(LazyTree, FillNodesAsksOnceForEachPendingNodeAndFillAllFillsEveryOne) {
    Tree->FillNode(Top("n500"));
    Tree->FillNodes({Top("n500"), Top("n501"), Top("n501")});
    EXPECT_EQ(Asked, QStringList({"n500", "n501"}));
    EXPECT_EQ(Top("n500")->childCount(), 3);
    EXPECT_FALSE(TTreeView::IsPending(Top("n500")));
    Tree->FillAll();
    EXPECT_EQ(Asked.size(), 1000);
    for (int I = 0; I < Tree->topLevelItemCount(); ++I)
        ASSERT_EQ(Tree->topLevelItem(I)->childCount(), 3) << I;
    // Filled nodes keep the opening they were given while pending.
    EXPECT_TRUE(Top("n999")->isExpanded());
}

TEST_F(LazyTree, AFillThatFailsIsShownAfterTheEventAndItsNodesAreNotAskedAgain) {
    TScriptedDialogService Dialogs;
    Fails = true;
    Window.show();
    Tree->visualItemRect(Top("n0")); // lays the tree out, which fills the rows that will be in view
    EXPECT_GT(Asked.size(), 0);
    EXPECT_THAT(Dialogs.MessageTexts(), ::testing::IsEmpty()) << "never from inside a layout or a paint";
    QCoreApplication::processEvents();
    EXPECT_EQ(Dialogs.MessageTexts(), QStringList{"table closed"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    const qsizetype Asks = Asked.size();
    Tree->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(Asked.size(), Asks);
    EXPECT_EQ(Dialogs.MessageTexts().size(), 1);
    // Code that asks gets the error itself.
    EXPECT_THROW(Tree->FillNode(Top("n900")), std::runtime_error);
}

} // namespace
