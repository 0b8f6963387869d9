// An observer preloaded (LD_PRELOAD) into the real kestrune binary. It hooks
// into the application object's construction and watches the start-up from
// inside the process without changing it: the splash and its messages, the
// main window, the names, and optionally START and the
// warning line it logs. When it has seen the window
// it writes what it saw as JSON to $KESTRUNE_PROBE_REPORT and closes the
// window the way File, Exit does, so that the exit code is the program's own.
// With KESTRUNE_PROBE_PACKETS_AFTER_WARNING it waits, after the warning line,
// for one packet more; with KESTRUNE_PROBE_HOLD it leaves the capture running
// until the program is ended from outside, and reports its log as it ends.
#include "tests/support/test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {

class StartupProbe : public QObject {
public:
    explicit StartupProbe(QObject* parent) : QObject(parent) { clock_.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        if (auto* splash = qobject_cast<QSplashScreen*>(watched); splash && !splash_) {
            splash_ = splash;
            report_["splash_shown_ms"] = clock_.elapsed();
            report_["splash_size"] = QJsonArray{splash->pixmap().width(), splash->pixmap().height()};
            report_["splash_on_top"] = splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            connect(splash, &QSplashScreen::messageChanged, this, [this](const QString& text) {
                messages_.append(QJsonObject{{"text", text}, {"ms", clock_.elapsed()}});
            });
        } else if (auto* window = qobject_cast<QMainWindow*>(watched); window && !window_) {
            window_ = window;
            report_["window_shown_ms"] = clock_.elapsed();
            QTimer::singleShot(0, this, [this] { inspect(); });
        }
        return false;
    }

private:
    void inspect() {
        report_["application_name"] = QCoreApplication::applicationName();
        report_["organization_name"] = QCoreApplication::organizationName();
        report_["window_title"] = window_->windowTitle();
        report_["had_splash"] = !splash_.isNull();
        report_["messages"] = messages_;
        wait_for([this] { return splash_.isNull() || !splash_->isVisible(); }, [this](bool closed) {
            report_["splash_closed"] = closed;
            if (qEnvironmentVariableIsSet("KESTRUNE_PROBE_PRESS_START"))
                press_start();
            else
                finish();
        });
    }

    void press_start() {
        for (auto* button : window_->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8("\u25B6 START")) button->click();
        if (qEnvironmentVariableIsSet("KESTRUNE_PROBE_HOLD")) {
            // Capturing until someone else ends the program: what it logged
            // by then is reported as it ends its event loop.
            connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
                report_["log_lines"] = QJsonArray::fromStringList(log_lines());
                write_report();
            });
            return;
        }
        const bool more_after = qEnvironmentVariableIsSet("KESTRUNE_PROBE_PACKETS_AFTER_WARNING");
        wait_for([this] { return !capture_warning_line().isEmpty(); }, [this, more_after](bool) {
            report_["capture_warning_line"] = capture_warning_line();
            if (!more_after) return finish();
            // Whether capture goes on after the warning: a packet more.
            const int at_warning = packets_taken_in();
            report_["packets_at_warning"] = at_warning;
            wait_for([this, at_warning] { return packets_taken_in() > at_warning; }, [this](bool) {
                report_["packets_later"] = packets_taken_in();
                finish();
            });
        });
    }

    QStringList log_lines() const {
        // The detailed log, found by its class name: this probe is not linked
        // with the window's code.
        for (auto* log : window_->findChildren<QWidget*>())
            if (log->inherits("kestrune::DetailedLogView"))
                return log->property("plainText").toString().split(QLatin1Char('\n'));
        return {};
    }

    QString capture_warning_line() const {
        for (const QString& line : log_lines())
            if (line.contains(QString::fromUtf8("\u26A0 "))) return line;
        return {};
    }

    // From the packets tab's title, "📦 PACKETS (N)".
    int packets_taken_in() const {
        for (auto* tabs : window_->findChildren<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (const QString title = tabs->tabText(i); title.contains(QStringLiteral("PACKETS (")))
                    return title.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toInt();
        return -1;
    }

    // Polls a condition on the event loop, so that the program keeps running
    // normally, until it holds or a deadline passes.
    void wait_for(std::function<bool()> condition, std::function<void(bool)> then) {
        auto* timer = new QTimer(this);
        auto deadline = std::make_shared<QElapsedTimer>();
        deadline->start();
        connect(timer, &QTimer::timeout, this, [=] {
            const bool met = condition();
            if (!met && deadline->elapsed() < kestrune::test::kEventWaitMs) return;
            timer->deleteLater();
            then(met);
        });
        timer->start(20);
    }

    void finish() {
        write_report();
        window_->close();
    }

    void write_report() {
        QFile out(qEnvironmentVariable("KESTRUNE_PROBE_REPORT"));
        if (out.open(QIODevice::WriteOnly)) out.write(QJsonDocument(report_).toJson());
        out.close();
    }

    QElapsedTimer clock_;
    QPointer<QSplashScreen> splash_;
    QPointer<QMainWindow> window_;
    QJsonArray messages_;
    QJsonObject report_;
};

void install_probe() {
    qApp->installEventFilter(new StartupProbe(qApp));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
