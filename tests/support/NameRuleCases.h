#pragma once

#include <QList>
#include <QString>

// One table of names for every path that writes one (the desktop and web editors, the designers,
// orvo): the refusal is the core's reason for a name of kind %1, without the closing full stop
// that the editors add; empty when the name is taken as typed. The tables declare no length, so
// 255 characters are the limit.
struct TNameRuleCase {
    const char* Why;
    QString Name;
    QString Refusal;
};

inline QList<TNameRuleCase> NameRuleCases() {
    const QString Content = QStringLiteral(
        "A %1 name cannot be empty or blanks only, nor hold a line break or another control character");
    const QString Edges = QStringLiteral(
        "A %1 name cannot begin or end with a blank: nothing shows it, and a login would have to type it");
    const QString Long = QStringLiteral("A %1 name cannot be longer than 255 characters");
    const QString Emoji = QString::fromUcs4(U"\U0001F600");
    return {
        {"a trailing blank", QStringLiteral("gina "), Edges},
        {"a leading blank", QStringLiteral(" gina"), Edges},
        {"a trailing no-break space", QStringLiteral("gina") + QChar(0xa0), Edges},
        {"a blank inside", QStringLiteral("gina m"), {}},
        {"empty", QString(), Content},
        {"a tab", QStringLiteral("gi\tna"), Content},
        {"255 characters", QString(255, QLatin1Char('g')), {}},
        {"256 characters", QString(256, QLatin1Char('g')), Long},
        {"255 characters outside the BMP", Emoji.repeated(255), {}},
        {"256 characters outside the BMP", Emoji.repeated(256), Long},
    };
}
