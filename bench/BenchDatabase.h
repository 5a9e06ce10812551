#pragma once

#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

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
