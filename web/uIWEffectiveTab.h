#pragma once

/// @file
/// The "Effective" tab of the web security page: a user's permissions with their sources, and a
/// permission's holders.

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"
#include "orvo/iw/IWTreeView.h"

#include "orvo/core/uSecControl.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

/// The "Effective" tab of a security page: pick a user and see every permission a login of the user
/// holds, with where each comes from ("direct", "via Staff"); pick a permission of the catalogue and
/// see every user who holds it, disabled users marked. The three trees load on demand, so the tab
/// costs what it shows; the lists are read when the tab is first shown and after RefreshEffective.
class TIWEffectiveTab : public QObject {
    Q_OBJECT
public:
    /// The tab's page and controls on Form (which owns them and this object), as the last page of Tabs.
    TIWEffectiveTab(TIWAppForm* Form, TIWTabControl* Tabs);

    /// The manager whose tables the tab reads (not owned).
    void SetManager(TzorSecurityManager* Value) { FManager = Value; }

    /// The switches of the page that the user picker follows, as the page's trees of users do.
    struct TMarks {
        bool SearchFullNames = true;   ///< the search matches a user's full name as well as the name
        bool MarkDisabledUsers = true; ///< disabled users greyed, "(disabled)" for screen readers
        bool ShowCounts = true;        ///< the count under the picker ("10,009 users, 3 disabled")
    };
    /// Sets the switches; a change reads the lists again at the next rendering.
    void SetMarks(const TMarks& Value);

    /// @name The tab's components, owned by the form and named as the members
    /// @{

    /// The page; the users (with their count under them) and the catalogue to pick from; what the pick
    /// gives, under the label that says what was picked.
    TIWTabPage* IWTabControl1Page3;
    TIWLabel* lbEffectiveUsers;
    TIWTreeView* tvEffectiveUsers;
    TIWLabel* lbEffectiveUsersCount;
    TIWLabel* lbEffectivePermissions;
    TIWTreeView* tvEffectivePermissions;
    TIWLabel* lbEffective;
    TIWTreeView* tvEffective;
    /// @}

    /// Reads the lists and the pick's answer again at the next rendering of the tab (at once when the
    /// tab is shown): the tables changed.
    void RefreshEffective();
    /// Before each rendering: fills what the shown tab needs and has not read yet.
    void Render();

    /// Shows the permissions of UserName with their sources.
    void PickUser(const QString& UserName);
    /// Shows the holders of Permission with their sources.
    void PickPermission(const QString& Permission);

    /// @name Event handlers
    /// @{

    /// The clicks on the two pickers.
    void tvEffectiveUsersTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void tvEffectivePermissionsTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    /// @}

private:
    enum TPick { pkNone, pkUser, pkPermission };
    bool Shown() const;
    void FillLists();
    void FillAnswer();
    void MatchFullNames(const QString& Folded, std::vector<int>& Also);

    TIWTabControl* FTabs;
    TMarks FMarks;
    qsizetype FUserCount = 0;
    QList<QString> FFullNames; // by the users' order, read at the first search after a fill
    bool FFullNamesRead = false;
    QPointer<TzorSecurityManager> FManager;
    TPick FPick = pkNone;
    QString FPicked;
    bool FListsRead = false;
    bool FAnswerRead = true;
};
