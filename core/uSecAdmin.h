#pragma once

#include "orvo/core/uSecControl.h"

#include <QHash>
#include <QString>

#include <functional>

/// The grant and membership rows a rename carried to the new name, or a removal took along.
struct TzorCarried {
    int Grants = 0;      ///< rows of the user- or group-permission table
    int Memberships = 0; ///< rows of the membership table
    /// Whether any row was carried or taken.
    bool Any() const { return Grants > 0 || Memberships > 0; }
};

/// How an assignment ended: done; nothing to do (held already, not held); or the user or group
/// it names is not there (any more).
enum TzorAdminResult { arDone, arUnchanged, arNoHolder };

/// The stored values of a row, taken before an editor changes it, to tell what an edit changed.
class TzorRowImage {
public:
    TzorRowImage() = default; ///< a new row: nothing was stored before
    /// The current row of DS, every column as text (null as a null string).
    static TzorRowImage Of(TDataSet* DS);

    /// Whether nothing was taken (a new row).
    bool IsEmpty() const { return FNames.isEmpty(); }
    QString Value(const QString& Field) const; ///< ASCII letter case of the name ignored
    /// The column names, in field order.
    const QStringList& Names() const { return FNames; }

private:
    QStringList FNames;
    QHash<QString, QString> FValues; ///< by folded name
};

/// The administration's changes of one security manager's tables. Each is one exclusive step over
/// every table it reads or writes (one transaction on SQL tables of one connection, its locks
/// taken in one order for all), so a look-up and the writes that depend on it see no other
/// writer's change in between; each writes its audit row in that step when the manager has an
/// audit table, and none leaves rows that a later holder of a name would inherit. Used by the
/// desktop dialog, the web page and the tool alike.
class TzorSecurityAdmin {
public:
    /// The operations on Manager's tables; an Exception without a manager.
    explicit TzorSecurityAdmin(TzorSecurityManager* Manager);

    /// Posts the user table's row that an editor changed in place (in insert or edit state). Before
    /// is the row as stored when the edit began (empty for a new user). An edit that changed the
    /// name carries the old name's grants and memberships to the new one, merged with rows the new
    /// name holds already. PasswordChanged tells the audit row that a new password was set (its
    /// value is never recorded). When anything fails, nothing stays changed on SQL tables; the row
    /// is then neither posted nor cancelled, as after a refused post.
    TzorCarried PostUser(const TzorRowImage& Before, bool PasswordChanged);
    /// The same for the group table's row.
    TzorCarried PostGroup(const TzorRowImage& Before);

    /// Renames the user (group) found by Old to New, with its grants and memberships unless
    /// NameOnly. Stored is set to the name as stored before. Check, called inside the step with
    /// that name, may refuse by raising (a taken name); false when Old finds no row.
    /// @{
    using TNameCheck = std::function<void(const QString& Stored)>;
    bool RenameUser(const QString& Old, const QString& New, bool NameOnly, TzorCarried& Carried,
                    QString* Stored = nullptr, const TNameCheck& Check = {});
    bool RenameGroup(const QString& Old, const QString& New, bool NameOnly, TzorCarried& Carried,
                     QString* Stored = nullptr, const TNameCheck& Check = {});
    /// @}

    /// Removes every row that the name finds, and the grant and membership rows that no remaining
    /// user (group) is found by; false when the name finds no row.
    /// @{
    bool RemoveUser(const QString& Name, TzorCarried* Removed = nullptr);
    bool RemoveGroup(const QString& Name, TzorCarried* Removed = nullptr);
    /// @}
    /// The grant and membership rows a removal of Name would take along, counted now.
    /// @{
    TzorCarried RowsOfUser(const QString& Name);
    TzorCarried RowsOfGroup(const QString& Name);
    /// @}

    /// Grants and memberships: the holder's look-up and the write are one step that holds the
    /// holder table's lock as well, so a rename or removal of the holder cannot slip in between.
    /// @{
    TzorAdminResult GrantUser(const QString& User, const QString& Permission);
    TzorAdminResult RevokeUser(const QString& User, const QString& Permission);
    TzorAdminResult GrantGroup(const QString& Group, const QString& Permission);
    TzorAdminResult RevokeGroup(const QString& Group, const QString& Permission);
    TzorAdminResult AddMember(const QString& User, const QString& Group);
    TzorAdminResult RemoveMember(const QString& User, const QString& Group);
    /// @}

    /// Runs Work as one exclusive step over Tables (null entries ignored) and the audit table, and
    /// writes the audit row Work returns (none for an empty Action), then runs Last, still in the
    /// step. Rows that the bindary operations inside would write are not written: the step's row
    /// stands for all of it.
    void Step(QList<TDataSet*> Tables, const std::function<TzorAuditEntry()>& Work,
              const std::function<void()>& Last = {});

private:
    TzorSecurityManager* FManager;
};

/// "4 grants and 12 memberships" (singular where one), as the feedback lines say what moved.
QString CarriedText(const TzorCarried& Carried);
/// Text ends with a full stop; for a change that carried rows, it becomes
/// "...; its 4 grants and 12 memberships went with it."
QString WithCarried(const QString& Text, const TzorCarried& Carried);
/// What an edit changed, field by field, as the audit rows record it; PasswordField only as
/// "password changed", never its value.
QString ChangedFields(const TzorRowImage& Before, TDataSet* After, const QString& PasswordField,
                      bool PasswordChanged);
