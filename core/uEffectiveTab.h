#pragma once

/// @file
/// The "Effective" tab of the desktop security dialog: a user's permissions with their sources,
/// and a permission's holders.

#include "orvo/core/uSecControl.h"

#include "orvo/vcl/ComCtrls.h"
#include "orvo/vcl/ImgList.h"
#include "orvo/vcl/PageControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TSecDlgMarks;

/// The "Effective" tab of the security dialog: pick a user and see every permission a login of the
/// user holds, with where each comes from ("direct", "via Staff"); pick a permission of the catalogue
/// and see every user who holds it, disabled users greyed and marked. The search box narrows both
/// lists. The lists and the answer are read when the tab becomes the current one (the other tabs'
/// commands run while it is not) and on RefreshEffective.
class TEffectiveTab : public QObject {
    Q_OBJECT
public:
    /// The image indexes of the nodes in Images: users and permissions.
    struct TImages {
        TImageList* List; ///< the dialog's image list (not owned)
        int User;         ///< a user node
        int Permission;   ///< a permission node
    };

    /// The tab as the last page of Pages, its controls owned by the page, this object by Pages.
    TEffectiveTab(TPageControl* Pages, const TImages& Images);

    /// The manager whose tables the tab reads (not owned).
    void SetManager(TzorSecurityManager* Value) { FManager = Value; }
    /// The dialog's marks (not owned): the user picker greys disabled users, says how many users it
    /// lists and searches full names as the dialog's users tree does, by the same switches.
    void SetMarks(TSecDlgMarks* Value);

    /// @name The tab's components, named as the members
    /// @{

    /// The page; the search box; the users and the catalogue to pick from, with their labels; what
    /// the pick gives, under the label that says what was picked.
    TTabSheet* tsEffective;
    QLineEdit* edEffectiveSearch;
    QLabel* lblEffectiveUsers;
    TTreeView* tvEffectiveUsers;
    QLabel* lblEffectiveUsersCount = nullptr; ///< under the user picker, made by SetMarks
    QLabel* lblEffectivePermissions;
    TTreeView* tvEffectivePermissions;
    QLabel* lblEffective;
    TTreeView* tvEffective;
    /// @}

    /// The item data role that holds a catalogue node's name (a user node's caption is the name).
    static constexpr int NameRole = Qt::UserRole + 20;

    /// Reads the lists and the answer again when the tab is current, and marks them to be read when
    /// it becomes current otherwise: the tables changed.
    void RefreshEffective();
    /// Shows the permissions of UserName with their sources.
    void PickUser(const QString& UserName);
    /// Shows the holders of Permission with their sources.
    void PickPermission(const QString& Permission);

    /// @name Event handlers
    /// @{

    /// A node picked in one of the lists, and the search text changed.
    void tvEffectiveUsersChange(QObject* Sender, TTreeNode* Node);
    void tvEffectivePermissionsChange(QObject* Sender, TTreeNode* Node);
    void edEffectiveSearchChange(QObject* Sender);
    /// @}

private:
    enum TPick { pkNone, pkUser, pkPermission };
    bool Current() const;
    void Read();
    void FillLists();
    void FillAnswer();
    void Narrow();

    TPageControl* FPages;
    TImages FImages;
    QPointer<TzorSecurityManager> FManager;
    TSecDlgMarks* FMarks = nullptr;
    QStringList FFullNames; ///< per user row its full name, read at the first search after a fill
    bool FFullNamesRead = false;
    TPick FPick = pkNone;
    QString FPicked;
    bool FStale = true;
    bool FFilling = false;
};
