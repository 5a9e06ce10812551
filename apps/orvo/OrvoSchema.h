#pragma once

#include <QString>
#include <QStringList>

class TDataSet;
class TOrvoDataModule;

// Creates the six security tables that are missing, with the column names the data module's
// bindaries name, and the indexes that the look-ups of a login and of the dialogs use; a SQLite
// file that it creates is put into write-ahead logging. Returns the names of the tables it created.
QStringList CreateSecuritySchema(TOrvoDataModule& Module);

// The most characters a text column of DS holds when its table declares a length (VARCHAR(50),
// CHAR(20)); 0 when it declares none or DS is no SQL table.
int DeclaredTextLength(TDataSet* DS, const QString& Column);
