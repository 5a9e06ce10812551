#pragma once

#include "OrvoDemoData.h"

#include <QList>
#include <QString>

class TOrvoDataModule;

// The accounts CreateDemoData makes: the demo users every demo shares.
using TDemoAccount = TDemoUser;
inline const QList<TDemoAccount>& DemoAccounts() {
    return DemoUsers();
}
// The permission that opens the security settings in the demo.
inline const QString SDemoAdminPermission = QStringLiteral("Security.Admin");
// The name under which the home page's policies are stored.
inline const QString SDemoHomeForm = QStringLiteral("HomeForm");

// Creates the missing security tables and, when the user table is empty, fills all six with the
// demo's users, groups, grants, memberships, catalogue and the home page's stored policies.
// Returns whether it filled them.
bool CreateDemoData(TOrvoDataModule& Module);
