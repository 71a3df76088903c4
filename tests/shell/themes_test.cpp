#include "billing/bill.h"
#include "screens/equipment.h"
#include "screens/fees.h"
#include "screens/member.h"
#include "screens/trainer.h"
#include "shell/about.h"
#include "shell/login.h"
#include "shell/mainwindow.h"
#include "shell/report.h"
#include "shell/splash.h"
#include "tests/support/testsupport.h"
#include "toolkit/chooser.h"
#include "toolkit/filedialog.h"
#include "toolkit/prompts.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace torvane;

namespace {

// A dark desktop theme, as the common dark themes set it.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    dark.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Shadow, Qt::black);
    return dark;
}

// Relative luminance and contrast ratio as the WCAG define them.
double luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour))
        + 0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text a control shows, or a null string for a control that shows none.
QString textOf(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (const auto *box = qobject_cast<const QLineEdit *>(control))
        return box->text();
    const auto *button = qobject_cast<const QAbstractButton *>(control);
    const auto *tool = qobject_cast<const QToolButton *>(control);
    if (button && !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
        return button->text();
    return {};
}

void setTextOf(QWidget *control, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *box = qobject_cast<QLineEdit *>(control))
        box->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
}

// How well control's text reads in screen's picture: the picture with the text is compared with
// the one without it, and each pixel the text changed is set against what lies behind it. The
// text's glyphs are solid in the middle and blend in at their edges, so the upper tenth of the
// pixels tells the text's own colour against its background. 1 when no text shows at all.
double textContrast(QWidget *screen, QWidget *control)
{
    const QRect area
        = QRect(control->mapTo(screen, QPoint(0, 0)), control->size()).intersected(screen->rect());
    const QImage with = screen->grab(area).toImage();
    const QString text = textOf(control);
    setTextOf(control, QString());
    const QImage without = screen->grab(area).toImage();
    setTextOf(control, text);

    QList<double> ratios;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y))
                ratios << contrast(with.pixel(x, y), without.pixel(x, y));
        }
    }
    if (ratios.isEmpty())
        return 1.0;
    std::sort(ratios.begin(), ratios.end());
    return ratios.at(ratios.size() * 9 / 10);
}

// The text controls of form that show and read at a contrast below least; checked counts the
// controls looked at. A disabled control's faded text is meant to read less.
QStringList unreadable(QWidget *form, double least, int &checked)
{
    QStringList faults;
    for (QWidget *control : form->findChildren<QWidget *>()) {
        if (textOf(control).isEmpty() || !control->isVisibleTo(form) || !control->isEnabled()
            || !QRect(control->mapTo(form, QPoint(0, 0)), control->size()).intersects(form->rect()))
            continue;
        // A spin box keeps its number in its edit whatever is set there, so there is no picture
        // without the text to compare with; it has the desktop's colours, as every box has.
        if (qobject_cast<QAbstractSpinBox *>(control->parentWidget()))
            continue;
        const double ratio = textContrast(form, control);
        if (ratio < least)
            faults << QStringLiteral("%1 (\"%2\") reads at a contrast of %3")
                          .arg(control->objectName(), textOf(control))
                          .arg(ratio, 0, 'f', 2);
        ++checked;
    }
    return faults;
}

using Make = std::function<std::unique_ptr<QWidget>()>;

template<class T>
Make make()
{
    return [] { return std::make_unique<T>(); };
}

// Every window a box can open over.
QList<std::pair<const char *, Make>> everyWindow()
{
    return {
        {"login", make<shell::Form1>()},
        {"splash", make<shell::Loading>()},
        {"main window", make<shell::MDIForm1>()},
        {"member", make<screens::Form5>()},
        {"trainer", make<screens::Form4>()},
        {"fees", make<screens::fees>()},
        {"equipment", make<screens::Form7>()},
        {"bill", make<billing::Form6>()},
        {"report", make<shell::Form2>()},
        {"about", make<shell::Form3>()},
    };
}

// Opens a modal box over a window, as the program does.
using Open = std::function<void(QWidget *over)>;

} // namespace

Q_DECLARE_METATYPE(Make)
Q_DECLARE_METATYPE(Open)

class ThemesTest : public QObject
{
    Q_OBJECT

    QPalette m_light;

private Q_SLOTS:
    void initTestCase() { m_light = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(m_light); }

    // Every caption, option and box reads on its screen under a light and a dark desktop theme;
    // the screens that paint their own background or artwork set their text colour to match.
    void everyTextReadsUnderALightAndADarkTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Make>("screen");
        for (const bool dark : {false, true}) {
            for (const auto &[name, screen] : everyWindow()) {
                if (qstrcmp(name, "main window") == 0)
                    continue; // its workspace shows artwork only
                QTest::addRow("%s, %s theme", name, dark ? "dark" : "light") << dark << screen;
            }
        }
    }

    void everyTextReadsUnderALightAndADarkTheme()
    {
        QFETCH(bool, dark);
        QFETCH(Make, screen);
        testing::Desk desk;
        QApplication::setPalette(dark ? darkPalette() : m_light);
        const std::unique_ptr<QWidget> form = screen();
        if (auto *timer = form->findChild<QTimer *>(QStringLiteral("Timer1")))
            timer->stop(); // the splash stays as it is
        form->resize(1280, 800);
        for (QLineEdit *box : form->findChildren<QLineEdit *>()) {
            if (box->text().isEmpty())
                box->setText(QStringLiteral("Wg 42"));
        }

        int checked = 0;
        const QStringList faults = unreadable(form.get(), 3.0, checked);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY(checked > 0);
    }

    // A box keeps the desktop's own colours whichever window it opens over: no screen's own
    // text colour, meant for its artwork, reaches the boxes it opens.
    void everyBoxReadsOverEveryWindow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Make>("window");
        QTest::addColumn<Open>("box");
        const QList<std::pair<const char *, Open>> boxes {
            {"message", [](QWidget *) { toolkit::msgBox(QStringLiteral("Login successful")); }},
            {"question",
                [](QWidget *) { toolkit::askYesNo(QStringLiteral("Delete this record?")); }},
            {"chooser",
                [](QWidget *over) {
                    toolkit::chooseRow(over, QStringLiteral("Find a member"),
                        {QStringLiteral("ID"), QStringLiteral("Name")},
                        {{QStringLiteral("7"), QStringLiteral("Asha Rao")}},
                        QStringLiteral("2 members have this name."));
                }},
            {"file to open", [](QWidget *over) { toolkit::FileOpenDialog().show(over); }},
            {"file to save",
                [](QWidget *over) {
                    toolkit::askSaveFileName(over, QStringLiteral("PDF files (*.pdf)"));
                }},
        };
        for (const bool dark : {false, true}) {
            for (const auto &[windowName, window] : everyWindow()) {
                for (const auto &[boxName, box] : boxes) {
                    QTest::addRow(
                        "%s over %s, %s theme", boxName, windowName, dark ? "dark" : "light")
                        << dark << window << box;
                }
            }
        }
    }

    void everyBoxReadsOverEveryWindow()
    {
        QFETCH(bool, dark);
        QFETCH(Make, window);
        QFETCH(Open, box);
        testing::Desk desk;
        toolkit::setPromptSink({}); // the real boxes, not the desk's records of them
        toolkit::FileOpenDialog::setChooser({});
        QApplication::setPalette(dark ? darkPalette() : m_light);
        const std::unique_ptr<QWidget> over = window();
        if (auto *timer = over->findChild<QTimer *>(QStringLiteral("Timer1")))
            timer->stop();
        over->resize(1000, 700);
        over->show();
        over->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(over.get()));

        QStringList faults;
        int checked = 0;
        bool opened = false;
        QTimer::singleShot(0, over.get(), [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = true;
            faults = unreadable(dialog, 4.5, checked);
            dialog->reject();
        });
        box(over.get());
        QVERIFY2(opened, "no box opened");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY(checked > 0);
    }
};

TORVANE_TEST(ThemesTest);
#include "themes_test.moc"
