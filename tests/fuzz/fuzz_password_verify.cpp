// Password verification against a stored value from outside. The input's first line is the
// stored value (bytes taken as Latin-1 code units, as a text column may hold anything), the rest
// the typed password, read once as UTF-8 and once as UTF-16 so that lone surrogates come too.
// The hashing settings are libsodium's cheapest and the ceiling is 4, so every verification that
// runs costs at most 32 KiB-passes: an input that runs long or takes memory is a fault.
#include "uSecControl.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static TzorSecurityManager* const Manager = [] {
        TzorUserBindary::PermitTestHashCosts(true);
        auto* M = new TzorSecurityManager;
        M->UserBindary()->SetHashOpsLimit(1);
        M->UserBindary()->SetHashMemLimitKiB(8);
        return M;
    }();
    const QByteArray Input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    const qsizetype Newline = Input.indexOf('\n');
    const QString Stored = QString::fromLatin1(Newline < 0 ? Input : Input.left(Newline));
    const QByteArray Typed = Newline < 0 ? QByteArray() : Input.mid(Newline + 1);
    TzorUserBindary* U = Manager->UserBindary();
    U->PasswordMatches(Stored, QString::fromUtf8(Typed));
    QString Units(Typed.size() / 2, Qt::Uninitialized);
    std::memcpy(Units.data(), Typed.constData(), static_cast<size_t>(Units.size()) * sizeof(char16_t));
    U->PasswordMatches(Stored, Units);
    U->PasswordNeedsUpgrade(Stored);
    return 0;
}
