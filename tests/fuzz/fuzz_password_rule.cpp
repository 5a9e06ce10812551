// The password rule on a new password from outside: whatever a user types reaches zxcvbn's C
// code, with the user's name and full name as words of its own. The input's first line is the
// user name, the second the full name, the rest the password, read once as UTF-8 and once as
// UTF-16 so that lone surrogates come too. No crash, no read past a buffer, and a refusal always
// says what would do.
#include "uBindary.h"
#include "uSecControl.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static TzorSecurityManager* const Manager = [] {
        auto* M = new TzorSecurityManager;
        M->UserBindary()->SetMaxPasswordLength(0); // long inputs reach the estimate too
        return M;
    }();
    const QByteArray Input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    const QList<QByteArray> Lines = Input.split('\n');
    const QString User = QString::fromUtf8(Lines.value(0));
    const QString FullName = QString::fromUtf8(Lines.value(1));
    const QByteArray Typed = Lines.size() > 2 ? Input.mid(Lines[0].size() + Lines[1].size() + 2) : QByteArray();
    QString Units(Typed.size() / 2, Qt::Uninitialized);
    std::memcpy(Units.data(), Typed.constData(), static_cast<size_t>(Units.size()) * sizeof(char16_t));
    for (const QString& Password : {QString::fromUtf8(Typed), Units}) {
        const QString Why = Manager->UserBindary()->NewPasswordRefusal(User, Password, {FullName});
        if (!Why.isEmpty() && !Why.endsWith(QLatin1String("a few unrelated words make a strong password.")))
            std::abort();
    }
    return 0;
}
