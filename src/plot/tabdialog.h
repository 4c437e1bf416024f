#ifndef VEXILO_TABDIALOG_H
#define VEXILO_TABDIALOG_H

#include <QDialog>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

// A modeless dialog of tabbed pages with OK, Apply and Cancel. OK and Apply
// both emit applyButtonPressed(); OK then closes the dialog, Apply leaves it
// open. Cancel emits cancelButtonPressed() and closes it.
class TabDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TabDialog(QWidget* parent = nullptr);

    // Adds page as a tab; the dialog takes ownership of page.
    void addTab(QWidget* page, const QString& label);
    // Show the Apply and Cancel buttons (OK is always there), with Qt's texts.
    void setApplyButton();
    void setCancelButton();

    QTabWidget* tabWidget() const { return mTabs; }
    QPushButton* okButton() const { return mOk; }
    QPushButton* applyButton() const { return mApply; }
    QPushButton* cancelButton() const { return mCancel; }

signals:
    void applyButtonPressed();
    void cancelButtonPressed();

private:
    QTabWidget* mTabs;
    QDialogButtonBox* mButtons;
    QPushButton* mOk;
    QPushButton* mApply;
    QPushButton* mCancel;
    QWidget* mLastField; // the last field of the pages in Tab order
};

#endif
