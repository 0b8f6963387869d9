#include "app/gui/splash.h"

#include "base/app_constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <array>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

const QColor kCanvasDark(20, 20, 20);
const QColor kTextWhite(255, 255, 255);

constexpr int kTitleTop = 40;
constexpr int kTitleBottom = 100;
constexpr int kArtX = 250;
constexpr int kArtFirstBaseline = 250;
constexpr int kArtLineStep = 25;

// Leading and trailing spaces are part of the picture.
constexpr std::array<const char*, 7> kArtLines = {
    "        ___________      ",
    "       /           \\    ",
    "      |  O       O  |   ",
    "      |      ^      |   ",
    "      |   \\_____/   |   ",
    "       \\_         _/    ",
    "         |_______|      ",
};

QFont courier(int points, QFont::Weight weight) {
    QFont font(QStringLiteral("Courier"), points, weight);
    // Where no font is called Courier, fall back to some monospace one.
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QPixmap dark_canvas() {
    QPixmap canvas(SPLASH_CANVAS_SIZE);
    canvas.fill(kCanvasDark);
    return canvas;
}

// A painter that refuses to start (no memory for the canvas, no paint engine)
// is a failure of the whole splash, not something to draw past.
void begin_painting(QPainter& painter, QPixmap& canvas) {
    if (canvas.isNull() || !painter.begin(&canvas))
        throw std::runtime_error("cannot paint on the splash canvas");
    painter.setPen(kTextWhite);
}

// Text centred in a full-width band whose first and last rows are top and bottom.
void draw_in_band(QPainter& painter, int width, int top, int bottom, const QString& text) {
    painter.drawText(QRect(QPoint(0, top), QPoint(width - 1, bottom)),
                     Qt::AlignCenter | Qt::AlignVCenter, text);
}

void draw_title(QPainter& painter, int width) {
    painter.setFont(courier(38, QFont::Bold));
    draw_in_band(painter, width, kTitleTop, kTitleBottom, APP_NAME);
}

// The picture, or a null pixmap when it cannot (or must not) be decoded. The
// header is read first so that a picture claiming absurd dimensions is never
// allocated; Qt's own allocation limit stands behind this for the rest.
QPixmap decode_picture(const QString& image_path) {
    QImageReader reader(image_path);
    const QSize claimed = reader.size();
    if (claimed.isValid() &&
        (claimed.width() > SPLASH_MAX_IMAGE_SIDE || claimed.height() > SPLASH_MAX_IMAGE_SIDE))
        return {};
    QImage image;
    if (!reader.read(&image)) return {};
    return QPixmap::fromImage(std::move(image));
}

// Fits the picture into 800 x 600 with its aspect ratio kept, up or down. A
// sliver such as 1 x 10000 would round to zero width and vanish; it keeps at
// least one pixel on each side instead.
QPixmap fit_to_canvas(const QPixmap& picture) {
    if (picture.size() == SPLASH_CANVAS_SIZE) return picture;
    QPixmap fitted = picture.scaled(SPLASH_CANVAS_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (fitted.isNull()) {
        const QSize target = picture.size()
                                 .scaled(SPLASH_CANVAS_SIZE, Qt::KeepAspectRatio)
                                 .expandedTo(QSize(1, 1));
        fitted = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return fitted;
}

void print_splash_error(const std::string& text) {
    std::fputs(("Splash error: " + text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

QPixmap build_drawn_splash_canvas() {
    QPixmap canvas = dark_canvas();
    QPainter painter;
    begin_painting(painter, canvas);
    draw_title(painter, canvas.width());

    painter.setFont(courier(14, QFont::Normal));
    for (int i = 0; i < static_cast<int>(kArtLines.size()); ++i)
        painter.drawText(QPoint(kArtX, kArtFirstBaseline + kArtLineStep * i),
                         QString::fromLatin1(kArtLines[static_cast<size_t>(i)]));

    painter.setPen(kTextWhite);
    painter.setFont(courier(14, QFont::Bold));
    draw_in_band(painter, canvas.width(), canvas.height() - 50, canvas.height(), ORG_NAME);
    painter.end();
    return canvas;
}

QPixmap build_image_splash_canvas(const QString& image_path) {
    QPixmap canvas = decode_picture(image_path);
    if (canvas.isNull()) canvas = dark_canvas();
    canvas = fit_to_canvas(canvas);

    QPainter painter;
    begin_painting(painter, canvas);
    draw_title(painter, canvas.width());
    painter.setFont(courier(14, QFont::Bold));
    draw_in_band(painter, canvas.width(), canvas.height() - 100, canvas.height() - 50, ORG_NAME);
    painter.end();
    return canvas;
}

QPixmap build_splash_canvas(const QString& image_path_or_empty) {
    return image_path_or_empty.isEmpty() ? build_drawn_splash_canvas()
                                         : build_image_splash_canvas(image_path_or_empty);
}

std::unique_ptr<QSplashScreen> create_splash(const QString& program_dir,
                                             const SplashCanvasBuilder& build_canvas) {
    try {
        // Without a known directory the name would resolve against the
        // working directory, which is not where the program keeps its files.
        if (program_dir.isEmpty()) throw std::runtime_error("the program's directory is unknown");
        const QString path = QDir(program_dir).filePath(QStringLiteral("splash.png"));
        const QPixmap canvas = build_canvas(QFileInfo::exists(path) ? path : QString());
        if (canvas.isNull()) throw std::runtime_error("the splash canvas came out empty");
        return std::make_unique<QSplashScreen>(canvas, Qt::WindowStaysOnTopHint);
    } catch (const std::exception& failure) {
        print_splash_error(failure.what());
    } catch (...) {
        print_splash_error("unknown failure");
    }
    return nullptr;
}

std::unique_ptr<QSplashScreen> create_splash() {
    return create_splash(QCoreApplication::applicationDirPath(), &build_splash_canvas);
}

}  // namespace kestrune
