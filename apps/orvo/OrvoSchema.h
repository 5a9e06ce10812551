#pragma once

#include <QString>
#include <QStringList>

class TDataSet;
class TOrvoDataModule;

// Creates the six security tables that are missing, with the column names the data module's
// bindaries name, and the indexes that the look-ups of a login and of the dialogs use; a SQLite
// file that it creates is put into write-ahead logging. Returns the names of the tables it created.
QStringList CreateSecuritySchema(TOrvoDataModule& Module);
