#include "tabdialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

TabDialog::TabDialog(QWidget* parent)
    : QDialog(parent)
{
    setModal(false);
    mTabs = new QTabWidget(this);
    mLastField = mTabs->findChild<QTabBar*>();
    mButtons = new QDialogButtonBox(this);
    mOk = mButtons->addButton(QDialogButtonBox::Ok);
    mOk->setDefault(true);
    mApply = mButtons->addButton(QDialogButtonBox::Apply);
    mApply->hide();
    mCancel = mButtons->addButton(QDialogButtonBox::Cancel);
    mCancel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    layout->addWidget(mButtons);

    connect(mOk, &QPushButton::clicked, this, [this] {
        emit applyButtonPressed();
        accept();
    });
    connect(mApply, &QPushButton::clicked, this, [this] { emit applyButtonPressed(); });
    connect(mCancel, &QPushButton::clicked, this, [this] {
        emit cancelButtonPressed();
        reject();
    });
}

void TabDialog::addTab(QWidget* page, const QString& label)
{
    mTabs->addTab(page, label);
    // The page's fields joined the focus chain behind the buttons. Tab should
    // reach them right after the tab bar (and earlier pages' fields), and the
    // buttons last, in the order the button box gives them.
    QList<QWidget*> fields;
    for (QWidget* w = page->nextInFocusChain(); page->isAncestorOf(w); w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            fields << w;
    }
    for (QWidget* w : fields) {
        QWidget::setTabOrder(mLastField, w);
        mLastField = w;
    }
}

void TabDialog::setApplyButton()
{
    mApply->show();
}

void TabDialog::setCancelButton()
{
    mCancel->show();
}
