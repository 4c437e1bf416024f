// The commands: pop-up menu, keys and refresh timer.
#include "plotw.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace {

struct Command {
    const char* text;
    const char* keyText;
    Qt::Key key;
    const char* slot;
};

// While the pop-up menu is open it has the keyboard, and the window's
// shortcuts do not fire. This filter lets the menu answer the keys that it
// shows: the menu closes and the item runs, once per press.
class MenuKeys : public QObject
{
public:
    explicit MenuKeys(QMenu* menu) : QObject(menu), mMenu(menu) { menu->installEventFilter(this); }

    void Add(const QKeySequence& key, QAction* item) { mItems.append({key, item}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != mMenu || event->type() != QEvent::KeyPress)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const auto& [key, item] : std::as_const(mItems)) {
            if (key == pressed) {
                mMenu->hide();
                item->trigger();
                return true;
            }
        }
        return false;
    }

private:
    QMenu* mMenu;
    QList<std::pair<QKeySequence, QAction*>> mItems;
};

} // namespace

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
    auto* menuKeys = new MenuKeys(mPopup);
    // The menu shows each key after a tab, as text only: the items carry no
    // shortcut of their own, so a press reaches its slot through exactly one
    // path, the widget's shortcut or, while the menu has the keyboard, the menu.
    auto addCommand = [this, menuKeys](const Command& c, QObject* receiver) {
        const QKeySequence sequence(Qt::CTRL | c.key);
        QAction* item = mPopup->addAction(QString::fromLatin1(c.text) + QLatin1Char('\t')
                                          + QString::fromLatin1(c.keyText));
        connect(item, SIGNAL(triggered()), receiver, c.slot);
        menuKeys->Add(sequence, item);
        auto* key = new QShortcut(sequence, this);
        key->setContext(Qt::WindowShortcut);
        connect(key, SIGNAL(activated()), receiver, c.slot);
        mAccel.append(key);
    };
    for (const Command& c : commands)
        addCommand(c, this);
    mPopup->addSeparator();
    addCommand(quit, qApp);

    // Holds the pop-up as its one item, under an empty title; never shown.
    mMenuBar = new QMenuBar(nullptr);
    mMenuBar->addMenu(mPopup)->setText(QString());

    mTimer = new QTimer(this);
    connect(mTimer, SIGNAL(timeout()), this, SLOT(Refresh()));
    if (mAutoRefresh)
        mTimer->start(mRefreshInterval);
}
