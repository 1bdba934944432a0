// Runs under Xvfb (its own ctest entry): each page shown in a real X window and saved as a PNG,
// with a font that holds the Chinese captions.
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include "pages/Form.h"
#include "support/WindowFixture.h"
#include "ui/qt/PageControl.h"

class Screenshot : public WindowFixture {};

TEST_F(Screenshot, EveryPage) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    TfrmDemo& w = Open();
    for (int page = 0; page < w.PageControl1->count(); ++page) {
        w.PageControl1->setCurrentIndex(page);
        QTest::qWait(50);
        const QString path = QStringLiteral(SCREENSHOT_DIR "/page%1-%2.png")
                                 .arg(page)
                                 .arg(w.PageControl1->widget(page)->objectName());
        const QImage image = w.grab().toImage();
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        const pages::Form& form = pages::DemoForm();
        EXPECT_EQ(image.size(),
                  QSize(form.clientWidth(), form.clientHeight()) * image.devicePixelRatio());
        // More than a blank sheet: many distinct colours where text and frames are drawn.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 4) << path.toStdString();
        std::printf("screenshot %s\n", path.toLocal8Bit().constData());
    }
}
