/*
 * Tests the theme layer: colour strings from the configuration are parsed or rejected, the light
 * and dark palettes carry fixed colours, and applying a mode installs an application style sheet
 * and palette. Theme is a process-wide instance, so the apply test first forces a known mode
 * before counting change signals. The icon tests check that SVG icons are recoloured to the
 * requested colour, that unknown names are reported as missing, and that rendering one gives a
 * tinted pixmap.
 */
#include "ui/theme/Theme.h"
#include "UiTestUtil.h"
#include "ui/theme/Icons.h"

#include <QApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zel;

// Covers hex, rgb with and without spaces, and rgba with an alpha of 1 or a fraction; the expected
// alpha of the last case is 128 for 0.5.
TEST(Theme, ParsesTheConfigurationsColourForms) {
    struct Case {
        const char* text;
        QColor color;
    };
    const Case cases[] = {
            {"#3370FF", QColor(0x33, 0x70, 0xFF)},
            {"rgba(232, 234, 237)", QColor(232, 234, 237)},
            {"rgb(33,33,33)", QColor(33, 33, 33)},
            {"rgba(235,239,246,1)", QColor(235, 239, 246)},
            {"rgba(0, 0, 0, 0.5)", QColor(0, 0, 0, 128)},
    };
    for (const Case& c : cases) {
        const QColor got = Theme::parseColor(QString::fromLatin1(c.text));
        // rgb() drops alpha, so this compares only red, green and blue; alpha is checked
        // separately with a tolerance.
        EXPECT_EQ(got.rgb(), c.color.rgb()) << c.text;
        // A tolerance of 1 accepts either rounding of 0.5 × 255 = 127.5, so 127 and 128 both pass.
        EXPECT_NEAR(got.alpha(), c.color.alpha(), 1) << c.text;
    }
    // Rejected forms: empty, a component above 255, too few components, no recognised form, and an
    // alpha above 1.
    for (const char* bad : {"", "rgba(300, 0, 0)", "rgba(1,2)", "nonsense", "rgba(0,0,0,2)"}) {
        EXPECT_FALSE(Theme::parseColor(QString::fromLatin1(bad)).isValid()) << bad;
    }
}

TEST(Theme, DarkAndLightPalettesCarryTheNamedColours) {
    const ThemePalette light = Theme::paletteFor(ThemeMode::light);
    const ThemePalette dark = Theme::paletteFor(ThemeMode::dark);
    EXPECT_EQ(light.accent, QColor(0x33, 0x70, 0xFF));
    EXPECT_EQ(light.secondary, QColor(232, 234, 237));
    EXPECT_EQ(light.popover, QColor(Qt::white));
    EXPECT_EQ(dark.popover, QColor(0x1D, 0x1E, 0x20));
    EXPECT_EQ(dark.popoverText, QColor(Qt::white));
    EXPECT_EQ(dark.background, QColor(33, 33, 33));
    EXPECT_EQ(light.input, QColor(0xF6, 0xF6, 0xF6));
    EXPECT_NE(light.text, dark.text);
}

// apply(light) runs before the spy is attached so the following dark call is a real change
// whatever mode earlier tests left behind.
TEST(Theme, ApplyInstallsTheSheetAndTellsWidgetsOnce) {
    Theme& theme = Theme::instance();
    theme.apply(ThemeMode::light);
    QSignalSpy spy(&theme, &Theme::changed);
    theme.apply(ThemeMode::dark);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(theme.isDark());
    // The dark popover colour 0x1D1E20 appears in the sheet in lowercase hex, which ties the sheet
    // to the dark palette.
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#1d1e20")));
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor(33, 33, 33));
    // Re-applying the current mode emits no further change signal.
    theme.apply(ThemeMode::dark);
    EXPECT_EQ(spy.count(), 1);
    theme.apply(ThemeMode::light);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(qApp->styleSheet().contains(QStringLiteral("#1d1e20")));
}

// The chat icon must carry the requested colour in lowercase hex and no longer contain #333333.
TEST(Icons, SharedAndOwnIconsAreRecoloured) {
    const QByteArray chat = Icons::svg(QStringLiteral("chat"), QColor(0x33, 0x70, 0xFF));
    ASSERT_FALSE(chat.isEmpty());
    EXPECT_TRUE(chat.contains("#3370ff"));
    EXPECT_FALSE(chat.contains("#333333"));
    EXPECT_TRUE(Icons::exists(QStringLiteral("qrcode")));
    EXPECT_FALSE(Icons::exists(QStringLiteral("no-such-icon")));

    const QPixmap pm = Icons::pixmap(QStringLiteral("close"), Qt::red, QSize(24, 24), 1.0);
    ASSERT_FALSE(pm.isNull());
    const QImage image = pm.toImage();
    bool red = false;
    // Thresholds rather than exact red allow for antialiased edges; one strongly red, mostly
    // opaque pixel is enough.
    for (int y = 0; y < image.height() && !red; ++y) {
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            red = c.alpha() > 200 && c.red() > 200 && c.green() < 60;
        }
    }
    EXPECT_TRUE(red);
    // An unknown name yields a null pixmap.
    EXPECT_TRUE(Icons::pixmap(QStringLiteral("no-such-icon"), Qt::red, QSize(8, 8)).isNull());
}
