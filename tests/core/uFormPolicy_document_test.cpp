#include "support/TestBackends.h"

#include "uFormPolicy.h"
#include "uSecControl.h"

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/JsonStream.h"
#include "vcl/VclClasses.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>

#include <memory>

namespace {

QJsonObject Entry(const QString& Class, const QString& Name, const QJsonObject& Properties = {}) {
    return {{"class", Class}, {"name", Name}, {"properties", Properties}};
}

// A form whose form policy comes before its catalogue table, as the writer stores a form whose
// policy was created first.
class FormPolicyBeforeItsTable : public TBackendTest {
protected:
    void SetUp() override {
        TBackendTest::SetUp();
        RegisterVclClasses();
        RegisterComponentClass<TMemTable>();
        RegisterComponentClass<TSqlConnection>();
        RegisterComponentClass<TSqlTable>();
        RegisterComponentClass<TDataSource>();
        RegisterComponentClass<TzorSecurityManager>();
        RegisterComponentClass<TzorFormPolicy>();
    }

    TDataSet* Catalogue(QObject* Owner) {
        TDataSet* T = Db->CreateTable(QStringLiteral("Permissions"),
                                      {{QStringLiteral("Permission"), ftString},
                                       {QStringLiteral("Items"), ftString},
                                       {QStringLiteral("Action"), ftInteger},
                                       {QStringLiteral("FormName"), ftString}},
                                      {{"Stored.Edit", "btnSave", 0, "frmOrders"}}, Owner);
        T->setObjectName(QStringLiteral("Permissions"));
        return T;
    }

    // The button, the policy, the manager and the source; the table's entries come after them.
    static QJsonObject Document(const QJsonArray& Tables) {
        QJsonArray Components{Entry("QPushButton", "btnSave"),
                              Entry("TzorFormPolicy", "FormPolicy", {{"SecurityManager", "SecurityManager"}}),
                              Entry("TzorSecurityManager", "SecurityManager",
                                    {{"PermissionBindary", QJsonObject{{"DataSource", "dsPermissions"},
                                                                       {"ItemField", "Items"},
                                                                       {"ActionField", "Action"},
                                                                       {"FormNameField", "FormName"},
                                                                       {"Storage", "psTable"}}}}),
                              Entry("TDataSource", "dsPermissions", {{"DataSet", "Permissions"}})};
        for (const QJsonValue& T : Tables)
            Components.append(T);
        return {{"class", "QWidget"}, {"name", "frmOrders"}, {"components", Components}};
    }

    static void ExpectStoredPolicyApplied(QObject* Form) {
        auto* Policy = qobject_cast<TzorFormPolicy*>(FindOwnedComponent(Form, QStringLiteral("FormPolicy")));
        ASSERT_NE(Policy, nullptr);
        ASSERT_EQ(Policy->GetPolicies()->Count(), 1);
        EXPECT_EQ(Policy->GetPolicies()->Items(0)->GetName(), QStringLiteral("Stored.Edit"));
        auto* Save = qobject_cast<QPushButton*>(FindOwnedComponent(Form, QStringLiteral("btnSave")));
        ASSERT_NE(Save, nullptr);
        EXPECT_FALSE(Save->isEnabled()) << "nobody is logged in: secured";
    }
};

TEST_P(FormPolicyBeforeItsTable, LoadsTheStoredPolicies) {
    // Into a form that holds the table already: every engine.
    QWidget Form;
    Form.setObjectName(QStringLiteral("frmOrders"));
    TDataSet* Table = Catalogue(&Form);
    ReadComponentInto(&Form, Document({Entry(QString::fromLatin1(Table->metaObject()->className()),
                                             "Permissions", {{"Active", true}})}));
    ExpectStoredPolicyApplied(&Form);
    if (Db->Backend() == TBackend::Memory) return;

    // The connection and the table from the document too.
    std::unique_ptr<QObject> Read(ReadComponentJson(
        Document({Entry("TSqlConnection", "Connection", {{"DatabaseURL", Db->DatabaseURL()}}),
                  Entry("TSqlTable", "Permissions",
                        {{"Connection", "Connection"}, {"TableName", "Permissions"}, {"Active", true}})})));
    ExpectStoredPolicyApplied(Read.get());
}

INSTANTIATE_TEST_SUITE_P(Backends, FormPolicyBeforeItsTable, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
