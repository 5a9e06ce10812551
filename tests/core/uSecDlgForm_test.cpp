#include "DialogFixture.h"

#include "uEditGroupForm.h"
#include "uEditUserForm.h"

#include "rtl/Component.h"
#include "rtl/Exception.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>

#include <tuple>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// ---------------------------------------------------------------------------------------------
// The form as created

TEST(SecurityDialogForm, ComponentsCaptionsHintsAndMenusAreTheSystemsOwn) {
    TfrmPermissionsDlg Dlg;
    EXPECT_EQ(Dlg.windowTitle(), "Edit Permissions");
    EXPECT_EQ(Dlg.objectName(), "frmPermissionsDlg");
    EXPECT_TRUE(Dlg.KeyPreview());
    EXPECT_EQ(Dlg.pcPermissions->ActivePage(), Dlg.tsUsers);
    EXPECT_EQ(Dlg.SecurityManager, nullptr);
    EXPECT_EQ(frmPermissionsDlg, nullptr);

    // Every named component is found by its name on the form, with its text or hint.
    struct TCase {
        const char* Name;
        const char* Class;
        QString Text;
    };
    const QList<TCase> Cases{
        {"pcPermissions", "TPageControl", {}},
        {"tsUsers", "TTabSheet", "Users"},
        {"tsGroups", "TTabSheet", "Groups"},
        {"tsMembership", "TTabSheet", "Membership"},
        {"ilImages", "TImageList", {}},
        {"lblUsersUsers", "QLabel", "&Users:"},
        {"lblUsersPermissions", "QLabel", "&Permissions:"},
        {"lblGroupsGroups", "QLabel", "&Groups:"},
        {"lblGroupsPermissions", "QLabel", "P&ermissions:"},
        {"lblMembershipGroups", "QLabel", "G&roups:"},
        {"lblMembershipUsers", "QLabel", "U&sers:"},
        {"tvUsersUsers", "TTreeView", {}},
        {"tvUsersPermissions", "TTreeView", {}},
        {"tvGroupsGroups", "TTreeView", {}},
        {"tvGroupsPermissions", "TTreeView", {}},
        {"tvMembershipGroups", "TTreeView", {}},
        {"tvMembershipUsers", "TTreeView", {}},
        {"btnPermissionToUser", "TSpeedButton", "Add permission (Ctrl+A)"},
        {"btnDelUserPermission", "TSpeedButton", "Remove Permission (Ctrl+R)"},
        {"btnPermissionToGroup", "TSpeedButton", "Add permission (Ctrl+A)"},
        {"btnDelGroupPermission", "TSpeedButton", "Remove Permission (Ctrl+R)"},
        {"btnUserToGroup", "TSpeedButton", "Add user (Ctrl+A)"},
        {"btnDelUserFromGroup", "TSpeedButton", "Remove User (Ctrl+R)"},
        {"btnAddUser", "TButton", "&Add User"},
        {"btnEditUser", "TButton", "&Edit User"},
        {"btnDeleteUser", "TButton", "&Remove User"},
        {"btnOK", "TBitBtn", "Close"},
        {"btnAddGroup", "TButton", "Add Group..."},
        {"btnEditGroup", "TButton", "Edit Group..."},
        {"btnDeleteGroup", "TButton", "Remove"},
        {"BitBtn1", "TBitBtn", "Close"},
        {"btnRemoveMembership", "TButton", "Remove"},
        {"BitBtn6", "TBitBtn", "Close"},
        {"Splitter1", "QSplitter", {}},
        {"Splitter2", "QSplitter", {}},
        {"Splitter3", "QSplitter", {}},
        {"popUsers", "TPopupMenu", {}},
        {"popGroups", "TPopupMenu", {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        QObject* Found = FindOwnedComponent(&Dlg, QLatin1String(C.Name));
        ASSERT_NE(Found, nullptr);
        EXPECT_TRUE(Found->inherits(C.Class)) << Found->metaObject()->className();
        if (auto* Sheet = qobject_cast<TTabSheet*>(Found)) {
            EXPECT_EQ(Sheet->Caption(), C.Text);
        }
        if (auto* Label = qobject_cast<QLabel*>(Found)) {
            EXPECT_EQ(Label->text(), C.Text);
        }
        if (auto* Speed = qobject_cast<TSpeedButton*>(Found)) {
            EXPECT_EQ(Speed->Hint(), C.Text);
            EXPECT_TRUE(Speed->Flat());
            EXPECT_EQ(Speed->size(), QSize(25, 25));
            EXPECT_FALSE(Speed->icon().isNull());
        }
        if (auto* Button = qobject_cast<TButton*>(Found)) {
            EXPECT_EQ(Button->text(), C.Text);
            EXPECT_EQ(Button->ModalResult(), C.Text == "Close" ? mrOk : mrNone);
        }
    }
    // Each left and middle tree's label takes the focus to it by its accelerator.
    EXPECT_EQ(Dlg.lblUsersUsers->buddy(), Dlg.tvUsersUsers);
    EXPECT_EQ(Dlg.lblUsersPermissions->buddy(), Dlg.tvUsersPermissions);
    EXPECT_EQ(Dlg.lblGroupsGroups->buddy(), Dlg.tvGroupsGroups);
    EXPECT_EQ(Dlg.lblGroupsPermissions->buddy(), Dlg.tvGroupsPermissions);
    EXPECT_EQ(Dlg.lblMembershipGroups->buddy(), Dlg.tvMembershipGroups);
    EXPECT_EQ(Dlg.lblMembershipUsers->buddy(), Dlg.tvMembershipUsers);

    auto Items = [](const QMenu* Menu) {
        QStringList Texts;
        for (const QAction* A : Menu->actions())
            Texts.append(A->isSeparator() ? QStringLiteral("-") : A->text());
        return Texts;
    };
    EXPECT_THAT(Items(Dlg.popUsers), ElementsAre("Add User...", "Edit User...", "Remove", "-",
                                                 "&Copy Permissions", "&Paste Permissions"));
    EXPECT_THAT(Items(Dlg.popGroups), ElementsAre("Add Group...", "Edit Group...", "Remove", "-",
                                                  "&Copy Permissions", "&Paste Permissions"));
    EXPECT_EQ(Dlg.popUsers->defaultAction(), Dlg.EditUser1);
    EXPECT_EQ(Dlg.popGroups->defaultAction(), Dlg.EditGroup1);
    EXPECT_EQ(Dlg.tvUsersUsers->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(Dlg.tvGroupsGroups->contextMenuPolicy(), Qt::CustomContextMenu);

    ASSERT_EQ(Dlg.ilImages->Count(), 3);
    EXPECT_EQ(Dlg.ilImages->Size(), QSize(16, 16));
    for (int I = 0; I < 3; ++I)
        EXPECT_FALSE(Dlg.ilImages->Image(I).isNull()) << I;
    for (TTreeView* Tree : {Dlg.tvUsersUsers, Dlg.tvUsersPermissions, Dlg.tvGroupsGroups,
                            Dlg.tvGroupsPermissions, Dlg.tvMembershipGroups, Dlg.tvMembershipUsers}) {
        SCOPED_TRACE(Tree->objectName().toStdString());
        EXPECT_EQ(Tree->topLevelItemCount(), 0);
        EXPECT_TRUE(Tree->ReadOnly());
        EXPECT_FALSE(Tree->HideSelection());
        EXPECT_EQ(Tree->Images(), Dlg.ilImages);
        EXPECT_EQ(Tree->Indent(), 19);
        const bool Middle = Tree == Dlg.tvUsersPermissions || Tree == Dlg.tvGroupsPermissions ||
                            Tree == Dlg.tvMembershipUsers;
        EXPECT_EQ(Tree->DragMode(), Middle ? dmAutomatic : dmManual);
    }
    EXPECT_FALSE(Dlg.btnRemoveMembership->isEnabled());
    EXPECT_TRUE(Dlg.btnDelUserFromGroup->isEnabled());
}

TEST(SecurityDialogForm, LayoutFollowsTheSystemsPanelsAndTabOrder) {
    TScriptedDialogService Dialogs;
    TfrmPermissionsDlg Dlg;
    Dlg.show(); // without a manager: the refreshes fail and say so
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    EXPECT_THAT(Dialogs.MessageTexts(), ElementsAre("The security settings dialog has no SecurityManager"));
    EXPECT_GE(Dlg.width(), 412);
    EXPECT_GE(Dlg.height(), 258);

    struct TPage {
        TTabSheet* Sheet;
        TTreeView* Left;
        QSplitter* Splitter;
        TSpeedButton* Add;
        TSpeedButton* Remove;
        TTreeView* Middle;
        QList<QWidget*> Buttons;
    };
    const QList<TPage> Pages{
        {Dlg.tsUsers,
         Dlg.tvUsersUsers,
         Dlg.Splitter1,
         Dlg.btnPermissionToUser,
         Dlg.btnDelUserPermission,
         Dlg.tvUsersPermissions,
         {Dlg.btnAddUser, Dlg.btnEditUser, Dlg.btnDeleteUser, Dlg.btnOK}},
        {Dlg.tsGroups,
         Dlg.tvGroupsGroups,
         Dlg.Splitter2,
         Dlg.btnPermissionToGroup,
         Dlg.btnDelGroupPermission,
         Dlg.tvGroupsPermissions,
         {Dlg.btnAddGroup, Dlg.btnEditGroup, Dlg.btnDeleteGroup, Dlg.BitBtn1}},
        {Dlg.tsMembership,
         Dlg.tvMembershipGroups,
         Dlg.Splitter3,
         Dlg.btnUserToGroup,
         Dlg.btnDelUserFromGroup,
         Dlg.tvMembershipUsers,
         {Dlg.btnRemoveMembership, Dlg.BitBtn6}},
    };
    for (const TPage& P : Pages) {
        SCOPED_TRACE(P.Sheet->objectName().toStdString());
        Dlg.pcPermissions->SetActivePage(P.Sheet);
        QApplication::processEvents();
        // Left panel (at least 145 wide), splitter 5, speed buttons 72 and 104 from the top.
        EXPECT_GE(P.Splitter->sizes().value(0), 145);
        EXPECT_EQ(P.Splitter->handleWidth(), 5);
        EXPECT_EQ(P.Add->parentWidget()->width(), 27);
        EXPECT_EQ(P.Add->geometry().topLeft().y(), 72);
        EXPECT_EQ(P.Remove->geometry().topLeft().y(), 104);
        EXPECT_LT(P.Left->mapTo(&Dlg, QPoint()).x(), P.Add->mapTo(&Dlg, QPoint()).x());
        EXPECT_LT(P.Add->mapTo(&Dlg, QPoint()).x(), P.Middle->mapTo(&Dlg, QPoint()).x());
        // Command buttons 20, 48 and 76 from the top of the right panel, Close in its bottom corner.
        QWidget* Right = P.Buttons.first()->parentWidget();
        EXPECT_GE(Right->width(), 84);
        for (int I = 0; I + 1 < P.Buttons.size(); ++I)
            EXPECT_EQ(P.Buttons[I]->y(), 20 + 28 * I) << I;
        QWidget* Close = P.Buttons.last();
        EXPECT_GT(Close->y(), Right->height() / 2);
        EXPECT_LE(Right->width() - Close->geometry().right(), 10);
        // Tab order: the trees, the buttons, Close; speed buttons take no focus.
        QList<QWidget*> Chain{P.Left, P.Middle};
        Chain += P.Buttons;
        auto NextTabStop = [](QWidget* W) {
            do
                W = W->nextInFocusChain();
            while (!(W->focusPolicy() & Qt::TabFocus));
            return W;
        };
        for (int I = 0; I + 1 < Chain.size(); ++I)
            EXPECT_EQ(NextTabStop(Chain[I]), Chain[I + 1]) << Chain[I]->objectName().toStdString();
        EXPECT_EQ(P.Add->focusPolicy(), Qt::NoFocus);
    }
}

TEST(SecurityDialogForm, AnyCloseButtonClosesTheDialogWithOk) {
    TScriptedDialogService Dialogs;
    for (const char* Name : {"btnOK", "BitBtn1", "BitBtn6"}) {
        SCOPED_TRACE(Name);
        TfrmPermissionsDlg Dlg;
        auto* Close = qobject_cast<TBitBtn*>(FindOwnedComponent(&Dlg, QLatin1String(Name)));
        ASSERT_NE(Close, nullptr);
        Dialogs.Answer(mrOk); // the message that the dialog has no manager
        Dialogs.OnShowModal([&](QDialog*) {
            for (QWidget* W = Close; W; W = W->parentWidget())
                if (auto* Sheet = qobject_cast<TTabSheet*>(W)) Dlg.pcPermissions->SetActivePage(Sheet);
            QTest::mouseClick(Close, Qt::LeftButton);
        });
        EXPECT_EQ(Dlg.ShowModal(), mrOk);
    }
    EXPECT_EQ(Dialogs.Unexpected(), 0);
    EXPECT_EQ(Dialogs.Pending(), 0);
}

// ---------------------------------------------------------------------------------------------
// The trees

class DialogTrees : public DialogTest {};

TEST_P(DialogTrees, ShowingFillsAllSixTreesInTableOrder) {
    Open(DemoRows());
    EXPECT_THAT(Lines(Dlg->tvUsersUsers), ElementsAre("alice", "alice/Orders.Edit", "alice/Orders.View",
                                                      "bob", "bob/Reports.View", "carol"));
    EXPECT_THAT(Lines(Dlg->tvMembershipUsers), ElementsAre("alice", "bob", "carol"));
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups),
                ElementsAre("Admins", "Admins/Users.Manage", "Staff", "Staff/Orders.View"));
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups),
                ElementsAre("Admins", "Admins/alice", "Staff", "Staff/alice", "Staff/bob"));
    const auto Catalogue = ElementsAre("Orders.Edit", "Orders.View", "Reports.View", "Users.Manage");
    EXPECT_THAT(Lines(Dlg->tvUsersPermissions), Catalogue);
    EXPECT_THAT(Lines(Dlg->tvGroupsPermissions), Catalogue);

    // Images: 0 users, 1 groups, 2 permissions; the two-level trees are expanded.
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvUsersUsers, "alice")), 0);
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvUsersUsers, "alice/Orders.Edit")), 2);
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvMembershipUsers, "bob")), 0);
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvGroupsGroups, "Staff")), 1);
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvGroupsGroups, "Staff/Orders.View")), 2);
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvMembershipGroups, "Staff")), 1);
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvMembershipGroups, "Staff/bob")), 0);
    EXPECT_EQ(TTreeView::ImageIndex(Node(Dlg->tvUsersPermissions, "Users.Manage")), 2);
    for (TTreeView* Tree : {Dlg->tvUsersUsers, Dlg->tvGroupsGroups, Dlg->tvMembershipGroups})
        for (int I = 0; I < Tree->topLevelItemCount(); ++I)
            EXPECT_TRUE(Tree->topLevelItem(I)->isExpanded()) << Tree->objectName().toStdString() << I;
}

TEST_P(DialogTrees, CaseDuplicatesAndDanglingRowsShowAsTheScansGive) {
    TSecurityRows R;
    R.Users = {UserRow("ann", ""), UserRow("Bo", ""), UserRow("ann", "")};
    // A grant differing in case is not the user's; a grant stored twice shows twice.
    R.UserPermissions = {{"Read", "ANN"}, {"Write", "ann"}, {"Write", "ann"}, {"Read", "nobody"}};
    R.Groups = {{"G1", ""}, {"G2", ""}, {"G3", ""}};
    R.GroupPermissions = {{"Read", "g1"}, {"Write", "G1"}};
    // Memberships match ignoring case; under a group the members stand in list order; rows naming
    // users or groups without rows of their own show nowhere.
    R.Membership = {{"BO", "g1"}, {"ann", "G1"}, {"bo", "G2"}, {"bo", "G3"}, {"ghost", "G1"}, {"ann", "G9"}};
    R.Permissions = {{"Read", "", 0, ""}, {"Write", "", 0, ""}, {"Read", "", 0, ""}};
    Open(R);
    EXPECT_THAT(Lines(Dlg->tvUsersUsers),
                ElementsAre("ann", "ann/Write", "ann/Write", "Bo", "ann", "ann/Write", "ann/Write"));
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups), ElementsAre("G1", "G1/Write", "G2", "G3"));
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups),
                ElementsAre("G1", "G1/ann", "G1/Bo", "G1/ann", "G2", "G2/Bo", "G3", "G3/Bo"));
    EXPECT_THAT(Lines(Dlg->tvUsersPermissions), ElementsAre("Read", "Write", "Read"));

    // Showing the same dialog again lists everything once.
    Dlg->hide();
    Dlg->show();
    EXPECT_THAT(Lines(Dlg->tvUsersPermissions), ElementsAre("Read", "Write", "Read"));
    EXPECT_EQ(Lines(Dlg->tvMembershipGroups).size(), 8);
}

TEST_P(DialogTrees, EmptyTablesGiveEmptyTreesAndCommandsThatNeedANodeDoNothing) {
    Open({});
    for (TTreeView* Tree : Dlg->findChildren<TTreeView*>())
        EXPECT_EQ(Tree->topLevelItemCount(), 0) << Tree->objectName().toStdString();
    for (QAbstractButton* Button : QList<QAbstractButton*>{
             Dlg->btnEditUser, Dlg->btnDeleteUser, Dlg->btnPermissionToUser, Dlg->btnDelUserPermission,
             Dlg->btnEditGroup, Dlg->btnDeleteGroup, Dlg->btnPermissionToGroup, Dlg->btnDelGroupPermission,
             Dlg->btnUserToGroup, Dlg->btnDelUserFromGroup})
        Button->click();
    for (QAction* Item : {Dlg->Cut1, Dlg->PastePermissions1, Dlg->Cut2, Dlg->PastePermissions2})
        Item->trigger();
    EXPECT_THAT(Dialogs.MessageTexts(), IsEmpty());
    EXPECT_EQ(Dialogs.Unexpected(), 0);

    // Adding still works.
    Dialogs.OnShowModal([](QDialog* Form) {
        auto* Editor = qobject_cast<TfrmEditGroup*>(Form);
        QTest::keyClicks(Editor->txtGroupName, QStringLiteral("First"));
        QTest::keyClick(Editor->txtGroupName, Qt::Key_Return);
    });
    Dlg->btnAddGroup->click();
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups), ElementsAre("First"));
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups), ElementsAre("First"));
}

// The oracle: the refreshes exactly as the dialog's algorithm states them, one plain scan of the
// grant table per user (group) and one membership look-up per (group, user) pair.
QStringList LiteralGrants(TDataSet* Owners, const QString& OwnerField, TDataSet* Grants,
                          const QString& GrantOwner, const QString& GrantPermission) {
    QStringList Lines;
    for (Owners->First(); !Owners->Eof(); Owners->Next()) {
        const QString Owner = Owners->FieldByName(OwnerField)->AsString();
        Lines.append(Owner);
        for (Grants->First(); !Grants->Eof(); Grants->Next())
            if (Grants->FieldByName(GrantOwner)->AsString() == Owner)
                Lines.append(Owner + QLatin1Char('/') + Grants->FieldByName(GrantPermission)->AsString());
    }
    return Lines;
}

QStringList TopLevelCaptionsOf(const TTreeView* Tree) {
    QStringList Captions;
    for (int I = 0; I < Tree->topLevelItemCount(); ++I)
        Captions.append(Tree->topLevelItem(I)->text(0));
    return Captions;
}

QStringList ScanNames(TDataSet* DS, const QString& Field) {
    QStringList Names;
    for (DS->First(); !DS->Eof(); DS->Next())
        Names.append(DS->FieldByName(Field)->AsString());
    return Names;
}

QStringList LiteralMembership(TzorSecurityManager* M) {
    const QStringList Users = ScanNames(M->UserBindary()->DataSet(), M->UserBindary()->GetUserNameField());
    const QStringList Groups =
        ScanNames(M->GroupBindary()->DataSet(), M->GroupBindary()->GetGroupNameField());
    QStringList Lines;
    for (const QString& G : Groups) {
        Lines.append(G);
        for (const QString& U : Users)
            if (M->GroupBindary()->GroupMembershipBindary()->Locate(QVariantList{U, G}))
                Lines.append(G + QLatin1Char('/') + U);
    }
    return Lines;
}

TEST_P(DialogTrees, IndexedRefreshesEqualTheLiteralScansOnRandomTables) {
    // Names that collide in letter case (ASCII only folds: "é" and "É" stay apart), the empty
    // name and nulls; rows naming nobody; duplicates.
    const QList<QVariant> Names{"ann", "Ann", "ANN", "bo", "", QVariant(), "é", "É", "cy", "ghost"};
    for (const quint32 Seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(Seed);
        QRandomGenerator Random(Seed);
        auto Pick = [&](const QList<QVariant>& From) { return From[Random.bounded(int(From.size()))]; };
        const QList<QVariant> Perms{"Read", "read", "Write", "", QVariant()};
        TSecurityRows R;
        for (int I = 0; I < 12; ++I)
            R.Users.append(UserRow(Pick(Names).toString(), "x"));
        R.Users.append(
            {QVariant(), QVariant(), "x", QVariant(), QVariant(), QVariant(), true, QVariant(), QVariant()});
        for (int I = 0; I < 60; ++I)
            R.UserPermissions.append({Pick(Perms), Pick(Names)});
        for (int I = 0; I < 8; ++I)
            R.Groups.append({Pick(Names), "d"});
        for (int I = 0; I < 40; ++I)
            R.GroupPermissions.append({Pick(Perms), Pick(Names)});
        for (int I = 0; I < 60; ++I)
            R.Membership.append({Pick(Names), Pick(Names)});
        for (int I = 0; I < 6; ++I)
            R.Permissions.append({Pick(Perms), "", 0, ""});
        Dlg.reset();
        Open(R);

        EXPECT_EQ(Lines(Dlg->tvUsersUsers),
                  LiteralGrants(Users, "UserName", UserPermissions, "UserName", "Permission"));
        EXPECT_EQ(Lines(Dlg->tvMembershipUsers), ScanNames(Users, "UserName"));
        EXPECT_EQ(Lines(Dlg->tvGroupsGroups),
                  LiteralGrants(Groups, "GroupName", GroupPermissions, "UserName", "Permission"));
        EXPECT_EQ(Lines(Dlg->tvMembershipGroups), LiteralMembership(Manager));
        EXPECT_EQ(Lines(Dlg->tvUsersPermissions), ScanNames(Permissions, "Permission"));
    }
}

// The children the literal scans give one node: the grant rows naming it exactly, in table order.
QStringList LiteralChildren(TDataSet* Grants, const QString& GrantOwner, const QString& GrantPermission,
                            const QString& Owner) {
    QStringList Children;
    for (Grants->First(); !Grants->Eof(); Grants->Next())
        if (Grants->FieldByName(GrantOwner)->AsString() == Owner)
            Children.append(Grants->FieldByName(GrantPermission)->AsString());
    return Children;
}

TEST_P(DialogTrees, ChildrenFilledAsTheyComeIntoViewAreWhatTheLiteralScansFindThenAlsoAfterCommands) {
    // Trees longer than the view, names colliding in letter case, nulls, rows naming nobody.
    QRandomGenerator Random(11);
    const QList<QVariant> Odd{"ann", "Ann", "ANN", "", QVariant(), "é", "É"};
    auto Name = [&](const char* Prefix, int Count) -> QVariant {
        if (Random.bounded(5) == 0) return Odd[Random.bounded(int(Odd.size()))];
        const QString N = QStringLiteral("%1%2").arg(QLatin1String(Prefix)).arg(Random.bounded(Count));
        return Random.bounded(8) == 0 ? N.toUpper() : N;
    };
    const QList<QVariant> Perms{"Read", "read", "Write", "Audit", "", QVariant()};
    auto Perm = [&] { return Perms[Random.bounded(int(Perms.size()))]; };
    TSecurityRows R;
    for (int I = 0; I < 150; ++I)
        R.Users.append(UserRow(I % 9 == 4 ? Name("u", 150).toString() : QStringLiteral("u%1").arg(I), "x"));
    for (int I = 0; I < 300; ++I)
        R.UserPermissions.append({Perm(), Name("u", 160)});
    for (int I = 0; I < 30; ++I)
        R.Groups.append({I % 7 == 3 ? Name("g", 30) : QVariant(QStringLiteral("g%1").arg(I)), "d"});
    for (int I = 0; I < 120; ++I)
        R.GroupPermissions.append({Perm(), Name("g", 35)});
    for (int I = 0; I < 250; ++I)
        R.Membership.append({Name("u", 160), Name("g", 35)});
    for (const char* P : {"Read", "Write", "Audit", "read", "Fresh"})
        R.Permissions.append({P, "", 0, ""});
    Open(R);

    // The showing read the children of the rows in view only, on the page in view only.
    auto Filled = [](const TTreeView* Tree) {
        int Count = 0;
        for (int I = 0; I < Tree->topLevelItemCount(); ++I)
            Count += !TTreeView::IsPending(Tree->topLevelItem(I));
        return Count;
    };
    EXPECT_GT(Filled(Dlg->tvUsersUsers), 0);
    EXPECT_LT(Filled(Dlg->tvUsersUsers), Dlg->tvUsersUsers->topLevelItemCount());
    EXPECT_EQ(Filled(Dlg->tvGroupsGroups), 0);
    EXPECT_EQ(Filled(Dlg->tvMembershipGroups), 0);

    // From here on every fill, whatever asks for it, is checked against the literal scans of that
    // moment; the members come from the users listed when the membership was last refreshed.
    TzorGroupMembershipBindary* MB = Manager->GroupBindary()->GroupMembershipBindary();
    QStringList Listed = TopLevelCaptionsOf(Dlg->tvMembershipUsers);
    int Fills = 0;
    auto Check = [&](TTreeView* Tree, std::function<QStringList(const QString&)> Literal) {
        const TTreeFillEvent Fill = Tree->OnFillNodes();
        Tree->SetOnFillNodes([&, Fill, Tree, Literal](QObject* Sender, const QList<TTreeNode*>& Nodes) {
            QList<QStringList> Expected;
            for (const TTreeNode* Node : Nodes)
                Expected.append(Literal(Node->text(0)));
            Fill(Sender, Nodes);
            for (qsizetype I = 0; I < Nodes.size(); ++I) {
                QStringList Children;
                for (int J = 0; J < Nodes[I]->childCount(); ++J)
                    Children.append(Nodes[I]->child(J)->text(0));
                EXPECT_EQ(Children, Expected[I])
                    << Tree->objectName().toStdString() << " " << Nodes[I]->text(0).toStdString();
                ++Fills;
            }
        });
    };
    Check(Dlg->tvUsersUsers,
          [&](const QString& U) { return LiteralChildren(UserPermissions, "UserName", "Permission", U); });
    Check(Dlg->tvGroupsGroups,
          [&](const QString& G) { return LiteralChildren(GroupPermissions, "UserName", "Permission", G); });
    Check(Dlg->tvMembershipGroups, [&](const QString& G) {
        QStringList Members;
        for (const QString& U : Listed)
            if (MB->Locate(QVariantList{U, G})) Members.append(U);
        return Members;
    });

    // Scrolling: to the end, to the middle, then up a page at a time.
    for (TTreeView* Tree : {Dlg->tvUsersUsers, Dlg->tvGroupsGroups, Dlg->tvMembershipGroups}) {
        ShowPageOf(Tree);
        Tree->scrollToBottom();
        QScrollBar* Bar = Tree->verticalScrollBar();
        Bar->setValue(Bar->maximum() / 2);
        for (int I = 0; I < 3; ++I)
            Bar->setValue(Bar->value() - Bar->pageStep());
        QApplication::processEvents();
    }
    // A grant and a withdrawal far down the users tree; a member dropped on a group, then a
    // membership removed, which refreshes the group trees.
    Select(Dlg->tvUsersUsers, Dlg->tvUsersUsers->topLevelItem(70)->text(0));
    Select(Dlg->tvUsersPermissions, "Fresh");
    Dlg->btnPermissionToUser->click();
    ASSERT_NE(Dlg->tvUsersUsers->Selected()->parent(), nullptr);
    Dlg->btnDelUserPermission->click();
    Select(Dlg->tvMembershipUsers, "u66");
    ASSERT_TRUE(Drop(Dlg->tvMembershipUsers, Dlg->tvMembershipGroups, "g26"));
    TTreeNode* Member = nullptr;
    for (int I = 0; I < Dlg->tvMembershipGroups->topLevelItemCount() && !Member; ++I) {
        TTreeNode* Group = Dlg->tvMembershipGroups->topLevelItem(I);
        if (!TTreeView::IsPending(Group) && Group->childCount() > 0) Member = Group->child(0);
    }
    ASSERT_NE(Member, nullptr);
    Dlg->tvMembershipGroups->SetSelected(Member);
    Dialogs.Answer(mrYes);
    Dlg->btnRemoveMembership->click();
    Listed = TopLevelCaptionsOf(Dlg->tvMembershipUsers);
    // A member removed as a user: the membership tree keeps the list it was refreshed with.
    QString Removed;
    for (const QVariantList& Row : R.Membership) {
        const QString U = Row[0].toString();
        if (Removed.isEmpty() &&
            QRegularExpression(QRegularExpression::anchoredPattern("u[0-9]+")).match(U).hasMatch() &&
            U != "u66" && U.mid(1).toInt() < 150 && U.mid(1).toInt() % 9 != 4)
            Removed = U; // has a row of its own
    }
    Select(Dlg->tvUsersUsers, Removed);
    Dialogs.Answer(mrYes);
    Dlg->btnDeleteUser->click();
    Dlg->tvMembershipGroups->FillAll();

    // Refreshed once more and filled to the end, the trees are the literal refreshes.
    Dlg->RefreshGroups();
    Dlg->RefreshMembership();
    Listed = TopLevelCaptionsOf(Dlg->tvMembershipUsers);
    EXPECT_EQ(Lines(Dlg->tvUsersUsers),
              LiteralGrants(Users, "UserName", UserPermissions, "UserName", "Permission"));
    EXPECT_EQ(Lines(Dlg->tvGroupsGroups),
              LiteralGrants(Groups, "GroupName", GroupPermissions, "UserName", "Permission"));
    EXPECT_EQ(Lines(Dlg->tvMembershipGroups), LiteralMembership(Manager));
    EXPECT_GT(Fills, 200);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
    EXPECT_THAT(Dialogs.MessageTexts(), ::testing::SizeIs(2)); // the two questions
}

TEST_P(DialogTrees, WithoutAManagerOrWithAClosedTableTheErrorIsShown) {
    Build(DemoRows());
    OpenAll();
    TfrmPermissionsDlg Bare;
    EXPECT_THROW(Bare.RefreshUsers(), Exception);

    UserPermissions->Close();
    Dlg = std::make_unique<TfrmPermissionsDlg>();
    Dlg->SecurityManager = Manager;
    EXPECT_THROW(Dlg->RefreshUsers(), EDatabaseError);
    Dlg->show();
    ASSERT_EQ(Dialogs.Messages().size(), 1u);
    EXPECT_EQ(Dialogs.Messages()[0].DlgType, mtError);
    EXPECT_THAT(Dialogs.MessageTexts()[0].toStdString(), ::testing::HasSubstr("closed dataset"));
}

TEST_P(DialogTrees, ARefreshThatFailsOnAGrantTableKeepsWhatItAddedBeforeTheFailure) {
    // Only bob, the second user, and Staff, the second group, hold grants: the loops over the users
    // and groups meet a missing permission column there.
    struct TCase {
        const char* Why;
        const char* HolderField;
        const char* PermissionField;
        QList<QVariantList> UserGrants, GroupGrants;
        bool CloseGrants;
        QStringList Users, Groups; // the top-level nodes of the trees afterwards
        const char* Failure;       // in the error's text; null: no error
    };
    const QList<QVariantList> BobsGrant{{"Reports.View", "bob"}}, StaffsGrant{{"Orders.View", "Staff"}};
    const QList<TCase> Cases{
        {"a missing permission column",
         "UserName",
         "NoSuchColumn",
         BobsGrant,
         StaffsGrant,
         false,
         {"alice", "bob"},
         {"Admins", "Staff"},
         "NoSuchColumn"},
        {"a missing holder column",
         "NoSuchColumn",
         "Permission",
         BobsGrant,
         StaffsGrant,
         false,
         {"alice"},
         {"Admins"},
         "NoSuchColumn"},
        {"a closed grant table",
         "UserName",
         "Permission",
         BobsGrant,
         StaffsGrant,
         true,
         {"alice"},
         {"Admins"},
         "closed dataset"},
        {"a missing permission column that no row needs",
         "UserName",
         "NoSuchColumn",
         {{"X", "ghost"}, {"X", "BOB"}},
         {{"X", "STAFF"}},
         false,
         {"alice", "bob", "carol"},
         {"Admins", "Staff"},
         nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        TSecurityRows Rows = DemoRows();
        Rows.UserPermissions = C.UserGrants;
        Rows.GroupPermissions = C.GroupGrants;
        Build(Rows);
        OpenAll();
        TzorUserAccessBindary* Grants = Manager->UserBindary()->UserPermissions();
        Grants->SetUserNameField(C.HolderField);
        Grants->SetPermissionField(C.PermissionField);
        TzorGroupAccessBindary* GroupGrants = Manager->GroupBindary()->GroupPermissions();
        GroupGrants->SetGroupNameField(C.HolderField);
        GroupGrants->SetPermissionField(C.PermissionField);
        if (C.CloseGrants) {
            UserPermissions->Close();
            GroupPermissions->Close();
        }
        Dlg = std::make_unique<TfrmPermissionsDlg>();
        Dlg->SecurityManager = Manager;
        for (const auto& [Refresh, Holders, List, Expected] :
             {std::tuple{&TfrmPermissionsDlg::RefreshUsers, Dlg->tvUsersUsers, Dlg->tvMembershipUsers,
                         C.Users},
              std::tuple{&TfrmPermissionsDlg::RefreshGroups, Dlg->tvGroupsGroups, Dlg->tvMembershipGroups,
                         C.Groups}}) {
            QString Error;
            try {
                (Dlg.get()->*Refresh)();
            } catch (const EDatabaseError& E) {
                Error = E.Message();
            }
            if (C.Failure)
                EXPECT_THAT(Error.toStdString(), ::testing::HasSubstr(C.Failure));
            else
                EXPECT_EQ(Error, QString());
            QStringList Tops;
            for (int I = 0; I < Holders->topLevelItemCount(); ++I)
                Tops.append(Holders->topLevelItem(I)->text(0));
            EXPECT_EQ(Tops, Expected);
            EXPECT_EQ(Lines(List), Expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogTrees, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
