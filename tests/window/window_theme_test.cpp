// The two themes at start-up, from whatever the settings file holds, and the
// Dark Mode toggle.
#include "tests/window/window_fixture.h"
#include "window/themes.h"

#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>

namespace kestrune::test {
namespace {

using ThemeTest = WindowTest;

// Opens its own QSettings on the same store instead of asking the window, so it reports what was
// saved. A key that is absent reads as false here too, so a false answer alone doesn't show that
// light mode was stored.
bool stored_dark_mode() {
    QSettings settings(QStringLiteral("Tollimer"), QStringLiteral("Kestrune"));
    return settings.value(QStringLiteral("dark_mode")).toBool();
}

// One start-up: what the settings file holds and the theme the window must come up in.
struct StartCase {
    const char* name;
    std::optional<QByteArray> file;  // absent: nothing stored
    bool dark;
};

// Light mode comes only from a value that reads as false, here the word and the number 0. A
// missing, damaged or meaningless value must leave the window dark, and it must still start.
TEST_F(ThemeTest, StartsInTheStoredThemeAndDarkWhenNoneIsReadable) {
    // The doubled backslashes put the escape text itself into the file, for QSettings to decode
    // when it reads. The last row gives its length because it begins with a zero byte: built from
    // the bare literal, the array would be empty.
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
        // The old window goes before the settings are cleared and written, so the next one is
        // built from this case's file alone.
        window.reset();
        clear_settings();
        // Without contents no file is written, which keeps "nothing stored" apart from a file that
        // can't be read.
        if (c.file) write_settings_file(*c.file);
        restart_window();
        // The flag, the sheet and the menu's tick are checked separately, since each could be left
        // behind by the others.
        EXPECT_EQ(parts().dark_mode(), c.dark);
        EXPECT_EQ(window->styleSheet(), c.dark ? kDarkStyleSheet : kLightStyleSheet);
        EXPECT_EQ(parts().dark_mode_action()->isChecked(), c.dark);
        // None of the files names auto-switch, so it has to stay on however bad the value beside
        // it is.
        EXPECT_TRUE(parts().auto_switch_action()->isChecked());
    }
}

// Follows one switch to light through a restart, then three more in the new window. An odd number
// of switches ends in the other theme, so a lost or doubled one would show.
TEST_F(ThemeTest, ToggleStoresAppliesAndLogs) {
    ASSERT_TRUE(parts().dark_mode());
    parts().dark_mode_action()->trigger();
    EXPECT_FALSE(parts().dark_mode());
    EXPECT_FALSE(parts().dark_mode_action()->isChecked());
    EXPECT_EQ(window->styleSheet(), kLightStyleSheet);
    EXPECT_FALSE(stored_dark_mode());
    // The whole list is compared, so a second message for the same switch would fail here.
    EXPECT_EQ(event_messages(), QStringList{"Switched to light mode"});

    // A window with nothing stored starts dark, so coming up light proves that the false value was
    // really saved.
    restart_window();
    EXPECT_FALSE(parts().dark_mode());
    EXPECT_EQ(window->styleSheet(), kLightStyleSheet);

    // From light, three triggers give dark, light, dark.
    parts().dark_mode_action()->trigger();
    parts().dark_mode_action()->trigger();
    parts().dark_mode_action()->trigger();
    EXPECT_TRUE(parts().dark_mode());
    EXPECT_TRUE(parts().dark_mode_action()->isChecked());
    EXPECT_EQ(window->styleSheet(), kDarkStyleSheet);
    EXPECT_TRUE(stored_dark_mode());
    // Three messages and no more: the restarted window's log doesn't carry over the earlier
    // switch, and taking up the stored theme logs nothing.
    EXPECT_EQ(event_messages(),
              (QStringList{"Switched to dark mode", "Switched to light mode", "Switched to dark mode"}));
}

// The two sheets as the window has always set them, written out whole: the
// texts the sheets are made from must add up to exactly these.
const char kExpectedLightSheet[] =
    "QMainWindow, QWidget { background-color: #f5f5f5; color: #000; }\n"
    "QMenuBar { background-color: #fff; color: #000; border-bottom: 1px solid #d0d0d0; }\n"
    "QMenuBar::item:selected { background-color: #e0e0e0; }\n"
    "QMenu { background-color: #fff; color: #000; border: 1px solid #d0d0d0; }\n"
    "QMenu::item:selected { background-color: #0078d4; color: #fff; }\n"
    "QLabel { color: #000; }\n"
    "QLineEdit { border: 2px solid #d0d0d0; border-radius: 4px; padding: 6px; background-color: #fff; color: #000; }\n"
    "QLineEdit:focus { border: 2px solid #0078d4; }\n"
    "QPushButton { padding: 8px 16px; border-radius: 4px; border: none; font-weight: bold; background-color: #0078d4; color: #fff; }\n"
    "QPushButton:hover { background-color: #005a9e; }\n"
    "QPushButton:disabled { background-color: #ccc; color: #666; }\n"
    "QTextEdit { border: 1px solid #d0d0d0; border-radius: 4px; padding: 8px; background-color: #fff; color: #000; }\n"
    "QTableView { border: 1px solid #d0d0d0; background-color: #fff; color: #000; gridline-color: #e0e0e0; }\n"
    "QHeaderView::section { background-color: #f0f0f0; color: #000; padding: 8px; border: 1px solid #d0d0d0; font-weight: bold; }\n"
    "QTabWidget::pane { border: 1px solid #d0d0d0; background-color: #fff; }\n"
    "QTabBar::tab { background-color: #e0e0e0; color: #000; padding: 8px 16px; border: 1px solid #d0d0d0; }\n"
    "QTabBar::tab:selected { background-color: #fff; border-bottom: 3px solid #0078d4; }\n"
    "QStatusBar { background-color: #f0f0f0; color: #000; }\n";

// Has the same rules in the same order as the light text. The accent #0078d4, the hover colour
// #005a9e and the disabled button's text #666 are the same in both themes.
const char kExpectedDarkSheet[] =
    "QMainWindow, QWidget { background-color: #1e1e1e; color: #e0e0e0; }\n"
    "QMenuBar { background-color: #2d2d2d; color: #e0e0e0; border-bottom: 1px solid #3d3d3d; }\n"
    "QMenuBar::item:selected { background-color: #3d3d3d; }\n"
    "QMenu { background-color: #2d2d2d; color: #e0e0e0; border: 1px solid #3d3d3d; }\n"
    "QMenu::item:selected { background-color: #0078d4; color: #fff; }\n"
    "QLabel { color: #e0e0e0; }\n"
    "QLineEdit { border: 2px solid #3d3d3d; border-radius: 4px; padding: 6px; background-color: #252525; color: #e0e0e0; }\n"
    "QLineEdit:focus { border: 2px solid #0078d4; }\n"
    "QPushButton { padding: 8px 16px; border-radius: 4px; border: none; font-weight: bold; background-color: #0078d4; color: #fff; }\n"
    "QPushButton:hover { background-color: #005a9e; }\n"
    "QPushButton:disabled { background-color: #3d3d3d; color: #666; }\n"
    "QTextEdit { border: 1px solid #3d3d3d; border-radius: 4px; padding: 8px; background-color: #252525; color: #e0e0e0; }\n"
    "QTableView { border: 1px solid #3d3d3d; background-color: #252525; color: #e0e0e0; gridline-color: #3d3d3d; }\n"
    "QHeaderView::section { background-color: #2d2d2d; color: #e0e0e0; padding: 8px; border: 1px solid #3d3d3d; font-weight: bold; }\n"
    "QTabWidget::pane { border: 1px solid #3d3d3d; background-color: #252525; }\n"
    "QTabBar::tab { background-color: #2d2d2d; color: #e0e0e0; padding: 8px 16px; border: 1px solid #3d3d3d; }\n"
    "QTabBar::tab:selected { background-color: #252525; border-bottom: 3px solid #0078d4; }\n"
    "QStatusBar { background-color: #2d2d2d; color: #e0e0e0; }\n";

// Compares character for character, spaces and the last line end included, so a wanted change to a
// sheet has to be made in the expected text as well.
TEST(StyleSheets, AreExactlyTheTwoKnownTexts) {
    EXPECT_EQ(kLightStyleSheet, QString::fromUtf8(kExpectedLightSheet));
    EXPECT_EQ(kDarkStyleSheet, QString::fromUtf8(kExpectedDarkSheet));
    // The detailed log's own sheet: the text view rule, given to the plain-text view.
    EXPECT_EQ(plain_text_view_rule(kLightStyleSheet),
              "kestrune--DetailedLogView { border: 1px solid #d0d0d0; border-radius: 4px; padding: 8px; "
              "background-color: #fff; color: #000; }");
    // Only the selector differs from the sheet's QTextEdit rule, and the line end is dropped. Qt
    // style sheets write a namespace's :: as two hyphens, because :: there introduces a
    // sub-control.
    EXPECT_EQ(plain_text_view_rule(kDarkStyleSheet),
              "kestrune--DetailedLogView { border: 1px solid #3d3d3d; border-radius: 4px; padding: 8px; "
              "background-color: #252525; color: #e0e0e0; }");
}

// Cuts every colour down to a bare # and compares what is left. For example, the text view's #fff
// and #252525 both become #, while a different padding or a missing rule would still show.
TEST_F(ThemeTest, BothSheetsHaveTheSameRulesAndDifferOnlyInColours) {
    auto shape = [](QString sheet) {
        static const QRegularExpression colour(QStringLiteral("#[0-9a-f]{3,6}"));
        return sheet.replace(colour, QStringLiteral("#"));
    };
    // One opening brace for each rule. The count also keeps the comparison below from passing on
    // two empty sheets.
    EXPECT_EQ(kLightStyleSheet.count(QLatin1Char('{')), 18);
    EXPECT_EQ(shape(kLightStyleSheet), shape(kDarkStyleSheet));
    // Equal shapes would also come from one sheet used twice.
    EXPECT_NE(kLightStyleSheet, kDarkStyleSheet);
}

// Both sheets set a colour for every QLabel, so the title has to keep its own against them. The
// painted pixels are checked, since they show which rule won.
TEST_F(ThemeTest, CardTitlesStayGreenInBothThemes) {
    // The title is found by its place, as the first item in the layout of the filter label's card.
    // If something else stands there, the cast gives null and the test stops at the assertion.
    QLabel* title = qobject_cast<QLabel*>(
        parts().lbl_filter()->parentWidget()->layout()->itemAt(0)->widget());
    ASSERT_TRUE(title);
    // The switch at the end of each round makes the second round look at the other theme.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(parts().dark_mode() ? "dark" : "light");
        const QImage image = title->grab().toImage();
        bool green = false;
        for (int y = 0; y < image.height() && !green; ++y)
            for (int x = 0; x < image.width() && !green; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Neither theme's label text nor its window background fits these bounds: #e0e0e0
                // and #f5f5f5 have too much red, #000 and #1e1e1e too little green. The edges of
                // letters are blended with the background, so one matching pixel is enough.
                green = c.green() > 150 && c.red() < 60 && c.blue() > 80 && c.blue() < 170;
            }
        EXPECT_TRUE(green);
        window->toggle_dark_mode();
    }
}

}  // namespace
}  // namespace kestrune::test
