#include "app/gui/startup.h"

#include "app/core/command_line.h"
#include "app/gui/splash.h"
#include "app/gui/startup_options.h"
#include "app/gui/termination_signals.h"
#include "base/app_constants.h"
#include "capture/capture_source.h"
#include "window/monitor_window.h"

#include <QApplication>
#include <QColor>
#include <QPushButton>
#include <QSplashScreen>
#include <QThread>

#include <csignal>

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
    ignore_broken_pipes();
    // The command line is settled before the application object exists, so
    // that --help, --version, --list-interfaces and a usage error need no
    // display and show no window or splash.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command_line = parse_command_line(arguments);
    if (command_line.command != StartupCommand::OpenWindow)
        return run_command_line_command(command_line, stdout, stderr);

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

    int result = 0;
    int ended_by = 0;
    {
        MonitorWindow window;
        window.show();
        // The splash closes itself once the window is on screen.
        if (splash) splash->finish(&window);
        apply_startup_options(window, command_line.options);
        // A shutdown or Ctrl+C ends the window as File, Exit does, a capture
        // run first stopped as STOP stops it.
        const TerminationSignals termination([&window, &ended_by](int signal_number) {
            ended_by = signal_number;
            if (window.stop_enabled()) window.stop_monitoring();
            window.close();
            QApplication::quit();
        });
        result = QApplication::exec();
    }
    // The window has ended its last capture run; the capture settings of
    // the command line (and the --write file's writer) go with it.
    set_capture_source_factory({});
    if (ended_by != 0) {
        // Whoever sent the signal learns that it ended the program.
        std::signal(ended_by, SIG_DFL);
        std::raise(ended_by);
    }
    return result;
}

}  // namespace kestrune
