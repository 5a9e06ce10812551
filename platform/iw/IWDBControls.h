#pragma once

/// @file
/// Web controls bound to a field of a dataset's current row.

#include "orvo/iw/IWControls.h"

#include "orvo/db/DataSource.h"

#include <QPointer>

class TField;

/// What the data-aware controls share: a data source and the name of a field of its dataset.
/// The field is looked up when it is needed; a dataset that is closed or lacks the field shows
/// nothing and takes nothing.
class TIWDataLink {
public:
    /// The data source whose dataset holds the field; not owned, and null once it is freed.
    TDataSource* DataSource() const { return FDataSource.data(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FDataSource = Value; }
    /// The name of the field in the dataset's current row.
    QString DataField() const { return FDataField; }
    /// Sets DataField.
    void SetDataField(const QString& Value) { FDataField = Value; }

    /// The field of the current row, or null.
    TField* Field() const;
    /// Whether the current row is being inserted or edited, so that values may be written.
    bool Writable() const;
    QString Text() const; ///< the field as a string, "" without one

private:
    QPointer<TDataSource> FDataSource;
    QString FDataField;
};

/// An entry bound to a field of the current row: it shows the field, and a posted text goes into
/// the row while the row is being inserted or edited.
class TIWDBEdit : public TIWEdit {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    /// An entry bound to nothing yet, owned by AOwner.
    explicit TIWDBEdit(QObject* AOwner = nullptr);
    /// The data source whose current row holds the field; not owned.
    TDataSource* DataSource() const { return FLink.DataSource(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FLink.SetDataSource(Value); }
    /// The name of the field shown and written.
    QString DataField() const { return FLink.DataField(); }
    /// Sets DataField.
    void SetDataField(const QString& Value) { FLink.SetDataField(Value); }

    /// The field's text while bound to one, otherwise the entry's own.
    QString Text() const override;
    /// Writes into the field when the row can take it; an unchanged text writes nothing.
    void SetText(const QString& Value) override;

protected:
    bool Editable() const override;

private:
    TIWDataLink FLink;
};

/// A read-only text showing a field of the current row.
class TIWDBLabel : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    /// A label bound to nothing yet, owned by AOwner.
    explicit TIWDBLabel(QObject* AOwner = nullptr);
    /// The data source whose current row holds the field; not owned.
    TDataSource* DataSource() const { return FLink.DataSource(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FLink.SetDataSource(Value); }
    /// The name of the field shown.
    QString DataField() const { return FLink.DataField(); }
    /// Sets DataField.
    void SetDataField(const QString& Value) { FLink.SetDataField(Value); }
    /// The field's value as text; "" when the dataset is closed or lacks the field.
    QString Text() const { return FLink.Text(); }

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    TIWDataLink FLink;
};

/// A check box bound to a field. A Boolean column is ticked when true and takes true or false; an
/// integer column is ticked at 1 and takes 1 or 0, as a login reads it; any other column is ticked
/// when it reads ValueChecked (ASCII case ignored) and takes ValueChecked or ValueUnchecked.
class TIWDBCheckBox : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(QString ValueChecked READ ValueChecked WRITE SetValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ ValueUnchecked WRITE SetValueUnchecked)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    /// A check box bound to nothing yet, owned by AOwner; ValueChecked is "true", ValueUnchecked "false".
    explicit TIWDBCheckBox(QObject* AOwner = nullptr);
    /// The text beside the box.
    QString Caption() const { return FCaption; }
    /// Sets Caption.
    void SetCaption(const QString& Value) { FCaption = Value; }
    /// The data source whose current row holds the field; not owned.
    TDataSource* DataSource() const { return FLink.DataSource(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FLink.SetDataSource(Value); }
    /// The name of the field shown and written.
    QString DataField() const { return FLink.DataField(); }
    /// Sets DataField.
    void SetDataField(const QString& Value) { FLink.SetDataField(Value); }
    /// The text a column that is neither Boolean nor integer holds when ticked.
    QString ValueChecked() const { return FValueChecked; }
    /// Sets ValueChecked.
    void SetValueChecked(const QString& Value) { FValueChecked = Value; }
    /// The text such a column takes when the box is cleared.
    QString ValueUnchecked() const { return FValueUnchecked; }
    /// Sets ValueUnchecked.
    void SetValueUnchecked(const QString& Value) { FValueUnchecked = Value; }
    /// Whether the user may not change the box.
    bool ReadOnly() const { return FReadOnly; }
    /// Sets ReadOnly.
    void SetReadOnly(bool Value) { FReadOnly = Value; }

    /// Whether the field reads as ticked; not ticked without a field or when it is null.
    bool Checked() const;
    /// Writes the tick into the field while the row is being inserted or edited; otherwise nothing.
    void SetChecked(bool Value);
    /// The posted "true" or "false" (the last of the two a ticked box sends).
    void SetPostedValue(const QString& Value) override;

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    QString FCaption;
    TIWDataLink FLink;
    QString FValueChecked = QStringLiteral("true");
    QString FValueUnchecked = QStringLiteral("false");
    bool FReadOnly = false;
};
