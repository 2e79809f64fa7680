#pragma once
// The connection settings of outside servers, each a modal dialog opened
// from the settings window: "FTP Settings" (the now-playing upload), "SMTP
// settings" (the e-mail notifications, with a test message sent on a worker
// thread) and "MySQL" (the track database server, with a connection test on
// a worker thread: the main thread drives playout and never waits on the
// network). Each reads the settings when made and writes them on OK only
// (the e-mail test stores them before it sends). Passwords are masked and
// never shown in a message. Main thread only.

#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kx {

class TPlayerIni;
class TSystemIni;

// The FTP port as typed: 21 unless it is a number 1 ... 65535.
int FtpPortFromText(const QString& text);
// "host:port" as the track database reads it: host and port (3306 when
// there is no numeric port after the last colon).
void SplitMySqlHost(const QString& text, QString& host, int& port);
// The text with every occurrence of secret replaced by "***".
QString WithoutSecret(QString text, const QString& secret);

class TFTPSettingsFrm : public QDialog {
public:
    explicit TFTPSettingsFrm(QWidget* owner = nullptr);
    void Load(const TPlayerIni& ini);
    void Store(TPlayerIni& ini) const;

    QLineEdit *edServer, *edPort, *edUser, *edPassword, *edDir;
    QCheckBox* cbPasv;
    QPushButton *btOK, *btCancel;

protected:
    void showEvent(QShowEvent* e) override;
};

class TEmailSettingsFrm : public QDialog {
public:
    explicit TEmailSettingsFrm(QWidget* owner = nullptr);
    void Load(const TPlayerIni& ini);
    void StoreSettings(TPlayerIni& ini) const;
    // "Use SSL/TLS" clicked: 25 becomes 465 when on, 465 becomes 25 when off.
    void TLSClicked(bool on);
    // "Test E-mail": asks for the address, stores the fields, sends.
    void TestClick();

    QLineEdit *edHost, *edUser, *edPassword, *edSubject, *edFrom;
    QSpinBox* sePort;
    QCheckBox* cbTLS;
    QPushButton *btTest, *btOK, *btCancel;
    QString TestMail; // the last test address typed while open

    // The address prompt (false: cancelled); tests answer it.
    std::function<bool(QString& address)> AskAddress;
    // Shows the test's outcome on the main thread (success, text); it may
    // run after the dialog is gone, so it must not refer to it.
    std::function<void(bool ok, const QString& text)> Report;

protected:
    void showEvent(QShowEvent* e) override;
};

class TMySqlFrm : public QDialog {
public:
    explicit TMySqlFrm(QWidget* owner = nullptr);
    void Load(const TSystemIni& ini);
    void Store(TSystemIni& ini) const;
    // "Test": connects on a worker; the outcome comes back on the main
    // thread ("Connection successful." or "Error: " + the server's text).
    void TestClick();
    bool Testing() const;

    QLineEdit *edHost, *edUser, *edPass, *edDatabase;
    QPushButton *btTest, *btOK, *btCancel;
    std::function<void(bool ok, const QString& text)> Report;

private:
    int FRunning = 0;
};

// The three dialogs on the program's settings; OK stores.
void ShowFTPSettings(QWidget* owner = nullptr);
void ShowEmailSettings(QWidget* owner = nullptr);
void ShowMySqlSettings(QWidget* owner = nullptr);

} // namespace kx
