#include "DemoLog.h"

#include "rtl/Exception.h"

#include <QDateTime>

TDemoLog::~TDemoLog() {
    if (FFile) std::fclose(FFile);
}

void TDemoLog::OpenFile(const QString& Path) {
    std::FILE* File = std::fopen(Path.toLocal8Bit().constData(), "a");
    if (!File) throw Exception(QStringLiteral("The log file %1 cannot be opened").arg(Path));
    const std::lock_guard Guard(FLock);
    if (FFile) std::fclose(FFile);
    FFile = File;
}

void TDemoLog::Write(const char* Kind, const QString& Text) {
    const QByteArray Line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                            Kind + ' ' + Text.toUtf8() + '\n';
    const std::lock_guard Guard(FLock);
    std::FILE* Out = FFile ? FFile : stderr;
    std::fwrite(Line.constData(), 1, static_cast<size_t>(Line.size()), Out);
    std::fflush(Out);
}

QString TDemoLog::Quoted(const QString& Text) {
    QString Out = QStringLiteral("\"");
    for (const QChar C : Text) {
        if (C == QLatin1Char('"') || C == QLatin1Char('\\'))
            Out += QLatin1Char('\\') + C;
        else if (C.unicode() < 0x20 || C.unicode() == 0x7F || C.category() == QChar::Separator_Line ||
                 C.category() == QChar::Separator_Paragraph)
            Out += QStringLiteral("\\u%1").arg(C.unicode(), 4, 16, QLatin1Char('0'));
        else
            Out += C;
    }
    return Out + QLatin1Char('"');
}
