#include "OrvoCommands.h"
#include "OrvoDataModule.h"
#include "OrvoTestTool.h"
#include "uFormPolicy.h"
#include "uFormPolicyDesigner.h"

#include "support/QtPrinters.h"

#include "db/DataSet.h"
#include "rtl/JsonStream.h"
#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using ::testing::ElementsAre;

// A tree as lines: "name" for a top-level node, "name/child" for a child.
QStringList Lines(const TTreeView* Tree) {
    QStringList Result;
    for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
        const TTreeNode* Top = Tree->topLevelItem(I);
        Result.append(Top->text(0));
        for (int J = 0; J < Top->childCount(); ++J)
            Result.append(Top->text(0) + QLatin1Char('/') + Top->child(J)->text(0));
    }
    return Result;
}

TTreeNode* Find(TTreeView* Tree, const QString& Path) {
    const QList<TTreeNode*> Found =
        Tree->findItems(Path.section('/', -1), Qt::MatchExactly | Qt::MatchRecursive);
    for (TTreeNode* N : Found)
        if (!Path.contains('/') || (N->parent() && N->parent()->text(0) == Path.section('/', 0, 0))) return N;
    ADD_FAILURE() << "no node " << Path.toStdString();
    return nullptr;
}

void Select(TTreeView* Tree, const QString& Path) {
    TTreeNode* N = Find(Tree, Path);
    ASSERT_NE(N, nullptr);
    Tree->scrollToItem(N);
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Tree->visualItemRect(N).center());
}

// `orvo policies` in-process on a SQLite database and a copy of the example form, with the
// designer worked by a script.
class OrvoPolicies : public ::testing::Test {
protected:
    void SetUp() override {
        URL = QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("security.db"));
        Form = Dir.filePath(QStringLiteral("orders-form.json"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVO_SOURCE_DIR "/examples/orders-form.json"), Form));
        QFile::setPermissions(Form, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(Run({"init"}), exDone) << Err.toStdString();
    }

    int Run(const QStringList& Args) {
        Out.clear();
        Err.clear();
        QTextStream OutStream(&Out), ErrStream(&Err);
        TOrvoIO IO{OutStream, ErrStream,
                   [](const QString&, bool, const TOrvoPasswordCheck&, QString&) { return false; }};
        const int Status = RunOrvo(QStringList{"--db", URL} + Args, IO);
        OutStream.flush();
        ErrStream.flush();
        return Status;
    }
    int Policies(TzorPermissionStorage Storage) {
        return Run({"--set",
                    Storage == psTable ? "SecurityManager.PermissionBindary.Storage=psTable"
                                       : "SecurityManager.PermissionBindary.Storage=psForm",
                    "policies", Form});
    }

    // The stored records: policy, items, action, form.
    QList<QStringList> Stored() {
        auto Module = TOrvoDataModule::ForDatabase(URL);
        TDataSet* DS = Module->Tables().Permissions;
        DS->Open();
        QList<QStringList> Rows;
        for (DS->First(); !DS->Eof(); DS->Next())
            Rows.append({DS->FieldByName("Permission")->AsString(), DS->FieldByName("Items")->AsString(),
                         DS->FieldByName("Action")->AsString(), DS->FieldByName("FormName")->AsString()});
        return Rows;
    }

    // The policies of the form document as written: "name:action:items".
    QStringList DocumentPolicies() {
        RegisterOrvoFormClasses();
        std::unique_ptr<QObject> Root(LoadComponentFromFile(Form));
        auto* Policy = Root->findChild<TzorFormPolicy*>(QStringLiteral("FormPolicy"));
        QStringList Result;
        for (int I = 0; Policy && I < Policy->GetPolicies()->Count(); ++I) {
            TzorPolicyItem* Item = Policy->GetPolicies()->Items(I);
            Result.append(QStringLiteral("%1:%2:%3")
                              .arg(Item->GetName())
                              .arg(Item->PolicyAction())
                              .arg(Item->Items()->DelimitedText()));
        }
        return Result;
    }

    QTemporaryDir Dir;
    QString URL, Form, Out, Err;
    TScriptedDialogService Dialogs;
};

TEST_F(OrvoPolicies, EditsTheStoredPoliciesOfAFormDocumentAndWritesItBack) {
    QStringList Components, Shown;
    Dialogs.AnswerInput(QStringLiteral("Orders.Edit"));
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        Components = Lines(F->tvComponents);
        Shown = Lines(F->tvPolicies);
        QTest::mouseClick(F->btnAddItem, Qt::LeftButton);
        Select(F->tvPolicies, "Orders.Edit");
        QTest::mouseClick(F->ToolButton7, Qt::LeftButton);
        for (const char* Name : {"QLineEdit/edCustomer", "QCheckBox/cbPaid"}) {
            Select(F->tvComponents, Name);
            QTest::mouseClick(F->btnAdd, Qt::LeftButton);
        }
        QTest::mouseClick(F->btnOK, Qt::LeftButton);
    });
    ASSERT_EQ(Policies(psTable), exDone) << Err.toStdString();
    EXPECT_EQ(Out, "saved 1 policies of frmOrders\n");
    // The document's components; its streamed policies gave way to the (no) stored ones.
    EXPECT_THAT(Components,
                ElementsAre("QAction", "QAction/actExport", "QCheckBox", "QCheckBox/cbPaid", "QGroupBox",
                            "QGroupBox/gbOrder", "QLineEdit", "QLineEdit/edAmount", "QLineEdit/edCustomer",
                            "QPushButton", "QPushButton/btnDelete", "QPushButton/btnPurge",
                            "QPushButton/btnSave", "TPageControl", "TPageControl/pcDetails", "TTabSheet",
                            "TTabSheet/tsAudit", "TTabSheet/tsLines"));
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "edCustomer,cbPaid", "3", "frmOrders"}}));
    EXPECT_THAT(DocumentPolicies(), ElementsAre("Orders.Edit:3:edCustomer,cbPaid"));

    // Opened again, the stored policy shows; deleting it removes the record at once, and Cancel
    // leaves the document as it was.
    const QByteArray Written = [&] {
        QFile F(Form);
        F.open(QIODevice::ReadOnly);
        return F.readAll();
    }();
    Dialogs.Answer(mrYes);
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        Shown = Lines(F->tvPolicies);
        Select(F->tvPolicies, "Orders.Edit");
        QTest::keyClick(F->tvPolicies, Qt::Key_Delete, Qt::ControlModifier);
        QTest::mouseClick(F->btnCancel, Qt::LeftButton);
    });
    EXPECT_EQ(Policies(psTable), exRefused);
    EXPECT_EQ(Err, "orvo: Cancelled; the policies were not saved\n");
    EXPECT_THAT(Shown, ElementsAre("Orders.Edit", "Orders.Edit/edCustomer", "Orders.Edit/cbPaid"));
    EXPECT_TRUE(Stored().isEmpty());
    QFile F(Form);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_EQ(F.readAll(), Written);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_F(OrvoPolicies, WithFormStorageEditsThePoliciesOfTheDocument) {
    QStringList Shown;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        Shown = Lines(F->tvPolicies);
        Select(F->tvPolicies, "Orders.Delete/btnDelete");
        QTest::mouseClick(F->btnRemoveItem, Qt::LeftButton);
        QTest::mouseClick(F->btnOK, Qt::LeftButton);
    });
    ASSERT_EQ(Policies(psForm), exDone) << Err.toStdString();
    EXPECT_THAT(Shown, ElementsAre("Orders.Edit", "Orders.Edit/btnSave", "Orders.Edit/edCustomer",
                                   "Orders.Edit/edAmount", "Orders.Edit/cbPaid", "Orders.Edit",
                                   "Orders.Edit/btnSave", "Orders.Edit/cbPaid", "Orders.Delete",
                                   "Orders.Delete/btnDelete", "Reports.View", "Reports.View/actExport",
                                   "Security.Admin", "Security.Admin/tsAudit"));
    EXPECT_THAT(DocumentPolicies(), ElementsAre("Orders.Edit:3:btnSave,edCustomer,edAmount,cbPaid",
                                                "Orders.Edit:0:btnSave,cbPaid", "Orders.Delete:1:",
                                                "Reports.View:0:actExport", "Security.Admin:1:tsAudit"));
    // Saved into the catalogue too, by policy name (form storage ignores the form): the second
    // "Orders.Edit" overwrote the first.
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "btnSave,cbPaid", "0", "frmOrders"},
                                            {"Orders.Delete", "", "1", "frmOrders"},
                                            {"Reports.View", "actExport", "0", "frmOrders"},
                                            {"Security.Admin", "tsAudit", "1", "frmOrders"}}));
}

TEST_F(OrvoPolicies, OkUnchangedKeepsComponentsThatHaveNoName) {
    QFile F(Form);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(R"({"class": "QWidget", "name": "frmOrders", "components": [
        {"class": "QLabel", "name": "", "properties": {"text": "Orders"}},
        {"class": "QGroupBox", "name": "", "properties": {"title": "Order"}, "components": [
          {"class": "QLabel", "name": "", "properties": {"text": "Customer:"}},
          {"class": "QLineEdit", "name": "edCustomer"}]},
        {"class": "TzorFormPolicy", "name": "FormPolicy", "properties": {"Policies": [
          {"Items": ["edCustomer"], "PolicyName": "Orders.Edit", "PolicyAction": "paReadOnly"}]}}]})");
    F.close();
    Dialogs.OnShowModal([](QDialog* Dialog) {
        QTest::mouseClick(static_cast<TfrmFormPolicy*>(Dialog)->btnOK, Qt::LeftButton);
    });
    ASSERT_EQ(Policies(psForm), exDone) << Err.toStdString();

    RegisterOrvoClasses();
    std::unique_ptr<QObject> Root(LoadComponentFromFile(Form));
    auto* Customer = Root->findChild<QLineEdit*>(QStringLiteral("edCustomer"));
    ASSERT_NE(Customer, nullptr);
    auto* Box = qobject_cast<QGroupBox*>(Customer->parent());
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->title(), QStringLiteral("Order"));
    EXPECT_EQ(Box->parent(), Root.get());
    QStringList Labels;
    for (const QLabel* Label : Root->findChildren<QLabel*>())
        Labels.append(Label->parent() == Box ? "Order/" + Label->text() : Label->text());
    EXPECT_THAT(Labels, ElementsAre("Orders", "Order/Customer:"));
    EXPECT_THAT(DocumentPolicies(), ElementsAre("Orders.Edit:3:edCustomer"));
}

TEST_F(OrvoPolicies, RefusesADocumentWithoutAFormPolicy) {
    QFile F(Form);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(
        R"({"class": "QWidget", "name": "frmEmpty", "components": [{"class": "QPushButton", "name": "btnOk"}]})");
    F.close();
    EXPECT_EQ(Policies(psTable), exDatabase);
    EXPECT_EQ(Err, "orvo: " + Form + " holds no TzorFormPolicy\n");
    EXPECT_EQ(Dialogs.Pending(), 0);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

} // namespace

namespace {

// A Qt Designer form: its policies designed with `orvo policies` go into the permission table under
// the form's top-level object name (the file is left as it is), and `orvo preview`, through the
// real program, shows the form as each of two users sees it.
TEST_F(OrvoPolicies, DesignsAQtDesignerFormIntoTheTableAndPreviewsItForTwoUsers) {
    const QString Ui = Dir.filePath(QStringLiteral("invoice-form.ui"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVO_SOURCE_DIR "/examples/invoice-form.ui"), Ui));
    QFile::setPermissions(Ui, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray Before = [&] {
        QFile F(Ui);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }();
    QStringList Components;
    Dialogs.AnswerInput(QStringLiteral("Invoice.Edit"));
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        Components = Lines(F->tvComponents);
        QTest::mouseClick(F->btnAddItem, Qt::LeftButton);
        Select(F->tvPolicies, "Invoice.Edit");
        for (const char* Name : {"QPushButton/btnSave", "QLineEdit/edAmount", "QAction/actPrint"}) {
            Select(F->tvComponents, Name);
            QTest::mouseClick(F->btnAdd, Qt::LeftButton);
        }
        QTest::mouseClick(F->btnOK, Qt::LeftButton);
    });
    ASSERT_EQ(Run({"policies", Ui}), exDone) << Err.toStdString();
    EXPECT_TRUE(Err.contains("Qt Designer form")) << Err.toStdString();
    EXPECT_THAT(Components,
                testing::IsSupersetOf({"QAction/actPrint", "QCheckBox/cbPaid", "QGroupBox/gbInvoice",
                                       "QLineEdit/edAmount", "QPushButton/btnVoid"}));
    EXPECT_EQ(Stored(),
              (QList<QStringList>{{"Invoice.Edit", "btnSave,edAmount,actPrint", "0", "frmInvoice"}}));
    QFile After(Ui);
    ASSERT_TRUE(After.open(QIODevice::ReadOnly));
    EXPECT_EQ(After.readAll(), Before) << "a .ui file is not written";

    auto Program = [&](const QStringList& Args, const QByteArray& Input = {}) {
        QProcess P;
        P.start(QStringLiteral(ORVO_BINARY), QStringList{"--db", URL} + TOrvo::PasswordRuleOff() + Args);
        P.write(Input);
        P.closeWriteChannel();
        P.waitForFinished(30000);
        return std::make_pair(P.exitCode(), QString::fromUtf8(P.readAllStandardOutput()));
    };
    ASSERT_EQ(Program({"user", "add", "clerk"}, "pw\n").first, 0);
    ASSERT_EQ(Program({"user", "add", "accountant"}, "pw\n").first, 0);
    ASSERT_EQ(Program({"grant", "user", "accountant", "Invoice.Edit"}).first, 0);
    auto States = [&](const QString& User) {
        const auto [Status, Text] = Program({"preview", Ui, User});
        EXPECT_EQ(Status, 0) << Text.toStdString();
        return PreviewStates(Text);
    };
    const auto Clerk = States(QStringLiteral("clerk"));
    const auto Accountant = States(QStringLiteral("accountant"));
    EXPECT_EQ(Clerk.value("btnSave"), "Enabled=false Visible=true");
    EXPECT_EQ(Accountant.value("btnSave"), "Enabled=true Visible=true");
    EXPECT_EQ(Clerk.value("edAmount"), "Enabled=false Visible=true ReadOnly=false");
    EXPECT_EQ(Clerk.value("actPrint"), "Enabled=false Visible=true");
    EXPECT_EQ(Accountant.value("actPrint"), "Enabled=true Visible=true");
    EXPECT_EQ(Clerk.value("btnVoid"), "Enabled=true Visible=true") << "in no policy";
}

} // namespace
