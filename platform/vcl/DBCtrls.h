#pragma once

/// @file
/// Data-aware controls: entries, labels and check boxes bound to a field of a data source.

#include "orvo/db/DataSource.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

class TDataSet;
class TField;

/// Ties a control to one field of a data source: tells it when the current row or the state
/// changed, and finds the field. The field is looked up on every use, so a reopened or replaced
/// dataset is followed.
class TFieldDataLink : public QObject {
    Q_OBJECT
public:
    /// A link without a data source, owned by Parent (its control).
    explicit TFieldDataLink(QObject* Parent = nullptr);

    /// The data source the control shows (not owned), or null.
    TDataSource* DataSource() const { return FDataSource; }
    /// Shows the current row of Value (null: nothing).
    void SetDataSource(TDataSource* Value);
    /// The name of the field shown.
    QString FieldName() const { return FFieldName; }
    /// Shows the field FieldName from now on.
    void SetFieldName(const QString& Value);

    /// The open dataset behind the data source, or null.
    TDataSet* DataSet() const;
    /// The field of the current row, or null: no data source, no open dataset, no field name, or a
    /// column the dataset lacks.
    TField* Field() const;
    /// A data source and a field name are set: the control shows and writes that field only.
    bool Bound() const { return FDataSource && !FFieldName.isEmpty(); }
    /// The row is being inserted or edited, so the field may be written.
    bool Editing() const;

Q_SIGNALS:
    /// The field's value may have changed (row moved, values written, dataset opened or closed).
    void Changed();

private:
    QPointer<TDataSource> FDataSource;
    QString FFieldName;
};

/// A line edit showing one field of the current row. Typing writes the text into the field while the
/// row is inserted or edited; otherwise the field's value comes back. Unbound (no data source or no
/// field name) it is a plain line edit; bound to a column the dataset lacks, it is disabled.
class TDBEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    /// An entry bound to nothing, owned by Parent.
    explicit TDBEdit(QWidget* Parent = nullptr);

    /// The data source the control shows (not owned), or null.
    TDataSource* DataSource() const { return FLink->DataSource(); }
    /// Shows the current row of Value (null: nothing).
    void SetDataSource(TDataSource* Value) { FLink->SetDataSource(Value); }
    /// The name of the field the control shows and edits.
    QString DataField() const { return FLink->FieldName(); }
    /// Shows and edits the field Value from now on.
    void SetDataField(const QString& Value) { FLink->SetFieldName(Value); }
    /// The field of the current row the entry edits, or null (see TFieldDataLink::Field).
    TField* Field() const { return FLink->Field(); }

private:
    void LoadData();
    void WriteData(const QString& Text);

    TFieldDataLink* FLink;
};

/// A label showing one field of the current row as text.
class TDBText : public QLabel {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    /// A label bound to nothing, owned by Parent.
    explicit TDBText(QWidget* Parent = nullptr);

    /// The data source the control shows (not owned), or null.
    TDataSource* DataSource() const { return FLink->DataSource(); }
    /// Shows the current row of Value (null: nothing).
    void SetDataSource(TDataSource* Value) { FLink->SetDataSource(Value); }
    /// The name of the field the control shows and edits.
    QString DataField() const { return FLink->FieldName(); }
    /// Shows and edits the field Value from now on.
    void SetDataField(const QString& Value) { FLink->SetFieldName(Value); }

private:
    void LoadData();

    TFieldDataLink* FLink;
};

/// A check box showing one field of the current row. A Boolean column is written true or false and
/// an integer column 1 or 0; a text column gets ValueChecked ("True") or ValueUnchecked ("False").
/// Reading, a text is ticked when it equals ValueChecked or one of its ";"-separated entries, ASCII
/// letter case ignored; a null is unticked.
class TDBCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(QString ValueChecked READ ValueChecked WRITE SetValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ ValueUnchecked WRITE SetValueUnchecked)
public:
    /// A check box bound to nothing, owned by Parent.
    explicit TDBCheckBox(QWidget* Parent = nullptr);

    /// The data source the control shows (not owned), or null.
    TDataSource* DataSource() const { return FLink->DataSource(); }
    /// Shows the current row of Value (null: nothing).
    void SetDataSource(TDataSource* Value) { FLink->SetDataSource(Value); }
    /// The name of the field the control shows and edits.
    QString DataField() const { return FLink->FieldName(); }
    /// Shows and edits the field Value from now on.
    void SetDataField(const QString& Value) { FLink->SetFieldName(Value); }
    /// The text a text column holds when the box is checked.
    QString ValueChecked() const { return FValueChecked; }
    /// Sets ValueChecked.
    void SetValueChecked(const QString& Value);
    /// The text a text column holds when the box is not checked.
    QString ValueUnchecked() const { return FValueUnchecked; }
    /// Sets ValueUnchecked.
    void SetValueUnchecked(const QString& Value);

private:
    void LoadData();
    void WriteData(bool Checked);

    TFieldDataLink* FLink;
    QString FValueChecked = QStringLiteral("True");
    QString FValueUnchecked = QStringLiteral("False");
};
