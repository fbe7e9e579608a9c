// The network share form: the kind (SSH, Windows share, NFS), the server,
// the share or remote folder, the user name and password (SSH: or the
// user's key) and Connect. Connect mounts the share (netshare); a failure
// is shown in the form in the tool's words and the form stays open.
#pragma once

#include "netshare.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TShareForm : public QDialog {
    Q_OBJECT
public:
    explicit TShareForm(QWidget *owner = nullptr);
    ~TShareForm() override;

    QComboBox *KindCombo = nullptr;
    QLineEdit *ServerEdit = nullptr;
    QLineEdit *PortEdit = nullptr;
    QLineEdit *FolderEdit = nullptr;
    QLineEdit *UserEdit = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QCheckBox *KeyCheck = nullptr;
    QLineEdit *KeyEdit = nullptr;
    QLabel *ErrorLbl = nullptr;
    QPushButton *ConnectBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    // The entries as a share (the password too).
    TShare share() const;
    // The mount made by the last Connect that succeeded.
    const TShareMount &mount() const { return mount_; }

    void ConnectBtnCK();

private:
    // The fields that the kind has (NFS: no user or password).
    void kindChanged();
    void clearPassword();

    TShareMount mount_;
};

// Opens the form modally (through the dialog seam); true when a share was
// connected, with its mount.
bool askForShare(QWidget *parent, TShareMount &mount);
