#include "DbTestHelpers.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

namespace {

TEST(DataSource, RelaysTheNoticesOfItsDataSet) {
    TMemTable Table;
    Table.AddFieldDef(QStringLiteral("Name"), ftString);
    Table.AppendRecord({QStringLiteral("a")});
    Table.AppendRecord({QStringLiteral("b")});
    TDataSource Source;
    int States = 0, Data = 0;
    QObject::connect(&Source, &TDataSource::StateChange, [&] { ++States; });
    QObject::connect(&Source, &TDataSource::DataChange, [&] { ++Data; });
    Source.SetDataSet(&Table);
    EXPECT_EQ(Source.DataSet(), &Table);
    States = Data = 0;
    Table.Open();
    EXPECT_EQ(States, 1);
    Table.Next();
    EXPECT_GE(Data, 2);
    Source.SetDataSet(nullptr);
    States = Data = 0;
    Table.Close();
    EXPECT_EQ(States, 0); // no longer listening
}

TEST(DataSource, ForgetsADataSetThatIsDestroyed) {
    QObject FormA, FormB; // different owners: only the removal notice can tell the source
    auto* Table = new TMemTable(&FormA);
    auto* Source = new TDataSource(&FormB);
    Source->SetDataSet(Table);
    int States = 0;
    QObject::connect(Source, &TDataSource::StateChange, [&] { ++States; });
    delete Table;
    EXPECT_EQ(Source->DataSet(), nullptr);
    EXPECT_EQ(States, 1);
}

// A document sets Active before the properties it needs may have been read; opening waits for Loaded.
TEST(DataSetLoading, OpensWhenTheDocumentHasBeenRead) {
    TMemTable Table;
    Table.AddFieldDef(QStringLiteral("Name"), ftString);
    Table.SetLoading(true);
    Table.SetActive(true);
    EXPECT_FALSE(Table.Active());
    Table.Loaded();
    EXPECT_TRUE(Table.Active());
}

} // namespace
