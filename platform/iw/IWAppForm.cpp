#include "IWAppForm.h"

#include "IWApplication.h"

#include "rtl/Exception.h"

#include <mutex>

namespace {

struct TDefaultMainForm {
    std::mutex Lock;
    std::function<TIWAppForm*()> Factory;
};

TDefaultMainForm& DefaultMainForm() {
    static TDefaultMainForm Instance;
    return Instance;
}

} // namespace

void SetDefaultMainForm(std::function<TIWAppForm*()> Factory) {
    TDefaultMainForm& D = DefaultMainForm();
    const std::lock_guard Guard(D.Lock);
    D.Factory = std::move(Factory);
}

TIWAppForm* CreateDefaultMainForm() {
    std::function<TIWAppForm*()> Factory;
    {
        TDefaultMainForm& D = DefaultMainForm();
        const std::lock_guard Guard(D.Lock);
        Factory = D.Factory;
    }
    return Factory ? Factory() : nullptr;
}

TIWLayoutMgr::TIWLayoutMgr(QObject* AOwner)
    : TComponent(AOwner) {}

TIWAppForm::TIWAppForm(QObject* AOwner)
    : TComponent(AOwner)
    , FApplication(TIWApplication::Current()) {
    if (!FApplication)
        throw Exception(QStringLiteral("A web form can only be created while a request of its session runs"));
    FApplication->AddForm(this);
}

TIWAppForm::~TIWAppForm() {
    if (FApplication) FApplication->FormDestroyed(this);
}

TIWServerController* TIWAppForm::ServerController() const {
    return FApplication ? FApplication->ServerController() : nullptr;
}

void TIWAppForm::Show() {
    if (FApplication) FApplication->ShowForm(this);
}

void TIWAppForm::Release() {
    if (FApplication) FApplication->ReleaseForm(this);
}

void TIWAppForm::DoCreate() {
    if (FOnCreate) FOnCreate(this);
}

void TIWAppForm::DoRender() {
    if (FOnRender) FOnRender(this);
}

QList<TIWControl*> TIWAppForm::TopControls() const {
    QList<TIWControl*> Result;
    for (QObject* C : OwnedComponents(this))
        if (auto* Control = qobject_cast<TIWControl*>(C); Control && !Control->Parent())
            Result.append(Control);
    return Result;
}

bool TIWAppForm::HasAsyncEvents() const {
    for (QObject* C : OwnedComponents(this))
        if (auto* Control = qobject_cast<TIWControl*>(C); Control && Control->HasAsyncEvents()) return true;
    return false;
}

void TIWAppForm::RenderBody(TIWRenderContext& Context, QString& Out) {
    QString Style;
    if (FWidth > 0) Style += QStringLiteral("width:%1px;").arg(FWidth);
    if (FHeight > 0) Style += QStringLiteral("height:%1px;").arg(FHeight);
    if (FColor >= 0) Style += QLatin1String("background-color:") + HtmlColor(FColor) + QLatin1Char(';');
    // The page's content is its main landmark, so assistive technology can go straight to it.
    Out += QLatin1String("<main class=\"iw-page\" style=\"") + HtmlEscape(Style) + QLatin1String("\">");
    for (TIWControl* Control : TopControls())
        Control->Render(Context, Out);
    Out += QLatin1String("</main>");
}
