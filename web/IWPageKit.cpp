#include "IWPageKit.h"

#include "uSecControl.h"

#include "iw/IWServerController.h"

#include <QLocale>

namespace IWPageKit {

namespace {
const auto SUsersCount = QStringLiteral("%1 users");
const auto SOneUser = QStringLiteral("1 user");
const auto SDisabledCount = QStringLiteral(", %1 disabled");
} // namespace

TIWTreeItemLook Marked(TIWTreeItemLook Look, const QString& Note) {
    Look.FontColor = MarkedColor;
    Look.Note = Note;
    return Look;
}

QString Count(qsizetype N) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(N));
}

QString Counted(qsizetype N, const QString& One, const QString& Many) {
    return N == 1 ? One : Many.arg(Count(N));
}

QString UsersCount(qsizetype Users, qsizetype Disabled, bool WithDisabled) {
    QString Text = Counted(Users, SOneUser, SUsersCount);
    if (WithDisabled) Text += SDisabledCount.arg(Count(Disabled));
    return Text;
}

void RegisterImage(TIWAppForm* Form, const QString& ResourceName, const QString& Path) {
    TIWServerController* Controller = Form->ServerController();
    if (Controller && !Controller->InternalFiles()->Contains(Path))
        Controller->InternalFiles()->Add(ResourceName, Path);
}

THeading MakeHeading(TIWAppForm* Form, int Width, const QString& Image, const QString& Caption) {
    THeading H;
    H.Band = Make<TIWRegion>(Form, "IWRegion2", nullptr, 0, 0, Width, 25);
    H.Band->SetColor(HeadingColor);
    H.Image = Make<TIWImageFile>(Form, "IWImageFile1", H.Band, 5, 4, 16, 16);
    H.Image->SetImageFile(Image);
    H.Label = Make<TIWLabel>(Form, "lbFormPolicy", H.Band, 27, 4);
    H.Label->SetCaption(Caption);
    H.Label->SetFontBold(true);
    H.Label->SetHeadingLevel(1);
    return H;
}

TIWLabel* MakeLabel(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top,
                    const QString& Caption, int Width) {
    auto* L = Make<TIWLabel>(Form, Name, Parent, Left, Top, Width, 0);
    L->SetCaption(Caption);
    return L;
}

TIWButton* MakeButton(TIWAppForm* Form, const char* Name, TIWControl* Parent, int Left, int Top, int Width,
                      const QString& Caption) {
    auto* B = Make<TIWButton>(Form, Name, Parent, Left, Top, Width, 25);
    B->SetCaption(Caption);
    return B;
}

} // namespace IWPageKit
