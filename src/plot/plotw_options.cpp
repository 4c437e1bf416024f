// The options dialog: fix either axis to typed ends or hand it back to
// autoscaling, and read the ends that are drawn.
#include "plotw.h"
#include "tabdialog.h"

#include "data/numtext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <cmath>

namespace {

QCheckBox* MakeFixedBox(const QString& text, QWidget* group, bool fixed)
{
    auto* box = new QCheckBox(text, group);
    // Each box gets a Windows style of its own. A widget does not own the
    // style it is given: the box does, so it goes with the box.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
        style->setParent(box);
        box->setStyle(style);
    }
    box->setChecked(fixed);
    box->setMinimumSize(box->sizeHint());
    return box;
}

// Builds one scale box: the two labels above their edits, minimum on the left.
QGroupBox* MakeScaleBox(const QString& title, QWidget* page, QLabel** minLabel,
                        QLineEdit** minEdit, QLabel** maxLabel, QLineEdit** maxEdit)
{
    auto* box = new QGroupBox(title, page);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(25, 25, 25, 25);
    grid->setSpacing(20);
    *minLabel = new QLabel(QStringLiteral(" "), box);
    (*minLabel)->setAlignment(Qt::AlignCenter);
    *minEdit = new QLineEdit(box);
    (*minEdit)->setAlignment(Qt::AlignCenter);
    *maxLabel = new QLabel(QStringLiteral(" "), box);
    (*maxLabel)->setAlignment(Qt::AlignCenter);
    *maxEdit = new QLineEdit(box);
    (*maxEdit)->setAlignment(Qt::AlignCenter);
    grid->addWidget(*minLabel, 0, 0);
    grid->addWidget(*minEdit, 1, 0);
    grid->addWidget(*maxLabel, 0, 1);
    grid->addWidget(*maxEdit, 1, 1);
    return box;
}

// Reads the two ends of a fixed axis; they must be finite and increasing.
bool ReadEnds(const QLineEdit* minEdit, const QLineEdit* maxEdit, float* min, float* max)
{
    if (!ReadFloatC(minEdit->text(), min) || !ReadFloatC(maxEdit->text(), max))
        return false;
    // An infinite or not-a-number end cannot be drawn.
    if (!std::isfinite(*min) || !std::isfinite(*max))
        return false;
    return *min < *max;
}

} // namespace

void PlotW::CreateOptionsDialog()
{
    mOptionsDialog = new TabDialog(this);
    mOptionsDialog->setWindowTitle(QStringLiteral("Options"));

    mScalesPage = new QWidget(this);
    auto* layout = new QVBoxLayout(mScalesPage);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* fixedGroup = new QGroupBox(QStringLiteral("Fixed Axes"), mScalesPage);
    auto* fixedLayout = new QVBoxLayout(fixedGroup);
    layout->addWidget(fixedGroup, 0);
    mXFixedBox = MakeFixedBox(QStringLiteral("X Axis Fixed"), fixedGroup, !mXAxis.mAutoScale);
    fixedLayout->addWidget(mXFixedBox);
    mYFixedBox = MakeFixedBox(QStringLiteral("Y Axis Fixed"), fixedGroup, !mYAxis.mAutoScale);
    fixedLayout->addWidget(mYFixedBox);

    layout->addWidget(MakeScaleBox(QStringLiteral("X Scale"), mScalesPage, &mXMinLabel, &mXMinEdit,
                                   &mXMaxLabel, &mXMaxEdit), 0);
    layout->addWidget(MakeScaleBox(QStringLiteral("Y Scale"), mScalesPage, &mYMinLabel, &mYMinEdit,
                                   &mYMaxLabel, &mYMaxEdit), 0);

    mOptionsDialog->addTab(mScalesPage, QStringLiteral("Scales"));
    mOptionsDialog->setApplyButton();
    mOptionsDialog->setCancelButton();

    connect(mOptionsDialog, SIGNAL(applyButtonPressed()), this, SLOT(ApplyOptions()));
}

void PlotW::UpdateOptionsDialog()
{
    mXMinLabel->setText(QStringLiteral("Min  =  ") + GNumber(double(mXAxis.mMin)));
    mXMaxLabel->setText(QStringLiteral("Max  =  ") + GNumber(double(mXAxis.mMax)));
    mYMinLabel->setText(QStringLiteral("Min  =  ") + GNumber(double(mYAxis.mMin)));
    mYMaxLabel->setText(QStringLiteral("Max  =  ") + GNumber(double(mYAxis.mMax)));
}

void PlotW::Options()
{
    if (!mOptionsDialog->isVisible())
        UpdateOptionsDialog();
    mOptionsDialog->show();
}

void PlotW::ApplyOptions()
{
    const bool xFixed = mXFixedBox->isChecked();
    const bool yFixed = mYFixedBox->isChecked();
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    if (xFixed && !ReadEnds(mXMinEdit, mXMaxEdit, &xMin, &xMax))
        return;
    if (yFixed && !ReadEnds(mYMinEdit, mYMaxEdit, &yMin, &yMax))
        return;

    mXAxis.mAutoScale = !xFixed;
    mYAxis.mAutoScale = !yFixed;
    if (xFixed) {
        mXAxis.mMin = xMin;
        mXAxis.mMax = xMax;
    }
    if (yFixed) {
        mYAxis.mMin = yMin;
        mYAxis.mMax = yMax;
    }
    mXAxis.mRecompute = true;
    mYAxis.mRecompute = true;
    mDirty = true;
    Refresh(true);
    UpdateOptionsDialog();
}
