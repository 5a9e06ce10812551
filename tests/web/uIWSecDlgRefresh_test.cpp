#include "WebFixture.h"

#include "db/DataSet.h"

#include <QRandomGenerator>

namespace {

// What the Parts' loops give, written as those loops: the oracle of the page's one-pass refills.
struct TLiteral {
    QStringList Users, Groups, GroupMembers; // as TWebFixture::Items gives them
    QStringList UserItemNames;               // the plain names of tvUsers, in index order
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
        for (Grants->First(); !Grants->Eof(); Grants->Next())
            if (Grants->FieldByName(UP->UserNameField())->AsString() == Name) {
                L.Users << Name + QLatin1Char('/') +
                               Grants->FieldByName(UP->GetPermissionField())->AsString();
                L.UserItemNames << Grants->FieldByName(UP->GetPermissionField())->AsString();
            }
    }
    TDataSet* Groups = G->RequireDataSet();
    TDataSet* GroupGrants = GP->RequireDataSet();
    for (Groups->First(); !Groups->Eof(); Groups->Next()) {
        const QString Name = Groups->FieldByName(G->GetGroupNameField())->AsString();
        GroupNames << Name;
        L.Groups << Name;
        for (GroupGrants->First(); !GroupGrants->Eof(); GroupGrants->Next())
            if (GroupGrants->FieldByName(GP->GroupNameField())->AsString() == Name)
                L.Groups << Name + QLatin1Char('/') +
                                GroupGrants->FieldByName(GP->GetPermissionField())->AsString();
    }
    L.GroupMembers = GroupNames;
    for (const QString& Group : GroupNames)
        for (const QString& User : UserNames)
            if (G->GroupMembershipBindary()->Locate(QVariantList{User, Group}))
                L.GroupMembers << Group + QLatin1Char('/') + User;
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

class IWSecDlgRefreshTest : public TWebFixture {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgRefreshTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWSecDlgRefreshTest, RefillsGiveWhatThePartsLoopsGive) {
    for (quint32 Seed : {1u, 2u, 3u, 4u}) {
        BuildWeb(RandomRows(Seed));
        OpenAll();
        const TLiteral Expected = LiteralTrees(Manager);
        Open();
        EXPECT_EQ(Items(Page->tvUsers), Expected.Users) << "seed " << Seed;
        EXPECT_EQ(Items(Page->tvGroups), Expected.Groups) << "seed " << Seed;
        EXPECT_EQ(Items(Page->tvGroupMembers), Expected.GroupMembers) << "seed " << Seed;
    }
}

TEST_P(IWSecDlgRefreshTest, RemoveUserTakesWhatTheLiteralLoopTakes) {
    for (quint32 Seed : {5u, 6u, 7u}) {
        // The Part's loop: RemoveUserAccess(user, name) for every item of tvUsers, in index order.
        BuildWeb(RandomRows(Seed));
        OpenAll();
        const TLiteral Trees = LiteralTrees(Manager);
        const QString Victim = QStringLiteral("ann");
        if (!Trees.Users.contains(Victim)) continue;
        for (const QString& Name : Trees.UserItemNames)
            Manager->UserBindary()->UserPermissions()->RemoveUserAccess(Victim, Name);
        const auto Expected =
            Rows(UserPermissions, {QStringLiteral("Permission"), QStringLiteral("UserName")});

        BuildWeb(RandomRows(Seed));
        Open();
        Click(Page->tvUsers, Victim);
        Page->btRemoveClick(Page);
        EXPECT_EQ(Rows(UserPermissions, {QStringLiteral("Permission"), QStringLiteral("UserName")}), Expected)
            << "seed " << Seed;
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
        EXPECT_EQ(Items(Page->tvUserMembers), C.Users);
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
        EXPECT_EQ(Items(Page->tvGroupMembers), C.Groups);
    }
}
