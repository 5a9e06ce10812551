#include "vcl/DBCtrls.h"

#include "db/DataSet.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "vcl/Dialogs.h"

// ---------------------------------------------------------------------------------------------
// TFieldDataLink

TFieldDataLink::TFieldDataLink(QObject* Parent)
    : QObject(Parent) {}

void TFieldDataLink::SetDataSource(TDataSource* Value) {
    if (Value == FDataSource) return;
    if (FDataSource) disconnect(FDataSource, nullptr, this, nullptr);
    FDataSource = Value;
    if (Value) {
        connect(Value, &TDataSource::DataChange, this, &TFieldDataLink::Changed);
        connect(Value, &TDataSource::StateChange, this, &TFieldDataLink::Changed);
    }
    Q_EMIT Changed();
}

void TFieldDataLink::SetFieldName(const QString& Value) {
    if (Value == FFieldName) return;
    FFieldName = Value;
    Q_EMIT Changed();
}

TDataSet* TFieldDataLink::DataSet() const {
    TDataSet* DS = FDataSource ? FDataSource->DataSet() : nullptr;
    return DS && DS->Active() ? DS : nullptr;
}

TField* TFieldDataLink::Field() const {
    TDataSet* DS = DataSet();
    return DS && !FFieldName.isEmpty() ? DS->FindField(FFieldName) : nullptr;
}

bool TFieldDataLink::Editing() const {
    TDataSet* DS = DataSet();
    return DS && (DS->State() == dsEdit || DS->State() == dsInsert);
}

namespace {

// A value as a control shows it: nothing for a null, a missing field or a closed dataset.
QString FieldText(const TField* Field) {
    return Field ? Field->AsString() : QString();
}

// Disabled while bound to a column the open dataset lacks, so nothing typed is silently lost.
void ShowBinding(QWidget* Control, const TFieldDataLink* Link) {
    Control->setEnabled(!(Link->Bound() && Link->DataSet() && !Link->Field()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDBEdit

TDBEdit::TDBEdit(QWidget* Parent)
    : QLineEdit(Parent)
    , FLink(new TFieldDataLink(this)) {
    connect(FLink, &TFieldDataLink::Changed, this, &TDBEdit::LoadData);
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::WriteData);
}

void TDBEdit::LoadData() {
    ShowBinding(this, FLink);
    if (!FLink->Bound()) return;
    const QString Value = FieldText(FLink->Field());
    if (text() != Value) setText(Value); // an equal text keeps the cursor where the user has it
}

void TDBEdit::WriteData(const QString& Text) {
    if (!FLink->Bound()) return;
    TField* Field = FLink->Field();
    if (!Field || !FLink->Editing()) {
        LoadData(); // the row is not being edited: the field's value stands
        return;
    }
    try {
        Field->SetAsString(Text);
    } catch (const Exception& E) {
        LoadData();
        HandleException(E);
    }
}

// ---------------------------------------------------------------------------------------------
// TDBText

TDBText::TDBText(QWidget* Parent)
    : QLabel(Parent)
    , FLink(new TFieldDataLink(this)) {
    connect(FLink, &TFieldDataLink::Changed, this, &TDBText::LoadData);
}

void TDBText::LoadData() {
    if (FLink->Bound()) setText(FieldText(FLink->Field()));
}

// ---------------------------------------------------------------------------------------------
// TDBCheckBox

TDBCheckBox::TDBCheckBox(QWidget* Parent)
    : QCheckBox(Parent)
    , FLink(new TFieldDataLink(this)) {
    connect(FLink, &TFieldDataLink::Changed, this, &TDBCheckBox::LoadData);
    connect(this, &QCheckBox::clicked, this, &TDBCheckBox::WriteData);
}

void TDBCheckBox::SetValueChecked(const QString& Value) {
    FValueChecked = Value;
    LoadData();
}

void TDBCheckBox::SetValueUnchecked(const QString& Value) {
    FValueUnchecked = Value;
    LoadData();
}

void TDBCheckBox::LoadData() {
    ShowBinding(this, FLink);
    if (!FLink->Bound()) return;
    const TField* Field = FLink->Field();
    bool Ticked = false;
    if (Field && !Field->IsNull()) {
        switch (Field->DataType()) {
        case ftBoolean:
            Ticked = Field->AsBoolean();
            break;
        case ftInteger:
            Ticked = Field->AsInteger() != 0;
            break;
        default: {
            const QString Text = Field->AsString();
            for (const QString& Entry : FValueChecked.split(QLatin1Char(';')))
                Ticked = Ticked || AsciiSameText(Entry, Text);
        }
        }
    }
    const QSignalBlocker Quiet(this);
    setChecked(Ticked);
}

void TDBCheckBox::WriteData(bool Checked) {
    if (!FLink->Bound()) return;
    TField* Field = FLink->Field();
    if (!Field || !FLink->Editing()) {
        LoadData();
        return;
    }
    try {
        if (Field->DataType() == ftBoolean || Field->DataType() == ftInteger)
            Field->SetAsBoolean(Checked);
        else
            Field->SetAsString((Checked ? FValueChecked : FValueUnchecked).section(QLatin1Char(';'), 0, 0));
    } catch (const Exception& E) {
        LoadData();
        HandleException(E);
    }
}
