#include "IWHtml.h"

QString HtmlEscape(const QString& Text) {
    qsizetype Extra = 0;
    for (const QChar C : Text)
        switch (C.unicode()) {
        case u'&':
            Extra += 4;
            break;
        case u'<':
        case u'>':
            Extra += 3;
            break;
        case u'"':
        case u'\'':
            Extra += 5;
            break;
        default:
            break;
        }
    if (Extra == 0) return Text;
    QString Result;
    Result.reserve(Text.size() + Extra);
    for (const QChar C : Text)
        switch (C.unicode()) {
        case u'&':
            Result += QLatin1String("&amp;");
            break;
        case u'<':
            Result += QLatin1String("&lt;");
            break;
        case u'>':
            Result += QLatin1String("&gt;");
            break;
        case u'"':
            Result += QLatin1String("&quot;");
            break;
        case u'\'':
            Result += QLatin1String("&#39;");
            break;
        default:
            Result += C;
        }
    return Result;
}

QString HtmlColor(TIWColor Color) {
    if (Color < 0) return QString();
    return QStringLiteral("#%1").arg(Color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}
