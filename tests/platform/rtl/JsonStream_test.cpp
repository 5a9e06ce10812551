#include "RtlTestClasses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <optional>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class JsonStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterRtlTestClasses(); }
    void SetUp() override { TRecorder::Log().clear(); }

    // A data module with a manager whose every kind of property is set, and the source it refers
    // to created after it, so that the reference is fixed only once both exist.
    static std::unique_ptr<TDataModule> NewSecurityModule() {
        auto Root = std::make_unique<TDataModule>();
        Root->SetName(QStringLiteral("Security"));
        auto* Manager = new TTestManager(Root.get());
        Manager->SetName(QStringLiteral("SecurityManager"));
        auto* Users = new TTestSource(Root.get());
        Users->SetName(QStringLiteral("dsUsers"));
        Users->SetActive(true);
        Manager->SetActive(false);
        Manager->UserBindary()->SetPasswordField(QStringLiteral("Pwd"));
        Manager->UserBindary()->SetDataSource(Users);
        Manager->AddPolicy(QStringLiteral("CanEdit"), TTestItem::paReadOnly, QStringLiteral("edName,edMail"));
        Manager->AddPolicy(QStringLiteral("CanSee"), TTestItem::paHide, QString());
        Manager->Names()->SetDelimitedText(QStringLiteral("admin,\u00e9quipe"));
        Manager->SetSource(Users);
        Manager->SetMode(TTestManager::mdThird);
        Manager->SetCreated(QDate(2023, 12, 31));
        Manager->SetRatio(0.25);
        Manager->SetOnChange([](QObject*) {});
        return Root;
    }

    static QString ReadError(const QByteArray& Text) {
        try {
            delete ReadComponentText(Text);
        } catch (const EStreamError& E) {
            return E.Message();
        }
        return QStringLiteral("(no error)");
    }
};

TEST_F(JsonStreamTest, WritesOnlyWhatDiffersFromANewInstance) {
    const auto Root = NewSecurityModule();
    const QJsonObject Document = WriteComponentJson(Root.get());
    EXPECT_EQ(Document.value("class").toString(), QStringLiteral("TDataModule"));
    EXPECT_EQ(Document.value("name").toString(), QStringLiteral("Security"));
    EXPECT_FALSE(Document.contains("properties"));
    const QJsonArray Components = Document.value("components").toArray();
    ASSERT_EQ(Components.size(), 2);
    const QJsonObject Manager = Components.at(0).toObject();
    EXPECT_EQ(Manager.value("class").toString(), QStringLiteral("TTestManager"));
    const QJsonObject P = Manager.value("properties").toObject();
    EXPECT_THAT(P.keys(), ElementsAre("Active", "Created", "Mode", "Names", "Policies", "Ratio", "Source",
                                      "UserBindary", "Version"));
    EXPECT_EQ(P.value("Active"), QJsonValue(false));
    EXPECT_EQ(P.value("Mode"), QJsonValue("mdThird"));
    EXPECT_EQ(P.value("Created"), QJsonValue("2023-12-31"));
    EXPECT_EQ(P.value("Source"), QJsonValue("dsUsers"));
    EXPECT_EQ(P.value("Version"), QJsonValue("2.4.2.2")); // OrvoAlwaysStored, though never different
    // The nested object holds only its changed values; Rounds keeps its default.
    EXPECT_EQ(P.value("UserBindary").toObject(),
              QJsonObject({{"PasswordField", "Pwd"}, {"DataSource", "dsUsers"}}));
    const QJsonArray Policies = P.value("Policies").toArray();
    ASSERT_EQ(Policies.size(), 2);
    EXPECT_EQ(Policies.at(0).toObject(), QJsonObject({{"PolicyName", "CanEdit"},
                                                      {"Action", "paReadOnly"},
                                                      {"Items", QJsonArray({"edName", "edMail"})}}));
    EXPECT_EQ(Policies.at(1).toObject(), QJsonObject({{"PolicyName", "CanSee"}, {"Action", "paHide"}}));

    // A fresh component writes nothing but what its class always stores.
    TTestManager Fresh;
    EXPECT_EQ(WriteComponentJson(&Fresh).value("properties").toObject(),
              QJsonObject({{"Version", "2.4.2.2"}}));
}

TEST_F(JsonStreamTest, RoundTripThroughAFile) {
    const auto Original = NewSecurityModule();
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString File = Dir.filePath(QStringLiteral("security.json"));
    SaveComponentToFile(Original.get(), File);

    std::unique_ptr<QObject> Read(LoadComponentFromFile(File));
    auto* Root = qobject_cast<TDataModule*>(Read.get());
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->Name(), QStringLiteral("Security"));
    auto* Manager = qobject_cast<TTestManager*>(Root->FindComponent(QStringLiteral("SecurityManager")));
    auto* Users = qobject_cast<TTestSource*>(Root->FindComponent(QStringLiteral("dsUsers")));
    ASSERT_TRUE(Manager && Users);
    EXPECT_EQ(Manager->Owner(), Root);
    EXPECT_FALSE(Manager->Active());
    EXPECT_TRUE(Users->Active());
    EXPECT_EQ(Manager->UserBindary()->PasswordField(), QStringLiteral("Pwd"));
    EXPECT_EQ(Manager->UserBindary()->Rounds(), 2);
    EXPECT_EQ(Manager->UserBindary()->DataSource(), Users);
    EXPECT_EQ(Manager->Source(), Users); // through the setter, which registered for removal
    ASSERT_EQ(Manager->Policies()->Count(), 2);
    EXPECT_EQ(Manager->Policy(0)->PolicyName(), QStringLiteral("CanEdit"));
    EXPECT_EQ(Manager->Policy(0)->Action(), TTestItem::paReadOnly);
    EXPECT_EQ(Manager->Policy(0)->Items()->ToStringList(), QStringList({"edName", "edMail"}));
    EXPECT_EQ(Manager->Policy(1)->Action(), TTestItem::paHide);
    EXPECT_EQ(Manager->Names()->ToStringList(), QStringList({"admin", "\u00e9quipe"}));
    EXPECT_EQ(Manager->Mode(), TTestManager::mdThird);
    EXPECT_EQ(Manager->Created(), QDate(2023, 12, 31));
    EXPECT_DOUBLE_EQ(Manager->Ratio(), 0.25);
    EXPECT_FALSE(Manager->ComponentState().testFlag(csLoading));
    EXPECT_EQ(WriteComponentJson(Root), WriteComponentJson(Original.get()));

    delete Users;
    EXPECT_EQ(Manager->Source(), nullptr);

    try {
        LoadComponentFromFile(Dir.filePath(QStringLiteral("missing.json")));
        FAIL();
    } catch (const EStreamError& E) {
        EXPECT_THAT(E.Message().toStdString(), StartsWith("Cannot open \"" + Dir.path().toStdString()));
    }
}

TEST_F(JsonStreamTest, ReadsEnumerationsByNumberAndPropertiesInDeclarationOrder) {
    // Keys come sorted out of a JSON object; the setters must still run in the class's order:
    // Mode before Locked, whose setter makes SetMode refuse.
    const QByteArray Text = R"({"class": "TTestManager", "name": "M",
        "properties": {"Mode": 1, "Locked": true, "Active": false}})";
    std::unique_ptr<QObject> Read(ReadComponentText(Text));
    auto* M = qobject_cast<TTestManager*>(Read.get());
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->Mode(), TTestManager::mdSecond);
    EXPECT_TRUE(M->Locked());
    EXPECT_FALSE(M->Active());
}

TEST_F(JsonStreamTest, LoadedRunsOnEveryComponentReadRootFirstWithReferencesFixed) {
    const QByteArray Text = R"({"class": "TRecorder", "name": "Root", "properties": {"Peer": "B"},
        "components": [
            {"class": "TRecorder", "name": "A", "properties": {"Peer": "B"},
             "components": [{"class": "TRecorder", "name": "Inner", "properties": {"Peer": "Root"}}]},
            {"class": "TRecorder", "name": "B", "properties": {"Peer": "Inner"}}]})";
    std::unique_ptr<QObject> Read(ReadComponentText(Text));
    EXPECT_THAT(TRecorder::Log(), ElementsAre("Root:Loaded loading=1 designing=0 peer=B",
                                              "A:Loaded loading=1 designing=0 peer=B",
                                              "Inner:Loaded loading=1 designing=0 peer=Root",
                                              "B:Loaded loading=1 designing=0 peer=Inner"));
    auto* Root = qobject_cast<TRecorder*>(Read.get());
    auto* A = qobject_cast<TRecorder*>(Root->FindComponent(QStringLiteral("A")));
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->FindComponent(QStringLiteral("Inner"))->parent(), A);
    EXPECT_EQ(Root->ComponentState(), TComponentState());

    TRecorder::Log().clear();
    std::unique_ptr<QObject> Designed(ReadComponentText(Text, nullptr, true));
    EXPECT_EQ(TRecorder::Log().size(), 4);
    for (const QString& Line : TRecorder::Log())
        EXPECT_THAT(Line.toStdString(), HasSubstr("designing=1"));
    EXPECT_EQ(static_cast<TRecorder*>(Designed.get())->ComponentState(), TComponentState(csDesigning));
}

TEST_F(JsonStreamTest, ReadsIntoComponentsTheConstructorMade) {
    TDataModule Original;
    auto* Composite = new TTestComposite(&Original);
    Composite->SetName(QStringLiteral("Composite"));
    Composite->Inner()->SetActive(true);
    const QJsonObject Document = WriteComponentJson(&Original);

    std::unique_ptr<QObject> Read(ReadComponentJson(Document));
    auto* Copy = qobject_cast<TTestComposite*>(FindOwnedComponent(Read.get(), QStringLiteral("Composite")));
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->Components().size(), 1);
    EXPECT_TRUE(Copy->Inner()->Active());

    // Into an existing root: existing components are read into, new ones added.
    TDataModule Target;
    Target.SetName(QStringLiteral("Target"));
    auto* Existing = new TTestComposite(&Target);
    Existing->SetName(QStringLiteral("Composite"));
    ReadComponentInto(&Target, Document);
    EXPECT_EQ(Target.Components(), QList<QObject*>({Existing}));
    EXPECT_TRUE(Existing->Inner()->Active());
    EXPECT_THROW(ReadComponentInto(Existing, Document), EStreamError); // not a TDataModule
}

TEST_F(JsonStreamTest, ErrorsNameThePathAndLeaveNothingBehind) {
    struct TCase {
        QByteArray Text;
        QString Message;
    };
    const QByteArray Manager =
        R"({"class": "TTestSource", "name": "dsUsers"}, {"class": "TTestManager", "name": "SecurityManager", "properties": )";
    const TCase Cases[] = {
        {R"({"class": "TDataModule", "components": [{"class": "TFoo", "name": "Foo1"}]})",
         R"(Unknown class "TFoo" at "Foo1")"},
        {R"({"class": "TNothing", "name": "Root"})", R"(Unknown class "TNothing" at "Root")"},
        {R"({"class": "TDataModule", "name": "S", "components": [)" + Manager +
             R"({"UserBindary": {"PasswrdField": "Pwd"}}}]})",
         R"(Unknown property "SecurityManager.UserBindary.PasswrdField")"},
        {R"({"class": "TDataModule", "name": "S", "properties": {"Colour": 1}})",
         R"(Unknown property "S.Colour")"},
        {R"({"class": "TDataModule", "components": [)" + Manager + R"({"Active": "yes"}}]})",
         R"(Invalid value for property "SecurityManager.Active")"},
        {R"({"class": "TDataModule", "components": [)" + Manager + R"({"Mode": "mdFourth"}}]})",
         R"(Invalid value for property "SecurityManager.Mode")"},
        {R"({"class": "TDataModule", "components": [)" + Manager + R"({"Mode": 7}}]})",
         R"(Invalid value for property "SecurityManager.Mode")"},
        {R"({"class": "TDataModule", "components": [)" + Manager + R"({"UserBindary": "x"}}]})",
         R"(Invalid value for property "SecurityManager.UserBindary")"},
        {R"({"class": "TDataModule", "components": [)" + Manager +
             R"({"Policies": [{"PolicyName": "A"}, {"Action": "paSideways"}]}}]})",
         R"(Invalid value for property "SecurityManager.Policies[1].Action")"},
        {R"({"class": "TDataModule", "components": [)" + Manager + R"({"Source": "dsGroups"}}]})",
         R"(Unknown component "dsGroups" referenced by "SecurityManager.Source")"},
        {R"({"class": "TDataModule", "components": [)" + Manager + R"({"Source": "SecurityManager"}}]})",
         R"(Invalid value for property "SecurityManager.Source")"},
        {R"({"class": "TDataModule", "components": [{"class": "TTestSource", "name": "ds"}, {"class": "TTestSource", "name": "DS"}]})",
         R"(A component named DS already exists at "DS")"},
        {R"({"class": "TDataModule", "components": [{"class": "TTestSource", "name": "1ds"}]})",
         R"("1ds" is not a valid component name at "1ds")"},
        {R"({"class": "TDataModule", "components": [{"name": "ds"}]})", R"(Invalid entry at "ds")"},
        {R"({"class": "TDataModule", "components": {}})", "Invalid entry at \"(root)\""},
        {R"([1, 2])", "Invalid document: the document is not an object"},
    };
    const int LiveBefore = TTestSource::Live;
    for (const TCase& C : Cases)
        EXPECT_EQ(ReadError(C.Text), C.Message) << C.Text.toStdString();
    EXPECT_EQ(TTestSource::Live, LiveBefore);

    EXPECT_THAT(ReadError("{\"class\": ").toStdString(), StartsWith("Invalid document: "));
    EXPECT_THAT(ReadError("{\"class\": ").toStdString(), HasSubstr(" at offset 10"));
}

// A JSON number is a double: one that the property's integer type cannot hold is refused with the
// range, never cast (a cast wraps 4294967298 into 2 and is undefined beyond 2^63).
TEST_F(JsonStreamTest, WholeNumbersOutsideTheIntegerTypeAreRefusedWithThePath) {
    auto Read = [&](const QByteArray& Properties) {
        return QByteArray(R"({"class": "TDataModule", "components": [{"class": "TTestManager", )"
                          R"("name": "SecurityManager", "properties": )") +
               Properties + "}]}";
    };
    const QString IntRange = QStringLiteral(": a whole number from -2147483648 to 2147483647");
    const struct {
        QByteArray Properties;
        QString Message;
    } Refused[] = {
        {R"({"UserBindary": {"Rounds": 4294967298}})", "SecurityManager.UserBindary.Rounds"},
        {R"({"UserBindary": {"Rounds": 2147483648}})", "SecurityManager.UserBindary.Rounds"},
        {R"({"UserBindary": {"Rounds": -2147483649}})", "SecurityManager.UserBindary.Rounds"},
        {R"({"UserBindary": {"Rounds": 9223372036854775808}})", "SecurityManager.UserBindary.Rounds"},
        {R"({"UserBindary": {"Rounds": 1e300}})", "SecurityManager.UserBindary.Rounds"},
        {R"({"UserBindary": {"Rounds": -1e300}})", "SecurityManager.UserBindary.Rounds"},
        {R"({"Mode": 4294967296})", "SecurityManager.Mode"},
    };
    for (const auto& C : Refused)
        EXPECT_EQ(ReadError(Read(C.Properties)),
                  QStringLiteral("Invalid value for property \"%1\"").arg(C.Message) + IntRange)
            << C.Properties.toStdString();
    // Not whole: refused as before, without a range.
    EXPECT_EQ(ReadError(Read(R"({"UserBindary": {"Rounds": 2.5}})")),
              R"(Invalid value for property "SecurityManager.UserBindary.Rounds")");

    for (const int Edge : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        std::unique_ptr<QObject> Root(
            ReadComponentText(Read(QStringLiteral(R"({"UserBindary": {"Rounds": %1}})").arg(Edge).toUtf8())));
        auto* Manager =
            static_cast<TTestManager*>(FindOwnedComponent(Root.get(), QStringLiteral("SecurityManager")));
        EXPECT_EQ(Manager->UserBindary()->Rounds(), Edge);
    }
}

TEST_F(JsonStreamTest, SettersThatThrowAreReportedWithThePath) {
    const QByteArray Text = R"({"class": "TDataModule", "components": [
        {"class": "TTestManager", "name": "SecurityManager", "properties": {"Locked": true}}]})";
    std::unique_ptr<QObject> Root(ReadComponentText(Text));
    auto* Manager = FindOwnedComponent(Root.get(), QStringLiteral("SecurityManager"));
    const QJsonObject Unlock = QJsonDocument::fromJson(R"({"class": "TDataModule", "components": [
        {"class": "TTestSource", "name": "Added"},
        {"class": "TTestManager", "name": "SecurityManager", "properties": {"Locked": false}}]})")
                                   .object();
    try {
        ReadComponentInto(Root.get(), Unlock);
        FAIL();
    } catch (const EStreamError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("The manager is locked at \"SecurityManager.Locked\""));
    }
    // The root keeps its components, and the one the failed read added is gone.
    EXPECT_EQ(OwnedComponents(Root.get()), QList<QObject*>({Manager}));
    EXPECT_FALSE(static_cast<TComponent*>(Manager)->ComponentState().testFlag(csLoading));
}

TEST_F(JsonStreamTest, ClassesThatTakeAComponentOwner) {
    std::unique_ptr<QObject> Root(ReadComponentText(
        R"({"class": "TDataModule", "components": [{"class": "TTestPart", "name": "Part"}]})"));
    EXPECT_NE(FindOwnedComponent(Root.get(), QStringLiteral("Part")), nullptr);
    // A plain QObject cannot own one.
    QObject Plain;
    std::unique_ptr<QObject> Orphan(CreateRegisteredComponent(QStringLiteral("TTestPart"), &Plain));
    EXPECT_EQ(Orphan->parent(), nullptr);
}

TEST_F(JsonStreamTest, ReferenceToAnUnnamedComponentCannotBeWritten) {
    TDataModule Root;
    auto* Manager = new TTestManager(&Root);
    Manager->SetName(QStringLiteral("SecurityManager"));
    Manager->SetSource(new TTestSource(&Root));
    try {
        WriteComponentJson(&Root);
        FAIL();
    } catch (const EStreamError& E) {
        EXPECT_EQ(E.Message(),
                  QStringLiteral("The component referenced by \"SecurityManager.Source\" has no name"));
    }
}

} // namespace
