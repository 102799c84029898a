/*
 * Declares the login page: a widget that owns its LoginVM through a Provider built from the given
 * factory and mirrors that model's state in its widgets. The child widgets are created and
 * parented by the build methods, so the pointers held here do not own them. The accessors hand
 * those widgets out for inspection. A few fields remember what redraw last did, so the animations
 * play only when something changes.
 */
#pragma once

#include "app/core/Provider.h"
#include "app/vm/LoginVM.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace zel {

class AvatarView;
class QrCodeWidget;
class Spinner;
class ZelButton;

// The login page: the phone form (shown first) and the QR form on one panel,
// with the mode switch in its upper left corner. All state lives in LoginVM.
class LoginPage : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString appName = QStringLiteral("Zel");
        // The avatar address of a uid (the scanner's avatar over the code).
        std::function<QString(const QString& uid)> avatarURL;
    };

    LoginPage(std::function<std::unique_ptr<LoginVM>()> createModel, Options options,
              QWidget* parent = nullptr);
    ~LoginPage() override;

    // Every widget signal goes through this model, and its notifications trigger redraw.
    LoginVM& model() { return m_provider.model(); }

    // Parts of the page, for tests.
    QLineEdit* phoneInput() const { return m_phone; }
    QLineEdit* passwordInput() const { return m_password; }
    QWidget* eyeButton() const { return m_eye; }
    ZelButton* loginButton() const { return m_loginButton; }
    QWidget* modeSwitch() const { return m_switch; }
    QWidget* phoneForm() const { return m_phoneForm; }
    QWidget* qrForm() const { return m_qrForm; }
    QrCodeWidget* qrCode() const { return m_qr; }
    QWidget* qrSpinner() const;
    AvatarView* scannerAvatar() const { return m_avatar; }
    QWidget* expiredOverlay() const { return m_expired; }
    QWidget* refreshButton() const { return m_refresh; }
    QLabel* qrHeading() const { return m_qrHeading; }
    QList<QLabel*> instructions() const { return m_steps; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPhoneForm();
    QWidget* buildQrForm();
    void redraw();
    void placePanel();

    Provider<LoginVM> m_provider;
    Options m_options;
    LoginType m_shownType = LoginType::phone;
    // Whether the QR form was up at the last redraw. The code area scales in only on the change
    // from phone to QR.
    bool m_qrShown = false;
    // The uid whose avatar last scaled in, empty while no avatar shows.
    QString m_avatarUid;

    QWidget* m_panel = nullptr;
    // Holds the ModeSwitch, declared only as QWidget here, and redraw casts it back to set the
    // symbol.
    QWidget* m_switch = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_phoneForm = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_password = nullptr;
    QWidget* m_eye = nullptr;
    ZelButton* m_loginButton = nullptr;
    QWidget* m_qrForm = nullptr;
    QLabel* m_qrHeading = nullptr;
    QWidget* m_qrArea = nullptr;
    QrCodeWidget* m_qr = nullptr;
    Spinner* m_spinner = nullptr;
    AvatarView* m_avatar = nullptr;
    QWidget* m_expired = nullptr;
    QWidget* m_refresh = nullptr;
    // The step labels in order, with the matching number badges in m_stepNumbers.
    QList<QLabel*> m_steps;
    QList<QLabel*> m_stepNumbers;
};

} // namespace zel
