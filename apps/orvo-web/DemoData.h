#pragma once

#include <QList>
#include <QString>

class TOrvoDataModule;

// One account of the demo database, as the demo prints it.
struct TDemoAccount {
    QString UserName;
    QString Password;
    QString Role;
};

// The accounts CreateDemoData makes.
const QList<TDemoAccount>& DemoAccounts();
// The permission that opens the security settings in the demo.
inline const QString SDemoAdminPermission = QStringLiteral("Security.Admin");
// The name under which the home page's policies are stored.
inline const QString SDemoHomeForm = QStringLiteral("HomeForm");

// Creates the missing security tables and, when the user table is empty, fills all six with the
// demo's users, groups, grants, memberships, catalogue and the home page's stored policies.
// Returns whether it filled them.
bool CreateDemoData(TOrvoDataModule& Module);
