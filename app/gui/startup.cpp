#include "app/gui/startup.h"

#include "app/core/app_constants.h"
#include "app/gui/splash.h"
#include "window/monitor_window.h"

#include <QApplication>
#include <QColor>
#include <QSplashScreen>
#include <QThread>

namespace kestrune {

QString splash_message_text(const QString& message) {
    return QString(7, QLatin1Char('\n')) + message;
}

void show_startup_messages(QSplashScreen& splash, std::chrono::milliseconds pause) {
    for (const QString& message : STARTUP_MESSAGES) {
        splash.showMessage(splash_message_text(message), Qt::AlignBottom | Qt::AlignCenter,
                           QColor(255, 255, 255));
        // Once, so that the message is painted; the pause itself processes nothing.
        QCoreApplication::processEvents();
        QThread::msleep(static_cast<unsigned long>(pause.count()));
    }
}

int run_application(int argc, char** argv) {
    // QApplication keeps a reference to argc: it must outlive the object,
    // which this frame guarantees.
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);

    const std::unique_ptr<QSplashScreen> splash = create_splash();
    if (splash) {
        splash->show();
        show_startup_messages(*splash);
    }

    MonitorWindow window;
    window.show();
    // The splash closes itself once the window is on screen.
    if (splash) splash->finish(&window);
    return QApplication::exec();
}

}  // namespace kestrune
