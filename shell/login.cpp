#include "shell/login.h"

#include "core/error.h"
#include "data/accounts.h"
#include "data/opening.h"
#include "data/store.h"
#include "toolkit/handlers.h"
#include "toolkit/prompts.h"
#include "toolkit/screens.h"
#include "toolkit/widgets.h"

#include "ui_login.h"

#include <QEventLoop>
#include <QPixmap>
#include <QResizeEvent>

#include <optional>
#include <thread>

namespace torvane::shell {

Form1::Form1(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form1>())
{
    ui->setupUi(this);
    // A fixed border: no maximize or restore button, and see resizeEvent().
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Drawn from the artwork directly: loading it as an image would first search the image
    // plugins, which costs the program's first screen a noticeable time.
    ui->Image1->setPixmap(QPixmap::fromImage(toolkit::drawArtwork(
        QStringLiteral(":/art/user.svg"), ui->Image1->size(), devicePixelRatioF())));
    for (QWidget *button : {ui->Command1, ui->Command2})
        toolkit::setPointSize(button, 13.5);
    toolkit::on(ui->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    // Enter in either box logs in, as LOG IN does.
    for (QLineEdit *box : {ui->Text1, ui->Text2})
        toolkit::on(box, &QLineEdit::returnPressed, this, &Form1::Command1_Click);
    toolkit::on(ui->Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    ui->Text1->setFocus();
    toolkit::scrollWhenCramped(this);
}

Form1::~Form1() = default;

void Form1::Command1_Click()
{
    const data::Location location = data::databaseLocation();
    if (!location.isServer())
        openAhead(location);
    // A database out of reach is told as such, not as a wrong password.
    data::Accounts accounts(location);
    const bool accepted = accounts.login(ui->Text1->text(), ui->Text2->text());
    Q_EMIT databaseOpened();
    if (!accepted) {
        toolkit::msgBox(QStringLiteral("Invalid Username or Password..."));
        return;
    }
    toolkit::msgBox(QStringLiteral("Login successful"));
    toolkit::show(QStringLiteral("Loading"));
    toolkit::hide(this);
}

// A file's opening may bring it to this version's layout and make the reports' figures again
// from the rows, a minute at a large club: on a worker thread, while the screen says how far it
// is and takes nothing typed. A server makes its figures itself.
void Form1::openAhead(const data::Location &location)
{
    QWidget *focused = focusWidget();
    setEnabled(false);
    QEventLoop opening;
    std::optional<Error> failed;
    // This screen outlives the worker: it is joined before the screen goes on.
    std::thread worker([&] {
        try {
            data::openAhead(location, [&](int percent) {
                QMetaObject::invokeMethod(
                    this,
                    [this, percent] {
                        ui->remaking->setText(
                            QStringLiteral("Making the reports' figures again: %1 %").arg(percent));
                        ui->remaking->show();
                    },
                    Qt::QueuedConnection);
            });
        } catch (const Error &error) {
            failed = error;
        }
        QMetaObject::invokeMethod(&opening, &QEventLoop::quit, Qt::QueuedConnection);
    });
    opening.exec();
    worker.join();
    ui->remaking->hide();
    setEnabled(true);
    if (focused)
        focused->setFocus();
    if (failed)
        throw Error(QStringLiteral("The records cannot be reached: %1").arg(failed->message()));
}

void Form1::Command2_Click()
{
    toolkit::end();
}

void Form1::resizeEvent(QResizeEvent *event)
{
    // The size the window system maximized the window to is kept: the border cannot be
    // dragged and the window cannot be restored smaller.
    if (event->spontaneous() && isMaximized())
        setFixedSize(event->size());
    QWidget::resizeEvent(event);
}

void Form1::paintEvent(QPaintEvent *)
{
    m_backdrop.paint(this);
}

} // namespace torvane::shell
