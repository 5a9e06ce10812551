#include "uIWImpactCheck.h"

#include "iw/IWControls.h"
#include "rtl/Exception.h"

namespace {

const auto SPressAgain = QStringLiteral("Press \"%1\" again to go ahead.");
const auto SGoAhead = QStringLiteral("Go ahead?");

QString KeyOf(const TzorImpact& I) {
    return QStringList{QString::number(I.Kind), I.User, I.Group, I.Permission}.join(QChar(0x1F));
}

} // namespace

bool TIWImpactCheck::Allows(TzorSecurityManager* Manager, TIWButton* Button, const QList<int>& Selection,
                            const TCount& Count, QString& Line) {
    Line.clear();
    if (!Enabled) return true;
    TzorSecurityImpact Impact(Manager);
    const TzorImpact I = Count(Impact);
    // A change that would do nothing goes on to say so in the command's own words.
    if (!I.Applies()) return true;
    const QString Key = KeyOf(I);
    const bool Confirmed = Key == FKey && Selection == FSelection && FButton == Button;
    FKey.clear();
    FButton = nullptr;
    Line = I.Text();
    if (I.Users <= Threshold || Confirmed) return true;
    FKey = Key;
    FSelection = Selection;
    FButton = Button;
    FQuestion = Line + QLatin1Char('\n') + SGoAhead;
    Line += QLatin1Char(' ') + SPressAgain.arg(Button->Caption());
    return false;
}

QString TIWImpactCheck::Question(TzorSecurityManager* Manager, const QString& Question,
                                 const TCount& Count) const {
    try {
        TzorSecurityImpact Impact(Manager);
        const QString Line = Count(Impact).Text();
        return Line.isEmpty() ? Question : Question + QStringLiteral("\n\n") + Line;
    } catch (const EDatabaseError& E) {
        // The page is rendered all the same; the command itself meets the error if it persists.
        qWarning("security settings: %s", qUtf8Printable(E.Message()));
        return Question;
    }
}

void TIWImpactCheck::Render(const QList<int>& Selection) {
    if (FAsked && FAsked->Confirmation() == FAskedWith) FAsked->SetConfirmation(FAskedBefore);
    FAsked = nullptr;
    if (!FButton) return;
    if (Selection != FSelection) {
        FKey.clear();
        FButton = nullptr;
        return;
    }
    FAsked = FButton;
    FAskedBefore = FButton->Confirmation();
    FAskedWith = FAskedBefore.isEmpty() ? FQuestion : FAskedBefore + QStringLiteral("\n\n") + FQuestion;
    FButton->SetConfirmation(FAskedWith);
}
