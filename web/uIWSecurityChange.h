#pragma once

/// @file
/// What a command of the web administration pages did, for an application's record of changes.

#include <QObject>
#include <QString>

#include <functional>

/// What one command of the web administration pages did: the line the page shows about it and,
/// for an application's record of changes, what changed and whom it concerned. Changed is false for
/// a command that found nothing to do (the line says why); such a command changed no row.
struct TzorSecurityChange {
    /// A fixed word per kind of change, for a log: "user-added", "user-edited", "user-deleted",
    /// "group-added", "group-edited", "group-deleted", "permission-granted", "permission-withdrawn",
    /// "member-added", "member-removed", "policy-saved", "policy-deleted", "password-changed" (the
    /// change-password page: the user whose password changed, never the password).
    QString Action{};
    QString User{};       ///< the user the change concerned, or empty
    QString Group{};      ///< the group the change concerned, or empty
    QString Permission{}; ///< a policy's name for the policy actions
    QString Form{};       ///< the form whose policies changed
    bool Changed = true;  ///< false for a command that found nothing to do
    QString Text{};       ///< the feedback line
};

/// Told of each command of the web administration pages with what it did.
using TzorSecurityChangeEvent = std::function<void(QObject* Sender, const TzorSecurityChange& Change)>;
