#pragma once

#include "orvo/iw/IWControls.h"

#include "orvo/db/DataSource.h"

#include <QPointer>

class TField;

/// What the data-aware controls share: a data source and the name of a field of its dataset.
/// The field is looked up when it is needed; a dataset that is closed or lacks the field shows
/// nothing and takes nothing.
class TIWDataLink {
public:
    TDataSource* DataSource() const { return FDataSource.data(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FDataSource = Value; }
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
    explicit TIWDBEdit(QObject* AOwner = nullptr);
    TDataSource* DataSource() const { return FLink.DataSource(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FLink.SetDataSource(Value); }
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
    explicit TIWDBLabel(QObject* AOwner = nullptr);
    TDataSource* DataSource() const { return FLink.DataSource(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FLink.SetDataSource(Value); }
    QString DataField() const { return FLink.DataField(); }
    /// Sets DataField.
    void SetDataField(const QString& Value) { FLink.SetDataField(Value); }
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
    explicit TIWDBCheckBox(QObject* AOwner = nullptr);
    QString Caption() const { return FCaption; }
    /// Sets Caption.
    void SetCaption(const QString& Value) { FCaption = Value; }
    TDataSource* DataSource() const { return FLink.DataSource(); }
    /// Sets DataSource.
    void SetDataSource(TDataSource* Value) { FLink.SetDataSource(Value); }
    QString DataField() const { return FLink.DataField(); }
    /// Sets DataField.
    void SetDataField(const QString& Value) { FLink.SetDataField(Value); }
    QString ValueChecked() const { return FValueChecked; }
    /// Sets ValueChecked.
    void SetValueChecked(const QString& Value) { FValueChecked = Value; }
    QString ValueUnchecked() const { return FValueUnchecked; }
    /// Sets ValueUnchecked.
    void SetValueUnchecked(const QString& Value) { FValueUnchecked = Value; }
    bool ReadOnly() const { return FReadOnly; }
    /// Sets ReadOnly.
    void SetReadOnly(bool Value) { FReadOnly = Value; }

    bool Checked() const;
    /// Sets Checked.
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
