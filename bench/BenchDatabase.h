#pragma once

#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>

#include <functional>
#include <memory>

// The pairs a benchmark's random rows have used, each name by its number: `orvo init` makes grants
// and memberships unique (a pair of names, letter case ignored), so the makers draw again instead of
// repeating one.
class TDistinctPairs {
public:
    // False when the pair was taken before.
    bool Take(quint32 A, quint32 B) {
        const qsizetype Before = FSeen.size();
        FSeen.insert((quint64(A) << 32) | B);
        return FSeen.size() != Before;
    }

private:
    QSet<quint64> FSeen;
};

// A statement prepared on Db for filling a benchmark database; a failure ends the run.
inline QSqlQuery BenchStatement(QSqlDatabase& Db, const char* Sql) {
    QSqlQuery Q(Db);
    if (!Q.prepare(QLatin1String(Sql))) qFatal("%s", qPrintable(Q.lastError().text()));
    return Q;
}

// Runs Q with Values bound in order; a failure ends the run.
inline void BenchRun(QSqlQuery& Q, const QVariantList& Values) {
    for (int I = 0; I < Values.size(); ++I)
        Q.bindValue(I, Values[I]);
    if (!Q.exec()) qFatal("%s", qPrintable(Q.lastError().text()));
}

// A benchmark's SQLite database at File, made once and kept for later runs: the tables and indexes
// of `orvo init`, then the rows Fill writes in one transaction. It is written under a temporary name
// and renamed when whole, so a run stopped half-way leaves nothing a later run would take for it.
// Returns its URL.
inline QString CachedBenchDatabase(const QString& File, const std::function<void(QSqlDatabase&)>& Fill) {
    const QString URL = QStringLiteral("sqlite:") + File;
    if (QFile::exists(File)) return URL;
    const QString Temp = File + QStringLiteral(".part");
    QFile::remove(Temp);
    {
        std::unique_ptr<TOrvoDataModule> Module =
            TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + Temp);
        CreateSecuritySchema(*Module);
    }
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
        Db.setDatabaseName(Temp);
        if (!Db.open()) qFatal("cannot open %s", qPrintable(Temp));
        Db.transaction();
        Fill(Db);
        Db.commit();
        Db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
    QFile::rename(Temp, File);
    return URL;
}
