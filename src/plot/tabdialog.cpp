#include "tabdialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TabDialog::TabDialog(QWidget* parent)
    : QDialog(parent)
{
    setModal(false);
    mTabs = new QTabWidget(this);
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
}

void TabDialog::setApplyButton()
{
    mApply->show();
}

void TabDialog::setCancelButton()
{
    mCancel->show();
}
