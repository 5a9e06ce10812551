#include "uIWAboutZORSecurity.h"

#include "uSecControl.h"

#include "vcl/Buttons.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

const QString SVersion = QString::fromLatin1(TzorSecurityManager::VersionText);

const QString STitle = QStringLiteral("Orvo Security ");
const QString SWebCaption = QStringLiteral("On the web:");
const QString SSupportCaption = QStringLiteral("Technical support:");
const QString SSalesCaption = QStringLiteral("Licences and sales:");
const QString SNotice = QStringLiteral("Application security for Qt desktop and web applications.");
const QString SOK = QStringLiteral("OK");

// A label that runs its handler when clicked: the link labels.
class TLinkLabel : public QLabel {
public:
    TLinkLabel(const QString& Text, QWidget* Parent, std::function<void()> OnClick)
        : QLabel(Text, Parent)
        , FOnClick(std::move(OnClick)) {
        QFont F = font();
        F.setUnderline(true);
        setFont(F);
        QPalette P = palette();
        P.setColor(QPalette::WindowText, Qt::blue);
        setPalette(P);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override {
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) FOnClick();
        QLabel::mouseReleaseEvent(Event);
    }

private:
    std::function<void()> FOnClick;
};

QLabel* Caption(const char* Name, const QString& Text, QWidget* Parent, QRect Geometry) {
    auto* L = Named(new QLabel(Text, Parent), Name);
    L->setGeometry(Geometry);
    return L;
}

} // namespace

TPropertyAttributes TVersionEditor::GetAttributes() const {
    return paDialog | paMultiSelect | paRevertable;
}

QString TVersionEditor::GetValue() const {
    return SVersion;
}

void TVersionEditor::SetValue(const QString&) {}

bool TVersionEditor::AllEqual() const {
    if (PropCount() <= 1) return true;
    const QString First = GetStrValueAt(0);
    for (int I = 1; I < PropCount(); ++I)
        if (GetStrValueAt(I) != First) return false;
    return true;
}

void TVersionEditor::Edit() {
    const auto Box = std::make_unique<TfrmAboutZorUtilities>();
    Box->ShowModal();
}

TfrmAboutZorUtilities::TfrmAboutZorUtilities(QWidget* Parent)
    : TForm(Parent) {
    setObjectName(QStringLiteral("frmAboutZorUtilities"));
    setWindowTitle(QStringLiteral("About Orvo Security"));
    // A fixed dialog border at the system's own size, white, whatever the screen's font size.
    setFixedSize(387, 272);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    QPalette P = palette();
    P.setColor(QPalette::Window, Qt::white);
    setPalette(P);
    setAutoFillBackground(true);

    Image1 = Named(new QLabel(this), "Image1");
    Image1->setGeometry(8, 8, 371, 65);
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QStringLiteral(":/dialogs/EDIT_BANNER.png")));

    labTitle = Named(new QLabel(STitle, this), "labTitle");
    labTitle->setGeometry(8, 80, 371, 32);
    QFont TitleFont = labTitle->font();
    TitleFont.setBold(true);
    TitleFont.setPointSize(16);
    labTitle->setFont(TitleFont);

    Label4 = Caption("Label4", SWebCaption, this, {180, 118, 199, 16});
    Label1 = Named(new TLinkLabel(WebAddress, this, [this] { Label1Click(); }), "Label1");
    Label1->setGeometry(180, 134, 199, 16);
    Label3 = Caption("Label3", SSupportCaption, this, {180, 154, 199, 16});
    Label5 = Named(new TLinkLabel(SupportAddress, this, [this] { Label5Click(); }), "Label5");
    Label5->setGeometry(180, 170, 199, 16);
    Label6 = Caption("Label6", SSalesCaption, this, {180, 190, 199, 16});
    Label7 = Named(new TLinkLabel(SalesAddress, this, [this] { Label7Click(); }), "Label7");
    Label7->setGeometry(180, 206, 199, 16);

    Bevel1 = Named(new QFrame(this), "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 272 - 37, 387, 2);
    Label8 = Caption("Label8", SNotice, this, {8, 272 - 29, 290, 22});
    Label8->setWordWrap(true);
    QFont Small = Label8->font();
    Small.setPointSizeF(Small.pointSizeF() * 0.8);
    Label8->setFont(Small);

    btnOK = Named(new TButton(SOK, this), "btnOK");
    btnOK->setGeometry(387 - 83, 272 - 31, 75, 25);
    btnOK->SetDefault(true);
    btnOK->SetModalResult(mrOk);

    if (QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TfrmAboutZorUtilities::~TfrmAboutZorUtilities() = default;

void TfrmAboutZorUtilities::FormCreate() {
    labTitle->setText(labTitle->text() + SVersion);
}

void TfrmAboutZorUtilities::Label1Click() {
    QDesktopServices::openUrl(QUrl(WebAddress));
}

void TfrmAboutZorUtilities::Label5Click() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + SupportAddress));
}

void TfrmAboutZorUtilities::Label7Click() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + SalesAddress));
}
