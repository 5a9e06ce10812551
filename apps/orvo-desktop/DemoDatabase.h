#pragma once

#include "OrvoDataModule.h"
#include "OrvoDemoData.h"

#include <QString>

#include <memory>

// The name of the main window, under which its policies are stored.
inline constexpr auto DemoFormName = "frmMain";

// The security tables of the demo in one SQLite file, with the form policies of the main window
// kept in the permission table (table storage). A file without the tables gets them, with the demo
// data every demo shares (OrvoDemoData.h) and the main window's policies; an existing one is used as
// it is.
class TDemoDatabase {
public:
    explicit TDemoDatabase(const QString& FileName);

    TzorSecurityManager* Manager() const { return FModule->Manager(); }
    TOrvoDataModule& Module() const { return *FModule; }
    // Whether this start created the tables and the demo data.
    bool Created() const { return FCreated; }

private:
    std::unique_ptr<TOrvoDataModule> FModule;
    std::unique_ptr<TOrvoDataModule::TOpenTables> FOpen;
    bool FCreated = false;
};
