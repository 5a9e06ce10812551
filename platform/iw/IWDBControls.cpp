#include "IWDBControls.h"

#include "db/DataSet.h"
#include "db/DataSource.h"
#include "rtl/AsciiCase.h"

// ---------------------------------------------------------------------------------------------
// TIWDataLink

TField* TIWDataLink::Field() const {
    if (!FDataSource || FDataField.isEmpty()) return nullptr;
    TDataSet* DS = FDataSource->DataSet();
    if (!DS || !DS->Active()) return nullptr;
    return DS->FindField(FDataField);
}

bool TIWDataLink::Writable() const {
    TField* F = Field();
    if (!F) return false;
    const TDataSetState State = F->DataSet()->State();
    return State == dsEdit || State == dsInsert;
}

QString TIWDataLink::Text() const {
    TField* F = Field();
    return F ? F->AsString() : QString();
}

// ---------------------------------------------------------------------------------------------
// TIWDBEdit

TIWDBEdit::TIWDBEdit(QObject* AOwner)
    : TIWEdit(AOwner) {}

QString TIWDBEdit::Text() const {
    return FLink.Field() ? FLink.Text() : TIWEdit::Text();
}

void TIWDBEdit::SetText(const QString& Value) {
    TField* F = FLink.Field();
    if (!F) {
        TIWEdit::SetText(Value);
        return;
    }
    if (FLink.Writable() && F->AsString() != Value) F->SetAsString(Value);
}

bool TIWDBEdit::Editable() const {
    return TIWEdit::Editable() && (!FLink.DataSource() || FLink.Writable());
}

// ---------------------------------------------------------------------------------------------
// TIWDBLabel

TIWDBLabel::TIWDBLabel(QObject* AOwner)
    : TIWControl(AOwner) {}

void TIWDBLabel::RenderOpen(TIWRenderContext&, QString& Out) {
    Out += QLatin1String("<span") + CommonAttributes(QStringLiteral("iw-label iw-dblabel")) +
           QLatin1Char('>') + HtmlEscape(Text()) + QLatin1String("</span>");
}

// ---------------------------------------------------------------------------------------------
// TIWDBCheckBox

TIWDBCheckBox::TIWDBCheckBox(QObject* AOwner)
    : TIWControl(AOwner) {}

bool TIWDBCheckBox::Checked() const {
    TField* F = FLink.Field();
    if (!F || F->IsNull()) return false;
    switch (F->DataType()) {
    case ftBoolean:
        return F->AsBoolean();
    case ftInteger:
        return F->AsInteger() == 1;
    default:
        return AsciiSameText(F->AsString(), FValueChecked);
    }
}

void TIWDBCheckBox::SetChecked(bool Value) {
    TField* F = FLink.Field();
    if (!F || !FLink.Writable() || Checked() == Value) return;
    switch (F->DataType()) {
    case ftBoolean:
        F->SetAsBoolean(Value);
        break;
    case ftInteger:
        F->SetAsInteger(Value ? 1 : 0);
        break;
    default:
        F->SetAsString(Value ? FValueChecked : FValueUnchecked);
    }
}

void TIWDBCheckBox::SetPostedValue(const QString& Value) {
    SetChecked(Value == QLatin1String("true"));
}

void TIWDBCheckBox::RenderOpen(TIWRenderContext& Context, QString& Out) {
    const bool CanChange = Usable() && !FReadOnly && FLink.Writable();
    if (CanChange) Context.AcceptValues(this);
    const QString Id = HtmlEscape(HtmlId());
    // An unticked box sends nothing, so a hidden "false" comes first and a ticked box overrides it.
    Out += QLatin1String("<label") + CommonAttributes(QStringLiteral("iw-checkbox")) + QLatin1Char('>');
    if (CanChange)
        Out += QLatin1String("<input type=\"hidden\" name=\"") + Id + QLatin1String("\" value=\"false\">");
    Out += QLatin1String("<input type=\"checkbox\" id=\"") + Id + QLatin1String("_box\" name=\"") + Id +
           QLatin1String("\" value=\"true\"");
    if (Checked()) Out += QLatin1String(" checked");
    if (!CanChange) Out += QLatin1String(" disabled");
    Out += QLatin1String("> ") + HtmlEscape(FCaption) + QLatin1String("</label>");
}
