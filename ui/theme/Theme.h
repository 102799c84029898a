#pragma once

#include "app/core/VekConfig.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace zel {

// The colours of one theme. Widgets that paint themselves read them at paint
// time, so a theme switch only needs a repaint.
struct ThemePalette {
    QColor accent;        // primary buttons, selection, links
    QColor accentHover;   //
    QColor accentPressed; //
    QColor accentSoft;    // tinted grounds (selected items)
    QColor secondary;     // tab column
    QColor background;    // pages
    QColor surface;       // cards, dialogs, the login panel
    QColor popover;       // popovers and menus
    QColor popoverText;   //
    QColor text;          // body text
    QColor textSecondary; // hints, captions
    QColor textTertiary;  // placeholders, disabled
    QColor divider;       //
    QColor input;         // ground of text inputs
    QColor hover;         // hovered rows and buttons
    QColor pressed;       //
    QColor icon;          // line icons
    QColor danger;        // badges, error toasts
    QColor success;       //
    QColor warning;       //
    QColor info;          //
    QColor mask;          // behind modal dialogs
    QColor shadow;        //
};

// The light and dark themes and the application-wide look: palette, style
// sheet and fonts. One instance per process; the session that owns the window
// applies the configured mode (VekConfig::themeMode) through apply().
class Theme : public QObject {
    Q_OBJECT

public:
    static Theme& instance();

    ThemeMode mode() const { return m_mode; }
    bool isDark() const { return m_mode == ThemeMode::dark; }
    const ThemePalette& palette() const { return m_palette; }

    // Installs the mode's palette and style sheet on the application and
    // repaints every widget at once; does nothing when it is already applied.
    void apply(ThemeMode mode);
    // Takes the mode's palette for painting before anything is applied (the
    // window's background while the session is built); installs nothing.
    void prepare(ThemeMode mode);

    // The palettes themselves; accent and secondary come from the configuration.
    static ThemePalette paletteFor(ThemeMode mode, const QColor& accent = QColor(0x33, 0x70, 0xFF),
                                   const QColor& secondary = QColor(232, 234, 237));
    // Reads "#3370FF", "rgb(232, 234, 237)", "rgba(232, 234, 237)",
    // "rgba(0, 0, 0, 0.5)"; invalid colour otherwise.
    static QColor parseColor(const QString& text);
    // Accent and secondary colour of the configuration, used by the next apply().
    void setBrandColors(const QColor& accent, const QColor& secondary);

    // The system font with CJK fallback, at pixel size px.
    static QFont font(int px, int weight = QFont::Normal);
    // Installs that family list as the application font (once per process).
    static void installFonts();

    // Style sheet of the whole interface for the current palette.
    QString styleSheet() const;

signals:
    void changed(ThemeMode mode);

private:
    Theme();
    void install();

    ThemeMode m_mode = ThemeMode::light;
    bool m_applied = false;
    QColor m_accent = QColor(0x33, 0x70, 0xFF);
    QColor m_secondary = QColor(232, 234, 237);
    ThemePalette m_palette;
};

} // namespace zel
