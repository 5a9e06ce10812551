// The login throttle's device cookie, which any browser sends as it likes. The input's first line
// is the user name, the rest the cookie's value. A cookie the throttle did not sign for that very
// name must count as no device: an input that passes is a fault.
#include "uIWLoginThrottle.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static TzorLoginThrottle* const Throttle = new TzorLoginThrottle;
    const QByteArray Input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    const qsizetype Newline = Input.indexOf('\n');
    const QString User = QString::fromUtf8(Newline < 0 ? Input : Input.left(Newline));
    const QByteArray Cookie = Newline < 0 ? QByteArray() : Input.mid(Newline + 1);
    const TzorLoginThrottle::TAttempt A = Throttle->Begin(User, QStringLiteral("10.0.0.1"), Cookie);
    if (A.KnownDevice) std::abort();
    Throttle->Succeeded(A); // gives the place back: the counts stay small however long it runs
    // The cookie issued for the name is known.
    const TzorLoginThrottle::TAttempt Own = Throttle->Begin(User, QString(), Throttle->NewDeviceCookie(User));
    if (!Own.KnownDevice) std::abort();
    Throttle->Succeeded(Own);
    return 0;
}
