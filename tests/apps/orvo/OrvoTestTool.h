#pragma once

#include "OrvoCommands.h"

#include "support/TestBackends.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What `orvo preview` prints, by component: "btnSave" -> "Enabled=false Visible=true".
inline QMap<QString, QString> PreviewStates(const QString& Text) {
    QMap<QString, QString> Result;
    for (const QString& Line : Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList Words = Line.simplified().split(QLatin1Char(' '));
        Result.insert(Words[0], Words.mid(2).join(QLatin1Char(' ')));
    }
    return Result;
}

// Runs the tool in-process on one database, answering password prompts from a queue.
class TOrvo {
public:
    explicit TOrvo(QString DatabaseURL)
        : FURL(std::move(DatabaseURL)) {}

    int operator()(QStringList Args, QStringList Passwords = {}) {
        Out.clear();
        Err.clear();
        QTextStream OutStream(&Out), ErrStream(&Err);
        TOrvoIO IO{OutStream, ErrStream, [&](const QString&, bool, const TOrvoPasswordCheck&, QString& P) {
                       if (Passwords.isEmpty()) return false;
                       P = Passwords.takeFirst();
                       return true;
                   }};
        if (!PasswordRule) Args = PasswordRuleOff() + Args;
        if (!FURL.isEmpty() && !Args.contains(QStringLiteral("--config")))
            Args = QStringList{QStringLiteral("--db"), FURL} + Args;
        const int Status = RunOrvo(Args, IO);
        OutStream.flush();
        ErrStream.flush();
        return Status;
    }
    QStringList Lines() const { return Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The output read back as JSON; a failure when it is none.
    QJsonDocument Json() const {
        QJsonParseError Error;
        const QJsonDocument Document = QJsonDocument::fromJson(Out.toUtf8(), &Error);
        EXPECT_EQ(Error.error, QJsonParseError::NoError) << Out.toStdString();
        return Document;
    }

    // The settings that switch every part of the password rule off, for the tests whose short
    // passwords stand for any password.
    static QStringList PasswordRuleOff() {
        QStringList Sets;
        for (const char* Setting : {"MinPasswordLength", "PasswordNameCheckLength", "MinPasswordScore"})
            Sets << QStringLiteral("--set")
                 << QStringLiteral("SecurityManager.UserBindary.%1=0").arg(QLatin1String(Setting));
        return Sets;
    }

    QString Out, Err;
    bool PasswordRule = false; // the password rule as configured, instead of switched off

private:
    QString FURL;
};

// A fresh database for each test, on SQLite and on PostgreSQL.
class OrvoTool : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        ORVO_REQUIRE_BACKEND(GetParam());
        if (GetParam() == TBackend::SQLite)
            URL = QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("security.db"));
        else {
            Db = std::make_unique<TTestDatabase>(GetParam());
            URL = Db->DatabaseURL();
        }
    }
    QTemporaryDir Dir;
    std::unique_ptr<TTestDatabase> Db;
    QString URL;
};

inline QStringList Strings(const QJsonValue& Array) {
    QStringList Result;
    for (const QJsonValue& V : Array.toArray())
        Result.append(V.toString());
    return Result;
}
