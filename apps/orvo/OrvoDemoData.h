#pragma once

#include "uFormPolicy.h"

#include <QList>
#include <QString>
#include <QStringList>

class TOrvoDataModule;

// The demo data that every demo makes: the web demo, the desktop demo and the guided run of the tool
// give these users these passwords, groups and grants.
struct TDemoUser {
    QString UserName;
    QString FullName;
    QString Password;
    bool Enabled;
    QStringList Groups;
    QStringList Grants; // direct grants
    QString Role;       // what the demos say about the account
};

struct TDemoGroup {
    QString Name;
    QString Description;
    QStringList Grants;
};

// One stored policy of a demo's form: its permission's catalogue entry also names the components.
struct TDemoPolicy {
    QString Permission;
    QString Items; // joined by ","
    TPolicyAction Action;
};

// The users in table order, the groups, and the permission catalogue in the order it is written.
const QList<TDemoUser>& DemoUsers();
const QList<TDemoGroup>& DemoGroups();
const QStringList& DemoPermissions();

// Writes the demo data into the open tables of Module: users, groups, memberships, grants and the
// catalogue. A catalogue entry that one of Policies names is stored as that policy of the form
// FormName, so the catalogue holds each permission once.
void FillDemoData(TOrvoDataModule& Module, const QString& FormName, const QList<TDemoPolicy>& Policies);
