// The commands: pop-up menu, keys and refresh timer.
#include "plotw.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>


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
