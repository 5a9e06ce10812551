#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

// Readable values in test failures.
inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}
inline void PrintTo(const QStringList& L, std::ostream* Os) {
    *Os << '{';
    for (qsizetype I = 0; I < L.size(); ++I)
        *Os << (I ? ", " : "") << '"' << L[I].toStdString() << '"';
    *Os << '}';
}
inline void PrintTo(const QVariant& V, std::ostream* Os) {
    if (V.isNull())
        *Os << "null";
    else
        *Os << V.typeName() << '(' << V.toString().toStdString() << ')';
}
