#include "VclTestHelpers.h"

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "vcl/DBCtrls.h"
#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

namespace {

// Data-aware controls on a memory table of two rows.
class DataAwareControls : public ::testing::Test {
protected:
    DataAwareControls() {
        Table.AddFieldDef("Name", ftString);
        Table.AddFieldDef("Count", ftInteger);
        Table.AddFieldDef("Flag", ftBoolean);
        Table.AddFieldDef("Active", ftInteger);
        Table.AddFieldDef("Yes", ftString);
        Table.AppendRecord({"first", 1, true, 1, "True"});
        Table.AppendRecord({"second", 2, false, 0, QVariant()});
        Table.Open();
        Source.SetDataSet(&Table);
    }

    TMemTable Table;
    TDataSource Source;
    TScriptedDialogService Dialogs;
};

TEST_F(DataAwareControls, FollowTheCurrentRowAndWriteOnlyARowBeingEdited) {
    TDBEdit Edit;
    Edit.SetDataSource(&Source);
    Edit.SetDataField("Name");
    TDBText Text;
    Text.SetDataField("Count");
    Text.SetDataSource(&Source);
    EXPECT_EQ(Edit.text(), "first");
    EXPECT_EQ(Text.text(), "1");
    Table.Next();
    EXPECT_EQ(Edit.text(), "second");
    EXPECT_EQ(Text.text(), "2");

    // Browsing: what is typed does not stay.
    QTest::keyClicks(&Edit, "X");
    EXPECT_EQ(Edit.text(), "second");
    Table.Edit();
    QTest::keyClicks(&Edit, "X");
    EXPECT_EQ(Table.FieldByName("Name")->AsString(), "secondX");
    Table.Cancel();
    EXPECT_EQ(Edit.text(), "second");

    Table.Close();
    EXPECT_EQ(Edit.text(), "");
    EXPECT_TRUE(Edit.isEnabled());
}

TEST_F(DataAwareControls, AnUnboundEditIsPlainAndAMissingColumnDisablesTheControl) {
    TDBEdit Unbound;
    Unbound.SetDataSource(&Source);
    QTest::keyClicks(&Unbound, "typed");
    EXPECT_EQ(Unbound.text(), "typed");

    TDBEdit Missing;
    Missing.SetDataSource(&Source);
    Missing.SetDataField("NoSuchColumn");
    EXPECT_FALSE(Missing.isEnabled());
    TDBCheckBox Box;
    Box.SetDataSource(&Source);
    Box.SetDataField("NoSuchColumn");
    EXPECT_FALSE(Box.isEnabled());
}

TEST_F(DataAwareControls, AValueTheFieldRefusesIsReportedAndTheFieldsValueComesBack) {
    TDBEdit Edit;
    Edit.SetDataSource(&Source);
    Edit.SetDataField("Count");
    Table.Edit();
    QTest::keyClicks(&Edit, "x");
    EXPECT_EQ(Edit.text(), "1");
    ASSERT_EQ(Dialogs.Messages().size(), 1u);
    EXPECT_EQ(Dialogs.Messages()[0].DlgType, mtError);
}

TEST_F(DataAwareControls, ACheckBoxReadsAndWritesEachKindOfColumn) {
    struct TCase {
        const char* Field;
        bool FirstTicked;
        QString WrittenWhenUnticked;
    };
    const QList<TCase> Cases{
        {"Flag", true, "False"}, // Boolean column: false
        {"Active", true, "0"},   // integer column: 0
        {"Yes", true, "False"},  // text column: ValueUnchecked
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Field);
        Table.First();
        TDBCheckBox Box;
        Box.SetDataSource(&Source);
        Box.SetDataField(QLatin1String(C.Field));
        EXPECT_EQ(Box.isChecked(), C.FirstTicked);
        Table.Edit();
        Box.click();
        EXPECT_EQ(Table.FieldByName(QLatin1String(C.Field))->AsString(), C.WrittenWhenUnticked);
        Box.click();
        EXPECT_TRUE(Table.FieldByName(QLatin1String(C.Field))->AsBoolean());
        Table.Cancel();
        Table.Next();
        EXPECT_FALSE(Box.isChecked()) << "false, 0 and null are unticked";
    }
    TDBCheckBox Box;
    Box.SetValueChecked("Yes;true");
    Box.SetDataSource(&Source);
    Box.SetDataField("Yes");
    Table.First();
    EXPECT_TRUE(Box.isChecked()) << "any entry of ValueChecked, ASCII case ignored";
    Table.Edit();
    Box.click();
    Box.click();
    EXPECT_EQ(Table.FieldByName("Yes")->AsString(), "Yes") << "the first entry is written";
}

} // namespace
