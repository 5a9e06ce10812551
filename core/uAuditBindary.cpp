#include "uAuditBindary.h"

#include "uSecControl.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {

const auto SUserPrefix = QStringLiteral("user ");
const auto SGroupPrefix = QStringLiteral("group ");
const auto SRenamed = QStringLiteral("-renamed");

} // namespace

QString AuditUser(const QString& Name) {
    return SUserPrefix + Name;
}

QString AuditGroup(const QString& Name) {
    return SGroupPrefix + Name;
}

QString AuditPermission(const QString& Name) {
    return QStringLiteral("permission ") + Name;
}

QString AuditPolicy(const QString& FormName, const QString& Policy) {
    return QStringLiteral("policy %1/%2").arg(FormName, Policy);
}

TzorAuditBindary::TzorAuditBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorBindary(ASecurityManager, Parent)
    , FTimeField(QStringLiteral("LoggedAt"))
    , FActorField(QStringLiteral("Actor"))
    , FOriginField(QStringLiteral("Origin"))
    , FActionField(QStringLiteral("Action"))
    , FObjectField(QStringLiteral("Object"))
    , FDetailsField(QStringLiteral("Details")) {
    FKeyField = QStringLiteral("Subject");
}

TzorAuditBindary::TQuiet::TQuiet(TzorAuditBindary* Audit)
    : FAudit(Audit) {
    if (FAudit) ++FAudit->FQuiet;
}

TzorAuditBindary::TQuiet::~TQuiet() {
    if (FAudit) --FAudit->FQuiet;
}

QString TzorAuditBindary::SystemUser() {
    if (const passwd* P = getpwuid(geteuid()); P && P->pw_name) return QString::fromLocal8Bit(P->pw_name);
    return qEnvironmentVariable("USER");
}

QString TzorAuditBindary::HostAndProgram() {
    QString Program = QCoreApplication::applicationName();
    if (Program.isEmpty() && QCoreApplication::instance())
        Program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QStringLiteral("%1 %2").arg(QSysInfo::machineHostName(), Program).trimmed();
}

QString TzorAuditBindary::ActorText() const {
    if (!FActor.isEmpty()) return FActor;
    if (auto* M = qobject_cast<TzorSecurityManager*>(FSecurityManager); M && M->LoggedIn())
        return M->CurrentUser();
    return QString();
}

QString TzorAuditBindary::OriginText() const {
    return FOrigin.isEmpty() ? HostAndProgram() : FOrigin;
}

void TzorAuditBindary::Check() {
    TDataSet* DS = RequireDataSet();
    if (!DS->Active()) DS->Open();
    for (const QString& Name :
         {FTimeField, FActorField, FOriginField, FActionField, FKeyField, FObjectField, FDetailsField})
        if (!Name.trimmed().isEmpty()) DS->FieldByName(Name);
}

void TzorAuditBindary::Write(const TzorAuditEntry& Entry) {
    Check();
    TDataSet* DS = RequireDataSet();
    DS->Append();
    try {
        const auto Put = [DS](const QString& Field, const QString& Value) {
            if (!Field.trimmed().isEmpty()) DS->FieldByName(Field)->SetAsString(Value);
        };
        Put(FTimeField, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        Put(FActorField, ActorText());
        Put(FOriginField, OriginText());
        Put(FActionField, Entry.Action);
        Put(FKeyField, Entry.Subject);
        Put(FObjectField, Entry.Object);
        Put(FDetailsField, Entry.Details);
        DS->Post();
    } catch (...) {
        if (DS->State() == dsInsert) DS->Cancel();
        throw;
    }
}

QList<TzorAuditRecord> TzorAuditBindary::Read(const TzorAuditQuery& Query) {
    QList<TzorAuditRecord> Rows;
    if (!Configured()) return Rows;
    Check();
    TDataSet* DS = RequireDataSet();
    const QStringList Fields{FTimeField, FActorField,  FOriginField, FActionField,
                             FKeyField,  FObjectField, FDetailsField};
    QStringList Columns;
    QList<int> Slot; // per field its column in Texts, or -1 when the field is not configured
    for (const QString& F : Fields) {
        if (F.trimmed().isEmpty()) {
            Slot.append(-1);
            continue;
        }
        Slot.append(int(Columns.size()));
        Columns.append(F);
    }
    QSet<QString> Subjects;
    for (const QString& S : Query.Subjects)
        Subjects.insert(AsciiLowerCase(S));
    const QString Since = Query.Since;
    // Letter case is ignored as everywhere in the suite: ASCII letters only.
    const bool Prefix = Query.Action.endsWith(QLatin1Char('-'));
    const QString Action = AsciiLowerCase(Query.Action);
    const QString Text = AsciiLowerCase(Query.Text);
    DS->ForEachRowText(Columns, [&](const QStringView* Texts) {
        auto At = [&](int Field) { return Slot[Field] < 0 ? QString() : Texts[Slot[Field]].toString(); };
        TzorAuditRecord R{At(0), At(1), At(2), At(3), At(4), At(5), At(6)};
        if (!Subjects.isEmpty() && !Subjects.contains(AsciiLowerCase(R.Subject)) &&
            !Subjects.contains(AsciiLowerCase(R.Object)))
            return;
        if (!Since.isEmpty() && R.When < Since) return;
        if (!Action.isEmpty() &&
            !(Prefix ? AsciiLowerCase(R.Action).startsWith(Action) : AsciiSameText(R.Action, Action)))
            return;
        if (!Text.isEmpty()) {
            bool Found = false;
            for (const QString* Part :
                 {&R.When, &R.Who, &R.Where, &R.Action, &R.Subject, &R.Object, &R.Details})
                if (AsciiLowerCase(*Part).contains(Text)) {
                    Found = true;
                    break;
                }
            if (!Found) return;
        }
        Rows.append(std::move(R));
    });
    // Table order is the order of writing; equal times keep it.
    std::reverse(Rows.begin(), Rows.end());
    std::stable_sort(Rows.begin(), Rows.end(),
                     [](const TzorAuditRecord& A, const TzorAuditRecord& B) { return A.When > B.When; });
    const int From = std::clamp(Query.Offset, 0, int(Rows.size()));
    const int Count =
        Query.Limit < 0 ? int(Rows.size()) - From : std::min(Query.Limit, int(Rows.size()) - From);
    return Rows.mid(From, Count);
}

QStringList TzorAuditBindary::FormerNames(const QString& Subject) {
    QStringList Names{Subject};
    if (!Configured()) return Names;
    const int Space = int(Subject.indexOf(QLatin1Char(' ')));
    if (Space < 0) return Names;
    const QString Kind = Subject.left(Space); // "user", "group"
    TzorAuditQuery Renames;
    Renames.Action = Kind + SRenamed;
    const QList<TzorAuditRecord> Rows = Read(Renames);
    // Newest first: a rename to a name already collected adds its old name.
    bool Grew = true;
    while (Grew) {
        Grew = false;
        for (const TzorAuditRecord& R : Rows) {
            const bool To = std::any_of(Names.begin(), Names.end(),
                                        [&](const QString& N) { return AsciiSameText(N, R.Object); });
            const bool From = std::any_of(Names.begin(), Names.end(),
                                          [&](const QString& N) { return AsciiSameText(N, R.Subject); });
            if (To && !From) {
                Names.append(R.Subject);
                Grew = true;
            }
        }
    }
    return Names;
}
