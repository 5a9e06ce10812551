// The demo's log: one escaping for every field of every line, whatever a visitor sends, and the
// log file opened anew on SIGHUP.
#include "DemoLog.h"
#include "DemoServer.h"

#include "support/HttpClient.h"

#include "iw/IWServerController.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Bytes that would act on a terminal, end a line or turn the text around.
bool HasRawControls(const QByteArray& Text) {
    for (const char C : Text)
        if ((static_cast<unsigned char>(C) < 0x20 && C != '\n') || C == 0x7F) return true;
    const QString Decoded = QString::fromUtf8(Text);
    for (const QChar C : Decoded)
        if ((C.unicode() >= 0x80 && C.unicode() <= 0x9F) || C.unicode() == 0x2028 || C.unicode() == 0x202E)
            return true;
    return false;
}

} // namespace

TEST(DemoLog, EveryFieldIsEscapedOneWay) {
    const struct {
        TDemoLog::TField Field;
        const char* Shown;
    } Cases[] = {
        {TDemoLog::Word("address", QStringLiteral("127.0.0.1")), "address=127.0.0.1"},
        {TDemoLog::Word("address", QString()), "address="},
        {TDemoLog::Word(nullptr, QStringLiteral("G\x1b"
                                                "ET\x7f")),
         "\"G\\u001bET\\u007f\""},
        {TDemoLog::Word("outcome", QStringLiteral("a b=c")), "outcome=\"a b=c\""},
        {TDemoLog::Text("user", QStringLiteral("carol")), "user=\"carol\""},
        {TDemoLog::Text(nullptr, QStringLiteral("/%1 %2")), "\"/%1 %2\""},
        {TDemoLog::Text("user", QStringLiteral("a\"b\\c")), "user=\"a\\\"b\\\\c\""},
        {TDemoLog::Text("user", QStringLiteral("x\r\n2027-01-01T00:00:00.000Z login")),
         "user=\"x\\u000d\\u000a2027-01-01T00:00:00.000Z login\""},
        {TDemoLog::Text("user", QString(QChar(0x85)) + QChar(0x2028) + QChar(0x202E) + QStringLiteral("é")),
         "user=\"\\u0085\\u2028\\u202eé\""},
    };
    QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("log"));
    TDemoLog Log;
    Log.OpenFile(Path);
    for (const auto& C : Cases) {
        EXPECT_EQ(TDemoLog::Rendered(C.Field),
                  QString::fromUtf8(C.Shown).section(QLatin1Char('='), C.Field.Name ? 1 : 0))
            << C.Shown;
        Log.Write("test", {C.Field, TDemoLog::Word("end", QStringLiteral("1"))});
    }
    const QByteArray Text = ReadAll(Path);
    EXPECT_FALSE(HasRawControls(Text)) << Text.constData();
    const QList<QByteArray> Lines = Text.split('\n');
    ASSERT_EQ(Lines.size(), qsizetype(std::size(Cases)) + 1);
    for (size_t I = 0; I < std::size(Cases); ++I)
        EXPECT_TRUE(Lines[qsizetype(I)].endsWith(" test " + QByteArray(Cases[I].Shown) + " end=1"))
            << Lines[qsizetype(I)].constData();
}

// Over real HTTP: a path full of %N and a method of control bytes stay in their own fields.
TEST(DemoLog, ARequestCannotForgeItsLine) {
    QTemporaryDir Dir;
    TDemoOptions Options;
    Options.DatabaseURL = QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("demo.db"));
    Options.DemoData = true;
    Options.Port = 0;
    Options.LogFile = Dir.filePath(QStringLiteral("log"));
    {
        TIWServerController Controller;
        ConfigureDemoServer(Controller, Options);
        Controller.Start();
        for (const QByteArray& Raw : {QByteArray("GET /%1%2%3%4%5x HTTP/1.1\r\nHost: a\r\n\r\n"),
                                      QByteArray("GET /a%0d%0a\x1b[2J HTTP/1.1\r\nHost: a\r\n\r\n"),
                                      QByteArray("G\x1b"
                                                 "ET\x7f /%4 HTTP/1.1\r\nHost: a\r\n\r\n")}) {
            const int Fd = ConnectLoopback(Controller.BoundPort(), "127.0.0.4", 5000);
            ASSERT_TRUE(SendAll(Fd, Raw));
            char Buffer[256];
            EXPECT_GT(::recv(Fd, Buffer, sizeof Buffer, 0), 0);
            ::close(Fd);
        }
        Controller.Stop();
    }
    const QByteArray Text = ReadAll(Options.LogFile);
    EXPECT_FALSE(HasRawControls(Text)) << Text.constData();
    const QRegularExpression Line(
        QStringLiteral(R"(^\S+ request 127\.0\.0\.4 (\S+) ("(?:[^"\\]|\\.)*") (\d{3}) [0-9.]+ms$)"),
        QRegularExpression::MultilineOption);
    QStringList Paths;
    for (auto It = Line.globalMatch(QString::fromUtf8(Text)); It.hasNext();)
        Paths << It.next().captured(2);
    // The lines of the three connections come in the order their answers ended.
    Paths.sort();
    QStringList Expected{QStringLiteral("\"/%1%2%3%4%5x\""), QStringLiteral("\"/a%0d%0a\\u001b[2J\""),
                         QStringLiteral("\"/%4\"")};
    Expected.sort();
    EXPECT_EQ(Paths, Expected) << Text.constData();
}

// The logrotate way: the file is moved away, SIGHUP, and the next lines go to a new file.
TEST(DemoLog, SighupOpensTheLogFileAnew) {
    QTemporaryDir Dir;
    const QString Log = Dir.filePath(QStringLiteral("log"));
    QProcess Server;
    Server.start(QStringLiteral(ORVO_WEB_BINARY),
                 {QStringLiteral("--db"), QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("demo.db")),
                  QStringLiteral("--demo-data"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                  QStringLiteral("--log-file"), Log});
    ASSERT_TRUE(Server.waitForStarted());
    QByteArray Out;
    while (!Out.contains("Stop with Ctrl+C") && Server.waitForReadyRead(10000))
        Out += Server.readAllStandardOutput();
    const QRegularExpressionMatch Url =
        QRegularExpression(QStringLiteral(":(\\d+)/")).match(QString::fromUtf8(Out));
    ASSERT_TRUE(Url.hasMatch()) << Out.constData();
    const int Port = Url.captured(1).toInt();
    THttpClient Client(Port);
    EXPECT_EQ(Client.Get("/files/iw/iw.css").Status, 200);
    // A request's line is written once its answer has gone out, so wait for it before the move.
    for (int I = 0; I < 500 && !ReadAll(Log).contains("\"/files/iw/iw.css\" 200"); ++I)
        QThread::msleep(10);
    ASSERT_TRUE(QFile::rename(Log, Log + QStringLiteral(".1")));
    ::kill(static_cast<pid_t>(Server.processId()), SIGHUP);
    // The next request is logged in the new file once the server has read its signal.
    for (int I = 0; I < 100 && !ReadAll(Log).contains("\"/favicon.ico\" 200"); ++I) {
        Client.Get("/favicon.ico");
        QThread::msleep(20);
    }
    Client.Close();
    Server.terminate();
    EXPECT_TRUE(Server.waitForFinished(10000));
    EXPECT_EQ(Server.exitCode(), 0) << Server.readAllStandardError().constData();
    EXPECT_TRUE(ReadAll(Log + QStringLiteral(".1")).contains("\"/files/iw/iw.css\" 200"));
    EXPECT_TRUE(ReadAll(Log).contains("\"/favicon.ico\" 200"));
}
