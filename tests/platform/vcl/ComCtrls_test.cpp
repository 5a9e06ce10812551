#include "VclTestHelpers.h"

#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ImgList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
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

} // namespace
