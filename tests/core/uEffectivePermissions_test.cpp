#include "SecurityFixture.h"

#include "uEffectivePermissions.h"

#include "rtl/AsciiCase.h"

#include <QRandomGenerator>

namespace {

using EffectiveTest = TSecurityFixture;

// A permission with its sources, as one line: "Orders.Delete: direct, via Staff".
QString Line(const QString& Name, const TzorPermissionSources& S) {
    return Name + QStringLiteral(": ") + S.Text();
}

QStringList Lines(const TzorEffectiveUser& User) {
    QStringList Result;
    for (const TzorEffectivePermission& P : User.Permissions)
        Result.append(Line(P.Permission, P.Sources));
    return Result;
}

QStringList Lines(const QList<TzorPermissionHolder>& Holders) {
    QStringList Result;
    for (const TzorPermissionHolder& H : Holders)
        Result.append(Line(H.UserName + (H.Enabled ? QString() : QStringLiteral(" (disabled)")), H.Sources));
    return Result;
}

// The sources of Permission for a login of User, read from the tables by plain scans as the
// resolution's rules say: a direct grant row of the user's name, and each group of the group table
// (once per name, letter case ignored) whose first membership row of the user names a group that a
// grant row gives the permission to, spelled exactly as that membership row spells it.
TzorPermissionSources LiteralSources(TzorSecurityManager* M, const QString& User, const QString& Permission) {
    TzorPermissionSources S;
    TzorUserBindary* U = M->UserBindary();
    TDataSet* Direct = U->UserPermissions()->DataSet();
    for (Direct->First(); !Direct->Eof(); Direct->Next()) {
        const QString Holder = Direct->FieldByName(QStringLiteral("UserName"))->AsString();
        const bool Same = U->CaseSensitiveUsername() ? Holder == User : AsciiSameText(Holder, User);
        if (Same && AsciiSameText(Direct->FieldByName(QStringLiteral("Permission"))->AsString(), Permission))
            S.Direct = true;
    }
    TDataSet* Groups = M->GroupBindary()->DataSet();
    TDataSet* Members = M->GroupBindary()->GroupMembershipBindary()->DataSet();
    TDataSet* Grants = M->GroupBindary()->GroupPermissions()->DataSet();
    QStringList Seen;
    for (Groups->First(); !Groups->Eof(); Groups->Next()) {
        const QString G = Groups->FieldByName(QStringLiteral("GroupName"))->AsString();
        if (std::any_of(Seen.begin(), Seen.end(), [&](const QString& X) { return AsciiSameText(X, G); }))
            continue;
        Seen.append(G);
        QString Stored;
        bool Found = false;
        for (Members->First(); !Members->Eof() && !Found; Members->Next()) {
            const TField* MU = Members->FieldByName(QStringLiteral("UserName"));
            const TField* MG = Members->FieldByName(QStringLiteral("GroupName"));
            if (MU->IsNull() || MG->IsNull()) continue;
            if (AsciiSameText(MU->AsString(), User) && AsciiSameText(MG->AsString(), G)) {
                Stored = MG->AsString();
                Found = true;
            }
        }
        if (!Found) continue;
        for (Grants->First(); !Grants->Eof(); Grants->Next())
            if (Grants->FieldByName(QStringLiteral("UserName"))->AsString() == Stored &&
                AsciiSameText(Grants->FieldByName(QStringLiteral("Permission"))->AsString(), Permission)) {
                S.Groups.append(Stored);
                break;
            }
    }
    return S;
}

// For every user of random small tables (letter-case collisions, null cells, a membership of a
// missing group, duplicate rows), what the unit reads equals the resolution, with sources as plain
// scans find them; and every permission's holders equal the users whose resolution holds it.
TEST_P(EffectiveTest, EqualsTheResolutionWithTheSourcesOfTheTables) {
    QRandomGenerator Random(20270103);
    const QStringList Names{"ann", "Ann", "bo", "BO", "cy", "dee", "eve"};
    const QStringList GroupNames{"g1", "G1", "g2", "g3", "G3", "gX", ""};
    const QStringList Perms{"p1", "P1", "p2", "p3", "P3", "p4", "p5"};
    auto Pick = [&](const QStringList& L, bool Null = true) -> QVariant {
        const int I = Random.bounded(static_cast<int>(L.size()) + (Null ? 1 : 0));
        return I == L.size() ? QVariant() : QVariant(L[I]);
    };
    for (int Round = 0; Round < 6; ++Round) {
        SCOPED_TRACE(Round);
        // Null cells take other ways through the tables: every second round has none.
        const bool Nulls = Round % 2 == 0;
        TSecurityRows R;
        for (const QString& N : Names)
            R.Users.append(UserRow(N, "pw", Random.bounded(3) != 0));
        for (int I = 0; I < 30; ++I)
            R.UserPermissions.append({Pick(Perms, Nulls), Pick(Names, Nulls)});
        for (int I = 0; I < 7; ++I)
            R.Groups.append({Pick(GroupNames, Nulls), "d"});
        for (int I = 0; I < 25; ++I)
            R.Membership.append({Pick(Names, Nulls), Pick(GroupNames, Nulls)});
        R.Membership.append(QVariantList{"eve", "gPhantom"});
        for (int I = 0; I < 35; ++I)
            R.GroupPermissions.append({Pick(Perms, Nulls), Pick(GroupNames, Nulls)});
        R.GroupPermissions.append(QVariantList{"p6", "gPhantom"});
        Build(R);
        OpenAll();
        for (const bool CaseSensitive : {false, true}) {
            SCOPED_TRACE(CaseSensitive ? "case-sensitive user names" : "user names ignore case");
            Manager->UserBindary()->SetCaseSensitiveUsername(CaseSensitive);
            TzorEffectivePermissions Effective(Manager);
            for (const QString& User : Names + QStringList{"nobody"}) {
                SCOPED_TRACE(User.toStdString());
                const TzorEffectiveUser Got = Effective.OfUser(User);
                QStringList Expected;
                for (const QString& P : Manager->ResolvePermissions(User))
                    Expected.append(Line(P, LiteralSources(Manager, User, P)));
                EXPECT_EQ(Lines(Got), Expected);
                EXPECT_EQ(Got.Exists, User != "nobody" && (!CaseSensitive || Names.contains(User)));
                // Asked again over the same tables: an engine that keeps answers gives the sources too.
                EXPECT_EQ(Lines(Effective.OfUser(User)), Expected) << "asked again";
            }
            for (const QString& P : Perms + QStringList{"p6", "unheld"}) {
                SCOPED_TRACE(P.toStdString());
                QStringList Expected;
                for (Users->First(); !Users->Eof(); Users->Next()) {
                    const QString N = Users->FieldByName(QStringLiteral("UserName"))->AsString();
                    const bool Enabled = EnabledForLogin(Users->FieldByName(QStringLiteral("Enabled")));
                    const QStringList Held = Manager->ResolvePermissions(N);
                    if (std::none_of(Held.begin(), Held.end(),
                                     [&](const QString& H) { return AsciiSameText(H, P); }))
                        continue;
                    Expected.append(Line(N + (Enabled ? QString() : QStringLiteral(" (disabled)")),
                                         LiteralSources(Manager, N, P)));
                }
                // Looked up by name, and from the whole user table.
                for (const int UpTo : {TzorEffectivePermissions::DefaultNamedHoldersUpTo, 0}) {
                    Effective.NamedHoldersUpTo = UpTo;
                    EXPECT_EQ(Lines(Effective.HoldersOf(P)), Expected) << "named holders up to " << UpTo;
                }
            }
        }
    }
}

// The texts of the sources, in a small fixture: the order of the resolution, each group under the
// name the membership row gives it, the disabled holder marked.
TEST_P(EffectiveTest, SaysWhereEachPermissionComesFrom) {
    TSecurityRows R;
    R.Users = {UserRow("bob", "pw"), UserRow("amy", "pw", false), UserRow("cat", "pw")};
    R.UserPermissions = {{"Orders.Delete", "bob"}, {"Reports", "BOB"}};
    R.Groups = {{"Staff", "d"}, {"Admins", "d"}};
    R.Membership = {{"bob", "Admins"}, {"bob", "staff"}, {"amy", "Staff"}, {"Bob", "Staff"}};
    R.GroupPermissions = {{"orders.delete", "staff"},
                          {"Orders.View", "Staff"},
                          {"ORDERS.VIEW", "Admins"},
                          {"orders.delete", "Admins"}};
    Build(R);
    OpenAll();
    const TzorEffectivePermissions Effective(Manager);
    const TzorEffectiveUser Bob = Effective.OfUser("bob");
    EXPECT_TRUE(Bob.Exists && Bob.Enabled);
    EXPECT_EQ(Lines(Bob), (QStringList{"Orders.Delete: direct, via staff, Admins", "Reports: direct",
                                       "ORDERS.VIEW: via Admins"}));
    EXPECT_EQ(Lines(Effective.HoldersOf("ORDERS.delete")), (QStringList{"bob: direct, via staff, Admins"}));
    EXPECT_EQ(Lines(Effective.HoldersOf("orders.view")),
              (QStringList{"bob: via Admins", "amy (disabled): via Staff"}));
    const TzorEffectiveUser Amy = Effective.OfUser("AMY");
    EXPECT_TRUE(Amy.Exists);
    EXPECT_FALSE(Amy.Enabled);
    EXPECT_TRUE(Effective.HoldersOf("Nobody.Has").isEmpty());
}

// A user named "": a membership row with a null user cell is no login's, one with an empty cell is
// that user's; both read as "" as texts, so the holders must tell them apart. Many members too, so
// that the holders come from a read of the whole user table as well as from look-ups by name.
TEST_P(EffectiveTest, TellsAnEmptyUserCellFromANullOne) {
    TSecurityRows R;
    R.Users = {UserRow("", "pw"), UserRow("amy", "pw")};
    R.Groups = {{"Staff", "d"}, {"Admins", "d"}};
    R.Membership = {{QVariant(), "Staff"}, {"", "Admins"}, {"amy", "Staff"}, {QVariant(), "Admins"}};
    R.GroupPermissions = {{"p", "Staff"}, {"p", "Admins"}, {"q", "Staff"}};
    Build(R);
    OpenAll();
    TzorEffectivePermissions Effective(Manager);
    for (const int UpTo : {TzorEffectivePermissions::DefaultNamedHoldersUpTo, 0}) {
        Effective.NamedHoldersUpTo = UpTo;
        EXPECT_EQ(Lines(Effective.HoldersOf("p")), (QStringList{": via Admins", "amy: via Staff"})) << UpTo;
        EXPECT_EQ(Lines(Effective.HoldersOf("q")), (QStringList{"amy: via Staff"})) << UpTo;
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, EffectiveTest, ::testing::ValuesIn(AllBackends()), BackendName);
