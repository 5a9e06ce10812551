#include "SecurityFixture.h"

#include "uSecAdmin.h"
#include "uSecTableStamps.h"

namespace {

// Which of the six tables a change counts for: on memory tables each table counts its own writes;
// a SQL table's token is its database's, so every table of it changes together.
class TableStampsTest : public TSecurityFixture {
protected:
    void SetUp() override {
        TSecurityFixture::SetUp();
        TSecurityRows R;
        R.Users = {UserRow(QStringLiteral("ann"), QStringLiteral("pw"))};
        R.Groups = {{QStringLiteral("Staff"), QVariant()}};
        R.Permissions = {{QStringLiteral("P1"), QVariant(), QVariant(), QVariant()}};
        Build(R);
        OpenAll();
    }
    QList<TzorSecurityTable> ChangedBy(const std::function<void()>& Work) {
        const TzorTableStamps Before = TzorTableStamps::Take(Manager);
        Work();
        const TzorTableStamps After = TzorTableStamps::Take(Manager);
        QList<TzorSecurityTable> Changed;
        for (int T = 0; T < stTableCount; ++T)
            if (After.Changed(Before, TzorSecurityTable(T))) Changed.append(TzorSecurityTable(T));
        return Changed;
    }
};

TEST_P(TableStampsTest, AChangeCountsForItsTableOrItsDatabase) {
    const QList<TzorSecurityTable> All{stUsers,       stUserGrants, stGroups,
                                       stGroupGrants, stMembership, stCatalogue};
    TzorSecurityAdmin Admin(Manager);
    // (On PostgreSQL the token is the server's, which other tests' writes change at any time.)
    if (GetParam() != TBackend::PostgreSQL) {
        EXPECT_EQ(ChangedBy([&] {
                      ASSERT_TRUE(Manager->UserBindary()->Locate(QStringLiteral("ann")));
                      Rows(Users, {QStringLiteral("UserName")});
                  }),
                  QList<TzorSecurityTable>())
            << "reads change nothing";
    }
    const struct {
        const char* What;
        std::function<void()> Work;
        TzorSecurityTable Table;
    } Cases[] = {
        {"a user grant", [&] { Admin.GrantUser(QStringLiteral("ann"), QStringLiteral("P1")); }, stUserGrants},
        {"a group grant", [&] { Admin.GrantGroup(QStringLiteral("Staff"), QStringLiteral("P1")); },
         stGroupGrants},
        {"a membership", [&] { Admin.AddMember(QStringLiteral("ann"), QStringLiteral("Staff")); },
         stMembership},
        {"a new group",
         [&] {
             Groups->Append();
             Groups->FieldByName(QStringLiteral("GroupName"))->SetAsString(QStringLiteral("Temps"));
             Groups->Post();
         },
         stGroups},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ChangedBy(C.Work), GetParam() == TBackend::Memory ? QList<TzorSecurityTable>{C.Table} : All)
            << C.What;
}

// A table the manager is not given never counts as changed, so a page without a membership table
// does not read its trees again at every rendering.
TEST_P(TableStampsTest, ATableTheManagerIsNotGivenNeverChanges) {
    Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(nullptr);
    const TzorTableStamps Before = TzorTableStamps::Take(Manager);
    EXPECT_FALSE(TzorTableStamps::Take(Manager).Changed(Before, stMembership));
    EXPECT_TRUE(TzorTableStamps::Take(Manager).AnyChanged(TzorTableStamps())) << "no tokens: all changed";
}

INSTANTIATE_TEST_SUITE_P(Backends, TableStampsTest, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
