#include "vcl/Dialogs.h"

#include "rtl/Exception.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

TDialogService* GInstalled = nullptr;

TQtDialogService& QtDefault() {
    static TQtDialogService Service;
    return Service;
}

QString Title(TMsgDlgType DlgType) {
    switch (DlgType) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    case mtCustom:
        break;
    }
    return QGuiApplication::applicationDisplayName();
}

QMessageBox::Icon IconOf(TMsgDlgType DlgType) {
    switch (DlgType) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

TDialogService::~TDialogService() = default;

TDialogService* DialogService() {
    return GInstalled ? GInstalled : &QtDefault();
}

TDialogService* SetDialogService(TDialogService* Service) {
    TDialogService* Previous = GInstalled;
    GInstalled = Service;
    return Previous;
}

TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
    return DialogService()->MessageDlg(Msg, DlgType, Buttons);
}

void ShowMessage(const QString& Msg) {
    DialogService()->ShowMessage(Msg);
}

bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) {
    return DialogService()->InputQuery(Caption, Prompt, Value);
}

QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default) {
    QString Value = Default;
    return InputQuery(Caption, Prompt, Value) ? Value : Default;
}

void HandleException(const std::exception& E) {
    const auto* Own = dynamic_cast<const Exception*>(&E);
    DialogService()->MessageDlg(Own ? Own->Message() : QString::fromLocal8Bit(E.what()), mtError, mbOK);
}

void RunGuarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& E) {
        HandleException(E);
    }
}

// ---------------------------------------------------------------------------------------------
// TQtDialogService

TModalResult TQtDialogService::MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
    QMessageBox Box(IconOf(DlgType), Title(DlgType), Msg, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // In the platform's order: Yes, No, OK, Cancel.
    const QList<QPair<TMsgDlgBtn, QMessageBox::StandardButton>> Order{{mbYes, QMessageBox::Yes},
                                                                      {mbNo, QMessageBox::No},
                                                                      {mbOK, QMessageBox::Ok},
                                                                      {mbCancel, QMessageBox::Cancel}};
    for (const auto& [Button, Standard] : Order)
        if (Buttons.testFlag(Button)) Box.addButton(Standard);
    switch (Box.exec()) {
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    case QMessageBox::Ok:
        return mrOk;
    default:
        return mrCancel;
    }
}

void TQtDialogService::ShowMessage(const QString& Msg) {
    QMessageBox::information(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(), Msg);
}

bool TQtDialogService::InputQuery(const QString& Caption, const QString& Prompt, QString& Value) {
    bool Ok = false;
    const QString Text =
        QInputDialog::getText(QApplication::activeWindow(), Caption, Prompt, QLineEdit::Normal, Value, &Ok);
    if (Ok) Value = Text;
    return Ok;
}

TModalResult TQtDialogService::ShowModal(QDialog* Form) {
    return Form->exec();
}

// ---------------------------------------------------------------------------------------------
// TScriptedDialogService

TScriptedDialogService::TScriptedDialogService()
    : FPrevious(SetDialogService(this)) {}

TScriptedDialogService::~TScriptedDialogService() {
    SetDialogService(FPrevious);
}

void TScriptedDialogService::Answer(TModalResult Result) {
    FAnswers.append(Result);
}

void TScriptedDialogService::AnswerInput(std::optional<QString> Text) {
    FInputs.append(std::move(Text));
}

void TScriptedDialogService::OnShowModal(TFormScript Script) {
    FScripts.append(std::move(Script));
}

QStringList TScriptedDialogService::MessageTexts() const {
    QStringList Texts;
    for (const TMessage& M : FMessages)
        Texts.append(M.Text);
    return Texts;
}

int TScriptedDialogService::Pending() const {
    return static_cast<int>(FAnswers.size() + FInputs.size() + FScripts.size());
}

TModalResult TScriptedDialogService::MessageDlg(const QString& Msg, TMsgDlgType DlgType,
                                                TMsgDlgButtons Buttons) {
    FMessages.append({Msg, DlgType, Buttons, {}});
    if (!FAnswers.isEmpty()) return FAnswers.takeFirst();
    ++FUnexpected;
    return Buttons.testFlag(mbNo) ? mrNo : mrCancel;
}

void TScriptedDialogService::ShowMessage(const QString& Msg) {
    FMessages.append({Msg, mtCustom, mbOK, {}});
}

bool TScriptedDialogService::InputQuery(const QString& Caption, const QString& Prompt, QString& Value) {
    FMessages.append({Prompt, mtCustom, mbOK | mbCancel, Caption});
    if (FInputs.isEmpty()) {
        ++FUnexpected;
        return false;
    }
    const std::optional<QString> Answer = FInputs.takeFirst();
    if (!Answer) return false;
    Value = *Answer;
    return true;
}

TModalResult TScriptedDialogService::ShowModal(QDialog* Form) {
    TFormScript Script = FScripts.isEmpty() ? TFormScript() : FScripts.takeFirst();
    if (!Script) ++FUnexpected;
    // The script runs inside the form's own modal loop, so it works the form as a user would.
    QPointer<QDialog> Guard(Form);
    QTimer::singleShot(0, Form, [this, Guard, Script] {
        if (Script) Script(Guard);
        if (Guard && Guard->isVisible()) {
            if (Script) ++FUnexpected;
            Guard->done(mrCancel);
        }
    });
    return Form->exec();
}
