#include "core/SecurityFixture.h"

#include "uFormPolicy.h"
#include "uFormPolicyDesigner.h"
#include "uIWAboutZORSecurity.h"
#include "uIWChangePasswordDlg.h"
#include "uIWFormPolicyDesignerProp.h"
#include "uIWFormPolicyDlg.h"
#include "uIWSecDlg.h"
#include "uIWSecuReg.h"
#include "uSecDlgForm.h"

#include "db/SqlTable.h"
#include "ide/Designer.h"
#include "ide/Palette.h"
#include "rtl/Exception.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

using ::testing::ElementsAre;

namespace {

// What the registries hold after Register, as readable lines.
QStringList PropertyRegistrationLines() {
    QStringList Lines;
    for (const TPropertyEditorRegistration& R : PropertyEditorRegistrations()) {
        QString Editor = QStringLiteral("?");
        if (R.Editor.Type == typeid(TzorIWFormPolicyProperty)) Editor = QStringLiteral("Policies");
        if (R.Editor.Type == typeid(TVersionEditor)) Editor = QStringLiteral("Version");
        if (R.Editor.Type == typeid(TzorDataFieldProperty)) Editor = QStringLiteral("Field");
        Lines.append(QStringLiteral("%1 %2.%3 %4")
                         .arg(QLatin1String(R.PropertyType.name()),
                              QLatin1String(R.ComponentClass->className()), R.PropertyName, Editor));
    }
    return Lines;
}

TEST(UIWSecuReg, RegistersEditorsFieldDropDownsAndTheWebPageInOrder) {
    ResetComponentEditors();
    ResetPropertyEditors();
    UIWSecuReg::Register();

    const QList<TComponentEditorRegistration> Editors = ComponentEditorRegistrations();
    ASSERT_EQ(Editors.size(), 2);
    EXPECT_EQ(Editors[0].ComponentClass, &TzorFormPolicy::staticMetaObject);
    EXPECT_EQ(Editors[0].Editor.Type, std::type_index(typeid(TzorFormPolicyEditor)));
    EXPECT_EQ(Editors[1].ComponentClass, &TzorSecurityManager::staticMetaObject);
    EXPECT_EQ(Editors[1].Editor.Type, std::type_index(typeid(TzorSecManEditor)));

    const QString Q = QStringLiteral("QString ");
    QStringList Expected{"TzorPolicy* TzorFormPolicy.Policies Policies",
                         Q + "TzorSecurityManager.Version Version",
                         Q + "TzorFormPolicy.Version Version",
                         Q + "TzorAccessBindary.PermissionField Field",
                         Q + "TzorPermissionBindary.ItemField Field",
                         Q + "TzorPermissionBindary.ActionField Field",
                         Q + "TzorPermissionBindary.FormNameField Field",
                         Q + "TzorUserAccessBindary.UserNameField Field",
                         Q + "TzorGroupAccessBindary.GroupNameField Field",
                         Q + "TzorGroupMembershipBindary.UserNameField Field",
                         Q + "TzorGroupMembershipBindary.GroupNameField Field"};
    for (const char* F :
         {"UserNameField", "FullNameField", "PasswordField", "AccessCountField", "CreatedDateField",
          "EnabledField", "LastAccessField", "LastAccessTimeField", "CreatedTimeField"})
        Expected.append(Q + "TzorUserBindary." + QLatin1String(F) + " Field");
    Expected.append(Q + "TzorGroupBindary.GroupNameField Field");
    Expected.append(Q + "TzorGroupBindary.GroupDescriptionField Field");
    EXPECT_EQ(PropertyRegistrationLines(), Expected);

    EXPECT_THAT(PaletteClasses("Orvo IW Security"),
                ElementsAre(&TzorIWSecurityDlg::staticMetaObject, &TzorIWFormPolicyDlg::staticMetaObject,
                            &TzorIWChangePasswordDlg::staticMetaObject));
    for (const QMetaObject* Class : PaletteClasses("Orvo IW Security")) {
        SCOPED_TRACE(Class->className());
        const QImage Bitmap = PaletteBitmap(Class);
        EXPECT_EQ(Bitmap.size(), QSize(24, 24));
        EXPECT_EQ(Bitmap.format(), QImage::Format_Indexed8);
        EXPECT_EQ(Bitmap.colorCount(), 256);
    }
    // The registered editors are the ones the designer gets.
    TzorSecurityManager Manager;
    EXPECT_EQ(GetComponentEditorClass(&Manager).Type, std::type_index(typeid(TzorSecManEditor)));
    auto Field = GetPropertyEditor(nullptr, {Manager.UserBindary()}, QStringLiteral("FullNameField"));
    ASSERT_NE(Field, nullptr);
    EXPECT_NE(dynamic_cast<TzorDataFieldProperty*>(Field.get()), nullptr);
}

// A component with a Version of its own, to show the multiple-selection rule of the version editor.
class TVersioned : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
public:
    QString Version() const { return FVersion; }
    void SetVersion(const QString& V) { FVersion = V; }

private:
    QString FVersion;
};

TEditedProperty Edited(QObject* O, const char* Name) {
    return {O, O->metaObject()->property(O->metaObject()->indexOfProperty(Name))};
}

// Catches what the about box asks the desktop to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    void Open(const QUrl& Url) { Opened.append(Url.toString()); }
};

TEST(TVersionEditor, ShowsTheFixedVersionIgnoresTypingAndOpensTheAboutBox) {
    TzorSecurityManager M;
    TzorFormPolicy P;
    THeadlessDesigner D;
    TVersionEditor E(&D, {Edited(&M, "Version"), Edited(&P, "Version")});
    EXPECT_EQ(E.GetAttributes(), paDialog | paMultiSelect | paRevertable);
    E.SetValue(QStringLiteral("9.9"));
    EXPECT_EQ(E.GetValue(), "2.4.2.2");
    EXPECT_EQ(M.GetVersion(), "2.4.2.2");
    EXPECT_EQ(D.ModifiedCount(), 0);
    EXPECT_TRUE(E.AllEqual());

    TVersioned A, B;
    A.SetVersion(QStringLiteral("1"));
    B.SetVersion(QStringLiteral("2"));
    EXPECT_TRUE(TVersionEditor(nullptr, {Edited(&A, "Version")}).AllEqual());
    EXPECT_FALSE(TVersionEditor(nullptr, {Edited(&A, "Version"), Edited(&B, "Version")}).AllEqual());
    B.SetVersion(QStringLiteral("1"));
    EXPECT_TRUE(TVersionEditor(nullptr, {Edited(&A, "Version"), Edited(&B, "Version")}).AllEqual());

    TScriptedDialogService Dialogs;
    TUrlCatcher Urls;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &Urls, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &Urls, "Open");
    QString Title;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* Box = static_cast<TfrmAboutZorUtilities*>(Dialog);
        Title = Box->labTitle->text();
        for (QLabel* Link : {Box->Label1, Box->Label5, Box->Label7})
            QTest::mouseClick(Link, Qt::LeftButton);
        QTest::mouseClick(Box->btnOK, Qt::LeftButton);
    });
    E.Edit();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    EXPECT_EQ(Title, "Orvo Security 2.4.2.2");
    EXPECT_THAT(Urls.Opened, ElementsAre(TfrmAboutZorUtilities::WebAddress,
                                         "mailto:" + TfrmAboutZorUtilities::SupportAddress,
                                         "mailto:" + TfrmAboutZorUtilities::SalesAddress));
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST(TzorDataFieldProperty, DropsTheTextUpToTheFirstDotAndIsEmptyWithoutADataSet) {
    TDataModule Root;
    auto* M = new TzorSecurityManager(&Root);
    TzorUserBindary* U = M->UserBindary();
    THeadlessDesigner D(&Root);
    TzorDataFieldProperty E(&D, {Edited(U, "FullNameField")});
    EXPECT_EQ(E.GetAttributes(), paValueList | paMultiSelect | paSortList);
    const QList<std::pair<QString, QString>> Cases{{"Users.Name", "Name"},
                                                   {"db.Users.Name", "Users.Name"},
                                                   {"Name", "Name"},
                                                   {".Name", "Name"},
                                                   {"Name.", ""}};
    for (const auto& [Typed, Stored] : Cases) {
        E.SetValue(Typed);
        EXPECT_EQ(U->FullNameField(), Stored) << Typed.toStdString();
    }
    EXPECT_EQ(D.ModifiedCount(), Cases.size());

    EXPECT_TRUE(E.ValueList().isEmpty()) << "no data source";
    auto* Source = new TDataSource(&Root);
    U->SetDataSource(Source);
    EXPECT_TRUE(E.ValueList().isEmpty()) << "no dataset";
}

// The security tables on one back end, a designed form with its form policy, the designer that
// designs it and the scripted dialogs.
class DesignEditors : public TSecurityFixture {
protected:
    void Prepare(const TSecurityRows& Rows = {}) {
        ResetComponentEditors();
        ResetPropertyEditors();
        UIWSecuReg::Register();
        Build(Rows);
        Form = std::make_unique<QWidget>();
        Form->setObjectName(QStringLiteral("frmOrders"));
        for (const char* Name : {"btnSave", "btnDelete"})
            (new QPushButton(Form.get()))->setObjectName(QLatin1String(Name));
        Policy = new TzorFormPolicy(Form.get());
        Policy->setObjectName(QStringLiteral("FormPolicy"));
        Policy->SetSecurityManager(Manager);
        Designer.SetRoot(Form.get());
    }
    void TearDown() override {
        Form.reset();
        TSecurityFixture::TearDown();
    }
    QList<TDataSet*> All() const {
        return {Users, UserPermissions, Groups, GroupPermissions, Membership, Permissions};
    }
    QList<bool> Actives() const {
        QList<bool> Result;
        for (TDataSet* DS : All())
            Result.append(DS->Active());
        return Result;
    }
    QList<QStringList> Stored() { return Rows(Permissions, {"Permission", "Items", "Action", "FormName"}); }
    std::unique_ptr<TzorIWFormPolicyProperty> PoliciesEditor() {
        return std::make_unique<TzorIWFormPolicyProperty>(&Designer, QList{Edited(Policy, "Policies")});
    }

    TScriptedDialogService Dialogs;
    THeadlessDesigner Designer;
    std::unique_ptr<QWidget> Form;
    TzorFormPolicy* Policy = nullptr;
};

TEST_P(DesignEditors, SecManVerbChecksEveryBindaryInOrderBeforeOpeningAnything) {
    Prepare();
    TzorUserBindary* U = Manager->UserBindary();
    TzorGroupBindary* G = Manager->GroupBindary();
    const QList<TzorBindary*> Bindaries{U,
                                        U->UserPermissions(),
                                        G,
                                        G->GroupPermissions(),
                                        G->GroupMembershipBindary(),
                                        Manager->PermissionBindary()};
    const QStringList Paths{"UserBindary",
                            "UserBindary.UserPermissions",
                            "GroupBindary",
                            "GroupBindary.GroupPermissions",
                            "GroupBindary.GroupMembershipBindary",
                            "PermissionBindary"};
    QList<TDataSource*> Sources;
    for (TzorBindary* B : Bindaries) {
        Sources.append(B->DataSource());
        B->SetDataSource(nullptr);
    }
    TzorSecManEditor Editor(Manager, &Designer);
    ASSERT_EQ(Editor.GetVerbCount(), 1);
    EXPECT_EQ(Editor.GetVerb(0), "Edit Permissions...");
    auto* Empty = new TDataSource(Root.get());
    for (int I = 0; I < Bindaries.size(); ++I) {
        const std::string Path = Paths[I].toStdString();
        Bindaries[I]->SetDataSource(nullptr);
        for (const auto& [Source, Message] :
             {std::pair{Empty, "You must specify a DataSource for the SecurityManager's "},
              std::pair{Sources[I],
                        "You must specify a DataSet for the DataSource of the SecurityManager's "}}) {
            if (Source == Sources[I]) Bindaries[I]->SetDataSource(Empty);
            try {
                Editor.ExecuteVerb(0);
                ADD_FAILURE() << "no check failed at " << Path;
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), QLatin1String(Message) + Paths[I] + ".");
            }
            // The double-click checks the same.
            EXPECT_THROW(Editor.Edit(), Exception) << Path;
        }
        Bindaries[I]->SetDataSource(Sources[I]);
        EXPECT_EQ(Actives(), QList<bool>(6, false)) << Path;
    }
    EXPECT_EQ(Designer.ModifiedCount(), 0);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DesignEditors, SecManVerbShowsTheDialogRestoresTheDataSetsAndReportsAChangeAfterCancel) {
    Prepare({.Users = {UserRow("ann", "x")}, .Groups = {{"Staff", "All staff"}}});
    Groups->Open(); // open before: stays open
    QList<bool> Shown;
    QStringList Listed;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* Dlg = static_cast<TfrmPermissionsDlg*>(Dialog);
        Shown = Actives();
        Listed.append(Dlg->findChild<TTreeView*>(QStringLiteral("tvUsersUsers"))->topLevelItem(0)->text(0));
        Dlg->reject();
    });
    TzorSecManEditor(Manager, &Designer).ExecuteVerb(0);
    EXPECT_EQ(Shown, QList<bool>(6, true));
    EXPECT_THAT(Listed, ElementsAre("ann"));
    EXPECT_EQ(Actives(), (QList<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(Designer.ModifiedCount(), 1);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DesignEditors, SecManVerbClosesWhatItOpenedWhenALaterTableCannotBeOpened) {
    Prepare();
    Groups->Open();
    // The last of the six cannot be opened: a SQL table without a connection.
    auto* Broken = new TSqlTable(Root.get());
    Broken->SetTableName(QStringLiteral("Permissions"));
    Manager->PermissionBindary()->SetDataSource(Source(Broken));
    EXPECT_ANY_THROW(TzorSecManEditor(Manager, &Designer).ExecuteVerb(0));
    EXPECT_EQ(Actives(), (QList<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(Designer.ModifiedCount(), 0);
    EXPECT_EQ(Dialogs.Unexpected(), 0) << "no dialog shown";
}

TEST_P(DesignEditors, FormPolicyVerbChecksRestoresTheTableAndReportsAChangeAfterCancel) {
    Prepare({.Permissions = {{"Orders.Edit", "btnSave,gone", 0, "frmOrders"}}});
    TzorFormPolicyEditor Editor(Policy, &Designer);
    ASSERT_EQ(Editor.GetVerbCount(), 1);
    EXPECT_EQ(Editor.GetVerb(0), "Edit Form Policy...");
    TzorPermissionBindary* PB = Manager->PermissionBindary();
    TDataSource* Source = PB->DataSource();
    auto* Empty = new TDataSource(Root.get());
    const QList<std::pair<std::function<void()>, QString>> Checks{
        {[&] { Policy->SetSecurityManager(nullptr); }, "You must specify a SecurityManager."},
        {[&] {
             Policy->SetSecurityManager(Manager);
             PB->SetDataSource(nullptr);
         },
         "You must specify a DataSource for the SecurityManager's PermissionBindary."},
        {[&] { PB->SetDataSource(Empty); },
         "You must specify a DataSet for the DataSource of the SecurityManager's PermissionBindary."}};
    for (const auto& [Arrange, Message] : Checks) {
        Arrange();
        try {
            Editor.ExecuteVerb(0);
            ADD_FAILURE() << "no check failed: " << Message.toStdString();
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Message);
        }
        // The policies editor opened from the property list checks the same, first.
        EXPECT_THROW(PoliciesEditor()->Edit(), Exception) << Message.toStdString();
    }
    PB->SetDataSource(Source);
    EXPECT_FALSE(Permissions->Active());
    EXPECT_EQ(Designer.ModifiedCount(), 0);

    // Cancelled: the collection holds the stored policies, the table is closed again, and the verb
    // still reports a change.
    PB->SetStorage(psTable);
    QStringList Lines;
    bool OpenWhileShown = false;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        OpenWhileShown = Permissions->Active();
        for (int I = 0; I < F->tvPolicies->topLevelItemCount(); ++I)
            for (int J = 0; J < F->tvPolicies->topLevelItem(I)->childCount(); ++J)
                Lines.append(F->tvPolicies->topLevelItem(I)->child(J)->text(0));
        F->btnCancel->click();
    });
    Editor.ExecuteVerb(0);
    EXPECT_TRUE(OpenWhileShown);
    EXPECT_THAT(Lines, ElementsAre("btnSave")) << "the missing component is left out";
    EXPECT_FALSE(Permissions->Active());
    EXPECT_EQ(Designer.ModifiedCount(), 1);
    ASSERT_EQ(Policy->GetPolicies()->Count(), 1);

    // A load that fails still leaves the table as it was; open before, it stays open.
    Permissions->Open();
    PB->SetItemField(QStringLiteral("NoSuchColumn"));
    EXPECT_THROW(Editor.ExecuteVerb(0), EDatabaseError);
    EXPECT_TRUE(Permissions->Active());
    Permissions->Close();
    EXPECT_THROW(Editor.ExecuteVerb(0), EDatabaseError);
    EXPECT_FALSE(Permissions->Active());
    EXPECT_EQ(Designer.ModifiedCount(), 1);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DesignEditors, PoliciesEditorReloadsDropsMissingComponentsAndReportsOnlyOk) {
    Prepare({.Permissions = {{"Orders.Edit", "btnSave,gone", 3, "frmOrders"},
                             {"Orders.Delete", "btnDelete", 1, "frmOther"}}});
    Manager->PermissionBindary()->SetStorage(psTable);
    auto Streamed = Policy->GetPolicies()->Add();
    Streamed->SetName(QStringLiteral("Streamed"));
    auto E = PoliciesEditor();
    EXPECT_EQ(E->GetValue(), "(TzorPolicy)");
    EXPECT_FALSE(E->GetAttributes().testFlag(paSubProperties));
    EXPECT_TRUE(E->GetAttributes().testFlag(paDialog));
    EXPECT_TRUE(E->AllEqual());

    Dialogs.OnShowModal([](QDialog* Dialog) { static_cast<TfrmFormPolicy*>(Dialog)->btnCancel->click(); });
    E->Edit();
    EXPECT_EQ(Designer.ModifiedCount(), 0) << "nothing told on Cancel";
    ASSERT_EQ(Policy->GetPolicies()->Count(), 1) << "reloaded from the table even so";
    EXPECT_EQ(Policy->GetPolicies()->Items(0)->GetName(), "Orders.Edit");

    Dialogs.OnShowModal([](QDialog* Dialog) { static_cast<TfrmFormPolicy*>(Dialog)->btnOK->click(); });
    E->Edit();
    EXPECT_EQ(Designer.ModifiedCount(), 1);
    EXPECT_EQ(Policy->GetPolicies()->Items(0)->Items()->ToStringList(), QStringList{"btnSave"});
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "btnSave", "3", "frmOrders"},
                                            {"Orders.Delete", "btnDelete", "1", "frmOther"}}));
    EXPECT_FALSE(Permissions->Active());
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

// The verb and the Policies property editor leave the permission table's filter text, filtered
// flag and open flag as the developer had them, on OK, on Cancel and after an error.
TEST_P(DesignEditors, TheEditorsLeaveTheDevelopersFilterAsItWas) {
    Prepare({.Permissions = {{"Orders.Edit", "btnSave", 3, "frmOrders"},
                             {"Orders.Delete", "btnDelete", 1, "frmOther"}}});
    TzorPermissionBindary* PB = Manager->PermissionBindary();
    PB->SetStorage(psTable);
    TzorFormPolicyEditor Editor(Policy, &Designer);
    const QString Filter = QStringLiteral("FormName='frmOther'");
    for (const bool Open : {false, true})
        for (const int Ending : {0, 1, 2}) { // OK, Cancel, an error
            SCOPED_TRACE(std::to_string(Open) + "/" + std::to_string(Ending));
            Permissions->SetFilter(Filter);
            Permissions->SetFiltered(true);
            Permissions->SetActive(Open);
            PB->SetItemField(Ending == 2 ? QStringLiteral("NoSuchColumn") : QStringLiteral("Items"));
            auto Run = [&](const std::function<void()>& Edit) {
                if (Ending != 2)
                    Dialogs.OnShowModal([Ending](QDialog* Dialog) {
                        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
                        (Ending == 0 ? F->btnOK : F->btnCancel)->click();
                    });
                if (Ending == 2)
                    EXPECT_THROW(Edit(), EDatabaseError);
                else
                    Edit();
                EXPECT_EQ(Permissions->Filter(), Filter);
                EXPECT_TRUE(Permissions->Filtered());
                EXPECT_EQ(Permissions->Active(), Open);
            };
            Run([&] { Editor.ExecuteVerb(0); });
            Run([&] { PoliciesEditor()->Edit(); });
        }
    PB->SetItemField(QStringLiteral("Items"));
    Permissions->SetFiltered(false);
    EXPECT_EQ(Stored().size(), 2) << "OK stored this form's policy, doubling nothing";
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DesignEditors, FieldDropDownListsTheRealColumnsOfTheTable) {
    Prepare();
    TzorDataFieldProperty E(&Designer, {Edited(Manager->GroupBindary(), "GroupDescriptionField")});
    EXPECT_EQ(E.ValueList(), (QStringList{"Description", "GroupName", "ID"}));
    EXPECT_FALSE(Groups->Active()) << "read without opening the table";
    QStringList Given;
    E.GetValues([&](const QString& V) { Given.append(V); });
    EXPECT_EQ(Given, (QStringList{"ID", "GroupName", "Description"})) << "in table order";
}

INSTANTIATE_TEST_SUITE_P(Backends, DesignEditors, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace

#include "uIWSecuReg_test.moc"
