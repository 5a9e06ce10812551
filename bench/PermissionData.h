#pragma once

// The security tables of the permission benchmarks, the same rows on every run and every engine.

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace PermissionData {

// Table sizes at scale 1; a scale divides them.
struct TSizes {
    int Users = 10'000;
    int UserPermissions = 1'000'000;
    int Groups = 10'000;
    int Memberships = 100'000;
    int GroupPermissions = 1'000'000;
    TSizes Scaled(int Divisor) const {
        return {Users / Divisor, UserPermissions / Divisor, Groups / Divisor, Memberships / Divisor,
                GroupPermissions / Divisor};
    }
};

// The users a benchmark resolves.
enum TUserKind { ukNamed, ukTypical, ukIn1, ukIn10, ukIn100, ukIn1000 };
inline const char* KindName(int Kind) {
    static const char* const Names[] = {"named", "typical", "in1", "in10", "in100", "in1000"};
    return Names[Kind];
}

constexpr int ManyGroups = 1000; // the groups "big0".."big999" of the users in 1 to 1,000 groups
constexpr int Permissions = 5000;

// Every row, in table order, to a sink with one method per table:
// - "u0", the named user, holds 20 direct grants and is a member of g0..g4 with 20 grants each;
// - "u1".."u<Users-1>" share the other rows at random (at scale 1 a typical user holds about 100
//   direct grants and is a member of about 10 groups of about 100 grants each: some 1,000
//   permissions);
// - "in1", "in10", "in100", "in1000" hold 20 direct grants each and are members of the first 1, 10,
//   100 or 1,000 of the groups big0..big999, which grant 2 permissions each: the cost of a group.
template <class TSink> void Generate(const TSizes& S, TSink&& Sink) {
    QRandomGenerator Random(42);
    auto User = [&] { return QStringLiteral("u%1").arg(1 + Random.bounded(S.Users - 1)); };
    auto Group = [&] { return QStringLiteral("g%1").arg(5 + Random.bounded(S.Groups - 5)); };
    auto Perm = [&] { return QStringLiteral("perm.%1").arg(Random.bounded(Permissions)); };
    const QStringList Many{QStringLiteral("in1"), QStringLiteral("in10"), QStringLiteral("in100"),
                           QStringLiteral("in1000")};
    for (int I = 0; I < S.Users; ++I)
        Sink.User(QStringLiteral("u%1").arg(I));
    for (const QString& U : Many)
        Sink.User(U);
    for (int I = 0; I < 20; ++I)
        Sink.UserPermission(QStringLiteral("direct.%1").arg(I), QStringLiteral("u0"));
    for (const QString& U : Many)
        for (int I = 0; I < 20; ++I)
            Sink.UserPermission(QStringLiteral("direct.%1").arg(I), U);
    for (int I = 20; I < S.UserPermissions; ++I)
        Sink.UserPermission(Perm(), User());
    for (int I = 0; I < S.Groups; ++I)
        Sink.Group(QStringLiteral("g%1").arg(I));
    for (int I = 0; I < ManyGroups; ++I)
        Sink.Group(QStringLiteral("big%1").arg(I));
    for (int I = 0; I < 5; ++I)
        Sink.Membership(QStringLiteral("u0"), QStringLiteral("g%1").arg(I));
    for (int N = 1, K = 0; N <= ManyGroups; N *= 10, ++K)
        for (int I = 0; I < N; ++I)
            Sink.Membership(Many[K], QStringLiteral("big%1").arg(I));
    for (int I = 5; I < S.Memberships; ++I)
        Sink.Membership(User(), Group());
    for (int G = 0; G < 5; ++G)
        for (int I = 0; I < 20; ++I)
            Sink.GroupPermission(QStringLiteral("group%1.%2").arg(G).arg(I), QStringLiteral("g%1").arg(G));
    for (int I = 0; I < ManyGroups; ++I)
        for (int P = 0; P < 2; ++P)
            Sink.GroupPermission(QStringLiteral("perm.%1").arg((I * 7 + P * 3) % Permissions),
                                 QStringLiteral("big%1").arg(I));
    for (int I = 100; I < S.GroupPermissions; ++I)
        Sink.GroupPermission(Perm(), Group());
}

// The users one benchmark of a kind resolves in turn: the named one, the one in N groups, or typical
// users drawn at random (the same ones on every run), so that the figure is their mean.
inline QStringList UsersOf(const TSizes& S, int Kind) {
    switch (Kind) {
    case ukNamed:
        return {QStringLiteral("u0")};
    case ukIn1:
        return {QStringLiteral("in1")};
    case ukIn10:
        return {QStringLiteral("in10")};
    case ukIn100:
        return {QStringLiteral("in100")};
    case ukIn1000:
        return {QStringLiteral("in1000")};
    default: {
        QRandomGenerator Random(7);
        QStringList Users;
        for (int I = 0; I < 1000; ++I)
            Users.append(QStringLiteral("u%1").arg(1 + Random.bounded(S.Users - 1)));
        return Users;
    }
    }
}

// The resident memory of this process, in bytes.
inline qint64 ResidentBytes() {
    long Pages = 0, Resident = 0;
    if (FILE* F = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(F, "%ld %ld", &Pages, &Resident) != 2) Resident = 0;
        std::fclose(F);
    }
    return qint64(Resident) * sysconf(_SC_PAGESIZE);
}

} // namespace PermissionData
