#include "FormTestClasses.h"
#include "SecurityFixture.h"

#include "uFormPolicy.h"
#include "uProxy.h"

#include "db/DataSource.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "vcl/VclClasses.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>

namespace {

// A desktop form as an application builds it: widgets in a group box, an action, pages, a proxy.
struct TOrdersForm {
    std::unique_ptr<QWidget> Form = std::make_unique<QWidget>();
    QPushButton* btnSave = Make<QPushButton>("btnSave", Form.get());
    QLineEdit* edName = Make<QLineEdit>("edName", Form.get());
    QGroupBox* gbDetails = Make<QGroupBox>("gbDetails", Form.get());
    QCheckBox* cbVip = Make<QCheckBox>("cbVip", gbDetails);
    QLabel* lbNote = Make<QLabel>("lbNote", gbDetails);
    QAction* actDelete = Make<QAction>("actDelete", Form.get());
    TQelPage* pgAudit = Make<TQelPage>("pgAudit", Form.get());
    TQelPageChild* pgChild = Make<TQelPageChild>("pgChild", Form.get());
    QWidget* Popup = Make<QWidget>("Popup", Form.get());
    QPushButton* btnInPopup = Make<QPushButton>("btnInPopup", Popup);
    TzorProxy* Proxy = Make<TzorProxy>("Proxy", Form.get());
    TzorFormPolicy* Policy = Make<TzorFormPolicy>("FormPolicy", Form.get());

    TOrdersForm() {
        Form->setObjectName(QStringLiteral("frmOrders"));
        Popup->setWindowFlag(Qt::Window); // a window of its own: not part of the form
    }
    template <class T, class TParent> static T* Make(const char* Name, TParent* Parent) {
        T* Object = new T(Parent);
        Object->setObjectName(QLatin1String(Name));
        return Object;
    }
    TzorPolicyItem* Add(const QString& Name, TPolicyAction Action, const QStringList& Items) {
        TzorPolicyItem* Item = Policy->GetPolicies()->Add();
        Item->SetName(Name);
        Item->SetPolicyAction(Action);
        Item->Items()->SetStringList(Items);
        return Item;
    }
};

TEST(SecureItems, WritesTheActionsPropertyOnRealWidgets) {
    TOrdersForm F;
    F.btnSave->setEnabled(false); // disabled at design time: lifting enables it all the same
    TzorPolicyItem* Disable =
        F.Add("Edit", paDisable, {"BTNSAVE", "cbVip", "actDelete", "pgAudit", "nothing", "btnInPopup"});
    TzorPolicyItem* Hide = F.Add("View", paHide, {"edName", "pgAudit", "pgChild", "lbNote"});
    TzorPolicyItem* ReadOnly = F.Add("Write", paReadOnly, {"edName", "pgAudit", "pgChild", "lbNote"});

    for (TzorPolicyItem* Item : {Disable, Hide, ReadOnly})
        Item->Activate();
    EXPECT_FALSE(F.btnSave->isEnabled());
    EXPECT_FALSE(F.cbVip->isEnabled()) << "found inside the group box";
    EXPECT_FALSE(F.actDelete->isEnabled());
    EXPECT_TRUE(F.btnInPopup->isEnabled()) << "a separate window is not the form's";
    EXPECT_TRUE(F.edName->isHidden());
    EXPECT_TRUE(F.lbNote->isHidden());
    EXPECT_TRUE(F.edName->isReadOnly());
    // The exact class TQelPage: its tab, not the page, is hidden and disabled (also for ReadOnly).
    EXPECT_FALSE(F.pgAudit->FTabEnabled);
    EXPECT_FALSE(F.pgAudit->FTabVisible);
    EXPECT_FALSE(F.pgAudit->isHidden());
    EXPECT_FALSE(F.pgAudit->FReadOnly);
    // A derived class is an ordinary page.
    EXPECT_TRUE(F.pgChild->FTabVisible);
    EXPECT_TRUE(F.pgChild->isHidden());
    EXPECT_TRUE(F.pgChild->FReadOnly);

    for (TzorPolicyItem* Item : {Disable, Hide, ReadOnly})
        Item->Deactivate();
    EXPECT_TRUE(F.btnSave->isEnabled());
    EXPECT_TRUE(F.actDelete->isEnabled());
    EXPECT_FALSE(F.edName->isHidden());
    EXPECT_FALSE(F.edName->isReadOnly());
    EXPECT_TRUE(F.pgAudit->FTabEnabled && F.pgAudit->FTabVisible);
    EXPECT_FALSE(F.pgChild->FReadOnly);
}

TEST(SecureItems, ProxyFlagsAndTheirEvents) {
    TOrdersForm F;
    QStringList Log;
    F.Proxy->SetOnSetEnabled(
        [&](QObject* S) { Log << QStringLiteral("enabled=%1").arg(qobject_cast<TzorProxy*>(S)->Enabled()); });
    F.Proxy->SetOnSetVisible([&](QObject*) { Log << QStringLiteral("visible=%1").arg(F.Proxy->Visible()); });
    F.Proxy->SetOnSetReadOnly(
        [&](QObject*) { Log << QStringLiteral("readonly=%1").arg(F.Proxy->ReadOnly()); });
    F.Add("A", paDisable, {"Proxy", "proxy"})->Activate(); // listed twice: written twice
    F.Add("B", paHide, {"Proxy"})->Deactivate();
    F.Add("C", paReadOnly, {"Proxy"})->Activate();
    F.Add("D", paCustom, {"Proxy"})->Activate(); // no handler: nothing happens
    F.Proxy->SetEnabled(false);                  // an equal value still fires
    EXPECT_EQ(Log, (QStringList{"enabled=0", "enabled=0", "visible=1", "readonly=1", "enabled=0"}));

    TzorProxy Fresh;
    EXPECT_FALSE(Fresh.Enabled() || Fresh.Visible() || Fresh.ReadOnly());
    Fresh.SetVisible(true); // without handlers only the flag changes
    EXPECT_TRUE(Fresh.Visible());
}

TEST(SecureItems, CustomActionsUnknownActionsAndErrors) {
    TOrdersForm F;
    QStringList Calls;
    F.Policy->SetOnCustomSecure([&](QObject* Sender, QObject* C, bool Secure) {
        EXPECT_EQ(Sender, F.Policy);
        Calls << QStringLiteral("%1 %2").arg(C->objectName()).arg(Secure);
    });
    F.Add("Custom", paCustom, {"btnSave", "missing", "edName"})->Activate();
    F.Policy->GetPolicies()->Items(0)->Deactivate();
    EXPECT_EQ(Calls, (QStringList{"btnSave 1", "edName 1", "btnSave 0", "edName 0"}));
    EXPECT_TRUE(F.btnSave->isEnabled());

    F.Add("Strange", static_cast<TPolicyAction>(7), {"btnSave"})->Activate();
    EXPECT_TRUE(F.btnSave->isEnabled());
    F.Add("Empty", paDisable, {})->Activate();

    auto* Stubborn = TOrdersForm::Make<TStubbornControl>("Stubborn", F.Form.get());
    Q_UNUSED(Stubborn);
    TzorPolicyItem* Failing = F.Add("Failing", paDisable, {"Stubborn", "btnSave"});
    try {
        Failing->Activate();
        FAIL() << "the setter's error did not arrive";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("cannot be disabled"));
    }
    EXPECT_TRUE(F.btnSave->isEnabled()) << "the loop ends at the failing entry";
}

TEST(PolicyItem, RemoveItemAndTheListProperty) {
    TOrdersForm F;
    TzorPolicyItem* Item = F.Add("P", paHide, {"btnSave", "edName", "BTNSAVE"});
    Item->RemoveItem(QStringLiteral("nothing"));
    Item->RemoveItem(QStringLiteral("btnsave"));
    EXPECT_EQ(Item->Items()->ToStringList(), (QStringList{"edName", "BTNSAVE"}));
    TStringList Other;
    Other.Add(QStringLiteral("x"));
    TStringList* Before = Item->Items();
    Item->SetItems(&Other);
    EXPECT_EQ(Item->Items(), Before) << "assigning copies into the same list";
    EXPECT_EQ(Item->Items()->ToStringList(), QStringList{"x"});
    EXPECT_EQ(Item->GetDisplayName(), QStringLiteral("P"));
    EXPECT_EQ(F.Policy->GetPolicies()->Insert(0)->Index(), 0);
    EXPECT_EQ(F.Policy->GetPolicies()->Items(1), Item);
    EXPECT_EQ(F.Policy->GetPolicies()->GetOwner(), F.Policy);
    EXPECT_EQ(F.Policy->GetVersion(), QStringLiteral("2.4.2.2"));
    F.Policy->setProperty("Version", QStringLiteral("1"));
    EXPECT_EQ(F.Policy->property("Version").toString(), QStringLiteral("2.4.2.2"));
}

TEST(PolicyItem, DestroyedComponentsLeaveThePolicies) {
    TOrdersForm F;
    TzorPolicyItem* Item = F.Add("P", paDisable, {"btnSave", "Proxy", "edName"});
    F.Policy->Apply(); // resolving the names starts watching the plain Qt objects
    delete F.btnSave;
    delete F.Proxy; // a component: its removal notice reaches its siblings
    EXPECT_EQ(Item->Items()->ToStringList(), QStringList{"edName"});
}

// ---------------------------------------------------------------------------------------------
// The form policy with its security manager.

class FormPolicyTest : public TSecurityFixture {
protected:
    void BuildWorld(const QList<QVariantList>& StoredPolicies = {}) {
        TSecurityRows R;
        R.Users = {UserRow("editor", "pw"), UserRow("viewer", "pw")};
        R.UserPermissions = {{"Edit", "editor"}, {"view", "viewer"}};
        R.Permissions = StoredPolicies;
        Build(R);
        OpenAll();
    }
};

TEST_P(FormPolicyTest, LoginAndLogoutApplyTheAttachedPolicies) {
    BuildWorld();
    TOrdersForm F;
    F.Add("Edit", paDisable, {"btnSave", "edName"});
    F.Add("View", paHide, {"edName"});
    F.Add("Edit", paReadOnly, {"edName"});
    F.Policy->SetSecurityManager(Manager);
    ASSERT_EQ(Manager->Policies().size(), 1);

    bool SavedEnabledAtEvent = false;
    Manager->SetOnSuccessfulLogin([&](QObject*) { SavedEnabledAtEvent = F.btnSave->isEnabled(); });
    ASSERT_TRUE(Manager->Login(QStringLiteral("editor"), QStringLiteral("pw")));
    EXPECT_TRUE(SavedEnabledAtEvent) << "policies are applied before the success event";
    EXPECT_TRUE(F.edName->isEnabled()) << "lifted for Edit although View, not held, lists it too";
    EXPECT_FALSE(F.edName->isReadOnly());
    EXPECT_TRUE(F.edName->isHidden());

    ASSERT_TRUE(Manager->Login(QStringLiteral("viewer"), QStringLiteral("pw")));
    EXPECT_FALSE(F.btnSave->isEnabled());
    EXPECT_FALSE(F.edName->isHidden()) << "permission names ignore letter case";
    EXPECT_TRUE(F.edName->isReadOnly());

    ASSERT_TRUE(Manager->Login(QStringLiteral("editor"), QStringLiteral("pw")));
    EXPECT_FALSE(Manager->Login(QStringLiteral("editor"), QStringLiteral("wrong")));
    EXPECT_FALSE(F.btnSave->isEnabled()) << "the failed login logged out first";
    EXPECT_TRUE(F.edName->isHidden());
    ASSERT_TRUE(Manager->Login(QStringLiteral("editor"), QStringLiteral("pw")));
    Manager->Logout();
    EXPECT_FALSE(F.btnSave->isEnabled());
    EXPECT_TRUE(F.edName->isReadOnly());

    F.Policy->SetDesigning(true);
    ASSERT_TRUE(Manager->Login(QStringLiteral("editor"), QStringLiteral("pw")));
    EXPECT_FALSE(F.btnSave->isEnabled()) << "nothing is applied in design mode";
}

TEST_P(FormPolicyTest, AttachingAndDetaching) {
    BuildWorld();
    TOrdersForm F;
    F.Policy->SetSecurityManager(Manager);
    F.Policy->SetSecurityManager(Manager);
    EXPECT_EQ(Manager->Policies().size(), 1) << "the same manager again neither detaches nor attaches";
    auto* Other = new TzorSecurityManager(Root.get());
    F.Policy->SetSecurityManager(Other);
    EXPECT_TRUE(Manager->Policies().isEmpty());
    EXPECT_EQ(Other->Policies().size(), 1);
    delete Other; // its destructor clears the form policy's reference
    EXPECT_EQ(F.Policy->GetSecurityManager(), nullptr);

    F.Policy->SetSecurityManager(Manager);
    delete F.Policy;
    EXPECT_TRUE(Manager->Policies().isEmpty());

    TComponent NotAPolicy;
    Manager->Attach(&NotAPolicy);
    EXPECT_THROW(Manager->Logout(), EInvalidCast);
    EXPECT_THROW(Manager->Login(QStringLiteral("editor"), QStringLiteral("pw")), EInvalidCast);
    Manager->Detach(&NotAPolicy);
}

TEST_P(FormPolicyTest, StoredPoliciesReplaceTheFormsUnderTableStorage) {
    // Permission, Items, Action, FormName
    BuildWorld({{"Edit", "btnSave,edName", 0, "frmOrders"},
                {"View", "edName", 1, "frmOrders"},
                {"Edit", "other", 1, "frmOther"},
                {"Quoted", "btnSave", 3, "frm'Orders"},
                {"Plain", QVariant(), QVariant(), QVariant()}});
    TOrdersForm F;
    F.Add("Streamed", paHide, {"btnSave"});
    F.Policy->SetSecurityManager(Manager);

    F.Policy->LoadFromDataBase(QStringLiteral("frmOrders"));
    EXPECT_EQ(F.Policy->GetPolicies()->Count(), 1) << "form storage keeps the streamed policies";

    Manager->PermissionBindary()->SetStorage(psTable);
    F.Policy->LoadFromDataBase(QStringLiteral("frmOrders"));
    TzorPolicy* P = F.Policy->GetPolicies();
    ASSERT_EQ(P->Count(), 2);
    EXPECT_EQ(P->Items(0)->GetName(), QStringLiteral("Edit"));
    EXPECT_EQ(P->Items(0)->Items()->ToStringList(), (QStringList{"btnSave", "edName"}));
    EXPECT_EQ(P->Items(0)->PolicyAction(), paDisable);
    EXPECT_EQ(P->Items(1)->PolicyAction(), paHide);
    EXPECT_FALSE(Permissions->Filtered());
    EXPECT_TRUE(Permissions->Filter().isEmpty());
    EXPECT_TRUE(Permissions->Active());

    F.Policy->LoadFromDataBase(QStringLiteral("frm'Orders"));
    ASSERT_EQ(P->Count(), 1);
    EXPECT_EQ(P->Items(0)->GetName(), QStringLiteral("Quoted"));
    F.Policy->LoadFromDataBase(QStringLiteral("frmNone"));
    EXPECT_EQ(P->Count(), 0);

    // Removing one stored policy, and one that is not stored.
    F.Policy->RemoveFromDataBase(QStringLiteral("frmOrders"), QStringLiteral("View"));
    EXPECT_EQ(Rows(Permissions, {"Permission", "FormName"}).size(), 4);
    try {
        F.Policy->RemoveFromDataBase(QStringLiteral("frmOrders"), QStringLiteral("EDIT"));
        FAIL() << "no error";
    } catch (const Exception& E) {
        EXPECT_EQ(
            E.Message(),
            QStringLiteral("Unable to delete non-existing permission \"EDIT\" in the form \"frmOrders\""));
    }
    Permissions->Close();
    F.Policy->RemoveFromDataBase(QStringLiteral("frmOrders"), QStringLiteral("missing")); // inactive: nothing
    Manager->PermissionBindary()->SetStorage(psForm);
    Permissions->Open();
    F.Policy->RemoveFromDataBase(QStringLiteral("frmOrders"),
                                 QStringLiteral("missing")); // form storage: nothing
}

TEST_P(FormPolicyTest, AStoredActionOutsideTheFourIsAnErrorThatChangesNothing) {
    for (const int Action : {4, -1, 2147483647}) {
        SCOPED_TRACE(Action);
        // Permission, Items, Action, FormName
        BuildWorld({{"Edit", "btnSave", 0, "frmOrders"},
                    {"Broken", "edName", Action, "frmOrders"},
                    {"Later", "edName", 1, "frmOrders"},
                    {"Fine", "edName", 3, "frmFine"}});
        Manager->PermissionBindary()->SetStorage(psTable);
        TOrdersForm F;
        F.Add("Streamed", paHide, {"btnSave"});
        F.Policy->SetSecurityManager(Manager);
        try {
            F.Policy->LoadFromDataBase(QStringLiteral("frmOrders"));
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& E) {
            EXPECT_EQ(E.Message(),
                      QStringLiteral("The stored policy \"Broken\" of the form \"frmOrders\" has the "
                                     "action %1, which is not one of 0 to 3")
                          .arg(Action));
        }
        TzorPolicy* P = F.Policy->GetPolicies();
        ASSERT_EQ(P->Count(), 1) << "the policies stay as they were";
        EXPECT_EQ(P->Items(0)->GetName(), QStringLiteral("Streamed"));
        EXPECT_FALSE(Permissions->Filtered());
        EXPECT_TRUE(Permissions->Filter().isEmpty());

        F.Policy->LoadFromDataBase(QStringLiteral("frmFine"));
        ASSERT_EQ(P->Count(), 1);
        EXPECT_EQ(P->Items(0)->PolicyAction(), paReadOnly);
    }
}

// Published properties in their order; the action and the proxy's flags are always streamed.
TEST(FormPolicyProperties, PublishedInOrder) {
    auto Names = [](const QMetaObject* M) {
        QStringList Result;
        for (int I = QObject::staticMetaObject.propertyCount(); I < M->propertyCount(); ++I)
            Result.append(QLatin1String(M->property(I).name()));
        return Result;
    };
    EXPECT_EQ(Names(&TzorFormPolicy::staticMetaObject),
              (QStringList{"Name", "Active", "Policies", "SecurityManager", "Version", "OnCustomSecure"}));
    EXPECT_EQ(Names(&TzorPolicyItem::staticMetaObject), (QStringList{"Items", "PolicyName", "PolicyAction"}));
    EXPECT_EQ(Names(&TzorProxy::staticMetaObject),
              (QStringList{"Name", "Enabled", "ReadOnly", "Visible", "OnSetEnabled", "OnSetVisible",
                           "OnSetReadOnly"}));
    TzorFormPolicy Fresh;
    EXPECT_TRUE(Fresh.Active());
    EXPECT_EQ(Fresh.GetPolicies()->Count(), 0);
    EXPECT_EQ(Fresh.GetSecurityManager(), nullptr);
}

// A desktop form read from its document: widgets, a catalogue table, a manager and a form policy.
class FormDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterVclClasses();
        RegisterComponentClass<TSqlConnection>();
        RegisterComponentClass<TSqlTable>();
        RegisterComponentClass<TDataSource>();
        RegisterComponentClass<TzorSecurityManager>();
        RegisterComponentClass<TzorFormPolicy>();
        RegisterComponentClass<TzorProxy>();
        Catalogue = Db.CreateTable(
            QStringLiteral("Permissions"),
            {{QStringLiteral("Permission"), ftString},
             {QStringLiteral("Items"), ftString},
             {QStringLiteral("Action"), ftInteger},
             {QStringLiteral("FormName"), ftString}},
            {{"Stored.Edit", "btnSave,Proxy", 0, "frmOrders"}, {"Other", "edName", 1, "frmOther"}}, &Owner);
    }
    QByteArray Document(const QString& Storage, bool PolicyActive) const {
        const QString Text = QStringLiteral(R"({
  "class": "QWidget", "name": "frmOrders",
  "components": [
    {"class": "QPushButton", "name": "btnSave", "properties": {"text": "Save"}},
    {"class": "QLineEdit", "name": "edName"},
    {"class": "TzorProxy", "name": "Proxy", "properties": {"Enabled": true, "ReadOnly": false, "Visible": true}},
    {"class": "TSqlConnection", "name": "Connection", "properties": {"DatabaseURL": "%1"}},
    {"class": "TSqlTable", "name": "Permissions",
     "properties": {"Connection": "Connection", "TableName": "Permissions", "Active": true}},
    {"class": "TDataSource", "name": "dsPermissions", "properties": {"DataSet": "Permissions"}},
    {"class": "TzorSecurityManager", "name": "SecurityManager", "properties": {"PermissionBindary": {
      "DataSource": "dsPermissions", "ItemField": "Items", "ActionField": "Action", "FormNameField": "FormName",
      "Storage": "%2"}}},
    {"class": "TzorFormPolicy", "name": "FormPolicy", "properties": {"Active": %3, "SecurityManager": "SecurityManager",
     "Policies": [{"Items": ["edName"], "PolicyName": "Streamed", "PolicyAction": "paHide"}]}}
  ]})")
                                 .arg(Db.DatabaseURL(), Storage, PolicyActive ? "true" : "false");
        return Text.toUtf8();
    }
    template <class T> static T* Find(QObject* Form, const char* Name) {
        return qobject_cast<T*>(FindOwnedComponent(Form, QLatin1String(Name)));
    }

    TTestDatabase Db{TBackend::SQLite};
    QObject Owner;
    TDataSet* Catalogue = nullptr;
};

TEST_F(FormDocumentTest, TableStorageReplacesTheStreamedPoliciesAndAppliesThem) {
    std::unique_ptr<QObject> Form(ReadComponentText(Document(QStringLiteral("psTable"), true)));
    auto* Policy = Find<TzorFormPolicy>(Form.get(), "FormPolicy");
    ASSERT_NE(Policy, nullptr);
    EXPECT_EQ(Policy->GetSecurityManager(), Find<TzorSecurityManager>(Form.get(), "SecurityManager"));
    ASSERT_EQ(Policy->GetPolicies()->Count(), 1);
    EXPECT_EQ(Policy->GetPolicies()->Items(0)->GetName(), QStringLiteral("Stored.Edit"));
    EXPECT_FALSE(Find<QPushButton>(Form.get(), "btnSave")->isEnabled()) << "nobody is logged in: secured";
    EXPECT_FALSE(Find<TzorProxy>(Form.get(), "Proxy")->Enabled());
    EXPECT_FALSE(Find<QLineEdit>(Form.get(), "edName")->isHidden()) << "the streamed policy is gone";

    // Written again, the document holds the form policy's policies and the proxy's flags.
    QHash<QString, QJsonObject> Entries;
    for (const QJsonValue& V : WriteComponentJson(Form.get()).value("components").toArray())
        Entries.insert(V.toObject().value("name").toString(), V.toObject().value("properties").toObject());
    const QJsonObject Stored = Entries.value("FormPolicy").value("Policies").toArray().at(0).toObject();
    EXPECT_EQ(Stored.value("PolicyName").toString(), QStringLiteral("Stored.Edit"));
    EXPECT_EQ(Stored.value("PolicyAction").toString(), QStringLiteral("paDisable"));
    EXPECT_EQ(Entries.value("Proxy"),
              (QJsonObject{{"Enabled", false}, {"ReadOnly", false}, {"Visible", true}}));
}

TEST_F(FormDocumentTest, FormStorageAppliesTheStreamedPolicies) {
    std::unique_ptr<QObject> Form(ReadComponentText(Document(QStringLiteral("psForm"), true)));
    auto* Policy = Find<TzorFormPolicy>(Form.get(), "FormPolicy");
    ASSERT_EQ(Policy->GetPolicies()->Count(), 1);
    EXPECT_EQ(Policy->GetPolicies()->Items(0)->GetName(), QStringLiteral("Streamed"));
    EXPECT_TRUE(Find<QLineEdit>(Form.get(), "edName")->isHidden());
    EXPECT_TRUE(Find<QPushButton>(Form.get(), "btnSave")->isEnabled());
}

TEST_F(FormDocumentTest, InactiveOrDesignedPoliciesApplyNothingAtLoad) {
    std::unique_ptr<QObject> Form(ReadComponentText(Document(QStringLiteral("psTable"), false)));
    EXPECT_EQ(Find<TzorFormPolicy>(Form.get(), "FormPolicy")->GetPolicies()->Items(0)->GetName(),
              QStringLiteral("Stored.Edit"));
    EXPECT_TRUE(Find<QPushButton>(Form.get(), "btnSave")->isEnabled()) << "Active false: not applied at load";
    Find<TzorSecurityManager>(Form.get(), "SecurityManager")->Logout();
    EXPECT_FALSE(Find<QPushButton>(Form.get(), "btnSave")->isEnabled()) << "but the next logout applies it";

    std::unique_ptr<QObject> Designed(
        ReadComponentText(Document(QStringLiteral("psTable"), true), nullptr, true));
    auto* Policy = Find<TzorFormPolicy>(Designed.get(), "FormPolicy");
    EXPECT_EQ(Policy->GetPolicies()->Items(0)->GetName(), QStringLiteral("Streamed"))
        << "no loading at design time";
    EXPECT_FALSE(Find<QLineEdit>(Designed.get(), "edName")->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Backends, FormPolicyTest, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
