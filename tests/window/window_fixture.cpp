/*
 * Puts up a real window for each test on empty settings and a fake capture feed, and takes it down
 * again afterwards. Settings and feed are in place before the window is built, since it may read
 * them from then on. Modal boxes are answered by polling timers that a test starts before the step
 * that opens the box; they share one parent object, through which the teardown drops those still
 * waiting.
 */
#include "tests/window/window_fixture.h"

#include "detailed_log/gui/detailed_log_view.h"
#include "tests/support/shown_fields.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

namespace kestrune::test {

void isolate_settings() {
    static QTemporaryDir directory;
    // Static, so the path is set once per process, and the directory lasts until the process ends.
    static const bool done = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.path());
        return true;
    }();
    (void)done;
}

void clear_settings() {
    QSettings settings(QStringLiteral("Tollimer"), QStringLiteral("Kestrune"));
    settings.clear();
    settings.sync();
}

void write_settings_file(const QByteArray& contents) {
    const QString path = QSettings(QStringLiteral("Tollimer"), QStringLiteral("Kestrune")).fileName();
    // The directory may not exist yet if nothing has been stored, and opening the file would not
    // create it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

PacketEvent tcp_event(int seed, qint64 length) {
    // Made from the texts once: tests make hundreds of thousands of these.
    static const PacketRow shown = shown_row(u"12:34:56.000", u"TCP", u"198.51.100.7", u"203.0.113.9", u"40000",
                                             u"443", 0, u"02:00:00:00:00:01", u"02:00:00:00:00:02");
    PacketEvent event = shown_event(shown);
    event.time += qint64(seed % 1000) * 1000;  // 12:34:56.{seed % 1000}
    // Ports repeat after 20000 seeds: seed 1234 gives 41234, while 20000 gives 40000 again. This
    // keeps them below 65536.
    event.src_port = quint16(40000 + seed % 20000);
    event.length = length;
    event.raw.resize(length);
    for (qint64 i = 0; i < length; ++i) event.raw[i] = char((i + seed) & 0xFF);
    event.layers_text = QStringLiteral("TCP packet %1").arg(seed);
    return event;
}

QStringList lines_of(const QString& plain_text) { return plain_text.split(QLatin1Char('\n')); }

namespace {
QObject& modal_handlers() {
    static QObject* parent = new QObject(qApp);
    return *parent;
}
}  // namespace

void cancel_modal_handlers() { qDeleteAll(modal_handlers().children()); }

void on_next_modal(std::function<bool(QWidget*)> act) {
    auto* timer = new QTimer(&modal_handlers());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Stopped while the handler runs, since closing a dialog may process events and a further
        // tick would then call the handler again from within itself.
        timer->stop();
        if (act(modal))
            timer->deleteLater();
        else
            timer->start();
    });
    timer->start();
}

std::shared_ptr<MessageBoxSeen> close_next_message_box() {
    // Shared with the handler, so the texts outlive the box, and a late handler still writes to
    // memory that exists.
    auto seen = std::make_shared<MessageBoxSeen>();
    on_next_modal([seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        seen->title = box->windowTitle();
        seen->text = box->text();
        box->close();
        return true;
    });
    return seen;
}

void WindowTest::SetUp() {
    isolate_settings();
    clear_settings();
    feed = install_fake_capture();
    window = std::make_unique<MonitorWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kEventWaitMs));
}

void WindowTest::TearDown() {
    // Handlers go first, as they may refer to the test's own variables; the window goes before the
    // factory that feeds its captures is reset.
    cancel_modal_handlers();
    window.reset();
    set_capture_source_factory({});
}

void WindowTest::restart_window() {
    // Destroys the old window before the new one is built; assigning alone would build the new one
    // first. The settings stay, so the new window finds what the old one stored.
    window.reset();
    window = std::make_unique<MonitorWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kEventWaitMs));
}

void WindowTest::take_in(const PacketEvent& event) {
    parts().on_packet(event);
    parts().flush_views();
}

void WindowTest::click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

bool WindowTest::wait_for(const std::function<bool()>& condition, int timeout_ms) {
    return QTest::qWaitFor(condition, timeout_ms);
}

QString WindowTest::status_text() const { return window->statusBar()->currentMessage(); }

QStringList WindowTest::event_messages() const {
    // From "[12:34:56] Opened x" this keeps "Opened x"; lines without such a stamp are left out.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$"));
    QStringList messages;
    for (const QString& line : lines_of(parts().console()->toPlainText())) {
        const auto match = stamp.match(line);
        if (match.hasMatch()) messages << match.captured(1);
    }
    return messages;
}

}  // namespace kestrune::test
