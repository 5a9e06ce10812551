#pragma once

// The security page's question before a change that reaches many users: the first press of the
// command shows whom it would reach and changes nothing; the button then asks in the browser with
// that text, and a confirmed second press, with the same selection, makes the change.

#include "uSecImpact.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class TIWButton;

class TIWImpactCheck {
public:
    using TCount = std::function<TzorImpact(TzorSecurityImpact&)>;

    bool Enabled = true;
    int Threshold = 20;

    // Whether the command may act now. Line is set to the impact line to add to the feedback line
    // when it may, and to the question (the line and how to go ahead) when it may not.
    bool Allows(TzorSecurityManager* Manager, TIWButton* Button, const QList<int>& Selection,
                const TCount& Count, QString& Line);
    // Question followed by the impact line of a change that would be made, for a question the page
    // asks anyway; Question alone when the change would do nothing or the tables cannot be read now.
    QString Question(TzorSecurityManager* Manager, const QString& Question, const TCount& Count) const;
    // After the page set its buttons for this response: the button of a pending question asks with
    // it while the selection is the one it was asked for; otherwise the question is dropped.
    void Render(const QList<int>& Selection);

private:
    QString FKey;
    QList<int> FSelection;
    QPointer<TIWButton> FButton;
    QString FQuestion;
    // The confirmation this check set on a button, and what the button had before, so that it can be
    // put back unless the page has set the button anew.
    QPointer<TIWButton> FAsked;
    QString FAskedWith, FAskedBefore;
};
