#include "USecCoreReg.h"
#include "uFormPolicy.h"
#include "uProxy.h"
#include "uSecControl.h"

#include "ide/Palette.h"
#include "rtl/JsonStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QtEndian>

#include <memory>

using ::testing::ElementsAre;

namespace {

const QMetaObject* const CoreClasses[] = {&TzorSecurityManager::staticMetaObject,
                                          &TzorFormPolicy::staticMetaObject, &TzorProxy::staticMetaObject};

class USecCoreRegTest : public ::testing::Test {
protected:
    void SetUp() override { USecCoreReg::Register(); }
};

TEST_F(USecCoreRegTest, PutsTheThreeComponentsOnTheirPageInOrderOnce) {
    USecCoreReg::Register();
    EXPECT_THAT(PaletteClasses("Orvo Security"), ElementsAre(CoreClasses[0], CoreClasses[1], CoreClasses[2]));
    EXPECT_EQ(PalettePages().count("Orvo Security"), 1);
}

// The bytes of the resource, as the design host's bitmap loader gets them.
struct TBitmapHeader {
    explicit TBitmapHeader(const QByteArray& Bytes)
        : Data(Bytes) {}
    quint32 U32(int Offset) const { return qFromLittleEndian<quint32>(Data.constData() + Offset); }
    qint32 I32(int Offset) const { return qFromLittleEndian<qint32>(Data.constData() + Offset); }
    quint16 U16(int Offset) const { return qFromLittleEndian<quint16>(Data.constData() + Offset); }
    QByteArray Data;
};

TEST_F(USecCoreRegTest, EachComponentHasAPaletteBitmapOf24By24With256Colours) {
    for (const QMetaObject* Class : CoreClasses) {
        const QString Resource = QStringLiteral(":/") + QString::fromLatin1(Class->className()).toUpper();
        SCOPED_TRACE(Resource.toStdString());

        QFile File(Resource);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        const TBitmapHeader H(File.readAll());
        const int PixelOffset = 14 + 40 + 256 * 4;
        ASSERT_EQ(H.Data.size(), PixelOffset + 24 * 24);
        EXPECT_EQ(H.Data.left(2), "BM");
        EXPECT_EQ(H.U32(2), quint32(H.Data.size()));
        EXPECT_EQ(H.U32(10), quint32(PixelOffset));
        EXPECT_EQ(H.U32(14), 40u); // BITMAPINFOHEADER
        EXPECT_EQ(H.I32(18), 24);
        EXPECT_EQ(H.I32(22), 24); // positive: bottom-up rows
        EXPECT_EQ(H.U16(26), 1);
        EXPECT_EQ(H.U16(28), 8);    // biBitCount
        EXPECT_EQ(H.U32(30), 0u);   // uncompressed
        EXPECT_EQ(H.U32(46), 256u); // biClrUsed: a full palette

        const QImage Image = PaletteBitmap(Class);
        ASSERT_FALSE(Image.isNull());
        EXPECT_EQ(Image.size(), QSize(24, 24));
        EXPECT_EQ(Image.format(), QImage::Format_Indexed8);
        EXPECT_EQ(Image.colorCount(), 256);
        // The bottom-left pixel is the clear colour, and at least a quarter of the pixels are drawn.
        EXPECT_EQ(QColor(Image.pixel(0, 23)), QColor(0xFF00FF));
        int Drawn = 0;
        for (int Y = 0; Y < 24; ++Y)
            for (int X = 0; X < 24; ++X)
                Drawn += QColor(Image.pixel(X, Y)) != QColor(0xFF00FF);
        EXPECT_GE(Drawn, 24 * 24 / 4);
    }
}

TEST_F(USecCoreRegTest, TheComponentsAreCreatedAndStreamedByTheirClassNames) {
    TDataModule Root;
    Root.SetName("Security");
    for (const QMetaObject* Class : CoreClasses) {
        QObject* Created = CreateRegisteredComponent(QString::fromLatin1(Class->className()), &Root);
        ASSERT_NE(Created, nullptr) << Class->className();
        EXPECT_EQ(Created->metaObject(), Class);
        EXPECT_EQ(Created->parent(), &Root);
        static_cast<TComponent*>(Created)->SetName(QString::fromLatin1(Class->className()).mid(4));
    }
    const std::unique_ptr<QObject> Read(ReadComponentText(WriteComponentText(&Root), nullptr, true));
    for (const QMetaObject* Class : CoreClasses) {
        const QObject* Component = static_cast<TComponent*>(Read.get())
                                       ->FindComponent(QString::fromLatin1(Class->className()).mid(4));
        ASSERT_NE(Component, nullptr) << Class->className();
        EXPECT_EQ(Component->metaObject(), Class);
    }
}

} // namespace
