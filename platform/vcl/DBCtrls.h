#pragma once

#include "orvo/db/DataSource.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

class TDataSet;
class TField;

// Ties a control to one field of a data source: tells it when the current row or the state
// changed, and finds the field. The field is looked up on every use, so a reopened or replaced
// dataset is followed.
class TFieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit TFieldDataLink(QObject* Parent = nullptr);

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value);
    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& Value);

    // The open dataset behind the data source, or null.
    TDataSet* DataSet() const;
    // The field of the current row, or null: no data source, no open dataset, no field name, or a
    // column the dataset lacks.
    TField* Field() const;
    // A data source and a field name are set: the control shows and writes that field only.
    bool Bound() const { return FDataSource && !FFieldName.isEmpty(); }
    // The row is being inserted or edited, so the field may be written.
    bool Editing() const;

Q_SIGNALS:
    // The field's value may have changed (row moved, values written, dataset opened or closed).
    void Changed();

private:
    QPointer<TDataSource> FDataSource;
    QString FFieldName;
};

// A line edit showing one field of the current row. Typing writes the text into the field while the
// row is inserted or edited; otherwise the field's value comes back. Unbound (no data source or no
// field name) it is a plain line edit; bound to a column the dataset lacks, it is disabled.
class TDBEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TDBEdit(QWidget* Parent = nullptr);

    TDataSource* DataSource() const { return FLink->DataSource(); }
    void SetDataSource(TDataSource* Value) { FLink->SetDataSource(Value); }
    QString DataField() const { return FLink->FieldName(); }
    void SetDataField(const QString& Value) { FLink->SetFieldName(Value); }
    TField* Field() const { return FLink->Field(); }

private:
    void LoadData();
    void WriteData(const QString& Text);

    TFieldDataLink* FLink;
};

// A label showing one field of the current row as text.
class TDBText : public QLabel {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TDBText(QWidget* Parent = nullptr);

    TDataSource* DataSource() const { return FLink->DataSource(); }
    void SetDataSource(TDataSource* Value) { FLink->SetDataSource(Value); }
    QString DataField() const { return FLink->FieldName(); }
    void SetDataField(const QString& Value) { FLink->SetFieldName(Value); }

private:
    void LoadData();

    TFieldDataLink* FLink;
};

// A check box showing one field of the current row. A Boolean column is written true or false and
// an integer column 1 or 0; a text column gets ValueChecked ("True") or ValueUnchecked ("False").
// Reading, a text is ticked when it equals ValueChecked or one of its ";"-separated entries, ASCII
// letter case ignored; a null is unticked.
class TDBCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(QString ValueChecked READ ValueChecked WRITE SetValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ ValueUnchecked WRITE SetValueUnchecked)
public:
    explicit TDBCheckBox(QWidget* Parent = nullptr);

    TDataSource* DataSource() const { return FLink->DataSource(); }
    void SetDataSource(TDataSource* Value) { FLink->SetDataSource(Value); }
    QString DataField() const { return FLink->FieldName(); }
    void SetDataField(const QString& Value) { FLink->SetFieldName(Value); }
    QString ValueChecked() const { return FValueChecked; }
    void SetValueChecked(const QString& Value);
    QString ValueUnchecked() const { return FValueUnchecked; }
    void SetValueUnchecked(const QString& Value);

private:
    void LoadData();
    void WriteData(bool Checked);

    TFieldDataLink* FLink;
    QString FValueChecked = QStringLiteral("True");
    QString FValueUnchecked = QStringLiteral("False");
};
