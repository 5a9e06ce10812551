#pragma once

#include "OrvoDataModule.h"

#include <QString>

#include <memory>

// The demo's users, as the README lists them: name, full name, password.
struct TDemoUser {
    const char* Name;
    const char* FullName;
    const char* Password;
};
inline constexpr TDemoUser DemoUsers[] = {
    {"alice", "Alice Admin", "alice-pw"}, // Admins and Staff: everything
    {"bob", "Bob Clerk", "bob-pw"},       // Staff, and Orders.Edit of his own
    {"carol", "Carol Guest", "carol-pw"}, // no grants at all
};

// The name of the main window, under which its policies are stored.
inline constexpr auto DemoFormName = "frmMain";

// The security tables of the demo in one SQLite file, with the form policies of the main window
// kept in the permission table (table storage). A file without the tables gets them, with the demo
// users, groups, grants and policies; an existing one is used as it is.
class TDemoDatabase {
public:
    explicit TDemoDatabase(const QString& FileName);

    TzorSecurityManager* Manager() const { return FModule->Manager(); }
    TOrvoDataModule& Module() const { return *FModule; }
    // Whether this start created the tables and the demo data.
    bool Created() const { return FCreated; }

private:
    void FillDemoData();

    std::unique_ptr<TOrvoDataModule> FModule;
    std::unique_ptr<TOrvoDataModule::TOpenTables> FOpen;
    bool FCreated = false;
};
