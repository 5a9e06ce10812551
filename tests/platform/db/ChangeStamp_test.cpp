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
    // PostgreSQL's token is the whole server's snapshot: the other tests' writes move it too.
    if (GetParam() != TBackend::PostgreSQL) {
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
    // PostgreSQL's token is the whole server's snapshot: the other tests' writes move it too.
    const bool Alone = GetParam() != TBackend::PostgreSQL;
    if (Alone) {
        EXPECT_EQ(T->ChangeStamp(), Before) << "the token itself writes nothing";
    }

    TSqlConnection Writer;
    Writer.SetDatabaseURL(Db->DatabaseURL());
    Writer.RunInWriteTransaction(1, [&] {
        Writer.ExecSql(QStringLiteral("UPDATE \"Names\" SET \"Name\" = 'Bob' WHERE \"Name\" = 'bob'"));
    });
    const QByteArray After = T->ChangeStamp();
    EXPECT_NE(After, Before);
    if (Alone) {
        EXPECT_EQ(T->ChangeStamp(), After);
    }
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "ann,Bob");
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeStampTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
