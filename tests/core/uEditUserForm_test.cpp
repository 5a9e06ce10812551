#include "uEditUserForm.h"

#include "db/MemTable.h"
#include "rtl/Component.h"
#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QTest>

using ::testing::ElementsAre;

namespace {

// The user editor on a user row in edit state, bound as the security settings dialog binds it.
class EditUserForm : public ::testing::Test {
protected:
    EditUserForm() {
        for (const auto& [Name, Type] : QList<QPair<const char*, TFieldType>>{{"UserName", ftString},
                                                                              {"FullName", ftString},
                                                                              {"AccessCount", ftInteger},
                                                                              {"CreatedDate", ftDate},
                                                                              {"Enabled", ftInteger},
                                                                              {"LastAccess", ftDate}})
            Table.AddFieldDef(QLatin1String(Name), Type);
        Table.AppendRecord({"alice", "Alice Archer", 7, QDate(2024, 3, 18), 1, QVariant()});
        Table.Open();
        Form.txtUsername->SetDataField("UserName");
        Form.txtFullName->SetDataField("FullName");
        Form.labAccessCount->SetDataField("AccessCount");
        Form.labCreatedDate->SetDataField("CreatedDate");
        Form.labLastAccess->SetDataField("LastAccess");
        Form.cbEnabled->SetDataField("Enabled");
        Form.dsUsers->SetDataSet(&Table);
        Table.Edit();
    }

    TMemTable Table;
    TScriptedDialogService Dialogs;
    TfrmEditUser Form;
};

TEST_F(EditUserForm, HasTheSystemsCaptionsLabelsMasksAndTabOrder) {
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    EXPECT_EQ(Form.windowTitle(), "Edit User");
    EXPECT_EQ(Form.objectName(), "frmEditUser");
    EXPECT_GE(Form.width(), 312);
    EXPECT_GE(Form.height(), 272);
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize()) << "a fixed dialog border";
    const QList<QPair<QLabel*, QWidget*>> Labels{
        {Form.lblUsername, Form.txtUsername}, {Form.lblFullName, Form.txtFullName},
        {Form.lblPassword, Form.txtPassword}, {Form.lblPasswordVerify, Form.txtPasswordVerify},
        {Form.lblAccessCount, nullptr},       {Form.lblCreatedDate, nullptr},
        {Form.lblLastAccess, nullptr}};
    QStringList Texts;
    for (const auto& [Label, Buddy] : Labels) {
        Texts.append(Label->text());
        EXPECT_EQ(Label->buddy(), Buddy) << Label->text().toStdString();
    }
    EXPECT_THAT(Texts, ElementsAre("&User name:", "&Full Name:", "&Password:", "&Verify Password:",
                                   "Access Count:", "Created Date:", "Last Access:"));
    for (QLineEdit* Box : {static_cast<QLineEdit*>(Form.txtPassword), Form.txtPasswordVerify}) {
        EXPECT_EQ(Box->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, Box), '*');
    }
    EXPECT_EQ(qobject_cast<TDBEdit*>(Form.txtPasswordVerify), nullptr)
        << "the verify box is bound to nothing";
    EXPECT_EQ(Form.cbEnabled->text(), "Enabled");
    EXPECT_EQ(Form.btnOK->text(), "OK");
    EXPECT_EQ(Form.btnOK->ModalResult(), mrNone);
    EXPECT_FALSE(Form.btnOK->Default());
    EXPECT_EQ(Form.btnCancel->text(), "Cancel");
    EXPECT_EQ(Form.btnCancel->ModalResult(), mrCancel);
    EXPECT_EQ(FindOwnedComponent(&Form, "dsUsers"), Form.dsUsers);
    // The edit boxes stand one under the other at the left; the check box right of the count.
    EXPECT_LT(Form.txtUsername->y(), Form.txtFullName->y());
    EXPECT_LT(Form.txtPassword->y(), Form.txtPasswordVerify->y());
    EXPECT_GE(Form.txtUsername->width(), 191);
    EXPECT_GT(Form.cbEnabled->x(), Form.labAccessCount->x());
    EXPECT_NEAR(Form.cbEnabled->y(), Form.labAccessCount->y(), 6);

    QWidget* W = Form.txtUsername;
    QStringList Order;
    for (int I = 0; I < 7; ++I) {
        Order.append(W->objectName());
        do
            W = W->nextInFocusChain();
        while (!(W->focusPolicy() & Qt::TabFocus));
    }
    EXPECT_THAT(Order, ElementsAre("txtUsername", "txtFullName", "txtPassword", "txtPasswordVerify",
                                   "cbEnabled", "btnOK", "btnCancel"));
}

TEST_F(EditUserForm, ShowsTheRowAndWritesWhatIsTypedIntoIt) {
    EXPECT_EQ(Form.txtUsername->text(), "alice");
    EXPECT_EQ(Form.labAccessCount->text(), "7");
    EXPECT_EQ(Form.labCreatedDate->text(), "2024-03-18");
    EXPECT_EQ(Form.labLastAccess->text(), "");
    EXPECT_TRUE(Form.cbEnabled->isChecked());
    QTest::keyClicks(Form.txtFullName, " Jr.");
    QTest::mouseClick(Form.cbEnabled, Qt::LeftButton);
    EXPECT_EQ(Table.FieldByName("FullName")->AsString(), "Alice Archer Jr.");
    EXPECT_EQ(Table.FieldByName("Enabled")->AsString(), "0");
    EXPECT_EQ(Table.State(), dsEdit) << "the editor never posts";
}

TEST_F(EditUserForm, OkClosesOnlyWhenBothPasswordBoxesHoldTheSameText) {
    struct TCase {
        QString Password, Verify;
        bool Closes;
    };
    const QList<TCase> Cases{
        {"", "", true}, {"Secret", "Secret", true}, {"Secret", "secret", false}, {"Secret", "", false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE((C.Password + " / " + C.Verify).toStdString());
        Dialogs.ClearMessages();
        Form.txtPassword->setText(C.Password);
        Form.txtPasswordVerify->setText(C.Verify);
        Dialogs.OnShowModal([&](QDialog*) {
            QTest::mouseClick(Form.btnOK, Qt::LeftButton);
            if (!C.Closes) {
                EXPECT_TRUE(Form.isVisible());
                EXPECT_EQ(Form.txtPassword->text(), C.Password) << "both boxes stay as they were";
                EXPECT_EQ(Form.txtPasswordVerify->text(), C.Verify);
                Form.btnCancel->click();
            }
        });
        EXPECT_EQ(Form.ShowModal(), C.Closes ? mrOk : mrCancel);
        EXPECT_EQ(Dialogs.MessageTexts(), C.Closes ? QStringList() : QStringList{"Passwords do not match."});
    }
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_F(EditUserForm, EnterAndEscapePressNothing) {
    Dialogs.OnShowModal([&](QDialog*) {
        QTest::keyClick(Form.txtUsername, Qt::Key_Return);
        QTest::keyClick(Form.txtFullName, Qt::Key_Enter);
        QTest::keyClick(Form.txtUsername, Qt::Key_Escape);
        EXPECT_TRUE(Form.isVisible());
        // A focused button takes Enter.
        Form.btnCancel->setFocus();
        QTest::keyClick(Form.btnCancel, Qt::Key_Return);
    });
    EXPECT_EQ(Form.ShowModal(), mrCancel);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

} // namespace
