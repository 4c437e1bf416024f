// The commands: pop-up menu, keys and refresh timer, and what Help, Save and
// Print do.
#include "plotw.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QShortcut>
#include <QTimer>

#include <iostream>

namespace {
struct Command {
    const char* text;
    const char* keyText;
    Qt::Key key;
    const char* slot;
};
}

void PlotW::CreateCommands()
{
    const Command commands[] = {
        {"&Help", "Ctrl+H", Qt::Key_H, SLOT(Help())},
        {"&Save", "Ctrl+S", Qt::Key_S, SLOT(Save())},
        {"&Print", "Ctrl+P", Qt::Key_P, SLOT(Print())},
        {"&Options", "Ctrl+O", Qt::Key_O, SLOT(Options())},
    };
    const Command quit = {"&Quit", "Ctrl+Q", Qt::Key_Q, SLOT(quit())};

    mPopup = new QMenu(nullptr);
    // The menu shows each key after a tab; the keys themselves act through
    // the widget's shortcuts alone, so a press calls its slot exactly once.
    auto addCommand = [this](const Command& c, QObject* receiver) {
        QAction* item = mPopup->addAction(QString::fromLatin1(c.text) + QLatin1Char('\t')
                                          + QString::fromLatin1(c.keyText));
        connect(item, SIGNAL(triggered()), receiver, c.slot);
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | c.key), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, SIGNAL(activated()), receiver, c.slot);
        mAccel.append(key);
    };
    for (const Command& c : commands)
        addCommand(c, this);
    mPopup->addSeparator();
    addCommand(quit, qApp);

    mMenuBar = new QMenuBar(nullptr);
    mMenuBar->addMenu(mPopup)->setText(QString());

    mTimer = new QTimer(this);
    connect(mTimer, SIGNAL(timeout()), this, SLOT(Refresh()));
    if (mAutoRefresh)
        mTimer->start(mRefreshInterval);
}

void PlotW::Help()
{
    std::cout << "Help slot selected" << std::endl;
}

void PlotW::Save()
{
    Refresh();
    SaveAs(nullptr);
}

void PlotW::SaveAs(const char* fileName)
{
    QString path;
    if (fileName) {
        path = QString::fromLocal8Bit(fileName);
    } else {
        path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("*.ppm"));
        if (path.isEmpty())
            return;
    }
    // A save that failed must not pass for one that worked.
    if (!mPixmap.save(path, "PPM"))
        std::cerr << "vexilo: could not write the picture to " << path.toLocal8Bit().constData()
                  << std::endl;
}

void PlotW::Print()
{
    Refresh();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("vexilo.pdf"));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QPrintDialog setup(&printer, this);
    if (setup.exec() != QDialog::Accepted)
        return;

    const int pw = printer.width();
    const int ph = printer.height();
    if (mWidth > pw || mHeight > ph) {
        // Width first; the height only where the width's fit leaves it too tall.
        // A drawing without width keeps its width rather than divide by it.
        long long h = mWidth != 0 ? (long long)mHeight * pw / mWidth : mHeight;
        long long w = mWidth != 0 ? pw : 0;
        if (h > ph) {
            h = ph;
            w = (long long)ph * mWidth / mHeight;
        }
        mWidth = int(w);
        mHeight = int(h);
        mDirty = true;
    }
    QPainter p(&printer);
    Draw(&p, &mPrintStyle);
    mDirty = false;
    p.end();
}
