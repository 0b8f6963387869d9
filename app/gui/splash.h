#pragma once
// The start-up splash screen: either the operator's picture "splash.png" from
// the program's own directory with the names drawn over it, or a dark canvas
// with the names and a small text-art face.
#include <QPixmap>
#include <QSize>
#include <QSplashScreen>
#include <QString>

#include <functional>
#include <memory>

namespace kestrune {

// The largest canvas; pictures are fitted into it, keeping their aspect ratio.
inline constexpr QSize SPLASH_CANVAS_SIZE{800, 600};

// A picture wider or higher than this is not decoded at all: it is treated
// like an undecodable file, so that a hostile splash.png cannot exhaust memory.
inline constexpr int SPLASH_MAX_IMAGE_SIDE = 16384;

// The drawn splash: dark 800 x 600 canvas, title, seven art lines, footer.
QPixmap build_drawn_splash_canvas();

// The image splash for the picture at image_path: the picture fitted into
// 800 x 600 (or the plain dark canvas when it cannot be decoded), with the
// title and footer drawn over it. Never returns a null pixmap for a
// reasonable picture; see the .cpp for the degenerate shapes.
QPixmap build_image_splash_canvas(const QString& image_path);

// The image splash when image_path_or_empty names a file, else the drawn one.
QPixmap build_splash_canvas(const QString& image_path_or_empty);

// Builds a canvas from the path of splash.png, or an empty text when the file
// does not exist.
using SplashCanvasBuilder = std::function<QPixmap(const QString& image_path_or_empty)>;

// The splash for the program in program_dir. Any failure on the way (a thrown
// exception, a canvas that comes out empty) prints one line
// "Splash error: <text>" on standard output and returns null.
std::unique_ptr<QSplashScreen> create_splash(const QString& program_dir,
                                             const SplashCanvasBuilder& build_canvas);

// The splash for this program: splash.png is looked for next to the
// executable. Call only once the application object exists.
std::unique_ptr<QSplashScreen> create_splash();

}  // namespace kestrune
