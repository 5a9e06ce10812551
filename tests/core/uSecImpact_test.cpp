#include "SecurityFixture.h"

#include "uSecAdmin.h"
#include "uSecImpact.h"

#include "rtl/AsciiCase.h"

#include <QSet>

namespace {

// Staff's members store the group's name in two spellings: carol's row says "staff", so only the
// grants made to "staff" exactly reach her. erin's membership row is lower case while her user row
// is "Erin"; ghost is a member without a user row; dave is disabled. bob holds orders.delete
// directly; Admins grants Orders.View too, Sales grants reports.view.
TSecurityRows ImpactRows() {
    TSecurityRows R;
    R.Users = {UserRow("alice", "a"),       UserRow("bob", "b"),  UserRow("carol", "c"),
               UserRow("dave", "d", false), UserRow("Erin", "e"), UserRow("frank", "f")};
    R.UserPermissions = {{"Orders.Edit", "alice"}, {"orders.delete", "bob"}, {"Reports.Edit", "erin"}};
    R.Groups = {{"Staff", QVariant()}, {"Admins", QVariant()}, {"Sales", QVariant()}};
    R.GroupPermissions = {{"Orders.View", "Staff"},  {"Orders.Delete", "Admins"}, {"Reports.View", "Staff"},
                          {"reports.view", "Sales"}, {"Orders.View", "staff"},    {"Orders.View", "Admins"}};
    R.Membership = {{"alice", "Staff"}, {"alice", "Admins"}, {"bob", "Staff"},   {"carol", "staff"},
                    {"dave", "Staff"},  {"erin", "Staff"},   {"frank", "Sales"}, {"ghost", "Staff"}};
    return R;
}

struct TImpactCase {
    const char* Name;
    TzorImpactKind Kind;
    QString User, Group, Permission;
    TzorAdminResult Result;
    int Users, Already, Disabled;
    QStringList Permissions, Held;
    QList<int> Losers;
    QString Text;
    bool CaseSensitiveUsername = false;
};

const QList<TImpactCase>& ImpactCases() {
    static const QList<TImpactCase> Cases{
        {"GrantNew",
         ikGrantGroup,
         {},
         "Staff",
         "Orders.Delete",
         arDone,
         4,
         2,
         1,
         {},
         {},
         {},
         "Granting Orders.Delete to Staff gives it to 4 users (2 hold it already; 1 of them is disabled)."},
        {"GrantNamedInOtherCase",
         ikGrantGroup,
         {},
         "sTaFf",
         "ORDERS.DELETE",
         arDone,
         4,
         2,
         1,
         {},
         {},
         {},
         "Granting ORDERS.DELETE to Staff gives it to 4 users (2 hold it already; 1 of them is disabled)."},
        // Erin's direct grant is stored for "erin": hers only while user names ignore letter case.
        {"GrantHeldDirectlyInOtherCase",
         ikGrantGroup,
         {},
         "Staff",
         "Reports.Edit",
         arDone,
         4,
         1,
         1,
         {},
         {},
         {},
         "Granting Reports.Edit to Staff gives it to 4 users (1 holds it already; 1 of them is disabled)."},
        {"GrantCaseSensitiveNames",
         ikGrantGroup,
         {},
         "Staff",
         "Reports.Edit",
         arDone,
         4,
         0,
         1,
         {},
         {},
         {},
         "Granting Reports.Edit to Staff gives it to 4 users (1 of them is disabled).",
         true},
        {"GrantHeldAlready", ikGrantGroup, {}, "Staff", "orders.view", arUnchanged, 0, 0, 0, {}, {}, {}, ""},
        {"GrantUnknownGroup", ikGrantGroup, {}, "Nobody", "Orders.View", arNoHolder, 0, 0, 0, {}, {}, {}, ""},
        // Both spellings' grants go; alice keeps it through Admins.
        {"WithdrawAnotherSourceLeft",
         ikRevokeGroup,
         {},
         "STAFF",
         "Orders.View",
         arDone,
         5,
         1,
         1,
         {},
         {},
         {},
         "Withdrawing Orders.View from Staff takes it from 4 users (1 keeps it through another source; "
         "1 of them is disabled)."},
        {"WithdrawSoleSource",
         ikRevokeGroup,
         {},
         "Staff",
         "Reports.View",
         arDone,
         4,
         0,
         1,
         {},
         {},
         {},
         "Withdrawing Reports.View from Staff takes it from 4 users (1 of them is disabled)."},
        {"WithdrawNotHeld", ikRevokeGroup, {}, "Sales", "Orders.View", arUnchanged, 0, 0, 0, {}, {}, {}, ""},
        {"MemberAdd",
         ikAddMember,
         "FRANK",
         "staff",
         {},
         arDone,
         1,
         0,
         0,
         {"Orders.View"},
         {"Reports.View"},
         {},
         "Adding frank to Staff gives frank 1 permission: Orders.View (1 held already: Reports.View)."},
        {"MemberAddDisabled",
         ikAddMember,
         "dave",
         "Admins",
         {},
         arDone,
         1,
         0,
         1,
         {"Orders.Delete"},
         {"Orders.View"},
         {},
         "Adding dave to Admins gives dave 1 permission: Orders.Delete (1 held already: Orders.View; dave is "
         "disabled)."},
        {"MemberAddAlready", ikAddMember, "alice", "STAFF", {}, arUnchanged, 0, 0, 0, {}, {}, {}, ""},
        {"MemberRemove",
         ikRemoveMember,
         "bob",
         "Staff",
         {},
         arDone,
         1,
         0,
         0,
         {"Orders.View", "Reports.View"},
         {},
         {},
         "Removing bob from Staff takes 2 permissions from bob: Orders.View, Reports.View."},
        {"MemberRemoveKeepsOtherSource",
         ikRemoveMember,
         "ALICE",
         "staff",
         {},
         arDone,
         1,
         0,
         0,
         {"Reports.View"},
         {"Orders.View"},
         {},
         "Removing alice from Staff takes 1 permission from alice: Reports.View (1 kept through another "
         "source: "
         "Orders.View)."},
        {"MemberRemoveNotMember",
         ikRemoveMember,
         "carol",
         "Admins",
         {},
         arUnchanged,
         0,
         0,
         0,
         {},
         {},
         {},
         ""},
        {"GroupRemove",
         ikRemoveGroup,
         {},
         "staff",
         {},
         arDone,
         5,
         0,
         1,
         {"Orders.View", "Reports.View"},
         {},
         {4, 4},
         "Removing Staff takes Orders.View from 4 users, Reports.View from 4 users (1 of them is disabled)."},
        {"GroupRemoveKeptElsewhere",
         ikRemoveGroup,
         {},
         "Sales",
         {},
         arDone,
         1,
         0,
         0,
         {"reports.view"},
         {},
         {1},
         "Removing Sales takes reports.view from 1 user."},
        {"GrantUserHeldThroughGroup",
         ikGrantUser,
         "BOB",
         {},
         "Orders.View",
         arDone,
         1,
         1,
         0,
         {},
         {},
         {},
         "Granting Orders.View to bob gives it to 1 user (1 holds it already)."},
        {"GrantUserHeldAlready",
         ikGrantUser,
         "erin",
         {},
         "reports.edit",
         arUnchanged,
         0,
         0,
         0,
         {},
         {},
         {},
         ""},
        {"WithdrawUserSoleSource",
         ikRevokeUser,
         "bob",
         {},
         "Orders.Delete",
         arDone,
         1,
         0,
         0,
         {},
         {},
         {},
         "Withdrawing Orders.Delete from bob takes it from 1 user."},
        {"GroupRemoveUnknown", ikRemoveGroup, {}, "Nobody", {}, arNoHolder, 0, 0, 0, {}, {}, {}, ""},
    };
    return Cases;
}

TzorImpact Foresee(TzorSecurityImpact& Impact, const TImpactCase& C) {
    switch (C.Kind) {
    case ikGrantGroup:
        return Impact.GrantGroup(C.Group, C.Permission);
    case ikRevokeGroup:
        return Impact.RevokeGroup(C.Group, C.Permission);
    case ikAddMember:
        return Impact.AddMember(C.User, C.Group);
    case ikRemoveMember:
        return Impact.RemoveMember(C.User, C.Group);
    case ikRemoveGroup:
        return Impact.RemoveGroup(C.Group);
    case ikGrantUser:
        return Impact.GrantUser(C.User, C.Permission);
    case ikRevokeUser:
        return Impact.RevokeUser(C.User, C.Permission);
    }
    return {};
}

TzorAdminResult Make(TzorSecurityAdmin& Admin, const TImpactCase& C) {
    switch (C.Kind) {
    case ikGrantGroup:
        return Admin.GrantGroup(C.Group, C.Permission);
    case ikRevokeGroup:
        return Admin.RevokeGroup(C.Group, C.Permission);
    case ikAddMember:
        return Admin.AddMember(C.User, C.Group);
    case ikRemoveMember:
        return Admin.RemoveMember(C.User, C.Group);
    case ikRemoveGroup:
        return Admin.RemoveGroup(C.Group) ? arDone : arNoHolder;
    case ikGrantUser:
        return Admin.GrantUser(C.User, C.Permission);
    case ikRevokeUser:
        return Admin.RevokeUser(C.User, C.Permission);
    }
    return arNoHolder;
}

} // namespace

// The impact of each change, on a fixture of spellings, against the resolution itself.
class ImpactOnBackend : public TSecurityFixture {};

TEST_P(ImpactOnBackend, CountsMatchTheResolutionBeforeAndAfterTheChange) {
    for (const TImpactCase& C : ImpactCases()) {
        SCOPED_TRACE(C.Name);
        Build(ImpactRows());
        Manager->UserBindary()->SetCaseSensitiveUsername(C.CaseSensitiveUsername);
        OpenAll();
        const auto Snapshot = [&] {
            return QList<QList<QStringList>>{
                Rows(Users, {"UserName", "Enabled"}), Rows(UserPermissions, {"Permission", "UserName"}),
                Rows(Groups, {"GroupName"}), Rows(GroupPermissions, {"Permission", "UserName"}),
                Rows(Membership, {"UserName", "GroupName"})};
        };
        const auto Resolve = [&] {
            QHash<QString, QSet<QString>> Result;
            for (const QStringList& Row : Rows(Users, {"UserName"})) {
                QSet<QString>& Set = Result[Row[0]];
                for (const QString& P : Manager->ResolvePermissions(Row[0]))
                    Set.insert(AsciiLowerCase(P));
            }
            return Result;
        };
        const auto Tables = Snapshot();
        TzorSecurityImpact Impact(Manager);
        const TzorImpact I = Foresee(Impact, C);
        ASSERT_EQ(Snapshot(), Tables) << "the count changed the tables";
        EXPECT_EQ(I.Result, C.Result);
        EXPECT_EQ(I.Users, C.Users);
        EXPECT_EQ(I.Already, C.Already);
        EXPECT_EQ(I.Disabled, C.Disabled);
        EXPECT_EQ(I.Permissions, C.Permissions);
        EXPECT_EQ(I.Held, C.Held);
        EXPECT_EQ(I.Losers, C.Losers);
        EXPECT_EQ(I.Text(), C.Text);

        // The oracle: make the change and ask the resolution who gained or lost what.
        const auto Before = Resolve();
        TzorSecurityAdmin Admin(Manager);
        const TzorAdminResult Made = Make(Admin, C);
        EXPECT_EQ(Made, C.Result) << "the count foresaw another outcome than the change had";
        const auto After = Resolve();
        QHash<QString, int> Gainers, Losers; // by folded permission
        QSet<QString> Gained, Lost;
        for (auto It = Before.begin(); It != Before.end(); ++It) {
            for (const QString& P : After.value(It.key()) - It.value()) {
                ++Gainers[P];
                Gained.insert(P);
            }
            for (const QString& P : It.value() - After.value(It.key())) {
                ++Losers[P];
                Lost.insert(P);
            }
        }
        const QString P = AsciiLowerCase(C.Permission);
        QSet<QString> Listed;
        for (const QString& Name : I.Permissions)
            Listed.insert(AsciiLowerCase(Name));
        switch (C.Kind) {
        case ikGrantGroup:
        case ikGrantUser:
            EXPECT_EQ(Gained - QSet<QString>{P}, QSet<QString>{});
            EXPECT_EQ(Gainers.value(P), I.Changed());
            break;
        case ikRevokeGroup:
        case ikRevokeUser:
            EXPECT_EQ(Lost - QSet<QString>{P}, QSet<QString>{});
            EXPECT_EQ(Losers.value(P), I.Changed());
            break;
        case ikAddMember:
            EXPECT_EQ(Gained, Listed);
            break;
        case ikRemoveMember:
            EXPECT_EQ(Lost, Listed);
            break;
        case ikRemoveGroup:
            EXPECT_EQ(Lost, Listed);
            for (qsizetype K = 0; K < I.Permissions.size(); ++K)
                EXPECT_EQ(Losers.value(AsciiLowerCase(I.Permissions[K])), I.Losers[K])
                    << qPrintable(I.Permissions[K]);
            break;
        }
    }
}

TEST_P(ImpactOnBackend, ListsInTheLineStopAfterFiveNames) {
    TSecurityRows R;
    R.Users = {UserRow("bob", "b")};
    R.Groups = {{"Staff", QVariant()}};
    for (int K = 1; K <= 7; ++K)
        R.GroupPermissions.append({QStringLiteral("P%1").arg(K), "Staff"});
    Build(R);
    OpenAll();
    EXPECT_EQ(TzorSecurityImpact(Manager).AddMember("bob", "Staff").Text(),
              "Adding bob to Staff gives bob 7 permissions: P1, P2, P3, P4, P5 and 2 more.");
}

INSTANTIATE_TEST_SUITE_P(Backends, ImpactOnBackend, ::testing::ValuesIn(AllBackends()), BackendName);
