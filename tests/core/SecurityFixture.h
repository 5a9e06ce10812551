#pragma once

#include "support/TestBackends.h"

#include "uSecControl.h"

#include "db/DataSource.h"
#include "rtl/Component.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <functional>
#include <memory>

// Rows of the six security tables, in the default column layout.
struct TSecurityRows {
    // UserName, FullName, Password, AccessCount, CreatedDate, CreatedTime, Enabled, LastAccess, LastAccTime
    QList<QVariantList> Users = {};
    QList<QVariantList> UserPermissions = {};  // Permission, UserName
    QList<QVariantList> Groups = {};           // GroupName, Description
    QList<QVariantList> GroupPermissions = {}; // Permission, UserName (the group)
    QList<QVariantList> Membership = {};       // UserName, GroupName
    QList<QVariantList> Permissions = {};      // Permission, Items, Action, FormName
};

// A user row with the given name, stored password and enabled flag; the rest null.
inline QVariantList UserRow(const QString& Name, const QString& Stored, const QVariant& Enabled = true) {
    return {Name, QVariant(), Stored, QVariant(), QVariant(), QVariant(), Enabled, QVariant(), QVariant()};
}

// A security manager bound to the six tables on one back end, with fast hashing parameters.
class TSecurityFixture : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override { ORVO_REQUIRE_BACKEND(GetParam()); }
    void TearDown() override {
        Root.reset();
        Db.reset();
    }

    // Creates the tables with these rows (the enabled column of the given type) and the manager.
    void Build(const TSecurityRows& Rows, TFieldType EnabledType = ftBoolean) {
        Root.reset();
        Db = std::make_unique<TTestDatabase>(GetParam());
        Root = std::make_unique<TDataModule>();
        Users = Db->CreateTable(QStringLiteral("Users"),
                                {{QStringLiteral("UserName"), ftString},
                                 {QStringLiteral("FullName"), ftString},
                                 {QStringLiteral("Password"), ftString},
                                 {QStringLiteral("AccessCount"), ftInteger},
                                 {QStringLiteral("CreatedDate"), ftDate},
                                 {QStringLiteral("CreatedTime"), ftTime},
                                 {QStringLiteral("Enabled"), EnabledType},
                                 {QStringLiteral("LastAccess"), ftDate},
                                 {QStringLiteral("LastAccTime"), ftTime}},
                                Rows.Users, Root.get());
        UserPermissions = Db->CreateTable(
            QStringLiteral("UserPermissions"),
            {{QStringLiteral("Permission"), ftString}, {QStringLiteral("UserName"), ftString}},
            Rows.UserPermissions, Root.get());
        Groups = Db->CreateTable(
            QStringLiteral("Groups"),
            {{QStringLiteral("GroupName"), ftString}, {QStringLiteral("Description"), ftString}}, Rows.Groups,
            Root.get());
        GroupPermissions = Db->CreateTable(
            QStringLiteral("GroupPermissions"),
            {{QStringLiteral("Permission"), ftString}, {QStringLiteral("UserName"), ftString}},
            Rows.GroupPermissions, Root.get());
        Membership =
            Db->CreateTable(QStringLiteral("GroupMembership"),
                            {{QStringLiteral("UserName"), ftString}, {QStringLiteral("GroupName"), ftString}},
                            Rows.Membership, Root.get());
        Permissions = Db->CreateTable(QStringLiteral("Permissions"),
                                      {{QStringLiteral("Permission"), ftString},
                                       {QStringLiteral("Items"), ftString},
                                       {QStringLiteral("Action"), ftInteger},
                                       {QStringLiteral("FormName"), ftString}},
                                      Rows.Permissions, Root.get());
        Manager = MakeManager ? MakeManager(Root.get()) : new TzorSecurityManager(Root.get());
        Manager->SetName(QStringLiteral("SecurityManager"));
        TzorUserBindary* U = Manager->UserBindary();
        TzorUserBindary::PermitTestHashCosts(true);
        U->SetHashOpsLimit(1);
        U->SetHashMemLimitKiB(8);
        if (!PasswordRule) {
            // The tests' short passwords stand for any password.
            U->SetMinPasswordLength(0);
            U->SetPasswordNameCheckLength(0);
            U->SetMinPasswordScore(0);
        }
        U->SetDataSource(Source(Users));
        U->UserPermissions()->SetDataSource(Source(UserPermissions));
        Manager->GroupBindary()->SetDataSource(Source(Groups));
        Manager->GroupBindary()->GroupPermissions()->SetDataSource(Source(GroupPermissions));
        Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Source(Membership));
        Manager->PermissionBindary()->SetDataSource(Source(Permissions));
        Manager->PermissionBindary()->SetItemField(QStringLiteral("Items"));
        Manager->PermissionBindary()->SetActionField(QStringLiteral("Action"));
        Manager->PermissionBindary()->SetFormNameField(QStringLiteral("FormName"));
    }

    void OpenAll() {
        for (TDataSet* DS : {Users, UserPermissions, Groups, GroupPermissions, Membership, Permissions})
            DS->Open();
    }

    // Every row of a table, the given columns read as strings, in table order.
    static QList<QStringList> Rows(TDataSet* DS, const QStringList& Columns) {
        const bool WasActive = DS->Active();
        DS->Open();
        QList<QStringList> Result;
        for (DS->First(); !DS->Eof(); DS->Next()) {
            QStringList Row;
            for (const QString& C : Columns)
                Row.append(DS->FieldByName(C)->IsNull() ? QStringLiteral("<null>")
                                                        : DS->FieldByName(C)->AsString());
            Result.append(Row);
        }
        if (!WasActive) DS->Close();
        return Result;
    }

    // The user's row, as a fresh scan sees it.
    QStringList UserColumns(const QString& Name, const QStringList& Columns) {
        for (const QStringList& Row : Rows(Users, QStringList{QStringLiteral("UserName")} + Columns))
            if (Row[0] == Name) return Row.mid(1);
        return {};
    }

    TDataSource* Source(TDataSet* DS) {
        auto* S = new TDataSource(Root.get());
        S->SetDataSet(DS);
        return S;
    }

    std::unique_ptr<TTestDatabase> Db;
    std::unique_ptr<TDataModule> Root;
    TDataSet* Users = nullptr;
    TDataSet* UserPermissions = nullptr;
    TDataSet* Groups = nullptr;
    TDataSet* GroupPermissions = nullptr;
    TDataSet* Membership = nullptr;
    TDataSet* Permissions = nullptr;
    TzorSecurityManager* Manager = nullptr;
    // Build keeps the user bindary's password rule as configured instead of switching it off.
    bool PasswordRule = false;
    // Makes the manager that Build binds, for tests of a subclass; a plain manager when unset.
    std::function<TzorSecurityManager*(QObject* Owner)> MakeManager;
};
