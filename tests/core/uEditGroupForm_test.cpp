#include "uEditGroupForm.h"

#include "db/MemTable.h"
#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>

namespace {

// The group editor on a new group row, bound as the security settings dialog binds it.
class EditGroupForm : public ::testing::Test {
protected:
    EditGroupForm() {
        Table.AddFieldDef("GroupName", ftString);
        Table.AddFieldDef("Description", ftString);
        Table.Open();
        Form.txtGroupName->SetDataField("GroupName");
        Form.txtGroupDescription->SetDataField("Description");
        Form.dsGroups->SetDataSet(&Table);
        Table.Append();
    }

    TMemTable Table;
    TScriptedDialogService Dialogs;
    TfrmEditGroup Form;
};

TEST_F(EditGroupForm, HasTheSystemsCaptionsAndButtons) {
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    EXPECT_EQ(Form.windowTitle(), "Edit Group");
    EXPECT_EQ(Form.objectName(), "frmEditGroup");
    EXPECT_GE(Form.width(), 320);
    EXPECT_GE(Form.height(), 164);
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize());
    EXPECT_EQ(Form.lblGroupName->text(), "&Group Name:");
    EXPECT_EQ(Form.lblGroupName->buddy(), Form.txtGroupName);
    EXPECT_EQ(Form.lblGroupDescription->text(), "Group &Description:");
    EXPECT_EQ(Form.lblGroupDescription->buddy(), Form.txtGroupDescription);
    EXPECT_LT(Form.txtGroupName->y(), Form.txtGroupDescription->y());
    EXPECT_EQ(Form.btnOK->text(), "OK");
    EXPECT_EQ(Form.btnOK->ModalResult(), mrOk);
    EXPECT_TRUE(Form.btnOK->Default());
    EXPECT_EQ(Form.btnCancel->text(), "Cancel");
    EXPECT_EQ(Form.btnCancel->ModalResult(), mrCancel);
    EXPECT_TRUE(Form.btnCancel->Cancel());
}

TEST_F(EditGroupForm, EnterPressesOkAndEscapeCancelWithTheFocusOnTheName) {
    Dialogs.OnShowModal([&](QDialog*) {
        EXPECT_EQ(Form.focusWidget(), Form.txtGroupName);
        QTest::keyClicks(Form.txtGroupName, "Auditors");
        QTest::keyClick(Form.txtGroupName, Qt::Key_Return);
    });
    EXPECT_EQ(Form.ShowModal(), mrOk);
    EXPECT_EQ(Table.FieldByName("GroupName")->AsString(), "Auditors");
    EXPECT_EQ(Table.State(), dsInsert) << "the caller posts";

    Dialogs.OnShowModal([&](QDialog*) { QTest::keyClick(Form.txtGroupDescription, Qt::Key_Escape); });
    EXPECT_EQ(Form.ShowModal(), mrCancel);
    Dialogs.OnShowModal([&](QDialog*) { Form.close(); });
    EXPECT_EQ(Form.ShowModal(), mrCancel) << "the close box cancels too";
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

} // namespace
