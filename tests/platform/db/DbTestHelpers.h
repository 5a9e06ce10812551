#pragma once

#include "support/TestBackends.h"

#include "db/DataSet.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <string>

inline std::string Str(const QString& S) {
    return S.toStdString();
}

// The values of one column over a full scan, in table order.
inline QStringList ScanColumn(TDataSet* DataSet, const QString& Field) {
    QStringList Values;
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next())
        Values.append(DataSet->FieldByName(Field)->AsString());
    return Values;
}

// The message of the EDatabaseError that Action raises, or "(no error)".
inline std::string DatabaseErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EDatabaseError& E) {
        return Str(E.Message());
    }
    return "(no error)";
}

inline std::string ScanText(TDataSet* DataSet, const QString& Field) {
    return Str(ScanColumn(DataSet, Field).join(QLatin1Char(',')));
}
