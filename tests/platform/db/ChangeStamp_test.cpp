#include "DbTestHelpers.h"

#include "db/SqlConnection.h"

namespace {

class ChangeStampTest : public TBackendTest {
protected:
    TDataSet* Names() {
        TDataSet* T = Db->CreateTable(QStringLiteral("Names"), {{QStringLiteral("Name"), ftString}},
                                      {{QStringLiteral("ann")}, {QStringLiteral("bob")}});
        T->Open();
        return T;
    }
    // Whether nothing but this test writes where the token looks: PostgreSQL's is the whole
    // server's, which other tests' writes change at any time.
    bool OwnToken() const { return GetParam() != TBackend::PostgreSQL; }
    static void SetName(TDataSet* T, const QString& Name) {
        T->FieldByName(QStringLiteral("Name"))->SetAsString(Name);
    }
};

// Reads leave the token as it was, so a view that compares tokens rereads nothing; every kind of
// write through the dataset itself changes it.
TEST_P(ChangeStampTest, ReadsKeepTheTokenAndEveryWriteChangesIt) {
    TDataSet* T = Names();
    QByteArray Before = T->ChangeStamp();
    ASSERT_FALSE(Before.isEmpty());
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "ann,bob");
    EXPECT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("bob")));
    if (OwnToken()) {
        EXPECT_EQ(T->ChangeStamp(), Before);
    }

    const std::pair<const char*, std::function<void()>> Writes[] = {
        {"insert",
         [&] {
             T->Append();
             SetName(T, QStringLiteral("cy"));
             T->Post();
         }},
        {"update",
         [&] {
             ASSERT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("ann")));
             T->Edit();
             SetName(T, QStringLiteral("Ann"));
             T->Post();
         }},
        {"delete",
         [&] {
             ASSERT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("bob")));
             T->Delete();
         }},
    };
    for (const auto& [What, Write] : Writes) {
        Write();
        const QByteArray After = T->ChangeStamp();
        EXPECT_NE(After, Before) << What;
        EXPECT_FALSE(After.isEmpty()) << What;
        Before = After;
    }
}

// What another connection commits (another process, another session's thread) changes the token
// seen here.
TEST_P(ChangeStampTest, ACommitThroughAnotherConnectionChangesTheToken) {
    TDataSet* T = Names();
    TDataSet* Other = Db->OpenSecondView(QStringLiteral("Names"));
    if (!Other) GTEST_SKIP() << "a memory table has no second connection";
    Other->Open();
    const QByteArray Before = T->ChangeStamp();
    ASSERT_FALSE(Before.isEmpty());
    if (OwnToken()) {
        EXPECT_EQ(T->ChangeStamp(), Before) << "the token itself writes nothing";
    }

    TSqlConnection Writer;
    Writer.SetDatabaseURL(Db->DatabaseURL());
    Writer.RunInWriteTransaction(1, [&] {
        Writer.ExecSql(QStringLiteral("UPDATE \"Names\" SET \"Name\" = 'Bob' WHERE \"Name\" = 'bob'"));
    });
    const QByteArray After = T->ChangeStamp();
    EXPECT_NE(After, Before);
    if (OwnToken()) {
        EXPECT_EQ(T->ChangeStamp(), After);
    }
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "ann,Bob");
}

// Whether a change came from elsewhere: SQLite tells another connection's commits from this one's;
// PostgreSQL's snapshot and a memory table's count cannot, and say so.
TEST_P(ChangeStampTest, OnlySQLiteTellsOwnCommitsFromOthers) {
    TDataSet* T = Names();
    const QByteArray Start = T->ChangeStamp();
    T->Append();
    SetName(T, QStringLiteral("cy"));
    T->Post();
    const QByteArray AfterOwn = T->ChangeStamp();
    const std::optional<bool> Own = T->CommittedElsewhere(Start, AfterOwn);
    if (GetParam() != TBackend::SQLite) {
        EXPECT_FALSE(Own.has_value());
        return;
    }
    EXPECT_EQ(Own, std::optional<bool>(false));
    TSqlConnection Writer;
    Writer.SetDatabaseURL(Db->DatabaseURL());
    Writer.ExecSql(QStringLiteral("DELETE FROM \"Names\" WHERE \"Name\" = 'ann'"));
    EXPECT_EQ(T->CommittedElsewhere(AfterOwn, T->ChangeStamp()), std::optional<bool>(true));
    EXPECT_EQ(T->CommittedElsewhere(QByteArray(), AfterOwn), std::optional<bool>(true))
        << "no token: cannot vouch";
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeStampTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
