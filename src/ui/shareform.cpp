/*
 * Collects the entries for a network share, mounts it and hands the mount to the caller.
 * askForShare runs the form modally; ConnectBtnCK gathers the fields through share(), tries the
 * mount and accepts the dialog only when that succeeds. kindChanged decides which fields are
 * enabled, and share() relies on that state for the password, so it has to run after each change
 * of the kind or the key box.
 */
#include "shareform.h"

#include "buttonkeys.h"
#include "dialogs.h"
#include "fdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace sharestrings;

TShareForm::TShareForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ShareForm"));
    setWindowTitle(rsharetitlestr);
    if (QWidget *main = mainWindow()) setFont(main->font());

    KindCombo = new QComboBox(this);
    KindCombo->setObjectName(QStringLiteral("KindCombo"));
    // The row index is cast to TShareKind in kindChanged and share, so these rows must stay in the
    // order of that enum's values.
    KindCombo->addItems({QStringLiteral("SSH"), QStringLiteral("Windows share (SMB)"), QStringLiteral("NFS")});
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    ServerEdit = edit("ServerEdit");
    PortEdit = edit("PortEdit");
    PortEdit->setPlaceholderText(QStringLiteral("usual port"));
    FolderEdit = edit("FolderEdit");
    UserEdit = edit("UserEdit");
    PasswordEdit = edit("PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    KeyCheck = new QCheckBox(QStringLiteral("Log in with my SSH key"), this);
    KeyCheck->setObjectName(QStringLiteral("KeyCheck"));
    KeyEdit = edit("KeyEdit");
    KeyEdit->setPlaceholderText(QStringLiteral("key file (empty: ssh's usual keys)"));
    ErrorLbl = new QLabel(this);
    ErrorLbl->setObjectName(QStringLiteral("ErrorLbl"));
    ErrorLbl->setWordWrap(true);
    // Plain text shows markup characters in an error literally.
    ErrorLbl->setTextFormat(Qt::PlainText);
    ErrorLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ErrorLbl->hide();
    ConnectBtn = new QPushButton(buttonCaption(rshareconnectstr), this);
    ConnectBtn->setObjectName(QStringLiteral("ConnectBtn"));
    ConnectBtn->setDefault(true);
    CancelBtn = new QPushButton(buttonCaption(QStringLiteral("Cancel")), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Kind:"), KindCombo);
    form->addRow(QStringLiteral("Server:"), ServerEdit);
    form->addRow(QStringLiteral("Port:"), PortEdit);
    form->addRow(QStringLiteral("Share or folder:"), FolderEdit);
    form->addRow(QStringLiteral("User name:"), UserEdit);
    form->addRow(QStringLiteral("Password:"), PasswordEdit);
    form->addRow(QString(), KeyCheck);
    form->addRow(QStringLiteral("Key file:"), KeyEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addWidget(ConnectBtn);
    auto *all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addWidget(ErrorLbl);
    all->addLayout(buttons);
    // Wide enough for the longest hint at the chosen font size.
    const QFontMetrics fm = KeyEdit->fontMetrics();
    KeyEdit->setMinimumWidth(fm.horizontalAdvance(KeyEdit->placeholderText()) + 4 * fm.averageCharWidth());

    connect(KindCombo, &QComboBox::currentIndexChanged, this, &TShareForm::kindChanged);
    connect(KeyCheck, &QCheckBox::toggled, this, &TShareForm::kindChanged);
    connect(ConnectBtn, &QPushButton::clicked, this, &TShareForm::ConnectBtnCK);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The rows were added before the signals were connected, so the enabled state for the first
    // kind is set by hand once.
    kindChanged();
}

// The child widgets still exist here; the base class destructor deletes them afterwards.
TShareForm::~TShareForm() { clearPassword(); }

void TShareForm::clearPassword()
{
    // The field's own text is the one copy the form holds.
    PasswordEdit->setText(QString(PasswordEdit->text().size(), QChar(u' ')));
    PasswordEdit->clear();
}

// Fields are disabled but not emptied, so their entries are back when the user returns to a kind.
// With SSH and the key box ticked, KeyEdit is enabled and PasswordEdit is not; switching to SMB
// enables the password although the box is still ticked.
void TShareForm::kindChanged()
{
    const auto kind = TShareKind(KindCombo->currentIndex());
    const bool ssh = kind == skSsh;
    UserEdit->setEnabled(kind != skNfs);
    KeyCheck->setEnabled(ssh);
    KeyEdit->setEnabled(ssh && KeyCheck->isChecked());
    PasswordEdit->setEnabled(kind == skSmb || (ssh && !KeyCheck->isChecked()));
    FolderEdit->setPlaceholderText(kind == skSmb   ? QStringLiteral("share name, e.g. backups")
                                   : kind == skNfs ? QStringLiteral("export, e.g. /srv/backups")
                                                   : QStringLiteral("folder, e.g. /home/anna/backups"));
}

TShare TShareForm::share() const
{
    TShare s;
    s.kind = TShareKind(KindCombo->currentIndex());
    s.server = ServerEdit->text().trimmed();
    s.folder = FolderEdit->text().trimmed();
    bool ok = true;
    const QString port = PortEdit->text().trimmed();
    // An empty port gives 0 and leaves ok true, "2222" gives 2222, and "abc" clears ok and ends as
    // -1, which keeps a bad entry apart from an empty one.
    s.port = port.isEmpty() ? 0 : port.toInt(&ok);
    if (!ok) s.port = -1;
    if (s.kind != skNfs) s.user = UserEdit->text().trimmed();
    // The box can stay ticked under another kind, so the kind is tested as well.
    s.useKey = s.kind == skSsh && KeyCheck->isChecked();
    if (s.useKey) s.keyFile = KeyEdit->text().trimmed();
    // A disabled field may still hold text, which must not go along. The password is not trimmed,
    // as blanks can belong to it.
    if (PasswordEdit->isEnabled()) s.password = PasswordEdit->text();
    return s;
}

void TShareForm::ConnectBtnCK()
{
    TShare s = share();
    ErrorLbl->hide();
    ConnectBtn->setEnabled(false);
    QString error;
    const bool connected = mountShare(s, mount_, error);
    ConnectBtn->setEnabled(true);
    if (connected) {
        clearPassword();
        accept();
        return;
    }
    // The form stays open with the reason; the entries stay for a fix.
    ErrorLbl->setText(error);
    ErrorLbl->show();
}

bool askForShare(QWidget *parent, TShareMount &mount)
{
    // The form is a child of another window and may be deleted with it while the modal loop runs;
    // the guarded pointer then reads as null.
    QPointer<TShareForm> form(new TShareForm(parent ? parent->window() : mainWindow()));
    const int result = dialogSeam().execModal(form.data());
    // The pointer is tested before the form is used. An accepted form whose mount has no folder
    // does not count as connected, and mount is then left untouched.
    const bool connected = form && result == QDialog::Accepted && !form->mount().folder.isEmpty();
    if (connected) mount = form->mount();
    delete form.data();
    return connected;
}
