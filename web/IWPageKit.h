#pragma once

// What the suite's web pages share: their fixed paths and colours, the four images, and the
// building of named controls. Internal to the web library.

#include "iw/IWAppForm.h"
#include "iw/IWControls.h"
#include "iw/IWHtml.h"
#include "iw/IWTreeView.h"

#include <QString>

namespace IWPageKit {

inline const QString SUserImage = QStringLiteral("/files/user.gif");
inline const QString SGroupsImage = QStringLiteral("/files/groups.gif");
inline const QString SPermissionImage = QStringLiteral("/files/permission.gif");
inline const QString SUserPermissionImage = QStringLiteral("/files/userpermission.gif");

inline constexpr TIWColor HeadingColor = 0xD5E4F8;
// The active tab's white text needs a darker blue than #7798C4 (2.97:1) to be read: 5.37:1.
inline constexpr TIWColor ActiveTabColor = 0x4A6C9B;
inline constexpr TIWColor InactiveTabColor = 0xBBD4F5;

// Registers the image resource ("IW_GFX_user") at its path ("/files/user.gif") with the
// server's internal files.
void RegisterImage(TIWAppForm* Form, const QString& ResourceName, const QString& Path);

// A control owned by Form, named, inside Parent (null: on the form), at the given place.
template <class T>
T* Make(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top, int Width = 0,
        int Height = 0) {
    auto* C = new T(Form);
    C->SetName(QLatin1String(Name));
    C->SetParent(Parent);
    C->SetBounds(Left, Top, Width, Height);
    return C;
}

// The heading band of a page (IWRegion2 with IWImageFile1 and the bold label lbFormPolicy).
struct THeading {
    TIWRegion* Band;
    TIWImageFile* Image;
    TIWLabel* Label;
};
THeading MakeHeading(TIWAppForm* Form, int Width, const QString& Image, const QString& Caption);

// A label and a button in the pages' style.
TIWLabel* MakeLabel(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top,
                    const QString& Caption, int Width = 0);
TIWButton* MakeButton(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top, int Width,
                      const QString& Caption);

// How the trees mark an item (a disabled user, a permission no one holds): greyed, still 5:1 against
// white, with a note read after the caption by screen readers.
inline constexpr TIWColor MarkedColor = 0x6B6B6B;
inline const QString SDisabledNote = QStringLiteral("(disabled)");
TIWTreeItemLook Marked(TIWTreeItemLook Look, const QString& Note);

// "10,009": counts read the same in every locale.
QString Count(qsizetype N);
// One or Many (with the count) as N is 1 or not.
QString Counted(qsizetype N, const QString& One, const QString& Many);
// What a list of users says under it: "1 user", "10,009 users", then ", 3 disabled" when
// WithDisabled (the disabled users are marked).
QString UsersCount(qsizetype Users, qsizetype Disabled, bool WithDisabled);

} // namespace IWPageKit
