#pragma once

#include "support/QtPrinters.h"

#include "uFormPolicy.h"
#include "uFormPolicyDesigner.h"
#include "uProxy.h"

#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/PageControl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// A form as an application builds it, to be designed: widgets in a group box, an action, a page
// control with a sheet, a proxy, the form policy, and parts that are not offered.
struct TDesignedForm {
    std::unique_ptr<QWidget> Form = std::make_unique<QWidget>();
    QPushButton* btnSave = Make<QPushButton>("btnSave", Form.get());
    QPushButton* btnDelete = Make<QPushButton>("btnDelete", Form.get());
    QLineEdit* edName = Make<QLineEdit>("edName", Form.get());
    QGroupBox* gbOrder = Make<QGroupBox>("gbOrder", Form.get());
    QCheckBox* cbPaid = Make<QCheckBox>("cbPaid", gbOrder);
    QLabel* lbNote = Make<QLabel>("lbNote", gbOrder);
    QAction* actExport = Make<QAction>("actExport", Form.get());
    TPageControl* pcDetails = Make<TPageControl>("pcDetails", Form.get());
    TTabSheet* tsAudit = Make<TTabSheet>("tsAudit", pcDetails);
    TzorProxy* Proxy = Make<TzorProxy>("Proxy", Form.get());
    TzorFormPolicy* Policy = Make<TzorFormPolicy>("FormPolicy", Form.get());
    QWidget* Popup = Make<QWidget>("Popup", Form.get());
    QPushButton* btnInPopup = Make<QPushButton>("btnInPopup", Popup);
    QPushButton* Unnamed = new QPushButton(Form.get());

    TDesignedForm() {
        Form->setObjectName(QStringLiteral("frmOrders"));
        Popup->setWindowFlag(Qt::Window); // a window of its own: not part of the form
    }
    template <class T, class TParent> static T* Make(const char* Name, TParent* Parent) {
        T* Object = new T(Parent);
        Object->setObjectName(QLatin1String(Name));
        return Object;
    }
    TzorPolicyItem* Add(const QString& Name, TPolicyAction Action, const QStringList& Items) {
        TzorPolicyItem* Item = Policy->GetPolicies()->Add();
        Item->SetName(Name);
        Item->SetPolicyAction(Action);
        Item->Items()->SetStringList(Items);
        return Item;
    }
};

// The scripted service, also keeping the text each input box started with.
class TRecordingDialogs : public TScriptedDialogService {
public:
    bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) override {
        InitialTexts.append(Value);
        return TScriptedDialogService::InputQuery(Caption, Prompt, Value);
    }
    QStringList InitialTexts;
};

// The designer shown offscreen with a scripted dialog service, and what tests do to it.
struct TDesigner {
    TRecordingDialogs Dialogs;
    std::unique_ptr<TfrmFormPolicy> Form = std::make_unique<TfrmFormPolicy>();

    ~TDesigner() {
        Form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Show() {
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    // A tree as lines: "name" for a top-level node, "name/child" for a child.
    static QStringList Lines(const TTreeView* Tree) {
        QStringList Result;
        for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
            const TTreeNode* Top = Tree->topLevelItem(I);
            Result.append(Top->text(0));
            for (int J = 0; J < Top->childCount(); ++J)
                Result.append(Top->text(0) + QLatin1Char('/') + Top->child(J)->text(0));
        }
        return Result;
    }

    // The same with the image index of every node: "name:0", "name/child:4".
    static QStringList Images(const TTreeView* Tree) {
        QStringList Result;
        for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
            TTreeNode* Top = Tree->topLevelItem(I);
            Result.append(QStringLiteral("%1:%2").arg(Top->text(0)).arg(TTreeView::ImageIndex(Top)));
            for (int J = 0; J < Top->childCount(); ++J)
                Result.append(QStringLiteral("%1/%2:%3")
                                  .arg(Top->text(0), Top->child(J)->text(0))
                                  .arg(TTreeView::ImageIndex(Top->child(J))));
        }
        return Result;
    }

    // The node of the path "name" or "name/child" (the first of equal texts).
    static TTreeNode* Node(TTreeView* Tree, const QString& Path) {
        const QStringList Parts = Path.split(QLatin1Char('/'));
        for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
            TTreeNode* Top = Tree->topLevelItem(I);
            if (Top->text(0) != Parts[0]) continue;
            if (Parts.size() == 1) return Top;
            for (int J = 0; J < Top->childCount(); ++J)
                if (Top->child(J)->text(0) == Parts[1]) return Top->child(J);
        }
        ADD_FAILURE() << "no node " << Path.toStdString();
        return nullptr;
    }

    // Clicks a node as the user does (the tree must be visible).
    static void Click(TTreeView* Tree, const QString& Path, Qt::MouseButton Button = Qt::LeftButton) {
        TTreeNode* N = Node(Tree, Path);
        ASSERT_NE(N, nullptr);
        Tree->scrollToItem(N);
        QTest::mouseClick(Tree->viewport(), Button, {}, Tree->visualItemRect(N).center());
    }

    // Right-clicks a node: selects it and asks for the context menu, as the window system does.
    static void RightClick(TTreeView* Tree, const QString& Path) {
        Click(Tree, Path, Qt::RightButton);
        const QPoint At = Tree->visualItemRect(Node(Tree, Path)).center();
        QContextMenuEvent Menu(QContextMenuEvent::Mouse, At, Tree->viewport()->mapToGlobal(At));
        QApplication::sendEvent(Tree->viewport(), &Menu);
    }

    QPoint Centre(TTreeView* Tree, const QString& Path) {
        TTreeNode* N = Node(Tree, Path);
        return N ? Tree->visualItemRect(N).center() : QPoint();
    }

    // Sends a drag from Source over the policies tree at At and, when accepted, drops it there;
    // returns whether the drag was accepted. Synthetic events: QDrag::exec cannot run headless.
    bool DragToPolicies(QObject* Source, const QPoint& At) {
        QWidget* Viewport = Form->tvPolicies->viewport();
        const QString Caption =
            Form->tvComponents->Selected() ? Form->tvComponents->Selected()->text(0) : QString();
        TTreeViewDragData Data(Source, Caption);
        QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport, &Enter);
        QDragMoveEvent Move(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport, &Move);
        if (!Move.isAccepted()) return false;
        QDropEvent Drop(QPointF(At), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport, &Drop);
        return true;
    }
};
