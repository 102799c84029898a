/*
 * Builds a phone form and a QR form into a stacked widget on a fixed panel. redraw copies LoginVM
 * state into every widget, and input goes back the other way because each widget signal calls a
 * LoginVM method. redraw runs at construction, on theme changes, on every model notification and
 * on each show. Because redraw never writes the input fields' text back, typing into them does not
 * set off a loop. The page itself paints the background and the shadowed card that the panel's
 * forms sit on, and resizeEvent keeps the panel centred.
 */
#include "ui/login/LoginPage.h"

#include "assets/AssetStore.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AvatarView.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/QrCodeWidget.h"
#include "ui/widgets/ScaleEffect.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/ZelButton.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <optional>

namespace zel {

namespace {

// The panel widget is this card size plus kShadow on every side, 552x652, leaving room for the
// shadow that paintEvent draws around it.
constexpr int kPanelWidth = 520;
constexpr int kPanelHeight = 620;
constexpr int kShadow = 16;
constexpr int kFieldWidth = 400;

// The corner switch: a QR symbol while the phone form shows, a computer
// while the QR form shows, cut by a diagonal band of the panel's colour.
class ModeSwitch : public QAbstractButton {
public:
    explicit ModeSwitch(QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("zel-login-switch"));
        setFixedSize(52, 52);
        setCursor(Qt::PointingHandCursor);
        // Clicking the switch leaves keyboard focus in the inputs.
        setFocusPolicy(Qt::NoFocus);
    }
    void setSymbol(const QString& icon) {
        m_icon = icon;
        // The property exposes the current icon name on the widget.
        setProperty("symbol", icon);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemePalette& pal = Theme::instance().palette();
        p.drawPixmap(0, 0, Icons::pixmap(m_icon, pal.accent, size()));
        // The band runs from the lower left to the upper right corner.
        QPainterPath band;
        // With a 52 px button the band is the triangle (15.6,53), (53,15.6), (53,53). It runs one
        // pixel past the edges so the cut corner shows no sliver of the icon.
        band.moveTo(width() * 0.30, height() + 1);
        band.lineTo(width() + 1, height() * 0.30);
        band.lineTo(width() + 1, height() + 1);
        band.closeSubpath();
        p.fillPath(band, pal.surface);
    }

private:
    QString m_icon = QStringLiteral("qrcode");
};

// The eye inside the password field.
class EyeButton : public QAbstractButton {
public:
    explicit EyeButton(QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("zel-login-eye"));
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    void setShown(bool shown) {
        m_shown = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor c = Theme::instance().palette().textSecondary;
        const QString icon = m_shown ? QStringLiteral("eye") : QStringLiteral("eye-off");
        // A 20 px icon centred in the 40 px button, drawn at offset 10,10.
        p.drawPixmap((width() - 20) / 2, (height() - 20) / 2, Icons::pixmap(icon, c, {20, 20}));
    }

private:
    bool m_shown = false;
};

// The logo box: the product picture and its name.
class LogoView : public QWidget {
public:
    explicit LogoView(QWidget* parent)
        : QWidget(parent)
        , m_logo(AssetStore::resourcePath(QStringLiteral("/logo.png"))) {
        setObjectName(QStringLiteral("zel-login-logo"));
        setFixedSize(129, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawPixmap(QRect(0, 0, 36, 36), m_logo);
        p.setPen(Theme::instance().palette().text);
        const QString name = QStringLiteral("ZELCHAT");
        // The font is computed on first paint only and then cached.
        if (!m_nameFont) {
            // The name fills what the picture leaves of the 129 pixels: one
            // measurement, then scaled (every size tried would load a font).
            QFont f = Theme::font(22, QFont::Bold);
            // Example: the room is 129-44 = 85. If the name measures 120, the size becomes
            // 22*85/120 = 15 by integer division, never going below 10.
            const int room = width() - 44;
            const int advance = QFontMetrics(f).horizontalAdvance(name);
            if (advance > room) {
                f.setPixelSize(qMax(10, 22 * room / advance));
            }
            m_nameFont = f;
        }
        p.setFont(*m_nameFont);
        // Text starts at x 44, 8 px right of the 36 px picture.
        p.drawText(QRect(44, 0, width() - 44, 36), Qt::AlignVCenter | Qt::AlignLeft, name);
    }

private:
    QPixmap m_logo;
    std::optional<QFont> m_nameFont;
};

// The white veil over an expired code.
class ExpiredOverlay : public QWidget {
public:
    explicit ExpiredOverlay(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("zel-login-expired"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor veil = Theme::instance().palette().surface;
        // At 95% opacity the expired code still shows faintly through the veil.
        veil.setAlphaF(0.95f);
        p.fillRect(rect(), veil);
    }
};

// The badge colour comes from the theme and is set later by redraw through a style sheet.
QLabel* numberBadge(int n, QWidget* parent) {
    auto* badge = new QLabel(QString::number(n), parent);
    badge->setFixedSize(20, 20);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(Theme::font(12, QFont::Medium));
    badge->setObjectName(QStringLiteral("zel-login-stepnumber"));
    return badge;
}

// Gives the rich step text as plain text, with tags removed and entities decoded.
QString plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toRawText();
}

} // namespace

LoginPage::LoginPage(std::function<std::unique_ptr<LoginVM>()> createModel, Options options,
                     QWidget* parent)
    : QWidget(parent)
    , m_provider(std::move(createModel))
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("zel-login"));
    setMinimumHeight(600);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("zel-login-panel"));
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    // The panel stays a fixed size; placePanel centres it on resize.
    m_panel->setFixedSize(kPanelWidth + 2 * kShadow, kPanelHeight + 2 * kShadow);

    m_stack = new QStackedWidget(m_panel);
    // The stack is inset by kShadow, so the forms exactly cover the card that paintEvent draws.
    m_stack->setGeometry(kShadow, kShadow, kPanelWidth, kPanelHeight);
    m_phoneForm = buildPhoneForm();
    m_qrForm = buildQrForm();
    m_stack->addWidget(m_phoneForm);
    m_stack->addWidget(m_qrForm);

    auto* modeSwitch = new ModeSwitch(m_panel);
    // This puts the switch 14 px from the card's left edge and 25 px from its top.
    modeSwitch->move(kShadow + 14, kShadow + 25);
    connect(modeSwitch, &QAbstractButton::clicked, this, [this] { model().toggleLoginType(); });
    m_switch = modeSwitch;

    connect(&Theme::instance(), &Theme::changed, this, [this] { redraw(); });
    // The listener captures this, and both it and the provider live in the page.
    m_provider.model().listen([this] { redraw(); });
    // The first redraw makes the widgets match the view model's initial state before the page is
    // shown.
    redraw();
}

LoginPage::~LoginPage() = default;

QWidget* LoginPage::qrSpinner() const {
    return m_spinner;
}

QWidget* LoginPage::buildPhoneForm() {
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("zel-login-phone"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    auto* logo = new LogoView(form);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* slogan = new QLabel(QStringLiteral("更愉快的与朋友交流"), form);
    slogan->setObjectName(QStringLiteral("zel-login-slogan"));
    slogan->setFont(Theme::font(22));
    slogan->setAlignment(Qt::AlignCenter);
    column->addWidget(slogan, 0, Qt::AlignHCenter);
    column->addSpacing(44);

    m_phone = new QLineEdit(form);
    m_phone->setObjectName(QStringLiteral("zel-login-username"));
    m_phone->setProperty("zelInput", true);
    m_phone->setPlaceholderText(QStringLiteral("手机号"));
    m_phone->setFixedSize(kFieldWidth, 42);
    m_phone->setFont(Theme::font(16));
    column->addWidget(m_phone, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    m_password = new QLineEdit(form);
    m_password->setObjectName(QStringLiteral("zel-login-password"));
    m_password->setProperty("zelInput", true);
    m_password->setPlaceholderText(QStringLiteral("密码"));
    m_password->setFixedSize(kFieldWidth, 42);
    m_password->setFont(Theme::font(16));
    m_password->setEchoMode(QLineEdit::Password);
    // The right margin keeps typed text clear of the eye button placed inside the field.
    m_password->setTextMargins(0, 0, 30, 0);
    auto* eye = new EyeButton(m_password);
    // Relative to the field, the eye sits at x 358, 2 px from its right edge.
    eye->move(kFieldWidth - eye->width() - 2, 1);
    m_eye = eye;
    column->addWidget(m_password, 0, Qt::AlignHCenter);
    column->addSpacing(36);

    m_loginButton = new ZelButton(QStringLiteral("登录"), ZelButton::Kind::Primary, form);
    m_loginButton->setObjectName(QStringLiteral("zel-login-submit"));
    m_loginButton->setFixedSize(kFieldWidth, 56);
    m_loginButton->setFont(Theme::font(18, QFont::Medium));
    column->addWidget(m_loginButton, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_phone, &QLineEdit::textChanged, this,
            [this](const QString& text) { model().setUsername(text); });
    connect(m_password, &QLineEdit::textChanged, this,
            [this](const QString& text) { model().setPassword(text); });
    connect(eye, &QAbstractButton::clicked, this, [this] { model().togglePassType(); });
    connect(m_loginButton, &QPushButton::clicked, this, [this] { model().login(); });
    // Enter in the phone field only moves focus to the password field.
    connect(m_phone, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        // While a login is already loading, Enter starts no second one.
        if (!m_loginButton->isLoading()) {
            model().login();
        }
    });
    return form;
}

QWidget* LoginPage::buildQrForm() {
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("zel-login-qr"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    m_qrHeading = new QLabel(
            QStringLiteral("使用手机") + m_options.appName + QStringLiteral("扫码登录"), form);
    m_qrHeading->setObjectName(QStringLiteral("zel-login-qrheading"));
    m_qrHeading->setFont(Theme::font(24, QFont::Medium));
    m_qrHeading->setAlignment(Qt::AlignCenter);
    column->addWidget(m_qrHeading, 0, Qt::AlignHCenter);
    column->addSpacing(28);

    m_qrArea = new QWidget(form);
    m_qrArea->setObjectName(QStringLiteral("zel-login-qrarea"));
    m_qrArea->setFixedSize(220, 220);
    m_qr = new QrCodeWidget(m_qrArea);
    m_qr->setObjectName(QStringLiteral("zel-login-qrcode"));
    m_qr->setGeometry(0, 0, 220, 220);
    m_spinner = new Spinner(36, m_qrArea);
    m_spinner->setObjectName(QStringLiteral("zel-login-qrspinner"));
    // The spinner, 36 px, and the scanner avatar, 60 px at (80,80), are both centred in the 220 px
    // area.
    m_spinner->move((220 - 36) / 2, (220 - 36) / 2);
    m_avatar = new AvatarView(60, 0.5, m_qrArea);
    m_avatar->setObjectName(QStringLiteral("zel-login-scanner"));
    m_avatar->move(80, 80);
    // Created after the code, spinner and avatar, so as the last sibling it is drawn over them.
    // redraw also raises it.
    m_expired = new ExpiredOverlay(m_qrArea);
    m_expired->setGeometry(0, 0, 220, 220);
    auto* veilColumn = new QVBoxLayout(m_expired);
    veilColumn->setSpacing(14);
    veilColumn->addStretch(1);
    auto* expiredText = new QLabel(QStringLiteral("二维码已失效，点击刷新"), m_expired);
    expiredText->setObjectName(QStringLiteral("zel-login-expiredtext"));
    expiredText->setFont(Theme::font(16, QFont::Medium));
    expiredText->setAlignment(Qt::AlignCenter);
    veilColumn->addWidget(expiredText);
    auto* refresh = new IconButton(QStringLiteral("refresh"), 50, 50, m_expired);
    refresh->setObjectName(QStringLiteral("zel-login-refresh"));
    veilColumn->addWidget(refresh, 0, Qt::AlignHCenter);
    veilColumn->addStretch(1);
    m_refresh = refresh;
    connect(refresh, &QAbstractButton::clicked, this, [this] { model().reStartAdvance(); });
    column->addWidget(m_qrArea, 0, Qt::AlignHCenter);
    column->addSpacing(32);

    const QString nbsp = QStringLiteral("&nbsp;");
    // The non-breaking spaces around "&gt;" keep the spacing that rich text would otherwise
    // collapse.
    const QStringList steps = {
            QStringLiteral("在手机上打开") + m_options.appName.toHtmlEscaped(),
            QStringLiteral("进入 <b>消息</b> ") + nbsp + QStringLiteral(" &gt; ") + nbsp +
                    QStringLiteral(" <b>+</b> ") + nbsp + QStringLiteral(" &gt; ") + nbsp +
                    QStringLiteral("<b>扫一扫</b>"),
            QStringLiteral("将你的手机摄像头对准上面二维码进行扫描"),
            QStringLiteral("在手机上确认登录"),
    };
    auto* list = new QWidget(form);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        QLabel* number = numberBadge(i + 1, list);
        // The badges are kept so redraw can restyle them when the theme changes.
        m_stepNumbers.append(number);
        row->addWidget(number);
        auto* text = new QLabel(steps[i], list);
        text->setObjectName(QStringLiteral("zel-login-step%1").arg(i + 1));
        text->setTextFormat(Qt::RichText);
        text->setFont(Theme::font(14));
        // The plain text of each step is stored in the "plainText" property.
        text->setProperty("plainText", plain(steps[i]));
        row->addWidget(text, 1);
        rows->addLayout(row);
        m_steps.append(text);
    }
    column->addWidget(list, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return form;
}

void LoginPage::redraw() {
    LoginVM& vm = model();
    const ThemePalette& pal = Theme::instance().palette();
    const bool qr = vm.loginType() == LoginType::qrcode;
    m_stack->setCurrentWidget(qr ? m_qrForm : m_phoneForm);
    // m_switch is always the ModeSwitch made in the constructor, so the cast holds, and the same
    // goes for m_eye below.
    static_cast<ModeSwitch*>(m_switch)->setSymbol(qr ? QStringLiteral("computer")
                                                     : QStringLiteral("qrcode"));
    m_switch->setToolTip(qr ? QStringLiteral("手机号登录") : QStringLiteral("扫码登录"));

    // Phone form.
    m_loginButton->setLoading(vm.loginLoading());
    const bool shown = vm.passType() == QLatin1String("text");
    m_password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    static_cast<EyeButton*>(m_eye)->setShown(shown);

    // QR form.
    m_spinner->setVisible(vm.qrcodeLoading());
    // While loading, the code is hidden even if an earlier code is still set.
    const bool hasCode = !vm.qrcodeLoading() && !vm.qrcode().isEmpty();
    m_qr->setText(vm.qrcode());
    m_qr->setVisible(hasCode);
    const bool avatar = vm.showAvatar();
    if (avatar) {
        if (m_options.avatarURL) {
            // Without an avatarURL function the avatar keeps whatever address it last had.
            m_avatar->setUrl(m_options.avatarURL(vm.uid()));
        }
        // The scale-in runs only when the scanning uid changes. Clearing m_avatarUid while hidden
        // lets the same uid animate again the next time it appears.
        if (m_avatarUid != vm.uid()) {
            m_avatarUid = vm.uid();
            m_avatar->show();
            m_avatar->raise();
            ScaleEffect::scaleIn(m_avatar, Motion::current().scaleIn);
        }
    } else {
        m_avatarUid.clear();
    }
    m_avatar->setVisible(avatar);
    // The veil comes up when auto refresh has stopped, and its refresh button calls
    // reStartAdvance.
    m_expired->setVisible(!vm.autoRefresh());
    m_expired->raise();
    // Rebuilt on every redraw so a theme change recolours the step badges.
    const QString badge = QStringLiteral("color: white; background: %1; border-radius: 10px;")
                                  .arg(pal.accent.name());
    for (QLabel* number : m_stepNumbers) {
        number->setStyleSheet(badge);
    }
    // The code area scales in each time the QR form comes up.
    if (qr && !m_qrShown) {
        ScaleEffect::scaleIn(m_qrArea, Motion::current().scaleIn);
    }
    m_qrShown = qr;
    m_shownType = vm.loginType();
    update();
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_provider.mount([this] { redraw(); });
}

void LoginPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanel();
}

void LoginPage::placePanel() {
    // Centred, with the top clamped at 0. At the minimum height of 600, (600-652)/2 = -26 becomes
    // 0, keeping the card's top on the page.
    m_panel->move((width() - m_panel->width()) / 2, qMax(0, (height() - m_panel->height()) / 2));
}

void LoginPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    p.fillRect(rect(), pal.background);
    // The panel's card with a soft shadow.
    const QRectF card = QRectF(m_panel->geometry()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    p.setPen(Qt::NoPen);
    // Sixteen rings, from i = 16 down to 1, each grown by i and shifted 4 px down. Their alpha
    // factor is 0.14*(1-i/16): 0 at i 16, 0.07 at i 8, about 0.13 at i 1, so the shadow darkens
    // toward the card. A radius of 16+i keeps the corners concentric.
    for (int i = kShadow; i > 0; --i) {
        QColor s = pal.shadow;
        s.setAlphaF(s.alphaF() * 0.14f * (1.0f - float(i) / kShadow));
        p.setBrush(s);
        p.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), 16 + i, 16 + i);
    }
    p.setBrush(pal.surface);
    p.drawRoundedRect(card, 16, 16);
}

} // namespace zel
