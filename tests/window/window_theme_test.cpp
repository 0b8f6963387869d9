// The two themes at start-up, from whatever the settings file holds, and the
// Dark Mode toggle.
#include "tests/window/window_fixture.h"
#include "window/themes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>

namespace kestrune::test {
namespace {

using ThemeTest = WindowTest;

QString settings_file() {
    return QSettings(QStringLiteral("Tollimer"), QStringLiteral("Kestrune")).fileName();
}

void write_settings_file(const QByteArray& contents) {
    const QString path = settings_file();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

bool stored_dark_mode() {
    QSettings settings(QStringLiteral("Tollimer"), QStringLiteral("Kestrune"));
    return settings.value(QStringLiteral("dark_mode")).toBool();
}

struct StartCase {
    const char* name;
    std::optional<QByteArray> file;  // absent: nothing stored
    bool dark;
};

TEST_F(ThemeTest, StartsInTheStoredThemeAndDarkWhenNoneIsReadable) {
    const StartCase cases[] = {
        {"nothing stored", std::nullopt, true},
        {"false", "[General]\ndark_mode=false\n", false},
        {"true", "[General]\ndark_mode=true\n", true},
        {"zero", "[General]\ndark_mode=0\n", false},
        {"garbage word", "[General]\ndark_mode=banana\n", true},
        {"undecodable variant", "[General]\ndark_mode=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x3zz)\n", true},
        {"truncated variant", "[General]\ndark_mode=@Variant(\\0\\0\\0\n", true},
        {"binary noise", QByteArray("[General]\ndark_mode=\xff\xfe\x00\x01\n", 21), true},
        {"not an ini file", QByteArray("\x00\x01\x02[[[=\n===\n", 13), true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        clear_settings();
        if (c.file) write_settings_file(*c.file);
        restart_window();
        EXPECT_EQ(window->dark_mode, c.dark);
        EXPECT_EQ(window->styleSheet(), c.dark ? DARK_STYLE_SHEET : LIGHT_STYLE_SHEET);
        EXPECT_EQ(window->dark_mode_action->isChecked(), c.dark);
        EXPECT_TRUE(window->auto_switch_action->isChecked());
    }
}

TEST_F(ThemeTest, ToggleStoresAppliesAndLogs) {
    ASSERT_TRUE(window->dark_mode);
    window->dark_mode_action->trigger();
    EXPECT_FALSE(window->dark_mode);
    EXPECT_FALSE(window->dark_mode_action->isChecked());
    EXPECT_EQ(window->styleSheet(), LIGHT_STYLE_SHEET);
    EXPECT_FALSE(stored_dark_mode());
    EXPECT_EQ(event_messages(), QStringList{"Switched to light mode"});

    restart_window();
    EXPECT_FALSE(window->dark_mode);
    EXPECT_EQ(window->styleSheet(), LIGHT_STYLE_SHEET);

    window->dark_mode_action->trigger();
    window->dark_mode_action->trigger();
    window->dark_mode_action->trigger();
    EXPECT_TRUE(window->dark_mode);
    EXPECT_TRUE(window->dark_mode_action->isChecked());
    EXPECT_EQ(window->styleSheet(), DARK_STYLE_SHEET);
    EXPECT_TRUE(stored_dark_mode());
    EXPECT_EQ(event_messages(),
              (QStringList{"Switched to dark mode", "Switched to light mode", "Switched to dark mode"}));
}

TEST_F(ThemeTest, BothSheetsHaveTheSameRulesAndDifferOnlyInColours) {
    auto shape = [](QString sheet) {
        static const QRegularExpression colour(QStringLiteral("#[0-9a-f]{3,6}"));
        return sheet.replace(colour, QStringLiteral("#"));
    };
    EXPECT_EQ(LIGHT_STYLE_SHEET.count(QLatin1Char('{')), 18);
    EXPECT_EQ(shape(LIGHT_STYLE_SHEET), shape(DARK_STYLE_SHEET));
    EXPECT_NE(LIGHT_STYLE_SHEET, DARK_STYLE_SHEET);
}

TEST_F(ThemeTest, CardTitlesStayGreenInBothThemes) {
    QLabel* title =
        qobject_cast<QLabel*>(window->lbl_filter->parentWidget()->layout()->itemAt(0)->widget());
    ASSERT_TRUE(title);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(window->dark_mode ? "dark" : "light");
        const QImage image = title->grab().toImage();
        bool green = false;
        for (int y = 0; y < image.height() && !green; ++y)
            for (int x = 0; x < image.width() && !green; ++x) {
                const QColor c = image.pixelColor(x, y);
                green = c.green() > 150 && c.red() < 60 && c.blue() > 80 && c.blue() < 170;
            }
        EXPECT_TRUE(green);
        window->toggle_dark_mode();
    }
}

}  // namespace
}  // namespace kestrune::test
