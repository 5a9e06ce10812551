#include "core/SecurityFixture.h"

#include "DesignHost.h"
#include "uFormPolicy.h"
#include "uSecDlgForm.h"

#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using ::testing::ElementsAre;

namespace {

// The example data module on the test's own database: the six tables, their data sources and the
// manager bound to them.
class DesignHostTest : public TSecurityFixture {
protected:
    void OpenHost() {
        Build({.Users = {UserRow("ann", "x")}});
        QFile Example(QStringLiteral(ORVO_SOURCE_DIR "/examples/security-module.json"));
        ASSERT_TRUE(Example.open(QIODevice::ReadOnly));
        QByteArray Text = Example.readAll();
        Text.replace("sqlite:security.db", Db->DatabaseURL().toUtf8());
        Document = Dir.filePath(QStringLiteral("security-module.json"));
        QFile Out(Document);
        ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
        Out.write(Text);
        Out.close();
        TDesignHost::RegisterAll();
        Host = std::make_unique<TDesignHost>();
        Host->Open(Document);
        Host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Host.get()));
    }
    void TearDown() override {
        Host.reset();
        TSecurityFixture::TearDown();
    }
    static void Settle() {
        for (int I = 0; I < 3; ++I)
            QCoreApplication::processEvents();
    }
    QTreeWidgetItem* ComponentItem(const QString& Name) const {
        const QList<QTreeWidgetItem*> Found = Host->ComponentList()->findItems(Name, Qt::MatchExactly);
        return Found.isEmpty() ? nullptr : Found.first();
    }
    QObject* Component(const QString& Name) const {
        QTreeWidgetItem* Item = ComponentItem(Name);
        return Item ? Item->data(0, Qt::UserRole).value<QObject*>() : nullptr;
    }
    QAction* PaletteAction(const QString& Page, const QString& Class) const {
        auto* Bar = Host->Palette()->findChild<QToolBar*>(Page);
        return Bar ? Bar->findChild<QAction*>(Class) : nullptr;
    }

    QTemporaryDir Dir;
    QString Document;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDesignHost> Host;
};

TEST_P(DesignHostTest, DesignsADataModuleAndWritesItBack) {
    OpenHost();
    if (HasFatalFailure()) return;
    if (GetParam() == TBackend::Memory)
        GTEST_SKIP() << "a document reaches its tables through a database URL";
    EXPECT_FALSE(Host->IsModified());

    // The palette: the pages of both libraries with their bitmaps; a click adds a named component.
    QStringList Pages;
    for (int I = 0; I < Host->Palette()->count(); ++I)
        Pages.append(Host->Palette()->tabText(I));
    EXPECT_THAT(Pages, testing::IsSupersetOf({"Orvo Security", "Orvo IW Security"}));
    QAction* AddPolicy = PaletteAction("Orvo Security", "TzorFormPolicy");
    ASSERT_NE(AddPolicy, nullptr);
    EXPECT_FALSE(AddPolicy->icon().isNull());
    EXPECT_FALSE(PaletteAction("Orvo IW Security", "TzorIWChangePasswordDlg")->icon().isNull());
    AddPolicy->trigger();
    Settle();
    ASSERT_NE(ComponentItem("zorFormPolicy1"), nullptr);
    EXPECT_TRUE(ComponentItem("zorFormPolicy1")->isSelected());
    EXPECT_TRUE(Host->IsModified());
    EXPECT_TRUE(Host->isWindowModified());

    // The inspector: the nested bindary expanded, the field drop-down listing the real columns.
    Host->ComponentList()->setCurrentItem(ComponentItem("SecurityManager"));
    Settle();
    QTreeWidgetItem* Row = Host->InspectorRow("UserBindary.FullNameField");
    ASSERT_NE(Row, nullptr);
    auto* Box = qobject_cast<QComboBox*>(Host->Inspector()->itemWidget(Row, 1));
    ASSERT_NE(Box, nullptr);
    QStringList Offered;
    for (int I = 0; I < Box->count(); ++I)
        Offered.append(Box->itemText(I));
    EXPECT_EQ(Offered, (QStringList{"AccessCount", "CreatedDate", "CreatedTime", "Enabled", "FullName", "ID",
                                    "LastAccess", "LastAccTime", "Password", "UserName"}));
    Host->Inspector()->scrollToItem(Row);
    Box->showPopup();
    Settle();
    if (const QString ShotDir = qEnvironmentVariable("ORVO_DESIGN_SCREENSHOT"); !ShotDir.isEmpty()) {
        // The drop-down is a window of its own: painted over the host where it stands.
        Host->Palette()->setCurrentWidget(
            Host->Palette()->findChild<QToolBar*>(QStringLiteral("Orvo Security")));
        QImage Shot = Host->grab().toImage();
        QWidget* Popup = Box->view()->window();
        QPainter(&Shot).drawPixmap(Host->mapFromGlobal(Popup->mapToGlobal(QPoint(0, 0))), Popup->grab());
        Shot.save(ShotDir + QStringLiteral("/design-host.png"));
    }
    Box->hidePopup();
    emit Box->textActivated(QStringLiteral("Users.FullName")); // a qualified name is stored bare
    Settle();
    auto* Designed = qobject_cast<TzorSecurityManager*>(Component("SecurityManager"));
    ASSERT_NE(Designed, nullptr);
    EXPECT_EQ(Designed->UserBindary()->FullNameField(), "FullName");

    // A verb through the context menu: the administration dialog on the document's tables.
    QStringList Shown;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* Dlg = static_cast<TfrmPermissionsDlg*>(Dialog);
        Shown.append(Dlg->findChild<TTreeView*>(QStringLiteral("tvUsersUsers"))->topLevelItem(0)->text(0));
        Dlg->reject();
    });
    QMenu* Menu = Host->VerbMenu(Designed);
    ASSERT_EQ(Menu->actions().size(), 1);
    EXPECT_EQ(Menu->actions()[0]->text(), "Edit Permissions...");
    Menu->actions()[0]->trigger();
    EXPECT_THAT(Shown, ElementsAre("ann"));
    EXPECT_EQ(Dialogs.Unexpected(), 0);

    // Saved and read back.
    Host->findChild<QAction*>(QStringLiteral("actSave"))->trigger();
    EXPECT_FALSE(Host->IsModified());
    std::unique_ptr<QObject> Read(LoadComponentFromFile(Document));
    auto* ReadManager = Read->findChild<TzorSecurityManager*>(QStringLiteral("SecurityManager"));
    ASSERT_NE(ReadManager, nullptr);
    EXPECT_EQ(ReadManager->UserBindary()->FullNameField(), "FullName");
    EXPECT_NE(Read->findChild<TzorFormPolicy*>(QStringLiteral("zorFormPolicy1")), nullptr);
}

TEST_P(DesignHostTest, ClosingAModifiedDocumentAsksFirst) {
    OpenHost();
    if (HasFatalFailure()) return;
    if (GetParam() == TBackend::Memory)
        GTEST_SKIP() << "a document reaches its tables through a database URL";
    EXPECT_TRUE(Host->close()) << "unmodified: closes without asking";
    Host->show();
    PaletteAction("Orvo Security", "TzorProxy")->trigger();
    Settle();
    Dialogs.Answer(mrCancel);
    EXPECT_FALSE(Host->close());
    Dialogs.Answer(mrYes);
    EXPECT_TRUE(Host->close());
    std::unique_ptr<QObject> Read(LoadComponentFromFile(Document));
    EXPECT_NE(FindOwnedComponent(Read.get(), QStringLiteral("zorProxy1")), nullptr) << "saved on Yes";
    ASSERT_EQ(Dialogs.Messages().size(), 2);
    EXPECT_EQ(Dialogs.Messages()[0].Text, "Save the changes to security-module.json?");
}

TEST(DesignHostUi, OpensAQtDesignerFormWithItsWidgetsAndActionsButLeavesItsFileToQtDesigner) {
    TScriptedDialogService Dialogs;
    TDesignHost::RegisterAll();
    TDesignHost Host;
    Host.Open(QStringLiteral(ORVO_SOURCE_DIR "/examples/invoice-form.ui"));
    QStringList Names;
    for (int I = 0; I < Host.ComponentList()->topLevelItemCount(); ++I)
        Names.append(Host.ComponentList()->topLevelItem(I)->text(0));
    EXPECT_THAT(Names, testing::IsSupersetOf({"frmInvoice", "gbInvoice", "edAmount", "btnSave", "actPrint"}));
    EXPECT_THROW(Host.Save(), EStreamError);
}

// A document reaches its tables through a database URL: the SQL engines only.
INSTANTIATE_TEST_SUITE_P(Backends, DesignHostTest, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

} // namespace
