#include "DemoLog.h"

#include "rtl/Exception.h"

#include <QDateTime>

#include <set>

namespace {

std::mutex GLogsLock;
std::set<TDemoLog*> GLogs; // those that write to a file

// The one escaping of the log's values: what could end a line, close a quote, or act on a
// terminal or on the direction of the text becomes \" \\ or \uXXXX.
QString Escaped(const QString& Text) {
    QString Out;
    Out.reserve(Text.size());
    for (const QChar C : Text) {
        const char16_t U = C.unicode();
        if (U == u'"' || U == u'\\')
            Out += QLatin1Char('\\') + C;
        else if (U < 0x20 || (U >= 0x7F && U <= 0x9F) || U == 0x2028 || U == 0x2029 ||
                 (U >= 0x202A && U <= 0x202E) || (U >= 0x2066 && U <= 0x2069) || U == 0x200E || U == 0x200F ||
                 U == 0x061C || C.isSurrogate())
            Out += QStringLiteral("\\u") + QString::number(U, 16).rightJustified(4, QLatin1Char('0'));
        else
            Out += C;
    }
    return Out;
}

bool PlainWord(const QString& Text) {
    for (const QChar C : Text) {
        const char16_t U = C.unicode();
        if (U <= 0x20 || U >= 0x7F || U == u'"' || U == u'\\' || U == u'=') return false;
    }
    return true;
}

} // namespace

TDemoLog::~TDemoLog() {
    {
        const std::lock_guard Guard(GLogsLock);
        GLogs.erase(this);
    }
    if (FFile) std::fclose(FFile);
}

void TDemoLog::OpenFile(const QString& Path) {
    std::FILE* File = std::fopen(Path.toLocal8Bit().constData(), "a");
    if (!File) throw Exception(QStringLiteral("The log file %1 cannot be opened").arg(Path));
    {
        const std::lock_guard Guard(FLock);
        if (FFile) std::fclose(FFile);
        FFile = File;
        FPath = Path;
    }
    const std::lock_guard Guard(GLogsLock);
    GLogs.insert(this);
}

void TDemoLog::Reopen() {
    QString Path;
    {
        const std::lock_guard Guard(FLock);
        Path = FPath;
    }
    if (Path.isEmpty()) return;
    std::FILE* File = std::fopen(Path.toLocal8Bit().constData(), "a");
    if (!File) {
        Write(
            "warning",
            {Text(nullptr, QStringLiteral("The log file cannot be opened again; writing on to the old one")),
             Text("path", Path)});
        return;
    }
    const std::lock_guard Guard(FLock);
    if (FFile) std::fclose(FFile);
    FFile = File;
}

void TDemoLog::ReopenAll() {
    const std::lock_guard Guard(GLogsLock);
    for (TDemoLog* Log : GLogs)
        Log->Reopen();
}

QString TDemoLog::Quoted(const QString& Text) {
    return QLatin1Char('"') + Escaped(Text) + QLatin1Char('"');
}

QString TDemoLog::Rendered(const TField& Field) {
    if (!Field.Text && PlainWord(Field.Value)) return Field.Value;
    return Quoted(Field.Value);
}

void TDemoLog::Write(const char* Kind, std::initializer_list<TField> Fields) {
    Write(Kind, QList<TField>(Fields));
}

void TDemoLog::Write(const char* Kind, const QList<TField>& Fields) {
    QString Line =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + QLatin1String(Kind);
    for (const TField& F : Fields) {
        Line += QLatin1Char(' ');
        if (F.Name) Line += QLatin1String(F.Name) + QLatin1Char('=');
        Line += Rendered(F);
    }
    const QByteArray Bytes = Line.toUtf8() + '\n';
    const std::lock_guard Guard(FLock);
    std::FILE* Out = FFile ? FFile : stderr;
    std::fwrite(Bytes.constData(), 1, static_cast<size_t>(Bytes.size()), Out);
    std::fflush(Out);
}
