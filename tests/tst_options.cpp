// The options dialog: its layout, the labels that show the drawn axis ends,
// and what OK and Apply make of the user's input.
#include "data/datawrap.h"
#include "plot/scatterplotw.h"
#include "plot/tabdialog.h"
#include "testutil.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <clocale>
#include <memory>
#include <string>

namespace {

// A ScatterPlotW whose dialog widgets the test can reach.
class OptionsPlot : public ScatterPlotW
{
public:
    using ScatterPlotW::ScatterPlotW;
    using PlotW::mOptionsDialog;
    using PlotW::mScalesPage;
    using PlotW::mXFixedBox;
    using PlotW::mYFixedBox;
    using PlotW::mXMinLabel;
    using PlotW::mXMaxLabel;
    using PlotW::mYMinLabel;
    using PlotW::mYMaxLabel;
    using PlotW::mXMinEdit;
    using PlotW::mXMaxEdit;
    using PlotW::mYMinEdit;
    using PlotW::mYMaxEdit;

    QStringList Labels() const
    {
        return {mXMinLabel->text(), mXMaxLabel->text(), mYMinLabel->text(), mYMaxLabel->text()};
    }
};

// The labels for ends written as "xmin xmax ymin ymax".
QStringList LabelsFor(const QString& ends)
{
    const QStringList e = ends.split(QLatin1Char(' '));
    return {QStringLiteral("Min  =  ") + e[0], QStringLiteral("Max  =  ") + e[1],
            QStringLiteral("Min  =  ") + e[2], QStringLiteral("Max  =  ") + e[3]};
}

QString EndsOf(const PlotW& w)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(double(w.XAxis().mMin))
        .arg(double(w.XAxis().mMax))
        .arg(double(w.YAxis().mMin))
        .arg(double(w.YAxis().mMax));
}

// Two points: autoscaling draws x over 1 .. 6.5 and y over -2 .. 3.5.
struct Points {
    DataWrap a, b;
    Points()
    {
        a[0] = 1.0f;
        a[1] = -2.0f;
        b[0] = 6.0f;
        b[1] = 3.0f;
    }
    void AddTo(PlotW& w)
    {
        w.AddSerie(QPen(Qt::red));
        w.AddData(&a);
        w.AddData(&b);
    }
};

// Shows w and waits until its first drawing is on the screen.
void ShowDrawn(PlotW& w)
{
    w.resize(400, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.DrawWidth(), w.width());
    QTRY_VERIFY(!w.IsDirty());
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void structure();
    void labelsBeforeAndAfterAnEmptyDrawing();
    void apply_data();
    void apply();
    void okAppliesAndCloses();
    void reopeningWhileOpenKeepsLabels();
    void cancelAndCloseOnlyHide();
    void numbersIgnoreCommaLocale();
    void stylesGoWithTheWidget();
};

void TestOptions::structure()
{
    OptionsPlot w;
    TabDialog* d = w.mOptionsDialog;
    QVERIFY(d);
    QCOMPARE(d->parent(), &w);
    QVERIFY(d->isWindow());
    QVERIFY(d->isHidden());
    QVERIFY(!d->isModal());
    QCOMPARE(d->windowTitle(), QStringLiteral("Options"));

    QCOMPARE(d->tabWidget()->count(), 1);
    QCOMPARE(d->tabWidget()->tabText(0), QStringLiteral("Scales"));
    QCOMPARE(d->tabWidget()->widget(0), w.mScalesPage);

    // The page holds, top to bottom, the fixed-axes group and the two scale boxes.
    QLayout* page = w.mScalesPage->layout();
    QVERIFY(page);
    QCOMPARE(page->count(), 3);
    QStringList titles;
    for (int i = 0; i < 3; ++i) {
        auto* box = qobject_cast<QGroupBox*>(page->itemAt(i)->widget());
        QVERIFY2(box, "each item of the page is a group box");
        titles << box->title();
    }
    QCOMPARE(titles, (QStringList{"Fixed Axes", "X Scale", "Y Scale"}));
    auto* fixedGroup = qobject_cast<QGroupBox*>(page->itemAt(0)->widget());
    auto* xScale = qobject_cast<QGroupBox*>(page->itemAt(1)->widget());
    auto* yScale = qobject_cast<QGroupBox*>(page->itemAt(2)->widget());

    // Check boxes: clear in a new widget, each with a Windows style of its own.
    QCheckBox* boxes[] = {w.mXFixedBox, w.mYFixedBox};
    const char* boxTexts[] = {"X Axis Fixed", "Y Axis Fixed"};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(boxes[i]->text(), QString::fromLatin1(boxTexts[i]));
        QCOMPARE(boxes[i]->parentWidget(), fixedGroup);
        QVERIFY(!boxes[i]->isChecked());
        QCOMPARE(boxes[i]->style()->name().toLower(), QStringLiteral("windows"));
    }
    QVERIFY(w.mXFixedBox->style() != w.mYFixedBox->style());
    QVERIFY(w.mXFixedBox->style() != w.style());

    // Labels a single blank, edits empty, all centred, in their scale boxes.
    QLabel* labels[] = {w.mXMinLabel, w.mXMaxLabel, w.mYMinLabel, w.mYMaxLabel};
    QLineEdit* edits[] = {w.mXMinEdit, w.mXMaxEdit, w.mYMinEdit, w.mYMaxEdit};
    for (int i = 0; i < 4; ++i) {
        QGroupBox* owner = i < 2 ? xScale : yScale;
        QCOMPARE(labels[i]->text(), QStringLiteral(" "));
        QCOMPARE(labels[i]->alignment(), Qt::AlignCenter);
        QCOMPARE(labels[i]->parentWidget(), owner);
        QCOMPARE(edits[i]->text(), QString());
        QCOMPARE(edits[i]->alignment(), Qt::AlignCenter);
        QCOMPARE(edits[i]->parentWidget(), owner);
    }

    // Buttons: OK is the default; Apply and Cancel with Qt's texts.
    QCOMPARE(d->okButton()->text(), QStringLiteral("OK"));
    QVERIFY(d->okButton()->isDefault());
    QCOMPARE(d->applyButton()->text(), QStringLiteral("Apply"));
    QCOMPARE(d->cancelButton()->text(), QStringLiteral("Cancel"));

    // Shown (without Options(), which would write the labels): the boxes stand
    // one above the other, each label above its own edit, minimum on the left.
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    for (QPushButton* b : {d->okButton(), d->applyButton(), d->cancelButton()})
        QVERIFY2(b->isVisible(), qPrintable(b->text()));
    auto at = [d](QWidget* x) { return x->mapTo(d, QPoint(0, 0)); };
    QCOMPARE(at(w.mXFixedBox).x(), at(w.mYFixedBox).x());
    QVERIFY(at(w.mXFixedBox).y() < at(w.mYFixedBox).y());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(at(labels[i]).y() + labels[i]->height() <= at(edits[i]).y());
        QCOMPARE(at(labels[i]).x(), at(edits[i]).x());
    }
    QVERIFY(at(w.mXMinEdit).x() < at(w.mXMaxEdit).x());
    QVERIFY(at(w.mXMaxEdit).y() < at(w.mYMinEdit).y());
    QCOMPARE(w.mXMinLabel->text(), QStringLiteral(" "));

    // Tab goes from the tab bar through the page's fields, then to the buttons.
    QList<QWidget*> order;
    QWidget* next = d;
    while ((next = next->nextInFocusChain()) != d) {
        if (next->isVisible() && (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy())
            order << next;
    }
    const QList<QWidget*> fields = {w.mXFixedBox, w.mYFixedBox, w.mXMinEdit,
                                    w.mXMaxEdit,  w.mYMinEdit,  w.mYMaxEdit};
    QCOMPARE(order.mid(1, 6), fields);
    QVERIFY(qobject_cast<QTabBar*>(order.value(0)));
    QVERIFY(qobject_cast<QPushButton*>(order.value(7)));
}

void TestOptions::labelsBeforeAndAfterAnEmptyDrawing()
{
    OptionsPlot w;
    w.Options();
    QVERIFY(w.mOptionsDialog->isVisible());
    QCOMPARE(w.Labels(), LabelsFor("0 9.9 0 9.9"));
    w.mOptionsDialog->hide();

    ShowDrawn(w);
    w.Options();
    QCOMPARE(w.Labels(), LabelsFor("0 11 0 11"));
}

// Each row starts from the two points, the x axis fixed by the programming
// interface to -50 .. 50 (drawn as -50 .. 60) with its box clear, the y axis
// autoscaled, and the dialog open. An accepted row gives the axis modes and
// the drawn ends, which the labels show; a rejected one changes nothing.
void TestOptions::apply_data()
{
    QTest::addColumn<bool>("xBox");
    QTest::addColumn<bool>("yBox");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QString>("ends");

    const QString rejected = QStringLiteral("unchanged");
    auto row = [](const char* name, bool x, bool y, QStringList texts, QString modes, QString ends) {
        QTest::newRow(name) << x << y << texts << modes << ends;
    };
    // Accepted; a clear box's edits are ignored, and an axis fixed by the
    // programming interface returns to autoscaling when its box is clear.
    row("both clear", false, false, {"abc", "", "5", "5"}, "auto auto", "1 6.5 -2 3.5");
    row("x fixed", true, false, {"0", "100", "x", ""}, "fixed auto", "0 110 -2 3.5");
    row("y fixed", false, true, {"", "", "-1", "1"}, "auto fixed", "1 6.5 -1 1.2");
    row("both fixed", true, true, {"-5", "+5", "0.25", "0.75"}, "fixed fixed", "-5 6 0.2 0.75");
    row("leading blank, exponent", true, false, {" 0", "1e2", "", ""}, "fixed auto", "0 110 -2 3.5");
    row("tab before, fraction", true, false, {"\t-0.5", ".5", "", ""}, "fixed auto",
        "-0.5 0.6 -2 3.5");
    // A subnormal end; the step, 1e-41, is subnormal too.
    row("subnormal end", true, false, {"0", "1e-40", "", ""}, "fixed auto", "0 1.19996e-40 -2 3.5");
    // Rejected.
    row("equal ends", true, false, {"5", "5", "", ""}, rejected, "");
    row("reversed ends", true, false, {"10", "0", "", ""}, rejected, "");
    row("empty minimum", true, false, {"", "10", "", ""}, rejected, "");
    row("blank only", true, false, {" ", "10", "", ""}, rejected, "");
    row("trailing blank", true, false, {"0", "100 ", "", ""}, rejected, "");
    row("letters", true, false, {"0", "abc", "", ""}, rejected, "");
    row("letters after digits", true, false, {"0", "100x", "", ""}, rejected, "");
    row("comma", true, false, {"0,5", "10", "", ""}, rejected, "");
    row("same float", true, false, {"1", "1.00000001", "", ""}, rejected, "");
    row("infinity", true, false, {"0", "inf", "", ""}, rejected, "");
    row("minus infinity", true, false, {"-infinity", "0", "", ""}, rejected, "");
    row("not a number", true, false, {"nan", "1", "", ""}, rejected, "");
    row("beyond float", true, false, {"0", "1e39", "", ""}, rejected, "");
    row("y rejected", false, true, {"0", "100", "3", "2"}, rejected, "");
    row("valid x, invalid y", true, true, {"0", "100", "5", "5"}, rejected, "");
    row("invalid x, valid y", true, true, {"a", "100", "0", "1"}, rejected, "");
}

void TestOptions::apply()
{
    QFETCH(bool, xBox);
    QFETCH(bool, yBox);
    QFETCH(QStringList, texts);
    QFETCH(QString, modes);
    QFETCH(QString, ends);

    Points points;
    OptionsPlot w;
    points.AddTo(w);
    w.SetXRange(-50.0f, 50.0f);
    ShowDrawn(w);
    w.Options();
    const QStringList startLabels = LabelsFor("-50 60 -2 3.5");
    QCOMPARE(w.Labels(), startLabels);
    QCOMPARE(EndsOf(w), QStringLiteral("-50 60 -2 3.5"));
    const qint64 startPicture = w.Picture().cacheKey();

    w.mXFixedBox->setChecked(xBox);
    w.mYFixedBox->setChecked(yBox);
    QLineEdit* edits[] = {w.mXMinEdit, w.mXMaxEdit, w.mYMinEdit, w.mYMaxEdit};
    for (int i = 0; i < 4; ++i)
        edits[i]->setText(texts[i]);

    std::string err;
    const std::string out = CaptureStdout([&] {
        err = CaptureStderr([&] { w.mOptionsDialog->applyButton()->click(); });
    });
    QCOMPARE(out, std::string());
    QCOMPARE(err, std::string());
    QVERIFY2(w.mOptionsDialog->isVisible(), "Apply leaves the dialog open");
    // The input is left as typed, whatever came of it.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(edits[i]->text(), texts[i]);
    QCOMPARE(w.mXFixedBox->isChecked(), xBox);
    QCOMPARE(w.mYFixedBox->isChecked(), yBox);

    if (modes == QLatin1String("unchanged")) {
        QVERIFY(!w.XAxis().mAutoScale);
        QVERIFY(w.YAxis().mAutoScale);
        QCOMPARE(EndsOf(w), QStringLiteral("-50 60 -2 3.5"));
        QCOMPARE(w.Labels(), startLabels);
        QCOMPARE(w.Picture().cacheKey(), startPicture);
        QVERIFY(!w.XAxis().mRecompute);
        QVERIFY(!w.YAxis().mRecompute);
        QVERIFY(!w.IsDirty());
        return;
    }
    const QStringList mode = modes.split(QLatin1Char(' '));
    QCOMPARE(w.XAxis().mAutoScale, mode[0] == QLatin1String("auto"));
    QCOMPARE(w.YAxis().mAutoScale, mode[1] == QLatin1String("auto"));
    // Redrawn at once: the ranges are recomputed and a new picture is made.
    QVERIFY(w.Picture().cacheKey() != startPicture);
    QVERIFY(!w.IsDirty());
    QVERIFY(!w.XAxis().mRecompute);
    QVERIFY(!w.YAxis().mRecompute);
    const QStringList e = ends.split(QLatin1Char(' '));
    QCOMPARE(w.XAxis().mMin, e[0].toFloat());
    QCOMPARE(w.XAxis().mMax, e[1].toFloat());
    QCOMPARE(w.YAxis().mMin, e[2].toFloat());
    QCOMPARE(w.YAxis().mMax, e[3].toFloat());
    QCOMPARE(w.Labels(), LabelsFor(ends));
}

void TestOptions::okAppliesAndCloses()
{
    Points points;
    OptionsPlot w;
    points.AddTo(w);
    ShowDrawn(w);
    QSignalSpy applied(w.mOptionsDialog, SIGNAL(applyButtonPressed()));

    // Rejected input: the dialog closes, nothing changes, nothing is said.
    w.Options();
    w.mXFixedBox->setChecked(true);
    w.mXMinEdit->setText("10");
    w.mXMaxEdit->setText("0");
    const qint64 before = w.Picture().cacheKey();
    std::string err;
    const std::string out = CaptureStdout([&] {
        err = CaptureStderr([&] { w.mOptionsDialog->okButton()->click(); });
    });
    QCOMPARE(out + err, std::string());
    QCOMPARE(applied.count(), 1);
    QVERIFY(!w.mOptionsDialog->isVisible());
    QVERIFY(w.XAxis().mAutoScale);
    QCOMPARE(EndsOf(w), QStringLiteral("1 6.5 -2 3.5"));
    QCOMPARE(w.Picture().cacheKey(), before);

    // Valid input: applied exactly as Apply does, then closed.
    w.Options();
    w.mXMaxEdit->setText("100");
    w.mXMinEdit->setText("0");
    w.mOptionsDialog->okButton()->click();
    QCOMPARE(applied.count(), 2);
    QVERIFY(!w.mOptionsDialog->isVisible());
    QVERIFY(!w.XAxis().mAutoScale);
    QCOMPARE(EndsOf(w), QStringLiteral("0 110 -2 3.5"));
    QCOMPARE(w.Labels(), LabelsFor("0 110 -2 3.5"));
    QVERIFY(w.Picture().cacheKey() != before);
}

void TestOptions::reopeningWhileOpenKeepsLabels()
{
    Points points;
    OptionsPlot w;
    points.AddTo(w);
    ShowDrawn(w);
    w.Options();
    QCOMPARE(w.Labels(), LabelsFor("1 6.5 -2 3.5"));

    // New data and a redraw change the ends, but not the labels of an open
    // dialog, not even when it is opened again.
    DataWrap far;
    far[0] = 20.0f;
    far[1] = 20.0f;
    w.AddData(&far);
    w.Refresh(true);
    QCOMPARE(EndsOf(w), QStringLiteral("0 22 -2 22"));
    w.Options();
    QCOMPARE(w.Labels(), LabelsFor("1 6.5 -2 3.5"));

    // Opened again after it was closed: the labels catch up.
    w.mOptionsDialog->hide();
    w.Options();
    QCOMPARE(w.Labels(), LabelsFor("0 22 -2 22"));
}

void TestOptions::cancelAndCloseOnlyHide()
{
    Points points;
    OptionsPlot w;
    points.AddTo(w);
    ShowDrawn(w);
    QSignalSpy applied(w.mOptionsDialog, SIGNAL(applyButtonPressed()));
    const qint64 before = w.Picture().cacheKey();

    w.Options();
    w.mXFixedBox->setChecked(true);
    w.mXMinEdit->setText("0");
    w.mXMaxEdit->setText("100");
    w.mOptionsDialog->cancelButton()->click();
    QVERIFY(!w.mOptionsDialog->isVisible());
    QVERIFY(w.XAxis().mAutoScale);
    QCOMPARE(EndsOf(w), QStringLiteral("1 6.5 -2 3.5"));

    // The window's close button hides the same way; the dialog lives on.
    QPointer<TabDialog> dialog = w.mOptionsDialog;
    w.Options();
    QVERIFY(dialog->close());
    QVERIFY(dialog);
    QVERIFY(dialog->isHidden());

    QCOMPARE(applied.count(), 0);
    QCOMPARE(w.Picture().cacheKey(), before);
    QVERIFY(w.XAxis().mAutoScale);

    // Reopened: the box shows the last click and the edits what was typed.
    w.Options();
    QVERIFY(w.mXFixedBox->isChecked());
    QVERIFY(!w.mYFixedBox->isChecked());
    QCOMPARE(w.mXMinEdit->text(), QStringLiteral("0"));
    QCOMPARE(w.mXMaxEdit->text(), QStringLiteral("100"));
}

// The labels and the reading of the edits use '.' also where the C library
// was switched to a comma locale.
void TestOptions::numbersIgnoreCommaLocale()
{
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("the de_DE.UTF-8 locale is not installed (scripts/setup.sh makes it)");
    struct Restore {
        std::string name;
        ~Restore() { std::setlocale(LC_NUMERIC, name.c_str()); }
    } restore{old};

    Points points;
    OptionsPlot w;
    points.AddTo(w);
    ShowDrawn(w);
    w.Options();
    QCOMPARE(w.Labels(), LabelsFor("1 6.5 -2 3.5"));

    w.mYFixedBox->setChecked(true);
    w.mYMinEdit->setText("0,5");
    w.mYMaxEdit->setText("2");
    w.mOptionsDialog->applyButton()->click();
    QVERIFY(w.YAxis().mAutoScale);

    w.mYMinEdit->setText("-0.5");
    w.mOptionsDialog->applyButton()->click();
    QVERIFY(!w.YAxis().mAutoScale);
    QCOMPARE(w.Labels(), LabelsFor("1 6.5 -0.6 2.2"));
}

// The check boxes' own styles are freed with the widget, also after the
// dialog has been shown with them.
void TestOptions::stylesGoWithTheWidget()
{
    QPointer<QStyle> styles[2];
    {
        OptionsPlot w;
        w.Options();
        QVERIFY(QTest::qWaitForWindowExposed(w.mOptionsDialog));
        styles[0] = w.mXFixedBox->style();
        styles[1] = w.mYFixedBox->style();
        QVERIFY(styles[0] && styles[1]);
    }
    QVERIFY(styles[0].isNull());
    QVERIFY(styles[1].isNull());
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
