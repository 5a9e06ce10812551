#pragma once

#include "db/DataSet.h"
#include "support/QtPrinters.h"
#include "db/SqlConnection.h"

#include <gtest/gtest.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <string>
#include <vector>

// The engines every data-layer test runs on. PostgreSQL needs a server: the test script exports
// ORVO_TEST_PG_URL (postgresql://user@host:port/dbname) and ORVO_REQUIRE_PG=1. Without the URL
// PostgreSQL cases fail when ORVO_REQUIRE_PG=1 and are skipped otherwise.
enum class TBackend { Memory, SQLite, PostgreSQL };

std::string BackendName(const testing::TestParamInfo<TBackend>& Info);
std::vector<TBackend> AllBackends();
void PrintTo(TBackend Backend, std::ostream* Os);

// Why Backend cannot be used here ("" when it can).
std::string BackendUnavailable(TBackend Backend);
bool BackendRequired(TBackend Backend);

// First statement of a test on a back end that may be missing: skips the test, or fails it when
// the back end is required.
#define ORVO_REQUIRE_BACKEND(Backend)                                                                        \
    do {                                                                                                     \
        const std::string OrvoWhy_ = BackendUnavailable(Backend);                                            \
        if (!OrvoWhy_.empty()) {                                                                             \
            if (BackendRequired(Backend)) GTEST_FAIL() << OrvoWhy_;                                          \
            GTEST_SKIP() << OrvoWhy_;                                                                        \
        }                                                                                                    \
    } while (false)

struct TColumn {
    QString Name;
    TFieldType Type;
};

// One test's database on one engine; owns what it creates and drops it again. Every table it makes
// starts with an integer column "ID" (the key on the SQL engines; filled 1, 2, 3... in memory), so
// field names and table order are the same on every engine. Rows appended later get an ID from the
// SQL engines only.
class TTestDatabase {
public:
    explicit TTestDatabase(TBackend Backend); // EDatabaseError when the engine cannot be reached
    ~TTestDatabase(); // PostgreSQL: drops the test's schema; SQLite: removes the files

    TTestDatabase(const TTestDatabase&) = delete;
    TTestDatabase& operator=(const TTestDatabase&) = delete;

    TBackend Backend() const { return FBackend; }

    // Creates table Name with the ID column, Columns and Rows (values in Columns order), and returns a
    // closed dataset over it, owned by Owner or by this fixture.
    TDataSet* CreateTable(const QString& Name, const QList<TColumn>& Columns,
                          const QList<QVariantList>& Rows = {}, QObject* Owner = nullptr);
    // A dataset on the same table through a second connection; null for Memory.
    TDataSet* OpenSecondView(const QString& Name, QObject* Owner = nullptr);
    TSqlConnection* Connection(); // null for Memory
    QString DatabaseURL() const;  // "" for Memory; PostgreSQL: with ?schema= of this test's schema

private:
    struct TPrivate;
    TBackend FBackend;
    std::unique_ptr<TPrivate> d;
};

// Base of a test suite run on every back end: creates Db, after skipping (or failing) the test
// when the back end is missing.
class TBackendTest : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override;
    void TearDown() override { Db.reset(); }

    std::unique_ptr<TTestDatabase> Db;
};
