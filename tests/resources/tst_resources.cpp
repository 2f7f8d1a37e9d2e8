#include <QImageReader>
#include <QSet>
#include <QtTest>

// The pictures the program loads from its resources, and the icon file that
// goes into the Windows program file.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void smallImage_data();
    void smallImage();
    void splash();
    void pictureForHigherRatio_data();
    void pictureForHigherRatio();
    void iconFileMatchesIconImages();
};

namespace {

const QRgb maskColour = qRgb(0xFF, 0x00, 0xFF);

QSet<QRgb> coloursUsed(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) | 0xFF000000u);
    }
    return colours;
}

} // namespace

void TestResources::smallImage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("side");

    QTest::newRow("icon 32") << ":/icon32.bmp" << 32;
    QTest::newRow("icon 16") << ":/icon16.bmp" << 16;
    QTest::newRow("find") << ":/find.bmp" << 16;
    QTest::newRow("cancel") << ":/cancel.bmp" << 16;
    QTest::newRow("send") << ":/send.bmp" << 16;
}

void TestResources::smallImage()
{
    QFETCH(QString, path);
    QFETCH(int, side);

    QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(side, side));
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QVERIFY(image.colorCount() <= 16);
    QVERIFY(coloursUsed(image).size() <= 16);

    // The program masks out magenta; the corner is background, and the
    // picture itself must not be mostly background.
    QCOMPARE(image.pixel(0, 0) | 0xFF000000u, maskColour);
    const QImage mask = image.createMaskFromColor(maskColour, Qt::MaskOutColor);
    int drawn = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            drawn += mask.pixelIndex(x, y) == 1;
    }
    QVERIFY2(drawn * 3 > side * side, qPrintable(QString::number(drawn)));
}

void TestResources::pictureForHigherRatio_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("small");
    QTest::addColumn<int>("scale");

    for (const char *name : {"find", "cancel", "send"}) {
        for (int scale : {2, 3}) {
            QTest::addRow("%s %dx", name, scale)
                << QStringLiteral(":/%1@%2x.png").arg(QLatin1String(name)).arg(scale)
                << QStringLiteral(":/%1.bmp").arg(QLatin1String(name)) << scale;
        }
    }
    QTest::newRow("icon 16 3x") << ":/icons/quorvane-48.png"
                                << ":/icon16.bmp" << 3;
    QTest::newRow("icon 32 2x") << ":/icons/quorvane-64.png"
                                << ":/icon32.bmp" << 2;
    QTest::newRow("icon 32 3x") << ":/icons/quorvane-96.png"
                                << ":/icon32.bmp" << 3;
}

// The pictures a screen at twice or three times the pixel ratio gets: the
// small picture's subject at that size, in its colours, with a transparent
// background, and drawn anew rather than the small one blown up.
void TestResources::pictureForHigherRatio()
{
    QFETCH(QString, path);
    QFETCH(QString, small);
    QFETCH(int, scale);

    const QImage smallImage(small);
    QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), smallImage.size() * scale);
    image = image.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);

    QSet<QRgb> opaque;
    const QSet<QRgb> palette = coloursUsed(smallImage);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            QCOMPARE(qAlpha(pixel), 255);
            opaque.insert(pixel);
            ++drawn;
        }
    }
    QVERIFY(opaque.size() <= 16);
    QVERIFY2(drawn * 3 > image.width() * image.height(), qPrintable(QString::number(drawn)));
    // The same colours as the small picture: it is the same subject.
    const QSet<QRgb> shared = QSet<QRgb>(opaque).intersect(palette);
    QVERIFY2(shared.size() * 4 >= opaque.size() * 3, qPrintable(QString::number(shared.size())));

    // Drawn anew: some scale x scale cell of it holds more than one colour.
    int mixedCells = 0;
    for (int y = 0; y < image.height(); y += scale) {
        for (int x = 0; x < image.width(); x += scale) {
            QSet<QRgb> cell;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx)
                    cell.insert(image.pixel(x + dx, y + dy));
            }
            mixedCells += cell.size() > 1;
        }
    }
    QVERIFY2(mixedCells >= 10, qPrintable(QString::number(mixedCells)));
}

void TestResources::splash()
{
    const QImage image(QStringLiteral(":/splash.bmp"));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(290, 332));
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.colorCount(), 256);

    QSet<int> indices;
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int index = image.pixelIndex(x, y);
            indices.insert(index);
            black += qRed(image.color(index)) == 0 && qGreen(image.color(index)) == 0
                     && qBlue(image.color(index)) == 0;
        }
    }
    QCOMPARE(indices.size(), 183);
    // Two indices of one colour would make the count above say less than it seems.
    QCOMPARE(coloursUsed(image).size(), 183);
    QVERIFY2(black * 2 > image.width() * image.height(), qPrintable(QString::number(black)));
}

void TestResources::iconFileMatchesIconImages()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("ico"));
    QImageReader reader(QStringLiteral(QUORVANE_RESOURCES_DIR "/quorvane.ico"));
    QCOMPARE(reader.imageCount(), 2);

    QSet<int> sides;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage fromIcon = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!fromIcon.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(fromIcon.width(), fromIcon.height());
        const int side = fromIcon.width();
        sides.insert(side);

        const QImage bitmap(QStringLiteral(":/icon%1.bmp").arg(side));
        QVERIFY(!bitmap.isNull());
        QCOMPARE(bitmap.size(), fromIcon.size());
        // Same picture: the icon's mask is transparent exactly where the
        // bitmap shows its mask colour, and every other pixel agrees.
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb want = bitmap.pixel(x, y) | 0xFF000000u;
                const QRgb got = fromIcon.pixel(x, y);
                if (want == maskColour)
                    QVERIFY2(qAlpha(got) == 0, qPrintable(QString("%1,%2").arg(x).arg(y)));
                else
                    QVERIFY2(got == want, qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        }
    }
    QCOMPARE(sides, QSet<int>({16, 32}));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
