#pragma once

#include "SecurityFixture.h"

#include "uEditGroupForm.h"
#include "uEditUserForm.h"
#include "uSecDlgForm.h"

#include "vcl/Dialogs.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTest>

#include <memory>

// A small administration database: three users, two groups, a catalogue of four permissions.
inline TSecurityRows DemoRows() {
    TSecurityRows R;
    R.Users = {UserRow("alice", "stored-a"), UserRow("bob", "stored-b"), UserRow("carol", "stored-c")};
    R.UserPermissions = {{"Orders.Edit", "alice"}, {"Reports.View", "bob"}, {"Orders.View", "alice"}};
    R.Groups = {{"Admins", "Administrators"}, {"Staff", "Everyone"}};
    R.GroupPermissions = {{"Users.Manage", "Admins"}, {"Orders.View", "Staff"}};
    R.Membership = {{"alice", "Admins"}, {"bob", "Staff"}, {"alice", "Staff"}};
    R.Permissions = {{"Orders.Edit", "", 0, ""},
                     {"Orders.View", "", 0, ""},
                     {"Reports.View", "", 0, ""},
                     {"Users.Manage", "", 0, ""}};
    return R;
}

// The administration dialog, shown offscreen on the six tables of one back end, with a scripted
// dialog service answering its questions and working its editors.
class DialogTest : public TSecurityFixture {
protected:
    void TearDown() override {
        Dlg.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TSecurityFixture::TearDown();
    }

    // Tables with Rows, all open, and the dialog shown on them (which fills the trees).
    void Open(const TSecurityRows& Rows, TFieldType EnabledType = ftBoolean) {
        Build(Rows, EnabledType);
        OpenAll();
        Dlg = std::make_unique<TfrmPermissionsDlg>();
        Dlg->SecurityManager = Manager;
        Dlg->SetShowImpact(ShowImpact);
        Dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dlg.get()));
    }

    // A tree as lines: "name" for a top-level node, "name/child" for a child; children not yet
    // filled are filled first, as scrolling through the whole tree would.
    static QStringList Lines(TTreeView* Tree) {
        Tree->FillAll();
        QStringList Result;
        for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
            const TTreeNode* Top = Tree->topLevelItem(I);
            Result.append(Top->text(0));
            for (int J = 0; J < Top->childCount(); ++J)
                Result.append(Top->text(0) + QLatin1Char('/') + Top->child(J)->text(0));
        }
        return Result;
    }

    // The first node of the path "name" or "name/child"; fails the test when there is none.
    static TTreeNode* Node(TTreeView* Tree, const QString& Path) {
        const QStringList Parts = Path.split(QLatin1Char('/'));
        for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
            TTreeNode* Top = Tree->topLevelItem(I);
            if (Top->text(0) != Parts[0]) continue;
            if (Parts.size() == 1) return Top;
            if (auto* View = qobject_cast<TTreeView*>(Tree)) View->FillNode(Top);
            for (int J = 0; J < Top->childCount(); ++J)
                if (Top->child(J)->text(0) == Parts[1]) return Top->child(J);
        }
        ADD_FAILURE() << "no node " << Path.toStdString();
        return nullptr;
    }

    // Selects a node as a click on it does, on the tree's page.
    static void Select(TTreeView* Tree, const QString& Path) {
        ShowPageOf(Tree);
        TTreeNode* N = Node(Tree, Path);
        ASSERT_NE(N, nullptr);
        Tree->scrollToItem(N);
        QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Tree->visualItemRect(N).center());
        ASSERT_EQ(Tree->Selected(), N);
    }

    // Makes the page that holds W the active one.
    static void ShowPageOf(QWidget* W) {
        for (QWidget* P = W; P; P = P->parentWidget())
            if (auto* Sheet = qobject_cast<TTabSheet*>(P)) Sheet->PageControl()->SetActivePage(Sheet);
        QApplication::processEvents();
    }

    static QString SelectedCaption(const TTreeView* Tree) {
        return Tree->Selected() ? Tree->Selected()->text(0) : QStringLiteral("<none>");
    }

    // Drags the node selected in Source over Target and drops it on the node at Path (or on
    // empty space below the last node when Path is empty), as the mouse would; true when
    // Target accepted the drag.
    static bool Drop(TTreeView* Source, TTreeView* Target, const QString& Path) {
        QPoint At;
        if (Path.isEmpty()) {
            At = QPoint(5, Target->viewport()->height() - 3);
        } else {
            TTreeNode* N = Node(Target, Path);
            if (!N) return false;
            Target->scrollToItem(N);
            At = Target->visualItemRect(N).center();
        }
        const QString Caption = Source->Selected() ? Source->Selected()->text(0) : QString();
        TTreeViewDragData Data(Source, Caption);
        QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &Enter);
        QDragMoveEvent Move(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &Move);
        if (!Move.isAccepted()) return false;
        QDropEvent DropEvent(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Target->viewport(), &DropEvent);
        return DropEvent.isAccepted();
    }

    void Key(QWidget* Target, Qt::Key K, Qt::KeyboardModifiers Modifiers = Qt::ControlModifier) {
        QTest::keyClick(Target, K, Modifiers);
    }

    // The next modal form is the user (group) editor, and Work does what the administrator does.
    void OnUserEditor(std::function<void(TfrmEditUser*)> Work) {
        Dialogs.OnShowModal([Work](QDialog* Form) {
            auto* Editor = qobject_cast<TfrmEditUser*>(Form);
            ASSERT_NE(Editor, nullptr);
            Work(Editor);
        });
    }
    void OnGroupEditor(std::function<void(TfrmEditGroup*)> Work) {
        Dialogs.OnShowModal([Work](QDialog* Form) {
            auto* Editor = qobject_cast<TfrmEditGroup*>(Form);
            ASSERT_NE(Editor, nullptr);
            Work(Editor);
        });
    }
    // Replaces the text of a box as typing does.
    static void Retype(QLineEdit* Edit, const QString& Text) {
        Edit->selectAll();
        QTest::keyClick(Edit, Qt::Key_Backspace);
        QTest::keyClicks(Edit, Text);
    }

    // The events the dialog fired, as "OnUserAdded(name)", with the dialog checked as Sender.
    void RecordEvents() {
        auto User = [this](const char* Event) {
            return [this, Event](QObject* Sender, const QString& Name) {
                EXPECT_EQ(Sender, Dlg.get());
                Events.append(QStringLiteral("%1(%2)").arg(QLatin1String(Event), Name));
            };
        };
        Dlg->SetOnUserAdded(User("OnUserAdded"));
        Dlg->SetOnUserEdited(User("OnUserEdited"));
        Dlg->SetOnUserDeleted(User("OnUserDeleted"));
        Dlg->SetOnGroupAdded(User("OnGroupAdded"));
        Dlg->SetOnGroupEdited(User("OnGroupEdited"));
        Dlg->SetOnGroupDeleted(User("OnGroupDeleted"));
    }
    QStringList Events;

    TScriptedDialogService Dialogs;
    std::unique_ptr<TfrmPermissionsDlg> Dlg;
    // The dialog's bare questions and no impact line, unless a test asks for them (ShowImpact's
    // default is on: uSecDlgForm_impact_test).
    bool ShowImpact = false;
};
