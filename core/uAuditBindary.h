#pragma once

#include "orvo/core/uBindary.h"

#include <QDateTime>
#include <QList>
#include <QString>

/// One row of the audit table: what changed, about whom, and for an edit the fields that changed.
struct TzorAuditEntry {
    QString Action;  ///< "user-added", "permission-granted", "login-refused" ...
    QString Subject; ///< "user alice", "group Staff", "permission Orders.Edit", "policy HomeForm/Orders.Edit"
    QString Object;  ///< what the subject was given or lost: "permission Orders.Edit", "group Staff", ""
    QString Details; ///< for an edit: "FullName: \"Al\" -> \"Alice\"; password changed"
};

/// A row of the audit table as read back, newest first.
struct TzorAuditRecord {
    QString When; ///< UTC, ISO 8601 with milliseconds and "Z"
    QString Who;     ///< the actor recorded
    QString Where;   ///< the origin recorded: a client address, or host and program
    QString Action;  ///< as TzorAuditEntry::Action
    QString Subject; ///< as TzorAuditEntry::Subject
    QString Object;  ///< as TzorAuditEntry::Object
    QString Details; ///< as TzorAuditEntry::Details
};

/// What a reader of the audit table asks for; empty parts ask nothing.
struct TzorAuditQuery {
    QStringList Subjects; ///< "user alice": rows whose subject or object is one of them
    QString Since;        ///< UTC ISO 8601; rows at or after it
    QString Action;       ///< exactly, or a prefix ending in "-" ("user-")
    QString Text;         ///< contained anywhere in the row (ASCII letter case ignored)
    int Offset = 0;       ///< rows skipped from the newest
    int Limit = -1;       ///< at most this many; -1 for all
};

/// The optional seventh table: a durable record of every change of the security tables (and of
/// logins when LogLogins is set). Each change writes one row in the same step as the change, so a
/// change whose row cannot be written does not happen. Without a data source nothing is recorded
/// and nothing else changes. A password is recorded only as "password changed".
class TzorAuditBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(QString TimeField READ TimeField WRITE SetTimeField)
    Q_PROPERTY(QString ActorField READ ActorField WRITE SetActorField)
    Q_PROPERTY(QString OriginField READ OriginField WRITE SetOriginField)
    Q_PROPERTY(QString ActionField READ ActionField WRITE SetActionField)
    Q_PROPERTY(QString SubjectField READ SubjectField WRITE SetSubjectField)
    Q_PROPERTY(QString ObjectField READ ObjectField WRITE SetObjectField)
    Q_PROPERTY(QString DetailsField READ DetailsField WRITE SetDetailsField)
    Q_PROPERTY(bool LogLogins READ LogLogins WRITE SetLogLogins)
public:
    /// The table name applications and `orvo init` give the audit table unless told otherwise.
    static constexpr auto DefaultTableName = "SecurityLog";

    /// A bindary of ASecurityManager, owned by Parent (the manager unless given), with the default
    /// column names and no data source.
    explicit TzorAuditBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    /// @name The columns, each a setting with a default
    /// @{

    /// When the change was made, UTC, as ISO 8601 text ("LoggedAt").
    QString TimeField() const { return FTimeField; }
    /// Sets TimeField.
    void SetTimeField(const QString& Value) { FTimeField = Value; }
    /// Who made it ("Actor").
    QString ActorField() const { return FActorField; }
    /// Sets ActorField.
    void SetActorField(const QString& Value) { FActorField = Value; }
    /// From where ("Origin").
    QString OriginField() const { return FOriginField; }
    /// Sets OriginField.
    void SetOriginField(const QString& Value) { FOriginField = Value; }
    /// What was done ("Action").
    QString ActionField() const { return FActionField; }
    /// Sets ActionField.
    void SetActionField(const QString& Value) { FActionField = Value; }
    /// The user, group, permission or policy it concerns ("Subject"); the key column.
    QString SubjectField() const { return FKeyField; }
    /// Sets SubjectField.
    void SetSubjectField(const QString& Value) { FKeyField = Value; }
    /// What the subject was given or lost ("Object").
    QString ObjectField() const { return FObjectField; }
    /// Sets ObjectField.
    void SetObjectField(const QString& Value) { FObjectField = Value; }
    /// What an edit changed ("Details").
    QString DetailsField() const { return FDetailsField; }
    /// Sets DetailsField.
    void SetDetailsField(const QString& Value) { FDetailsField = Value; }
    /// @}

    /// Whether logins are recorded too (success, refused, disabled, throttled); off by default.
    bool LogLogins() const { return FLogLogins; }
    /// Sets LogLogins.
    void SetLogLogins(bool Value) { FLogLogins = Value; }

    /// Who makes the changes and from where, set by the program at run time (not stored): a web
    /// page sets the client's address, a tool the name it was given and the host. An empty Actor
    /// records the manager's logged-in user; an empty Origin the host and program name.
    QString Actor() const { return FActor; }
    /// Sets Actor.
    void SetActor(const QString& Value) { FActor = Value; }
    /// See Actor.
    QString Origin() const { return FOrigin; }
    /// Sets Origin.
    void SetOrigin(const QString& Value) { FOrigin = Value; }

    /// Whether a table is bound: only then is anything recorded.
    bool Configured() const { return DataSet() != nullptr; }
    /// EDatabaseError when the bound table cannot take a row: closed and not openable, or lacking
    /// a configured column. Asked before a change, so that on a table without transactions too a
    /// change whose row could not be written is refused before anything is touched.
    void Check();
    /// Appends and posts one row now (UTC time, actor, origin); errors reach the caller after the
    /// new row is cancelled.
    void Write(const TzorAuditEntry& Entry);
    /// The rows that match Query, newest first.
    QList<TzorAuditRecord> Read(const TzorAuditQuery& Query);
    /// The same subject under every name it had: "user alicia" also finds the rows written while
    /// she was "user alice", following the renames recorded in the table.
    QStringList FormerNames(const QString& Subject);

    /// While one is alive, the bindary operations write no rows of their own: the enclosing step
    /// writes one row for all it did (a removal with the grants it takes along is one change).
    class TQuiet {
    public:
        /// Quiets Audit (none: nothing) until this goes.
        explicit TQuiet(TzorAuditBindary* Audit);
        ~TQuiet();
        TQuiet(const TQuiet&) = delete;
        TQuiet& operator=(const TQuiet&) = delete;

    private:
        TzorAuditBindary* FAudit;
    };
    /// Whether a TQuiet is alive.
    bool Quiet() const { return FQuiet > 0; }

    /// The name a "who" column gets when nobody is known: the operating-system user.
    static QString SystemUser();
    /// The default "where" of a program: host name and program name.
    static QString HostAndProgram();

private:
    QString ActorText() const;
    QString OriginText() const;

    QString FTimeField;
    QString FActorField;
    QString FOriginField;
    QString FActionField;
    QString FObjectField;
    QString FDetailsField;
    bool FLogLogins = false;
    QString FActor;
    QString FOrigin;
    int FQuiet = 0;
};

/// "user alice", "group Staff", "permission Orders.Edit": how the audit rows name what they concern.
QString AuditUser(const QString& Name);
QString AuditGroup(const QString& Name);
QString AuditPermission(const QString& Name);
QString AuditPolicy(const QString& FormName, const QString& Policy);
