#include "VclTestHelpers.h"

#include "rtl/Exception.h"
#include "vcl/Buttons.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using ::testing::ElementsAre;

namespace {

TEST(DialogService, TheScriptedServiceAnswersFromItsQueueAndCountsWhatWasNotExpected) {
    {
        TScriptedDialogService Dialogs;
        EXPECT_EQ(DialogService(), &Dialogs);
        Dialogs.Answer(mrYes);
        EXPECT_EQ(MessageDlg("Sure?", mtConfirmation, mbYes | mbNo), mrYes);
        EXPECT_EQ(MessageDlg("Again?", mtConfirmation, mbYes | mbNo), mrNo);
        EXPECT_EQ(MessageDlg("Proceed?", mtWarning, mbOK | mbCancel), mrCancel);
        ShowMessage("Done.");
        Dialogs.AnswerInput(QStringLiteral("typed"));
        Dialogs.AnswerInput(std::nullopt);
        EXPECT_EQ(InputBox("Name", "Your name:", "default"), "typed");
        EXPECT_EQ(InputBox("Name", "Your name:", "default"), "default");
        EXPECT_THAT(Dialogs.MessageTexts(),
                    ElementsAre("Sure?", "Again?", "Proceed?", "Done.", "Your name:", "Your name:"));
        EXPECT_EQ(Dialogs.Unexpected(), 2);
        EXPECT_EQ(Dialogs.Pending(), 0);

        TForm Form;
        EXPECT_EQ(Form.ShowModal(), mrCancel) << "a form without a script is cancelled";
        Dialogs.OnShowModal([](QDialog*) {});
        EXPECT_EQ(Form.ShowModal(), mrCancel) << "and one its script leaves open";
        EXPECT_EQ(Dialogs.Unexpected(), 4);
    }
    EXPECT_NE(dynamic_cast<TQtDialogService*>(DialogService()), nullptr) << "the default is back";
}

TEST(DialogService, TheQtDefaultShowsAMessageBoxAndReturnsTheButtonPressed) {
    ASSERT_NE(dynamic_cast<TQtDialogService*>(DialogService()), nullptr);
    QString Seen;
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(Box, nullptr);
        Seen = Box->windowTitle() + ": " + Box->text();
        Box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MessageDlg("Remove it?", mtConfirmation, mbYes | mbNo), mrNo);
    EXPECT_EQ(Seen, "Confirm: Remove it?");
}

TEST(DialogService, RunGuardedShowsWhatAHandlerRaises) {
    TScriptedDialogService Dialogs;
    RunGuarded([] { throw EDatabaseError("Field 'X' not found"); });
    RunGuarded([] {});
    ASSERT_EQ(Dialogs.Messages().size(), 1u);
    EXPECT_EQ(Dialogs.Messages()[0].Text, "Field 'X' not found");
    EXPECT_EQ(Dialogs.Messages()[0].DlgType, mtError);
}

// A form with an edit box and two buttons, as the suite's forms are made.
struct TTestForm : TForm {
    QLineEdit* Edit = new QLineEdit(this);
    TButton* Ok = new TButton("OK", this);
    TButton* Cancel = new TButton("Cancel", this);
    TTestForm() {
        auto* Layout = new QVBoxLayout(this);
        Layout->addWidget(Edit);
        Layout->addWidget(Ok);
        Layout->addWidget(Cancel);
    }
};

TEST(Forms, ButtonsCloseWithTheirModalResultAndOnlyMarkedButtonsTakeEnterAndEscape) {
    TScriptedDialogService Dialogs;
    TTestForm Form;
    Form.Ok->SetModalResult(mrOk);
    Form.Cancel->SetModalResult(mrCancel);
    Dialogs.OnShowModal([&](QDialog*) {
        Form.Edit->setFocus();
        QTest::keyClick(Form.Edit, Qt::Key_Return);
        QTest::keyClick(Form.Edit, Qt::Key_Escape);
        EXPECT_TRUE(Form.isVisible()) << "no Default and no Cancel button";
        QTest::mouseClick(Form.Ok, Qt::LeftButton);
    });
    EXPECT_EQ(Form.ShowModal(), mrOk);
    EXPECT_EQ(Form.ModalResult(), mrOk);

    Form.Ok->SetDefault(true);
    Form.Cancel->SetCancel(true);
    Dialogs.OnShowModal([&](QDialog*) {
        Form.Edit->setFocus();
        QTest::keyClick(Form.Edit, Qt::Key_Return);
    });
    EXPECT_EQ(Form.ShowModal(), mrOk);
    Dialogs.OnShowModal([&](QDialog*) {
        Form.Cancel->setFocus(); // a focused button takes Enter itself
        QTest::keyClick(Form.Cancel, Qt::Key_Return);
    });
    EXPECT_EQ(Form.ShowModal(), mrCancel);
    Dialogs.OnShowModal([&](QDialog*) { QTest::keyClick(Form.Edit, Qt::Key_Escape); });
    EXPECT_EQ(Form.ShowModal(), mrCancel);
    Dialogs.OnShowModal([&](QDialog*) { Form.SetModalResult(mrRetry); });
    EXPECT_EQ(Form.ShowModal(), mrRetry);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST(Forms, KeyPreviewSeesEachKeyOnceBeforeTheFocusedControlAndCanConsumeIt) {
    TTestForm Form;
    TTestForm Other;
    QStringList Seen;
    Form.SetKeyPreview(true);
    Form.SetOnKeyDown([&](QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
        EXPECT_EQ(Sender, &Form);
        if (Key != Qt::Key_Control) Seen.append(QKeySequence(Key | Shift).toString());
        if (Key == Qt::Key_X) Key = 0;
    });
    Form.show();
    Other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    QTest::keyClick(Form.Edit, Qt::Key_A, Qt::ControlModifier); // not used by the edit: goes up to the form
    QTest::keyClick(Form.Edit, Qt::Key_B);
    QTest::keyClick(Form.Edit, Qt::Key_X);
    QTest::keyClick(Other.Edit, Qt::Key_C); // another window
    EXPECT_THAT(Seen, ElementsAre("Ctrl+A", "B", "X"));
    EXPECT_EQ(Form.Edit->text(), "b") << "the key goes on to the control unless consumed";
    Form.SetKeyPreview(false);
    QTest::keyClick(Form.Edit, Qt::Key_D);
    EXPECT_EQ(Seen.size(), 3);
}

} // namespace
