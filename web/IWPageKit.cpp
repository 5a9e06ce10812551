#include "IWPageKit.h"

#include "uSecControl.h"

#include "iw/IWServerController.h"

namespace IWPageKit {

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
