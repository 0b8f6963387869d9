// The two splash canvases, pixel by pixel where it matters, and the failure
// path of create_splash.
#include "app/gui/splash.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>

namespace kestrune {
namespace {

const QColor kDark(20, 20, 20);
const QColor kLeft(200, 30, 30);   // left half of the test pictures
const QColor kRight(30, 60, 200);  // right half

// Near-white pixels in rows top..bottom (inclusive) and columns left..right.
int white_pixels(const QImage& image, int top, int bottom, int left = 0, int right = -1) {
    if (right < 0) right = image.width() - 1;
    int count = 0;
    for (int y = std::max(top, 0); y <= std::min(bottom, image.height() - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, image.width() - 1); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) ++count;
        }
    return count;
}

bool same_colour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// A picture whose left half and right half differ, so that a fitted canvas
// shows whether the aspect ratio was kept.
QString write_picture(const QTemporaryDir& dir, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height(), kLeft);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), kRight);
    painter.end();
    const QString path = dir.filePath(QStringLiteral("splash.png"));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QString write_bytes(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("splash.png"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A well-formed PNG header that claims width x height pixels and holds no
// pixel data: decoding it trusts the header, which is what must not happen.
QByteArray png_header_claiming(quint32 width, quint32 height) {
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                                         static_cast<uInt>(body.size()))),
                              crc.data());
        return out + crc;
    };
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", {});
}

TEST(DrawnSplash, DarkCanvasWithTitleArtAndLowFooter) {
    const QImage canvas = build_splash_canvas(QString()).toImage();
    ASSERT_EQ(canvas.size(), QSize(800, 600));
    EXPECT_TRUE(same_colour(canvas.pixelColor(5, 5), kDark));
    EXPECT_TRUE(same_colour(canvas.pixelColor(795, 595), kDark));

    EXPECT_EQ(white_pixels(canvas, 0, 35), 0);
    EXPECT_GT(white_pixels(canvas, 40, 100), 200) << "title";
    EXPECT_EQ(white_pixels(canvas, 105, 225), 0);
    // Art: baselines at 250..400 starting at x = 250; nothing left of it.
    EXPECT_GT(white_pixels(canvas, 230, 405, 250, 600), 200) << "text art";
    EXPECT_EQ(white_pixels(canvas, 200, 420, 0, 249), 0);
    for (int baseline = 250; baseline <= 400; baseline += 25)
        EXPECT_GT(white_pixels(canvas, baseline - 20, baseline + 4, 250, 600), 0) << "art line at " << baseline;
    EXPECT_EQ(white_pixels(canvas, 410, 549), 0);
    EXPECT_GT(white_pixels(canvas, 550, 599), 50) << "footer";
}

struct FitCase {
    QSize picture;
    QSize canvas;
};

class ImageSplash : public ::testing::TestWithParam<FitCase> {};

TEST_P(ImageSplash, FitsPictureAndDrawsNamesInItsBands) {
    const FitCase& c = GetParam();
    QTemporaryDir dir;
    const QImage canvas = build_splash_canvas(write_picture(dir, c.picture)).toImage();
    ASSERT_EQ(canvas.size(), c.canvas);
    const int h = canvas.height();
    // Both halves survive: the picture was fitted, not cropped or stretched.
    EXPECT_TRUE(same_colour(canvas.pixelColor(20, h / 2), kLeft));
    EXPECT_TRUE(same_colour(canvas.pixelColor(canvas.width() - 20, h / 2), kRight));

    EXPECT_EQ(white_pixels(canvas, 0, 35), 0);
    EXPECT_GT(white_pixels(canvas, 40, 100), 200) << "title";
    EXPECT_EQ(white_pixels(canvas, 105, h - 105), 0) << "the image splash has no text art";
    EXPECT_GT(white_pixels(canvas, h - 100, h - 50), 50) << "footer";
    EXPECT_EQ(white_pixels(canvas, h - 45, h - 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageSplash,
                         ::testing::Values(FitCase{{1600, 1200}, {800, 600}},  // down
                                           FitCase{{1000, 500}, {800, 400}},   // down, lower than 600
                                           FitCase{{400, 300}, {800, 600}},    // up
                                           FitCase{{800, 600}, {800, 600}}));  // as it is

// Everything that exists but must not be shown as a picture gives the plain
// dark canvas, painted as the image splash: title, footer at 500..550, no art.
TEST(ImageSplash, UndecodableOrHostileFileGivesPlainDarkCanvas) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"text", QByteArray("this is not a picture\n")},
        {"empty file", QByteArray()},
        {"truncated PNG", png_header_claiming(64, 64)},
        {"header claiming 100000 x 100000", png_header_claiming(100000, 100000)},
        {"header claiming 16385 x 1", png_header_claiming(16385, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QImage canvas = build_splash_canvas(write_bytes(dir, c.bytes)).toImage();
        ASSERT_EQ(canvas.size(), QSize(800, 600));
        EXPECT_TRUE(same_colour(canvas.pixelColor(400, 300), kDark));
        EXPECT_GT(white_pixels(canvas, 40, 100), 200);
        EXPECT_EQ(white_pixels(canvas, 105, 495), 0);
        EXPECT_GT(white_pixels(canvas, 500, 550), 50);
        EXPECT_EQ(white_pixels(canvas, 555, 599), 0);
    }
}

// A real picture wider than the side limit is refused before decoding.
TEST(ImageSplash, PictureBeyondSideLimitIsNotDecoded) {
    QTemporaryDir dir;
    const QImage canvas = build_splash_canvas(write_picture(dir, {SPLASH_MAX_IMAGE_SIDE + 1, 2})).toImage();
    ASSERT_EQ(canvas.size(), QSize(800, 600));
    EXPECT_TRUE(same_colour(canvas.pixelColor(400, 300), kDark));
}

// A sliver would scale to zero width and leave no canvas at all.
TEST(ImageSplash, SliverKeepsAtLeastOnePixel) {
    QTemporaryDir dir;
    const QPixmap canvas = build_splash_canvas(write_picture(dir, {2, 4000}));
    EXPECT_FALSE(canvas.isNull());
    EXPECT_EQ(canvas.height(), 600);
    EXPECT_GE(canvas.width(), 1);
}

TEST(CreateSplash, ChoosesVariantByFileAndStaysOnTop) {
    QTemporaryDir dir;
    QString seen = QStringLiteral("not called");
    auto recording = [&seen](const QString& path) {
        seen = path;
        return build_splash_canvas(path);
    };
    auto drawn = create_splash(dir.path(), recording);
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(drawn->pixmap().size(), QSize(800, 600));
    EXPECT_TRUE(drawn->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    const QString picture = write_picture(dir, {1000, 500});
    auto image = create_splash(dir.path(), recording);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(QFileInfo(seen), QFileInfo(picture));
    EXPECT_EQ(image->pixmap().size(), QSize(800, 400));
}

TEST(CreateSplash, AnyFailureIsOneStdoutLineAndNoSplash) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QString directory;
        SplashCanvasBuilder builder;
        std::string line;
    } cases[] = {
        {"exception", dir.path(), [](const QString&) -> QPixmap { throw std::runtime_error("disk on fire"); },
         "Splash error: disk on fire\n"},
        {"empty canvas", dir.path(), [](const QString&) { return QPixmap(); },
         "Splash error: the splash canvas came out empty\n"},
        {"foreign throw", dir.path(), [](const QString&) -> QPixmap { throw 42; },
         "Splash error: unknown failure\n"},
        {"no directory", QString(), &build_splash_canvas,
         "Splash error: the program's directory is unknown\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();
        auto splash = create_splash(c.directory, c.builder);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(splash, nullptr);
    }
}

}  // namespace
}  // namespace kestrune
