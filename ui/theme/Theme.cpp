/*
 * Process-wide theme: builds palettes from a mode plus brand colours and installs them on the
 * QApplication. setBrandColors stores accent and secondary; the next prepare() or apply() passes
 * them to paletteFor() to produce m_palette. prepare() only sets the palette for painting, while
 * apply() also writes a QPalette and a style sheet whose @-placeholders are filled from the
 * palette, then emits changed. m_applied separates the two: prepare() is ignored after the first
 * apply(), and apply() skips repeats. Installing needs a QApplication; without one the install
 * steps return quietly.
 */
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QRegularExpression>
#include <QWidget>

namespace zel {

namespace {

// Opaque colours become "#rrggbb"; others become rgba with an integer alpha, e.g. accent at alpha
// 110 gives "rgba(51, 112, 255, 110)".
QString css(const QColor& c) {
    if (c.alpha() == 255) {
        return c.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.alpha());
}

// Takes the colour by value, so the caller's copy keeps its alpha.
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Families tried in order: the system's own, then the CJK faces.
QStringList fontFamilies() {
    // The system family is tried first; removeDuplicates drops a later entry when the system
    // reports one of the listed CJK faces itself.
    QStringList families;
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!system.isEmpty()) {
        families << system;
    }
    families << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Source Han Sans SC")
             << QStringLiteral("Microsoft YaHei") << QStringLiteral("PingFang SC")
             << QStringLiteral("Noto Color Emoji");
    families.removeDuplicates();
    return families;
}

} // namespace

Theme& Theme::instance() {
    static Theme* theme = new Theme(); // lives as long as the process
    return *theme;
}

// Light palette with the default brand colours until prepare() or apply() runs.
Theme::Theme()
    : m_palette(paletteFor(ThemeMode::light)) {}

// hover and pressed accents are derived from the accent at 115 percent; danger, success and
// warning are the same in both modes; info follows the accent. In dark mode the secondary argument
// is ignored, and accentSoft never follows the accent.
ThemePalette Theme::paletteFor(ThemeMode mode, const QColor& accent, const QColor& secondary) {
    ThemePalette p;
    p.accent = accent;
    p.accentHover = accent.lighter(115);
    p.accentPressed = accent.darker(115);
    p.danger = QColor(0xF5, 0x4A, 0x45);
    p.success = QColor(0x34, 0xC7, 0x59);
    p.warning = QColor(0xFF, 0x8F, 0x1F);
    p.info = accent;
    if (mode == ThemeMode::dark) {
        p.accentSoft = QColor(0x46, 0x50, 0x66);
        p.secondary = QColor(0x2B, 0x2C, 0x30);
        p.background = QColor(33, 33, 33);
        p.surface = QColor(0x26, 0x27, 0x2A);
        p.popover = QColor(0x1D, 0x1E, 0x20);
        p.popoverText = QColor(Qt::white);
        p.text = QColor(0xE8, 0xE9, 0xEB);
        p.textSecondary = QColor(0x9A, 0x9D, 0xA3);
        p.textTertiary = QColor(0x6B, 0x6E, 0x74);
        p.divider = QColor(0x36, 0x38, 0x3C);
        p.input = QColor(0x2E, 0x30, 0x34);
        p.hover = QColor(0x33, 0x35, 0x3A);
        p.pressed = QColor(0x3C, 0x3F, 0x45);
        p.icon = QColor(0xD6, 0xD8, 0xDC);
        p.mask = QColor(0, 0, 0, 150);
        p.shadow = QColor(0, 0, 0, 140);
    } else {
        p.accentSoft = QColor(0xBC, 0xCE, 0xF9);
        p.secondary = secondary;
        p.background = QColor(Qt::white);
        p.surface = QColor(Qt::white);
        p.popover = QColor(Qt::white);
        p.popoverText = QColor(0x1F, 0x23, 0x29);
        p.text = QColor(0x1F, 0x23, 0x29);
        p.textSecondary = QColor(0x8F, 0x95, 0x9E);
        p.textTertiary = QColor(0xBB, 0xBF, 0xC4);
        p.divider = QColor(0xE5, 0xE6, 0xEB);
        p.input = QColor(0xF6, 0xF6, 0xF6);
        p.hover = QColor(0xF2, 0xF3, 0xF5);
        p.pressed = QColor(0xE4, 0xE6, 0xEA);
        p.icon = QColor(0x4E, 0x55, 0x5E);
        p.mask = QColor(0, 0, 0, 90);
        p.shadow = QColor(0x1F, 0x23, 0x29, 46);
    }
    return p;
}

QColor Theme::parseColor(const QString& text) {
    const QString t = text.trimmed();
    // Accepts rgb( or rgba( with three 0..999 channels and an optional alpha, so "rgb(1, 2, 3,
    // 0.5)" and "rgba(1, 2, 3)" match too.
    static const QRegularExpression fn(QStringLiteral(
            R"(^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([0-9.]+)\s*)?\)$)"));
    const QRegularExpressionMatch m = fn.match(t);
    if (m.hasMatch()) {
        const int r = m.captured(1).toInt();
        const int g = m.captured(2).toInt();
        const int b = m.captured(3).toInt();
        // The regex lets three digits through, so "rgb(300, 0, 0)" is rejected here as an invalid
        // colour.
        if (r > 255 || g > 255 || b > 255) {
            return {};
        }
        QColor c(r, g, b);
        if (!m.captured(4).isEmpty()) {
            bool ok = false;
            const double a = m.captured(4).toDouble(&ok);
            // Alpha is a 0..1 fraction: "0.5" gives half opacity, while "1.5" or "0.5.1" gives an
            // invalid colour.
            if (!ok || a < 0 || a > 1) {
                return {};
            }
            c.setAlphaF(static_cast<float>(a));
        }
        return c;
    }
    // Anything not in function form, such as "#3370FF" or a named colour, goes to Qt's own parser.
    QColor c = QColor::fromString(t);
    return c.isValid() ? c : QColor();
}

void Theme::setBrandColors(const QColor& accent, const QColor& secondary) {
    // An invalid argument keeps the stored value, so one colour can change alone; nothing repaints
    // until apply().
    if (accent.isValid()) {
        m_accent = accent;
    }
    if (secondary.isValid()) {
        m_secondary = secondary;
    }
}

QFont Theme::font(int px, int weight) {
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(px);
    // weight is on QFont's Weight scale, e.g. QFont::Medium.
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

void Theme::installFonts() {
    static bool done = false;
    // done is set only once a QApplication exists, so an early call is a no-op and a later call
    // can still install the font.
    if (done || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;
    }
    done = true;
    QApplication::setFont(font(14));
}

void Theme::apply(ThemeMode mode) {
    const ThemePalette next = paletteFor(mode, m_accent, m_secondary);
    // Skips when the mode and both brand colours match what is installed. In dark mode secondary
    // is fixed, so changing only the brand secondary there leaves this skip in place.
    if (m_applied && mode == m_mode && next.accent == m_palette.accent &&
        next.secondary == m_palette.secondary) {
        return;
    }
    m_mode = mode;
    // The palette is stored before install(), which reads m_palette; changed follows install(), so
    // listeners see the new application palette.
    m_palette = next;
    m_applied = true;
    install();
    emit changed(mode);
}

void Theme::prepare(ThemeMode mode) {
    // After the first apply() the installed palette stays authoritative; prepare() neither
    // installs nor signals.
    if (m_applied) {
        return;
    }
    m_mode = mode;
    m_palette = paletteFor(mode, m_accent, m_secondary);
}

void Theme::install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    installFonts();
    const ThemePalette& p = m_palette;
    // Starts from the application's current palette, so roles not set here keep the style's
    // values.
    QPalette pal = app->palette();
    pal.setColor(QPalette::Window, p.background);
    pal.setColor(QPalette::WindowText, p.text);
    pal.setColor(QPalette::Base, p.surface);
    pal.setColor(QPalette::AlternateBase, p.hover);
    pal.setColor(QPalette::Text, p.text);
    pal.setColor(QPalette::PlaceholderText, p.textTertiary);
    pal.setColor(QPalette::Button, p.surface);
    pal.setColor(QPalette::ButtonText, p.text);
    pal.setColor(QPalette::Highlight, p.accent);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, p.popover);
    pal.setColor(QPalette::ToolTipText, p.popoverText);
    pal.setColor(QPalette::Link, p.accent);
    app->setPalette(pal);
    // Setting the sheet re-polishes and repaints every widget in one go.
    app->setStyleSheet(styleSheet());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        w->update();
    }
}

QString Theme::styleSheet() const {
    const ThemePalette& p = m_palette;
    QString s = QStringLiteral(R"(
QToolTip { background: @popover; color: @popoverText; border: 1px solid @divider;
           border-radius: 4px; padding: 4px 8px; }
QLineEdit[zelInput="true"] { background: @input; color: @text; border: 1px solid transparent;
           border-radius: 6px; padding: 0 14px; font-size: 16px;
           selection-background-color: @accent; }
QLineEdit[zelInput="true"]:focus { border: 1px solid @accent; }
QPushButton[zelKind="primary"] { background: @accent; color: white; border: none;
           border-radius: 6px; padding: 0 16px; }
QPushButton[zelKind="primary"]:hover { background: @accentHover; }
QPushButton[zelKind="primary"]:pressed { background: @accentPressed; }
QPushButton[zelKind="primary"]:disabled { background: @accentDisabled; color: @onDisabled; }
QPushButton[zelKind="secondary"] { background: @surface; color: @text;
           border: 1px solid @divider; border-radius: 6px; padding: 0 16px; }
QPushButton[zelKind="secondary"]:hover { border-color: @accent; color: @accent; }
QPushButton[zelKind="secondary"]:pressed { background: @pressed; }
QPushButton[zelKind="secondary"]:disabled { color: @textTertiary; }
QPushButton[zelKind="text"] { background: transparent; color: @accent; border: none; }
QLabel { color: @text; }
QLabel[zelRole="secondary"] { color: @textSecondary; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: @scroll; border-radius: 2px; min-height: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }
QScrollBar::handle:horizontal { background: @scroll; border-radius: 2px; min-width: 32px; }
QMenu { background: @popover; color: @popoverText; border: 1px solid @divider;
        border-radius: 6px; padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 4px; }
QMenu::item:selected { background: @hover; }
QMenuBar { background: @secondary; color: @text; }
QMenuBar::item:selected { background: @hover; }
)");
    // Accent at alpha 110 of 255, so css() writes it in rgba form.
    const QColor disabled = withAlpha(p.accent, 110);
    // Order matters because replace() matches prefixes: @accentHover must go before @accent, or it
    // would become "#3370ffHover"; likewise @popoverText before @popover and @textSecondary and
    // @textTertiary before @text.
    const QList<std::pair<QString, QString>> vars = {
            {QStringLiteral("@accentHover"), css(p.accentHover)},
            {QStringLiteral("@accentPressed"), css(p.accentPressed)},
            {QStringLiteral("@accentDisabled"), css(disabled)},
            {QStringLiteral("@onDisabled"), css(withAlpha(QColor(Qt::white), 200))},
            {QStringLiteral("@accent"), css(p.accent)},
            {QStringLiteral("@popoverText"), css(p.popoverText)},
            {QStringLiteral("@popover"), css(p.popover)},
            {QStringLiteral("@divider"), css(p.divider)},
            {QStringLiteral("@input"), css(p.input)},
            {QStringLiteral("@textSecondary"), css(p.textSecondary)},
            {QStringLiteral("@textTertiary"), css(p.textTertiary)},
            {QStringLiteral("@text"), css(p.text)},
            {QStringLiteral("@surface"), css(p.surface)},
            {QStringLiteral("@pressed"), css(p.pressed)},
            {QStringLiteral("@hover"), css(p.hover)},
            {QStringLiteral("@secondary"), css(p.secondary)},
            {QStringLiteral("@scroll"), css(withAlpha(p.textSecondary, 110))},
    };
    // Each name is replaced at every occurrence before the next name is handled.
    for (const auto& [key, value] : vars) {
        s.replace(key, value);
    }
    return s;
}

} // namespace zel
