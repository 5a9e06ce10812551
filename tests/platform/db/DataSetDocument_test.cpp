#include "DbTestHelpers.h"

#include "db/MemTable.h"
#include "db/SqlTable.h"
#include "rtl/JsonStream.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

// Reads its dataset's rows when its document has been read, as a form policy reads its catalogue
// (which first sets the catalogue active).
class TTestRowReader : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool Activates READ Activates WRITE SetActivates)
public:
    explicit TTestRowReader(QObject* AOwner = nullptr)
        : TComponent(AOwner) {}
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value) { FDataSet = Value; }
    bool Activates() const { return FActivates; }
    void SetActivates(bool Value) { FActivates = Value; }
    QStringList Rows;

    void Loaded() override {
        TComponent::Loaded();
        if (FActivates) FDataSet->SetActive(true); // the table is still loading: this only asks
        Rows = ScanColumn(FDataSet, QStringLiteral("Name"));
    }

private:
    TDataSet* FDataSet = nullptr;
    bool FActivates = false;
};

namespace {

// A document whose reader comes before the table it reads, in the order components are created.
class DataSetDocumentTest : public TBackendTest {
protected:
    void SetUp() override {
        TBackendTest::SetUp();
        RegisterComponentClass<TTestRowReader>();
        RegisterComponentClass<TMemTable>();
        RegisterComponentClass<TSqlConnection>();
        RegisterComponentClass<TSqlTable>();
    }

    static QJsonObject Entry(const QString& Class, const QString& Name, const QJsonObject& Properties) {
        return {{"class", Class}, {"name", Name}, {"properties", Properties}};
    }

    // The reader first, then the entries it needs.
    static QJsonObject Document(const QJsonArray& After, bool Activates = true) {
        QJsonArray Components{
            Entry("TTestRowReader", "Reader", {{"DataSet", "People"}, {"Activates", Activates}})};
        for (const QJsonValue& E : After)
            Components.append(E);
        return {{"class", "TDataModule"}, {"name", "Data"}, {"components", Components}};
    }

    static TTestRowReader* Reader(QObject* Root) {
        return qobject_cast<TTestRowReader*>(FindOwnedComponent(Root, QStringLiteral("Reader")));
    }
};

TEST_P(DataSetDocumentTest, ATableStillLoadingOpensForAComponentLoadedBeforeIt) {
    // The table made in code, read into: every engine.
    TDataModule Root;
    TDataSet* People = Db->CreateTable(QStringLiteral("People"), {{QStringLiteral("Name"), ftString}},
                                       {{QStringLiteral("Ann")}, {QStringLiteral("Bob")}}, &Root);
    People->setObjectName(QStringLiteral("People"));
    const QString Class = QString::fromLatin1(People->metaObject()->className());
    struct TCase {
        bool Active;    // in the document
        bool Activates; // by the reader, as a form policy does
        const char* Outcome;
    };
    const TCase Cases[] = {
        {true, true, "Ann,Bob"},
        {true, false, "Ann,Bob"},
        {false, true, "Ann,Bob"},
        {false, false, "Cannot perform this operation on a closed dataset"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "Active " << C.Active << ", reader activates " << C.Activates);
        People->Close();
        std::string Outcome = DatabaseErrorOf([&] {
            ReadComponentInto(&Root, Document({Entry(Class, "People", {{"Active", C.Active}})}, C.Activates));
        });
        if (Outcome == "(no error)") Outcome = Str(Reader(&Root)->Rows.join(QLatin1Char(',')));
        EXPECT_EQ(Outcome, C.Outcome);
        EXPECT_EQ(People->Active(), C.Active || C.Activates);
        EXPECT_FALSE(People->ComponentState().testFlag(csLoading));
    }

    // The connection and the table both from the document, after the reader.
    if (Db->Backend() == TBackend::Memory) return;
    std::unique_ptr<QObject> Read(ReadComponentJson(
        Document({Entry("TSqlConnection", "Connection", {{"DatabaseURL", Db->DatabaseURL()}}),
                  Entry("TSqlTable", "People",
                        {{"Connection", "Connection"}, {"TableName", "People"}, {"Active", true}})})));
    EXPECT_EQ(Reader(Read.get())->Rows, QStringList({"Ann", "Bob"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, DataSetDocumentTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace

#include "DataSetDocument_test.moc"
