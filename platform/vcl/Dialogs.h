#pragma once

#include <QFlags>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

/// @file
/// Modal results, message boxes and the text-input box, all through one dialog service.

/// What a modal form or a message box returns; a form closed by its close box returns mrCancel.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;   ///< no result: the form stays open
inline constexpr TModalResult mrOk = 1;     ///< OK
inline constexpr TModalResult mrCancel = 2; ///< Cancel, Escape or the close box
inline constexpr TModalResult mrAbort = 3;  ///< Abort
inline constexpr TModalResult mrRetry = 4;  ///< Retry
inline constexpr TModalResult mrIgnore = 5; ///< Ignore
inline constexpr TModalResult mrYes = 6;    ///< Yes
inline constexpr TModalResult mrNo = 7;     ///< No

/// The kind of a message box, which chooses its icon and title.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

/// One button of a message box.
enum TMsgDlgBtn { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8 };
/// The buttons of a message box.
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

/// A message box through the installed service; the modal result of the button pressed.
TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
/// A message box with an OK button, through the installed service.
void ShowMessage(const QString& Msg);
/// The text-input box through the installed service: true when confirmed, Value then holding the text.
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
    /// A message or question as the service was asked it.
    struct TMessage {
        QString Text;                   ///< the text shown
        TMsgDlgType DlgType = mtCustom; ///< the kind of box
        TMsgDlgButtons Buttons;         ///< the buttons offered
        QString Caption;                ///< input boxes only
    };
    /// Works a modal form while it is shown: fills entries, clicks buttons, closes it.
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
    /// The texts of Messages(), in order.
    QStringList MessageTexts() const;
    /// Forgets the recorded messages.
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
