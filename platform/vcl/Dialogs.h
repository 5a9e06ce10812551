#pragma once

#include <QFlags>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

/// What a modal form or a message box returns; a form closed by its close box returns mrCancel.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8 };
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

/// Every question, message and modal form of the desktop forms goes through the installed service,
/// so that tests answer them without a window system.
class TDialogService {
public:
    virtual ~TDialogService();
    /// A message box with the given buttons; the result is the modal result of the button pressed.
    virtual TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) = 0;
    /// A message box with an OK button.
    virtual void ShowMessage(const QString& Msg) = 0;
    /// The text-input box: true when confirmed, Value then holds the text (it starts with Value).
    virtual bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) = 0;
    /// Runs the form modally and returns its modal result.
    virtual TModalResult ShowModal(QDialog* Form) = 0;
};

/// The service in use: the one installed last, or the Qt default.
TDialogService* DialogService();
/// Installs Service (null goes back to the Qt default) and returns the one it replaces.
TDialogService* SetDialogService(TDialogService* Service);

TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
void ShowMessage(const QString& Msg);
bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value);
/// The text typed, or Default when the box was cancelled.
QString InputBox(const QString& Caption, const QString& Prompt, const QString& Default);

/// Shows an error that a handler raised, as the platform's default handler does: Qt cannot carry
/// exceptions through its event loop, so every handler that a widget runs is guarded by this.
void HandleException(const std::exception& E);
/// Runs Handler and hands anything it raises to HandleException.
void RunGuarded(const std::function<void()>& Handler);

/// The Qt default: QMessageBox, QInputDialog and QDialog::exec, parented to the active window.
class TQtDialogService : public TDialogService {
public:
    TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override;
    void ShowMessage(const QString& Msg) override;
    bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) override;
    TModalResult ShowModal(QDialog* Form) override;
};

/// A service for tests, installed while it lives: answers questions from a queue, records every
/// message, and runs each modal form for real (QDialog::exec) with a script that works the form.
class TScriptedDialogService : public TDialogService {
public:
    struct TMessage {
        QString Text;
        TMsgDlgType DlgType = mtCustom;
        TMsgDlgButtons Buttons;
        QString Caption; ///< input boxes only
    };
    using TFormScript = std::function<void(QDialog* Form)>;

    TScriptedDialogService();
    ~TScriptedDialogService() override;
    TScriptedDialogService(const TScriptedDialogService&) = delete;
    TScriptedDialogService& operator=(const TScriptedDialogService&) = delete;

    /// The answer to the next MessageDlg. Without one, the box answers mrNo, or mrCancel when it has
    /// no No button, and counts as unexpected.
    void Answer(TModalResult Result);
    /// The answer to the next InputQuery: a text confirms it, nullopt cancels it.
    void AnswerInput(std::optional<QString> Text);
    /// Runs on the next modal form while it is shown modally; a form the script leaves open is
    /// closed with mrCancel and counts as unexpected. Without a script the form is cancelled at
    /// once, also unexpected.
    void OnShowModal(TFormScript Script);

    /// Everything MessageDlg, ShowMessage and InputQuery were asked, in order.
    const QList<TMessage>& Messages() const { return FMessages; }
    QStringList MessageTexts() const;
    void ClearMessages() { FMessages.clear(); }
    /// Questions without an answer, forms without a script or left open by theirs.
    int Unexpected() const { return FUnexpected; }
    /// Answers and scripts queued but never used.
    int Pending() const;

    TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override;
    void ShowMessage(const QString& Msg) override;
    bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value) override;
    TModalResult ShowModal(QDialog* Form) override;

private:
    TDialogService* FPrevious;
    QList<TModalResult> FAnswers;
    QList<std::optional<QString>> FInputs;
    QList<TFormScript> FScripts;
    QList<TMessage> FMessages;
    int FUnexpected = 0;
};
