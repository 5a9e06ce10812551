#pragma once

#include "uSecControl.h"

#include "db/DataSet.h"
#include "rtl/Component.h"

#include <QString>
#include <QStringList>
#include <memory>

class TSqlConnection;

// The six security tables of an application, in the order the tool opens them.
struct TSecurityTables {
    TDataSet* Users = nullptr;
    TDataSet* UserPermissions = nullptr;
    TDataSet* Groups = nullptr;
    TDataSet* GroupPermissions = nullptr;
    TDataSet* GroupMembership = nullptr;
    TDataSet* Permissions = nullptr;

    QList<TDataSet*> All() const {
        return {Users, UserPermissions, Groups, GroupPermissions, GroupMembership, Permissions};
    }
};

// The data module the tool works on: built for a database URL, or read from a document; either
// way a security manager bound to the six tables through their data sources.
class TOrvoDataModule {
public:
    // The default module: a connection, tables Users, UserPermissions, Groups, GroupPermissions,
    // GroupMembership and Permissions with their data sources, and SecurityManager bound to them.
    static std::unique_ptr<TOrvoDataModule> ForDatabase(const QString& DatabaseURL);
    // A data module document in the JSON format, holding at least one TzorSecurityManager.
    static std::unique_ptr<TOrvoDataModule> FromFile(const QString& FileName);
    ~TOrvoDataModule();

    // Writes a published property by path ("SecurityManager.UserBindary.CaseSensitivePassword").
    void Set(const QString& Path, const QString& Value);

    QObject* Root() const { return FRoot.get(); }
    TzorSecurityManager* Manager() const;
    // The datasets behind the manager's bindaries; EDatabaseError naming a bindary without one.
    TSecurityTables Tables() const;
    // The connection of the tables, when they are SQL tables on one connection.
    TSqlConnection* Connection() const;
    // The default module's audit table (SecurityLog), bound to the manager's audit bindary only
    // once the database holds it (orvo init makes it), so that an older database works as before.
    // A document binds its own. Null when the module has none.
    TDataSet* AuditTable() const;
    // Binds the default module's audit table when the database holds it; true when the manager
    // records changes then.
    bool BindAuditTable();

    // Opens every table, remembering which were closed, and closes those again on destruction.
    class TOpenTables {
    public:
        explicit TOpenTables(const TSecurityTables& Tables);
        ~TOpenTables();
        TOpenTables(const TOpenTables&) = delete;
        TOpenTables& operator=(const TOpenTables&) = delete;

    private:
        void CloseOpened();
        QList<TDataSet*> FOpened;
    };

private:
    explicit TOrvoDataModule(std::unique_ptr<QObject> Root);
    std::unique_ptr<QObject> FRoot;
};

// Makes the classes of a data module document known to the reader: data access, the security
// components and the proxy (form documents need RegisterOrvoFormClasses, OrvoCommands.h).
void RegisterOrvoClasses();
