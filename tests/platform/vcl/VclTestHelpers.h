#pragma once

#include "vcl/Forms.h" // Named

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& S, std::ostream* Out) {
    *Out << '"' << S.toStdString() << '"';
}

inline void PrintTo(const QJsonObject& J, std::ostream* Out) {
    *Out << QJsonDocument(J).toJson(QJsonDocument::Compact).toStdString();
}
