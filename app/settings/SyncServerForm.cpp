/*
 * Shows the sign-in fields of a SyncServerModel and writes the user's edits back into it. Edits
 * travel through edited(), which reads the widgets into the model; the model's changed() signal
 * travels the other way through update(), which fills and locks the widgets. The password takes
 * its own path through setPassword(). setFields() emits nothing, so typing does not trigger a
 * refresh.
 */
#include "app/settings/SyncServerForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace brovik {

namespace {

// A label wraps only between words: a long word (a path, a host name) gets
// places to break after its separators.
QString wrappable(const QString& text) {
    // Breaks start at the 14th character of a word, and the count runs on past a break. In
    // "sync.example.org:5432" the dots are characters 5 and 13 and get none; the colon is the 17th
    // and gets one.
    constexpr qsizetype longWord = 28;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype wordLength = 0;
    for (const QChar c : text) {
        out += c;
        wordLength = c.isSpace() ? 0 : wordLength + 1;
        if (wordLength >= longWord / 2 && QStringView(u"/.:_-@=,").contains(c))
            out += QChar(0x200B);
    }
    return out;
}

} // namespace

SyncServerForm::SyncServerForm(SyncServerModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , host_(new QLineEdit(this))
    , port_(new QSpinBox(this))
    , database_(new QLineEdit(this))
    , user_(new QLineEdit(this))
    , password_(new QLineEdit(this))
    , verify_(new QCheckBox(QStringLiteral("Check the server's certificate"), this))
    , test_(new QPushButton(QStringLiteral("&Test Connection"), this))
    , message_(new QLabel(this)) {
    // The outcome sits below the form in a plain column, which gives a wrapped
    // label the height its text needs at the width it gets (a form's row does not).
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    column->addLayout(form);
    host_->setPlaceholderText(QStringLiteral("sync.example.org"));
    port_->setRange(1, 65535);
    database_->setPlaceholderText(QStringLiteral("pandelworth"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("From the password file when empty"));
    host_->setAccessibleName(QStringLiteral("Server"));
    port_->setAccessibleName(QStringLiteral("Port"));
    database_->setAccessibleName(QStringLiteral("Database"));
    user_->setAccessibleName(QStringLiteral("User name"));
    password_->setAccessibleName(QStringLiteral("Password"));
    // Each field also has its Alt key.
    form->addRow(QStringLiteral("&Server:"), host_);
    form->addRow(QStringLiteral("P&ort:"), port_);
    form->addRow(QStringLiteral("&Database:"), database_);
    form->addRow(QStringLiteral("&User name:"), user_);
    form->addRow(QStringLiteral("Pass&word:"), password_);
    form->addRow(QString(), verify_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(test_);
    form->addRow(buttons);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    column->addWidget(message_);

    // textEdited reports only the user's typing, not setText(), so update() can fill these fields
    // without coming back here. The port's and the check box's signals also fire for changes made
    // in code, which is why update() blocks them.
    for (QLineEdit* field : {host_, database_, user_})
        connect(field, &QLineEdit::textEdited, this, &SyncServerForm::edited);
    connect(port_, &QSpinBox::valueChanged, this, &SyncServerForm::edited);
    connect(verify_, &QCheckBox::toggled, this, &SyncServerForm::edited);
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setPassword(text); });
    // click() does nothing on a disabled button, so Return cannot start a second test.
    connect(password_, &QLineEdit::returnPressed, test_, &QPushButton::click);
    // Reading the widgets once more makes the test use what is shown, including text set in code,
    // for which textEdited does not fire.
    connect(test_, &QPushButton::clicked, this, [this] {
        edited();
        model_.testConnection();
    });
    connect(&model_, &SyncServerModel::changed, this, &SyncServerForm::update);
    // The model loaded its fields in its constructor, before this connection existed, so the first
    // fill must be asked for.
    update();
}

void SyncServerForm::edited() {
    SyncServerFields fields;
    fields.host = host_->text();
    fields.port = port_->value();
    fields.database = database_->text();
    fields.user = user_->text();
    fields.verifyCertificate = verify_->isChecked();
    model_.setFields(fields);
    // No changed() follows an edit, so the box must be switched here as the host is typed:
    // "localhost" disables it, one more letter enables it again.
    verify_->setEnabled(!model_.testing() && !SyncServerModel::isLocal(fields.host));
}

void SyncServerForm::update() {
    const SyncServerFields& fields = model_.fields();
    {
        // Without the blockers, setting the port would run edited() while the database and user
        // fields still hold their old text. That text would land in the model, and since `fields`
        // refers to the model's own copy, the lines below would read it back.
        const QSignalBlocker blockPort(port_);
        const QSignalBlocker blockVerify(verify_);
        // setText() moves the cursor to the end and drops the undo history, so text that already
        // matches is left alone.
        if (host_->text() != fields.host)
            host_->setText(fields.host);
        port_->setValue(fields.port);
        if (database_->text() != fields.database)
            database_->setText(fields.database);
        if (user_->text() != fields.user)
            user_->setText(fields.user);
        verify_->setChecked(fields.verifyCertificate);
    }
    // Empties the field after a passed test, when the model has cleared its password; a failed
    // test leaves it for another try.
    if (password_->text() != model_.password())
        password_->setText(model_.password());
    const bool idle = !model_.testing();
    for (QWidget* field :
         {static_cast<QWidget*>(host_), static_cast<QWidget*>(port_), static_cast<QWidget*>(database_),
          static_cast<QWidget*>(user_), static_cast<QWidget*>(password_)})
        field->setEnabled(idle);
    verify_->setEnabled(idle && !SyncServerModel::isLocal(fields.host));
    test_->setEnabled(idle);
    test_->setText(idle ? QStringLiteral("&Test Connection") : QStringLiteral("Testing…"));
    message_->setText(wrappable(model_.message()));
    message_->setVisible(!model_.message().isEmpty());
    QPalette palette = message_->palette();
    // The label keeps the palette it was last given, so the normal colour must be put back
    // explicitly after an error.
    palette.setColor(QPalette::WindowText, model_.messageIsError()
                                               ? QColor(Qt::red).darker(120)
                                               : this->palette().color(QPalette::WindowText));
    message_->setPalette(palette);
}

} // namespace brovik
