#include "uSecurityRules.h"

#include "uSecAdmin.h"
#include "uSecControl.h"

#include "db/DataSet.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <sodium.h>
#include <zxcvbn.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const auto SNameContent = QStringLiteral(
    "A %1 name cannot be empty or blanks only, nor hold a line break or another control character");
const auto SNameEdges = QStringLiteral(
    "A %1 name cannot begin or end with a blank: nothing shows it, and a login would have to type it");
const auto SNameTooLong = QStringLiteral("A %1 name cannot be longer than %2 characters");
const auto SNameTooLongForColumn =
    QStringLiteral("A %1 name cannot be longer than %2 characters, the length of the column %3");

const auto SLeftovers = QStringLiteral(
    "The name \"%1\" still holds %2, left from before: a new %3 of that name would hold them at once.");

const auto SStrong = QStringLiteral("a few unrelated words make a strong password.");
const auto SPasswordShort =
    QStringLiteral("The password is too short. Use at least %1 characters; ") + SStrong;
const auto SPasswordLong = QStringLiteral("The password is too long. Use at most %1 characters; ") + SStrong;
const auto SPasswordIsName =
    QStringLiteral("The password is the user name. Choose one that has nothing of the name; ") + SStrong;
const auto SPasswordHasName =
    QStringLiteral("The password contains the user name. Choose one that does not; ") + SStrong;
const auto SPasswordWeak =
    QStringLiteral("The password is too easy to guess: %1. Add a word or two; ") + SStrong;

// One character as the databases and people count them: a code point.
int Characters(const QString& S) {
    return static_cast<int>(S.toUcs4().size());
}

struct TNameColumn {
    TDataSet* DS;
    QString Column;
};

// Every column a name of that kind is written into, where a dataset is bound.
QList<TNameColumn> NameColumns(const TzorSecurityManager* M, TzorNameKind Kind) {
    TzorUserBindary* U = M->UserBindary();
    TzorGroupBindary* G = M->GroupBindary();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    QList<TNameColumn> Columns;
    switch (Kind) {
    case nkUser:
        Columns = {{U->DataSet(), U->GetUserNameField()},
                   {U->UserPermissions()->DataSet(), U->UserPermissions()->UserNameField()},
                   {GM->DataSet(), GM->UserNameField()}};
        break;
    case nkGroup:
        Columns = {{G->DataSet(), G->GetGroupNameField()},
                   {G->GroupPermissions()->DataSet(), G->GroupPermissions()->GroupNameField()},
                   {GM->DataSet(), GM->GetGroupNameField()}};
        break;
    case nkPermission:
        Columns = {{M->PermissionBindary()->DataSet(), M->PermissionBindary()->GetPermissionField()},
                   {U->UserPermissions()->DataSet(), U->UserPermissions()->GetPermissionField()},
                   {G->GroupPermissions()->DataSet(), G->GroupPermissions()->GetPermissionField()}};
        break;
    }
    Columns.removeIf([](const TNameColumn& C) { return !C.DS; });
    return Columns;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

QString NameKindWord(TzorNameKind Kind) {
    switch (Kind) {
    case nkUser:
        return QStringLiteral("user");
    case nkGroup:
        return QStringLiteral("group");
    case nkPermission:
        return QStringLiteral("permission");
    }
    return {};
}

int DeclaredTextLength(TDataSet* DS, const QString& Column) {
    auto* Table = qobject_cast<TSqlTable*>(DS);
    if (!Table || !Table->Connection() || Column.trimmed().isEmpty()) return 0;
    const TField* Field = DS->FindField(Column);
    if (!Field) return 0;
    TSqlConnection* Connection = Table->Connection();
    const QString Real = Field->FieldName(); // as the catalogue spells it
    QSqlQuery Query(Connection->Database());
    if (Connection->Engine() == TSqlConnection::ekPostgreSQL) {
        // The visible table of that name, the exact spelling first, as the table found it.
        Query.prepare(
            QStringLiteral("SELECT CASE WHEN a.atttypmod > 4 THEN a.atttypmod - 4 ELSE 0 END, c.relname = ? "
                           "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                           "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
                           "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid) "
                           "AND lower(c.relname) = lower(?) AND a.attname = ? AND NOT a.attisdropped "
                           "AND t.typname IN ('varchar', 'bpchar') ORDER BY 2 DESC LIMIT 1"));
        Query.addBindValue(Table->TableName());
        Query.addBindValue(Table->TableName());
        Query.addBindValue(Real);
        const int Length = Query.exec() && Query.next() ? Query.value(0).toInt() : 0;
        Query.finish();
        return Length;
    }
    // SQLite keeps the declared type as written and enforces no length, but other software that
    // shares the table may rely on it.
    Query.prepare(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ?"));
    Query.addBindValue(Table->TableName());
    Query.addBindValue(Real);
    const QString Type = Query.exec() && Query.next() ? Query.value(0).toString() : QString();
    Query.finish();
    static const QRegularExpression Declared(QStringLiteral("(CHAR|TEXT|CLOB)[^(]*\\(\\s*(\\d+)\\s*\\)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch Match = Declared.match(Type);
    return Match.hasMatch() ? Match.captured(2).toInt() : 0;
}

TzorNameLimit NameLengthLimit(const TzorSecurityManager* Manager, TzorNameKind Kind) {
    TzorNameLimit Limit;
    if (!Manager) return Limit;
    int Shortest = 0;
    for (const TNameColumn& N : NameColumns(Manager, Kind)) {
        const int Declared = DeclaredTextLength(N.DS, N.Column);
        if (Declared > 0 && (Shortest == 0 || Declared < Shortest)) {
            Shortest = Declared;
            auto* Table = qobject_cast<TSqlTable*>(N.DS);
            Limit.Column = QStringLiteral("%1.%2").arg(Table ? Table->TableName() : N.DS->Name(),
                                                       N.DS->FieldByName(N.Column)->FieldName());
        }
    }
    if (Shortest > 0) Limit.Length = Shortest;
    return Limit;
}

QString NameRefusal(const TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name) {
    if (!IsValidSecurityName(Name)) return SNameContent.arg(NameKindWord(Kind));
    if (Name.front().isSpace() || Name.back().isSpace()) return SNameEdges.arg(NameKindWord(Kind));
    const TzorNameLimit Limit = NameLengthLimit(Manager, Kind);
    if (Characters(Name) <= Limit.Length) return {};
    if (Limit.Column.isEmpty()) return SNameTooLong.arg(NameKindWord(Kind)).arg(Limit.Length);
    return SNameTooLongForColumn.arg(NameKindWord(Kind)).arg(Limit.Length).arg(Limit.Column);
}

// ---------------------------------------------------------------------------------------------
// What is left under a name

namespace {

struct TNamingColumn {
    TDataSet* DS;
    QString Column;
    TLocateOptions Options;
    bool Grant;
};

QList<TNamingColumn> NamingColumns(TzorSecurityManager* M, TzorNameKind Kind) {
    TzorUserBindary* U = M->UserBindary();
    TzorGroupBindary* G = M->GroupBindary();
    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    const TLocateOptions UserRule =
        U->CaseSensitiveUsername() ? TLocateOptions{} : TLocateOptions{loCaseInsensitive};
    QList<TNamingColumn> Columns;
    if (Kind == nkUser)
        Columns = {{U->UserPermissions()->DataSet(), U->UserPermissions()->UserNameField(), UserRule, true},
                   {GM->DataSet(), GM->UserNameField(), loCaseInsensitive, false}};
    else if (Kind == nkGroup)
        Columns = {{G->GroupPermissions()->DataSet(), G->GroupPermissions()->GroupNameField(),
                    loCaseInsensitive, true},
                   {GM->DataSet(), GM->GetGroupNameField(), loCaseInsensitive, false}};
    Columns.removeIf([](const TNamingColumn& C) { return !C.DS; });
    return Columns;
}

QString Counted(int Count, const char* What) {
    return QStringLiteral("%1 %2%3").arg(Count).arg(QLatin1String(What)).arg(Count == 1 ? "" : "s");
}

} // namespace

QString TzorLeftovers::Text() const {
    if (Grants > 0 && Memberships > 0)
        return Counted(Grants, "grant") + QStringLiteral(" and ") + Counted(Memberships, "membership");
    return Memberships > 0 ? Counted(Memberships, "membership") : Counted(Grants, "grant");
}

TzorLeftovers LeftoversOf(TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name) {
    TzorLeftovers Left;
    for (const TNamingColumn& C : NamingColumns(Manager, Kind)) {
        int& Count = C.Grant ? Left.Grants : Left.Memberships;
        C.DS->ForEachMatch(C.Column, Name, C.Options, [&] { ++Count; });
    }
    return Left;
}

void ClearLeftovers(TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name) {
    const QList<TNamingColumn> Columns = NamingColumns(Manager, Kind);
    QList<TDataSet*> Tables;
    for (const TNamingColumn& C : Columns)
        Tables.append(C.DS);
    // One step with its audit row: the rows cleared are a change of grants and memberships.
    TzorSecurityAdmin(Manager).Step(Tables, [&]() -> TzorAuditEntry {
        TzorCarried Cleared;
        for (const TNamingColumn& C : Columns)
            // Ends: every delete takes a row away, or raises when the table kept it.
            while (C.DS->Locate(C.Column, Name, C.Options)) {
                C.DS->Edit();
                C.DS->Delete();
                ++(C.Grant ? Cleared.Grants : Cleared.Memberships);
            }
        if (!Cleared.Any()) return {};
        return {QStringLiteral("leftovers-cleared"), NameKindWord(Kind) + QLatin1Char(' ') + Name, QString(),
                QStringLiteral("%1 left under the name removed").arg(CarriedText(Cleared))};
    });
}

QString LeftoversNotice(TzorNameKind Kind, const QString& Name, const TzorLeftovers& Left) {
    return SLeftovers.arg(Name, Left.Text(), NameKindWord(Kind));
}

// ---------------------------------------------------------------------------------------------
// New passwords

namespace {

// The UTF-8 bytes of a secret, wiped when they go.
class TSecretUtf8 {
public:
    explicit TSecretUtf8(const QString& S)
        : FBytes(S.toUtf8()) {}
    ~TSecretUtf8() { sodium_memzero(FBytes.data(), static_cast<size_t>(FBytes.size())); }
    TSecretUtf8(const TSecretUtf8&) = delete;
    TSecretUtf8& operator=(const TSecretUtf8&) = delete;
    const char* data() const { return FBytes.constData(); }

private:
    QByteArray FBytes;
};

struct TEstimate {
    int Score = 0;
    QString Why; // the pattern that weakens the password most, for the refusal
};

// zxcvbn's scores, by the number of guesses (10^3, 10^6, 10^8, 10^10, each with its small margin).
int ScoreOfGuesses(double Guesses) {
    constexpr double Delta = 5;
    if (Guesses < 1e3 + Delta) return 0;
    if (Guesses < 1e6 + Delta) return 1;
    if (Guesses < 1e8 + Delta) return 2;
    if (Guesses < 1e10 + Delta) return 3;
    return 4;
}

QString PatternText(int Type) {
    switch (Type) {
    case DICTIONARY_MATCH:
    case DICT_LEET_MATCH:
        return QStringLiteral("it is built on a common password or word");
    case USER_MATCH:
    case USER_LEET_MATCH:
        return QStringLiteral("it is built on the user's own name");
    case SPATIAL_MATCH:
        return QStringLiteral("it follows the keys of a keyboard");
    case REPEATS_MATCH:
        return QStringLiteral("it repeats characters");
    case SEQUENCE_MATCH:
        return QStringLiteral("it is a sequence such as abc or 123");
    case DATE_MATCH:
    case YEAR_MATCH:
        return QStringLiteral("it is built on a date or a year");
    default:
        return QStringLiteral("it is short and simple");
    }
}

TEstimate Estimate(const QString& Password, const QStringList& Hints) {
    const TSecretUtf8 Secret(Password);
    std::vector<QByteArray> Words;
    for (const QString& Hint : Hints)
        for (const QString& Word : Hint.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            Words.push_back(Word.toUtf8());
    std::vector<const char*> Dictionary;
    for (const QByteArray& W : Words)
        Dictionary.push_back(W.constData());
    Dictionary.push_back(nullptr);
    ZxcMatch_t* Info = nullptr;
    const double Bits = ZxcvbnMatch(Secret.data(), Dictionary.data(), &Info);
    const std::unique_ptr<ZxcMatch_t, void (*)(ZxcMatch_t*)> Matches(Info, ZxcvbnFreeInfo);
    TEstimate Result;
    Result.Score = ScoreOfGuesses(std::pow(2.0, Bits));
    // The pattern that covers the most characters names the weakness; brute-force parts are none.
    int Longest = 0;
    int Type = BRUTE_MATCH;
    for (const ZxcMatch_t* M = Info; M; M = M->Next) {
        const int T = int(M->Type) & ~int(MULTIPLE_MATCH);
        if (T == BRUTE_MATCH || T == NON_MATCH || T == LONG_PWD_MATCH) continue;
        if (M->Length > Longest) {
            Longest = M->Length;
            Type = T;
        }
    }
    Result.Why = PatternText(Type);
    return Result;
}

} // namespace

int PasswordScore(const QString& Password, const QStringList& Hints) {
    return Estimate(Password, Hints).Score;
}

QString PasswordRuleRefusal(const TzorPasswordRule& Rule, const QString& UserName, const QString& Password,
                            const QStringList& Hints) {
    const int Length = Characters(Password);
    if (Rule.MinLength > 0 && Length < Rule.MinLength) return SPasswordShort.arg(Rule.MinLength);
    if (Rule.MaxLength > 0 && Length > Rule.MaxLength) return SPasswordLong.arg(Rule.MaxLength);
    if (Rule.NameCheckLength > 0 && !UserName.isEmpty()) {
        const QString Name = AsciiLowerCase(UserName);
        const QString Folded = AsciiLowerCase(Password);
        if (Folded == Name) return SPasswordIsName;
        if (Characters(UserName) >= Rule.NameCheckLength && Folded.contains(Name)) return SPasswordHasName;
    }
    if (Rule.MinScore > 0) {
        const TEstimate E = Estimate(Password, QStringList{UserName} + Hints);
        if (E.Score < Rule.MinScore) return SPasswordWeak.arg(E.Why);
    }
    return {};
}
