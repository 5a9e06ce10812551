#pragma once

/// @file
/// Search boxes, counts and marks on the trees of the desktop security dialog.

#include "orvo/core/uSecControl.h"

#include "orvo/vcl/ComCtrls.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

/// What lets the dialog's trees answer an administrator's questions, each part behind a switch of
/// its own: a search box over the users and the groups tree that narrows it to the names (for users
/// also the full names) containing the typed text, ASCII letter case ignored, Return selecting the
/// first one left; disabled users greyed in every tree that lists users, with "(disabled)" for screen
/// readers; a label under each tree with how many items it holds ("10,009 users, 3 disabled");
/// catalogue permissions that no grant names marked. Nothing here reads a whole table the dialog
/// does not read anyway: the enabled flags come with the user names, full names are read at the
/// first search after a refresh, and whether a permission is held is looked up for the rows in view.
class TSecDlgMarks : public QObject {
    Q_OBJECT
public:
    /// The six trees of the dialog (not owned), each in a panel whose layout is a column.
    struct TTrees {
        TTreeView* UsersUsers;        ///< users with their grants
        TTreeView* UsersPermissions;  ///< the catalogue, Users page
        TTreeView* GroupsGroups;      ///< groups with their grants
        TTreeView* GroupsPermissions; ///< the catalogue, Groups page
        TTreeView* MembershipGroups;  ///< groups with their members
        TTreeView* MembershipUsers;   ///< the users list of the Membership page
    };

    /// Adds the search boxes over UsersUsers and GroupsGroups and a count label under each tree, in
    /// the trees' panels; owned by Owner.
    TSecDlgMarks(QObject* Owner, const TTrees& Trees);

    /// The manager whose tables the trees show (not owned).
    void SetManager(TzorSecurityManager* Value) { FManager = Value; }

    /// Whether the users and groups trees have a search box (default true).
    bool ShowSearch() const { return FShowSearch; }
    /// Sets ShowSearch.
    void SetShowSearch(bool Value);
    /// Whether disabled users are greyed and marked (default true); read at the next refresh.
    bool MarkDisabledUsers() const { return FMarkDisabledUsers; }
    /// Sets MarkDisabledUsers.
    void SetMarkDisabledUsers(bool Value) { FMarkDisabledUsers = Value; }
    /// Whether each tree says how many items it holds (default true).
    bool ShowCounts() const { return FShowCounts; }
    /// Sets ShowCounts.
    void SetShowCounts(bool Value);
    /// Whether catalogue permissions that no grant names are marked (default true).
    bool MarkUnheldPermissions() const { return FMarkUnheld; }
    /// Sets MarkUnheldPermissions.
    void SetMarkUnheldPermissions(bool Value);

    /// @name The added components, named as the members
    /// @{

    /// The search boxes; the count labels, one under each tree.
    QLineEdit* edUsersSearch = nullptr;
    QLineEdit* edGroupsSearch = nullptr;
    QLabel* lblUsersUsersCount = nullptr;
    QLabel* lblUsersPermissionsCount = nullptr;
    QLabel* lblGroupsGroupsCount = nullptr;
    QLabel* lblGroupsPermissionsCount = nullptr;
    QLabel* lblMembershipGroupsCount = nullptr;
    QLabel* lblMembershipUsersCount = nullptr;
    /// @}

    /// The user names of the user table in table order, in one scan that also reads, with
    /// MarkDisabledUsers, which users a login would refuse; Fallback reads the names otherwise.
    QStringList ReadUserNames(const std::function<QStringList()>& Fallback);
    /// The same read for another list of users: the names, and in DisabledRows the rows of the users
    /// to grey (none without MarkDisabledUsers); the dialog's own marks stay as they are.
    QStringList ReadUsers(const std::function<QStringList()>& Fallback, std::vector<int>& DisabledRows) const;
    /// The full names of the users listed as Names (user-table order), read now; empty when the table
    /// has no such column or no longer lists those names.
    QStringList ReadFullNames(const QStringList& Names) const;
    /// Makes Tree, a list of the user names as ReadUsers gives them (the Effective tab's picker), one
    /// of the user trees: its greyed rows read "(disabled)" to screen readers, and a count label named
    /// LabelName goes under it, shown as ShowCounts has it. The label is owned by Tree's panel.
    QLabel* AddUsersList(TTreeView* Tree, const char* LabelName);
    /// After the user trees were filled from ReadUserNames: greys the disabled users there.
    void UsersFilled();
    /// Per row of the Membership page's users list, whether that user is shown disabled.
    std::vector<bool> ListedDisabled() const;
    /// Greys Node, a user under a group, when Disabled.
    void MarkMember(TTreeNode* Node, bool Disabled) const;
    /// The grants changed: whether a permission is held is looked up again as rows come into view.
    void GrantsChanged();

    /// The text the count label of Tree shows, as ShowCounts has it.
    QString CountText(const TTreeView* Tree) const;
    /// Narrows Tree (the users or the groups tree) to the nodes that match the text of its search
    /// box, or shows them all again when the box is empty; the number of nodes left.
    int Search(TTreeView* Tree);

    /// Sets the count label of Tree to CountText, after its rows were greyed (SetDimmed).
    void UpdateCount(TTreeView* Tree);

private:
    std::optional<QStringList> ReadDisabledApart(const std::function<QStringList()>& Fallback,
                                                 std::vector<int>& DisabledRows) const;
    void MarkHeld(TTreeView* Tree, const QList<int>& Rows);
    QLineEdit* SearchBox(TTreeView* Tree, const char* Name);
    QLabel* CountLabel(TTreeView* Tree, const char* Name);

    TTrees FTrees;
    TzorSecurityManager* FManager = nullptr;
    bool FShowSearch = true;
    bool FMarkDisabledUsers = true;
    bool FShowCounts = true;
    bool FMarkUnheld = true;
    std::vector<int> FDisabledRows; ///< the rows of the disabled users, as the last read found them
    QStringList FFullNames;         ///< per user row its full name, read at the first search
    bool FFullNamesRead = false;
    QHash<QString, bool> FHeld;                   ///< per folded permission name whether a grant names it
    QHash<const TTreeView*, QLabel*> FUsersLists; ///< lists added by AddUsersList, with their counts
};
