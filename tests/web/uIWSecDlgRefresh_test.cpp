#include "WebFixture.h"

#include "db/DataSet.h"
#include "rtl/AsciiCase.h"

#include <QRandomGenerator>
#include <QSet>

namespace {

// An item of a tree as the plain loops add it: its plain name and its parent's index (-1: top).
struct TFlat {
    QString Name;
    int Parent = -1;
};

// What the Parts' loops give, written as those loops: the oracle of the page's one-pass refills.
struct TLiteral {
    QStringList Users, Groups, GroupMembers; // as TWebFixture::Items gives them
    QStringList UserItemNames;               // the plain names of tvUsers, in index order
    QList<TFlat> UsersFlat, GroupsFlat, GroupMembersFlat, UserMembersFlat, PermissionsFlat;
};

TLiteral LiteralTrees(TzorSecurityManager* M) {
    TLiteral L;
    TzorUserBindary* U = M->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TzorGroupBindary* G = M->GroupBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TDataSet* Users = U->RequireDataSet();
    TDataSet* Grants = UP->RequireDataSet();
    QStringList UserNames, GroupNames;
    for (Users->First(); !Users->Eof(); Users->Next()) {
        const QString Name = Users->FieldByName(U->GetUserNameField())->AsString();
        UserNames << Name;
        L.Users << Name;
        L.UserItemNames << Name;
        const int UserItem = static_cast<int>(L.UsersFlat.size());
        L.UsersFlat.append({Name, -1});
        L.UserMembersFlat.append({Name, -1});
        for (Grants->First(); !Grants->Eof(); Grants->Next())
            if (Grants->FieldByName(UP->UserNameField())->AsString() == Name) {
                L.Users << Name + QLatin1Char('/') +
                               Grants->FieldByName(UP->GetPermissionField())->AsString();
                L.UserItemNames << Grants->FieldByName(UP->GetPermissionField())->AsString();
                L.UsersFlat.append({Grants->FieldByName(UP->GetPermissionField())->AsString(), UserItem});
            }
    }
    TDataSet* Groups = G->RequireDataSet();
    TDataSet* GroupGrants = GP->RequireDataSet();
    for (Groups->First(); !Groups->Eof(); Groups->Next()) {
        const QString Name = Groups->FieldByName(G->GetGroupNameField())->AsString();
        GroupNames << Name;
        L.Groups << Name;
        const int GroupItem = static_cast<int>(L.GroupsFlat.size());
        L.GroupsFlat.append({Name, -1});
        L.GroupMembersFlat.append({Name, -1});
        for (GroupGrants->First(); !GroupGrants->Eof(); GroupGrants->Next())
            if (GroupGrants->FieldByName(GP->GroupNameField())->AsString() == Name) {
                L.Groups << Name + QLatin1Char('/') +
                                GroupGrants->FieldByName(GP->GetPermissionField())->AsString();
                L.GroupsFlat.append(
                    {GroupGrants->FieldByName(GP->GetPermissionField())->AsString(), GroupItem});
            }
    }
    // Groups first, then the members of each: the flat list; the tree shows each group's members
    // under it.
    for (int GroupItem = 0; GroupItem < GroupNames.size(); ++GroupItem) {
        L.GroupMembers << GroupNames[GroupItem];
        for (const QString& User : UserNames)
            if (G->GroupMembershipBindary()->Locate(QVariantList{User, GroupNames[GroupItem]})) {
                L.GroupMembers << GroupNames[GroupItem] + QLatin1Char('/') + User;
                L.GroupMembersFlat.append({User, GroupItem});
            }
    }
    TzorPermissionBindary* P = M->PermissionBindary();
    TDataSet* Catalogue = P->RequireDataSet();
    for (Catalogue->First(); !Catalogue->Eof(); Catalogue->Next())
        L.PermissionsFlat.append({Catalogue->FieldByName(P->GetPermissionField())->AsString(), -1});
    return L;
}

// Names that collide in letter case, empty texts and nulls.
QVariant Pick(QRandomGenerator& R, const QList<QVariant>& Pool) {
    return Pool[static_cast<qsizetype>(R.bounded(static_cast<quint32>(Pool.size())))];
}

TSecurityRows RandomRows(quint32 Seed) {
    QRandomGenerator R(Seed);
    const QList<QVariant> People{
        QStringLiteral("ann"), QStringLiteral("Ann"),  QStringLiteral("ANN"), QStringLiteral("bob"),
        QStringLiteral("Bob"), QStringLiteral("carl"), QStringLiteral(""),    QVariant()};
    const QList<QVariant> Teams{QStringLiteral("red"), QStringLiteral("Red"), QStringLiteral("blue"),
                                QStringLiteral(""), QVariant()};
    const QList<QVariant> Rights{QStringLiteral("P1"), QStringLiteral("p1"), QStringLiteral("P2"),
                                 QStringLiteral(""), QVariant()};
    TSecurityRows Rows;
    for (int I = 0; I < 7; ++I)
        Rows.Users.append(UserRow(Pick(R, People).toString(), QStringLiteral("pw")));
    Rows.Users[0][0] = QVariant(); // a null user name as well
    for (int I = 0; I < 25; ++I)
        Rows.UserPermissions.append({Pick(R, Rights), Pick(R, People)});
    for (int I = 0; I < 5; ++I)
        Rows.Groups.append({Pick(R, Teams), QVariant()});
    for (int I = 0; I < 20; ++I)
        Rows.GroupPermissions.append({Pick(R, Rights), Pick(R, Teams)});
    for (int I = 0; I < 30; ++I)
        Rows.Membership.append({Pick(R, People), Pick(R, Teams)});
    Rows.Permissions = {{QStringLiteral("P1"), QVariant(), QVariant(), QVariant()}};
    return Rows;
}

// RandomRows with more users, grants and memberships than one window of rows holds.
TSecurityRows ManyRows(quint32 Seed) {
    TSecurityRows Rows = RandomRows(Seed);
    QRandomGenerator R(Seed * 7919);
    const QList<QVariant> Teams{QStringLiteral("red"), QStringLiteral("Red"), QStringLiteral("blue")};
    const QList<QVariant> Rights{QStringLiteral("P1"), QStringLiteral("p1"), QStringLiteral("P2"),
                                 QStringLiteral("Edit&Run")};
    for (int I = 0; I < 60; ++I) {
        const QString Name = (I % 3 ? QStringLiteral("member%1") : QStringLiteral("Member%1")).arg(I);
        Rows.Users.append(UserRow(Name, QStringLiteral("pw")));
        for (int G = 0; G < 2; ++G)
            Rows.UserPermissions.append({Pick(R, Rights), Name});
        Rows.Membership.append({Name, Pick(R, Teams)});
        Rows.Membership.append({Name.toUpper(), Pick(R, Teams)});
    }
    for (int I = 0; I < 60; ++I)
        Rows.GroupPermissions.append({Pick(R, Rights), Pick(R, Teams)});
    return Rows;
}

// The rows a tree that loads on demand shows, "level|id|image|caption" each, read window by window
// as the user scrolls through them all.
QStringList SentRows(TIWTreeView* Tree, bool WithIds = true) {
    static const QRegularExpression Window(
        QStringLiteral(R"re(data-first="(\d+)" data-count="(\d+)" data-rows="(\d+)")re"));
    static const QRegularExpression Row(QStringLiteral(
        R"re(<li role="treeitem" aria-level="(\d+)"[^>]*>(?:<button[^>]*>[^<]*</button>|<span class="iw-tree-toggle"[^>]*>[^<]*</span>))re"
        R"re(<(?:button|span)[^>]* id="([^"]+)" class="iw-tvitem"[^>]*>(?:<img src="([^"]*)"[^>]*>)?(.*?)</(?:button|span)></li>)re"));
    QStringList All;
    Tree->SetScrollTop(0);
    for (int Guard = 0; Guard < 1000; ++Guard) {
        TIWRenderContext Context;
        QString Html;
        Tree->Render(Context, Html);
        const auto W = Window.match(Html);
        if (!W.hasMatch()) {
            ADD_FAILURE() << Html.toStdString();
            break;
        }
        const int First = W.captured(1).toInt(), Count = W.captured(2).toInt(), Total = W.captured(3).toInt();
        int At = First;
        for (auto It = Row.globalMatch(Html); It.hasNext(); ++At) {
            const auto M = It.next();
            QStringList Parts{M.captured(1), M.captured(2), M.captured(3), M.captured(4)};
            if (!WithIds) Parts.removeAt(1);
            if (At == All.size()) All << Parts.join(QLatin1Char('|'));
        }
        EXPECT_EQ(At, First + Count) << "rows of the window";
        if (First + Count >= Total) {
            EXPECT_EQ(All.size(), Total);
            break;
        }
        Tree->SetScrollTop((First + Count) * TIWTreeView::RowHeight);
    }
    return All;
}

// What the tree must show of the plain loops' items: the top level, and the children of the expanded
// items; with a search, the items whose name contains it (ASCII case ignored) under their parent,
// and all the children of an expanded match.
// Ids: the tree's index of each of the loops' items (empty: rows without their ids).
QStringList ExpectedRows(const QString& TreeName, const QList<TFlat>& Flat, const QSet<int>& Expanded,
                         const QString& Search, const QString& TopImage, const QString& ChildImage,
                         const QList<int>& Ids) {
    auto Matches = [&](int I) { return AsciiLowerCase(Flat[I].Name).contains(AsciiLowerCase(Search)); };
    auto Row = [&](int I) {
        const bool Top = Flat[I].Parent < 0;
        QStringList Parts{Top ? QStringLiteral("1") : QStringLiteral("2"), Top ? TopImage : ChildImage,
                          HtmlEscape(Flat[I].Name)};
        if (!Ids.isEmpty()) Parts.insert(1, TreeName + QString::number(Ids[I]));
        return Parts.join(QLatin1Char('|'));
    };
    QStringList Rows;
    for (int T = 0; T < Flat.size(); ++T) {
        if (Flat[T].Parent >= 0) continue;
        QList<int> Children, Matching;
        for (int C = T + 1; C < Flat.size(); ++C)
            if (Flat[C].Parent == T) {
                Children << C;
                if (!Search.isEmpty() && Matches(C)) Matching << C;
            }
        if (Search.isEmpty()) {
            Rows << Row(T);
            if (Expanded.contains(T))
                for (int C : Children)
                    Rows << Row(C);
            continue;
        }
        if (!Matches(T) && Matching.isEmpty()) continue;
        Rows << Row(T);
        for (int C : Matches(T) && Expanded.contains(T) ? Children : Matching)
            Rows << Row(C);
    }
    return Rows;
}

class IWSecDlgRefreshTest : public TWebFixture {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgRefreshTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWSecDlgRefreshTest, RefillsGiveWhatThePartsLoopsGive) {
    for (quint32 Seed : {1u, 2u, 3u, 4u}) {
        BuildWeb(RandomRows(Seed));
        OpenAll();
        const TLiteral Expected = LiteralTrees(Manager);
        Open();
        EXPECT_EQ(Shown(Page->tvUsers), Expected.Users) << "seed " << Seed;
        EXPECT_EQ(Shown(Page->tvGroups), Expected.Groups) << "seed " << Seed;
        EXPECT_EQ(Shown(Page->tvGroupMembers), Expected.GroupMembers) << "seed " << Seed;
    }
}

// ManyRows with grants that only users out of view hold, in two spellings.
TSecurityRows ManyRowsWithOwnGrants(quint32 Seed) {
    TSecurityRows Rows = ManyRows(Seed);
    Rows.UserPermissions.append({QStringLiteral("own.RIGHT"), QStringLiteral("member58")});
    Rows.UserPermissions.append({QStringLiteral("Own.Right"), QStringLiteral("member59")});
    Rows.UserPermissions.append({QStringLiteral("Own.Right"), QStringLiteral("member58")});
    return Rows;
}

TEST_P(IWSecDlgRefreshTest, RemoveUserTakesEveryRowItsNameFinds) {
    // Every grant and membership row that a login of the name would read goes with the user,
    // whatever the tree showed or has read: letter case ignored, as the look-ups find them. With
    // many users, those out of view have had no grant read.
    const struct {
        TSecurityRows (*Make)(quint32);
        quint32 Seed;
        const char* Victim;
    } Cases[] = {{RandomRows, 5, "ann"},
                 {RandomRows, 6, "ann"},
                 {RandomRows, 7, "ann"},
                 {ManyRows, 11, "ann"},
                 {ManyRows, 12, "member59"},
                 {ManyRows, 13, "Member57"},
                 {ManyRows, 14, "Member3"},
                 {ManyRowsWithOwnGrants, 15, "member59"},
                 {ManyRowsWithOwnGrants, 16, "member58"}};
    for (const auto& C : Cases) {
        const QString Victim = QLatin1String(C.Victim);
        SCOPED_TRACE(C.Seed);
        BuildWeb(C.Make(C.Seed));
        OpenAll();
        const TLiteral Trees = LiteralTrees(Manager);
        if (!Trees.Users.contains(Victim)) continue;
        QList<QStringList> Expected, Members;
        for (const QStringList& Row :
             Rows(UserPermissions, {QStringLiteral("Permission"), QStringLiteral("UserName")}))
            if (!AsciiSameText(Row[1], Victim)) Expected.append(Row);
        for (const QStringList& Row :
             Rows(Membership, {QStringLiteral("UserName"), QStringLiteral("GroupName")}))
            if (!AsciiSameText(Row[0], Victim)) Members.append(Row);

        BuildWeb(C.Make(C.Seed));
        Open();
        // Selected as a click does, without reading any user's grants.
        const TIWTreeViewItems* Items = Page->tvUsers->Items();
        int At = -1;
        for (int I = 0; I < Items->Count() && At < 0; ++I)
            if (Items->ParentIndex(I) < 0 && Items->PlainName(I) == Victim) At = I;
        ASSERT_GE(At, 0);
        Page->tvUsers->ClickItem(At);
        Page->IWAppFormRender(Page);
        Page->btRemoveClick(Page);
        EXPECT_EQ(Rows(UserPermissions, {QStringLiteral("Permission"), QStringLiteral("UserName")}),
                  Expected);
        EXPECT_EQ(Rows(Membership, {QStringLiteral("UserName"), QStringLiteral("GroupName")}), Members);
    }
}

TEST_P(IWSecDlgRefreshTest, ARefillThatFailsOnAGrantTableKeepsWhatItAddedBeforeTheFailure) {
    // Only bob, the second user, and Staff, the second group, hold grants: the loops over the users
    // and groups meet a missing permission column there.
    struct TCase {
        const char* Why;
        QString HolderField, PermissionField;
        QList<QVariantList> UserGrants, GroupGrants;
        QStringList Users, Groups; // the top-level items afterwards
        const char* Failure;       // in the error's text; null: no error
    };
    const QString Name = QStringLiteral("UserName"), Permission = QStringLiteral("Permission"),
                  Missing = QStringLiteral("NoSuchColumn");
    const QList<QVariantList> BobsGrant{{QStringLiteral("P1"), QStringLiteral("bob")}},
        StaffsGrant{{QStringLiteral("P1"), QStringLiteral("Staff")}};
    const QStringList AllUsers{QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carl")};
    const QStringList AllGroups{QStringLiteral("Admins"), QStringLiteral("Staff")};
    const QList<TCase> Cases{
        {"a missing permission column", Name, Missing, BobsGrant, StaffsGrant, AllUsers.mid(0, 2), AllGroups,
         "NoSuchColumn"},
        {"a missing holder column", Missing, Permission, BobsGrant, StaffsGrant, AllUsers.mid(0, 1),
         AllGroups.mid(0, 1), "NoSuchColumn"},
        {"a missing permission column that no row needs",
         Name,
         Missing,
         {{QStringLiteral("P1"), QStringLiteral("BOB")}},
         {{QStringLiteral("P1"), QStringLiteral("staff")}},
         AllUsers,
         AllGroups,
         nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        TSecurityRows R;
        for (const QString& User : AllUsers)
            R.Users.append(UserRow(User, QStringLiteral("pw")));
        for (const QString& Group : AllGroups)
            R.Groups.append({Group, QVariant()});
        R.UserPermissions = C.UserGrants;
        R.GroupPermissions = C.GroupGrants;
        BuildWeb(R);
        TzorUserAccessBindary* UP = Manager->UserBindary()->UserPermissions();
        UP->SetUserNameField(C.HolderField);
        UP->SetPermissionField(C.PermissionField);
        TzorGroupAccessBindary* GP = Manager->GroupBindary()->GroupPermissions();
        GP->SetGroupNameField(C.HolderField);
        GP->SetPermissionField(C.PermissionField);
        Dialog->Execute();
        Page = qobject_cast<TIWSecDlgForm*>(App->ActiveForm());
        ASSERT_NE(Page, nullptr);
        auto TopLevel = [](const TIWTreeView* Tree) {
            QStringList Names;
            for (int I = 0; I < Tree->Items()->Count(); ++I)
                if (!Tree->Items()->Item(I)->Parent()) Names.append(Tree->Items()->Item(I)->PlainName());
            return Names;
        };
        // The first rendering fills the trees; an error ends the request with it.
        EXPECT_EQ(App->HandleGet().Status, C.Failure ? 500 : 200);
        EXPECT_EQ(TopLevel(Page->tvUsers), C.Users);
        EXPECT_EQ(Shown(Page->tvUserMembers), C.Users);
        QString Error;
        try {
            Page->RefreshGroups();
        } catch (const EDatabaseError& E) {
            Error = E.Message();
        }
        if (C.Failure)
            EXPECT_THAT(Error.toStdString(), ::testing::HasSubstr(C.Failure));
        else
            EXPECT_EQ(Error, QString());
        EXPECT_EQ(TopLevel(Page->tvGroups), C.Groups);
        EXPECT_EQ(Shown(Page->tvGroupMembers), C.Groups);
    }
}

// The tree's index of each of the loops' items: both list the top level in order and each item's
// children in order under it.
QList<int> TreeIndexes(const TIWTreeView* Tree, const QList<TFlat>& Flat) {
    QList<int> Loops; // the loops' items in the tree's order
    for (int T = 0; T < Flat.size(); ++T) {
        if (Flat[T].Parent >= 0) continue;
        Loops << T;
        for (int C = T + 1; C < Flat.size(); ++C)
            if (Flat[C].Parent == T) Loops << C;
    }
    const auto Paths = TWebFixture::Paths(Tree);
    EXPECT_EQ(Paths.size(), Loops.size());
    QList<int> Result(Flat.size(), -1);
    for (qsizetype I = 0; I < std::min(Paths.size(), Loops.size()); ++I)
        Result[Loops[I]] = Paths[I].second;
    return Result;
}

TEST_P(IWSecDlgRefreshTest, TheTreesShowWhatThePlainLoopsGiveWhenExpandedSearchedAndScrolled) {
    for (quint32 Seed : {11u, 12u}) {
        BuildWeb(ManyRows(Seed));
        OpenAll();
        const TLiteral L = LiteralTrees(Manager);
        Open();
        EXPECT_TRUE(Page->tvUsers->Items()->ChildrenPendingAny())
            << "the first rendering reads the grants of the users in view only";
        const struct {
            TIWTreeView* Tree;
            const QList<TFlat>& Flat;
            QString TopImage, ChildImage;
        } Trees[] = {
            {Page->tvUsers, L.UsersFlat, QStringLiteral("/files/user.gif"),
             QStringLiteral("/files/permission.gif")},
            {Page->tvGroups, L.GroupsFlat, QStringLiteral("/files/groups.gif"),
             QStringLiteral("/files/permission.gif")},
            {Page->tvGroupMembers, L.GroupMembersFlat, QStringLiteral("/files/groups.gif"),
             QStringLiteral("/files/user.gif")},
            {Page->tvUserMembers, L.UserMembersFlat, QStringLiteral("/files/user.gif"), QString()},
            {Page->tvPermissions, L.PermissionsFlat, QStringLiteral("/files/permission.gif"), QString()},
        };
        // First as the page reads them, window by window: children are read for the rows that come
        // into view and for the items opened. The top level is the first items of the list.
        for (const auto& T : Trees) {
            QSet<int> Expanded;
            int Top = 0;
            for (int I = 0; I < T.Flat.size(); ++I) {
                if (T.Flat[I].Parent >= 0) continue;
                const bool HasChildren =
                    std::any_of(T.Flat.begin(), T.Flat.end(), [I](const TFlat& F) { return F.Parent == I; });
                if (Top % 3 == 1) {
                    EXPECT_EQ(T.Tree->HandleEvent(QStringLiteral("expand"), QString::number(Top)),
                              HasChildren);
                    if (HasChildren) Expanded.insert(I);
                }
                ++Top;
            }
            EXPECT_EQ(SentRows(T.Tree, false), ExpectedRows(T.Tree->HtmlId(), T.Flat, Expanded, QString(),
                                                            T.TopImage, T.ChildImage, {}))
                << "seed " << Seed << ", " << T.Tree->HtmlId().toStdString() << ", read as shown";
        }
        enum TExpand { None, EveryOther, All };
        for (const auto& T : Trees) {
            const QList<int> Ids = TreeIndexes(T.Tree, T.Flat);
            for (TExpand E : {None, EveryOther, All}) {
                // Expanded as the user does it: an event of the tree for each item.
                QSet<int> Expanded;
                int Top = 0;
                for (int I = 0; I < T.Flat.size(); ++I) {
                    if (T.Flat[I].Parent >= 0) continue;
                    const bool Open = E == All || (E == EveryOther && Top++ % 2);
                    const bool HasChildren = std::any_of(T.Flat.begin(), T.Flat.end(),
                                                         [I](const TFlat& F) { return F.Parent == I; });
                    const QString Kind = Open ? QStringLiteral("expand") : QStringLiteral("collapse");
                    EXPECT_EQ(T.Tree->HandleEvent(Kind, QString::number(Ids[I])), HasChildren);
                    if (Open && HasChildren) Expanded.insert(I);
                }
                for (const QString& Search :
                     {QString(), QStringLiteral("a"), QStringLiteral("P1"), QStringLiteral("RED"),
                      QStringLiteral("&r"), QStringLiteral("zz")}) {
                    T.Tree->SearchBox()->SetText(Search);
                    EXPECT_EQ(SentRows(T.Tree), ExpectedRows(T.Tree->HtmlId(), T.Flat, Expanded, Search,
                                                             T.TopImage, T.ChildImage, Ids))
                        << "seed " << Seed << ", " << T.Tree->HtmlId().toStdString() << ", expanded " << E
                        << ", search '" << Search.toStdString() << "'";
                }
                T.Tree->SearchBox()->SetText(QString());
            }
        }
    }
}

TEST_P(IWSecDlgRefreshTest, ACommandOnAHolderWhoseChildrenWereNotReadYetShowsItsChangeOnce) {
    TSecurityRows Rows = ManyRows(21);
    Rows.Permissions.append({QStringLiteral("Fresh"), QVariant(), QVariant(), QVariant()});
    BuildWeb(Rows);
    OpenAll();
    TLiteral Before = LiteralTrees(Manager);
    Open();
    // The last user is out of view: its grants are not read when the grant is added.
    const int Last = Before.UserMembersFlat.size() - 1;
    const QString User = Before.UserMembersFlat[Last].Name;
    ASSERT_TRUE(Page->tvUsers->Items()->ChildrenPending(Last));
    Page->tvUsers->ClickItem(Last);
    Click(Page->tvPermissions, QStringLiteral("Fresh"));
    Page->btAddPermissonClick(Page);
    // The new grant comes after the user's others, as the tree adds it.
    QStringList Expected = Before.Users;
    qsizetype At = Expected.indexOf(User) + 1;
    while (At < Expected.size() && Expected[At].startsWith(User + QLatin1Char('/')))
        ++At;
    Expected.insert(At, User + QStringLiteral("/Fresh"));
    EXPECT_EQ(Shown(Page->tvUsers), Expected);
}

// A search over more holders than a window of look-ups reads the grant table whole; the tree is the
// same as the loops'.
TEST_P(IWSecDlgRefreshTest, ASearchOverThousandsOfUsersShowsWhatTheLoopsGive) {
    TSecurityRows Rows = RandomRows(31);
    for (int I = 0; I < 2'060; ++I) {
        const QString Name = (I % 2 ? QStringLiteral("u%1") : QStringLiteral("U%1")).arg(I % 2'030);
        Rows.Users.append(UserRow(Name, QStringLiteral("pw")));
        Rows.UserPermissions.append({I % 3 ? QStringLiteral("P1") : QStringLiteral("p2"), Name});
    }
    BuildWeb(Rows);
    OpenAll();
    const TLiteral L = LiteralTrees(Manager);
    Open();
    Page->tvUsers->SearchBox()->SetText(QStringLiteral("p2"));
    Render();
    EXPECT_EQ(Shown(Page->tvUsers), L.Users);
}
