// The widget object: construction, destruction and the series.
#include "plotw.h"

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <new>

// Holds the widget's defaults, its set-up and its series of points. The constructor gives every
// setting a value before CreateCommands and CreateOptionsDialog, which read some of them.
// AddSerie, AddData and RemoveData keep mNPoints as the total count across series, and
// mCurrentSerie as the series last added to. The data-changing calls that take points set both
// axes' mRecompute and mDirty, so the next render recomputes ranges and redraws. The background
// colour lives in the palette under the widget's background role, where RenderPicture reads it.
const QColor PlotW::DefaultAxisColor(Qt::black);
const QColor PlotW::DefaultZeroLineColor(Qt::lightGray);
const QColor PlotW::DefaultBackgroundColor(Qt::white);
const int PlotW::DefaultRefreshInterval = 2000;

PlotW::Serie::~Serie() = default;

PlotW::PlotW(QWidget* parent, const char* name)
    : QWidget(parent)
{
    if (name)
        setObjectName(QString::fromUtf8(name));

    mXIndex = 0;
    mYIndex = 1;
    mPickTolerance = 5;
    mLeftMargin = 40;
    mRightMargin = 15;
    mTopMargin = 10;
    mBottomMargin = 30;
    mFont = QFont(QStringLiteral("helvetica"), 11, QFont::Normal, false);
    mXFormat = "%.1f";
    mYFormat = "%.1f";
    mRefreshInterval = DefaultRefreshInterval;
    mAutoRefresh = true;

    setBackgroundColor(DefaultBackgroundColor);
    // The paint event covers the whole widget with the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);

    mScreenStyle.mAxisColor = DefaultAxisColor;
    mScreenStyle.mZeroLineColor = DefaultZeroLineColor;
    mScreenStyle.mZeroLines = NoZeroLines;
    mScreenStyle.mMonochrome = false;
    mPrintStyle.mAxisColor = Qt::black;
    mPrintStyle.mZeroLineColor = Qt::black;
    mPrintStyle.mZeroLines = NoZeroLines;
    mPrintStyle.mMonochrome = false;
    mXAxis = Axis();
    mYAxis = Axis();
    mNPoints = 0;
    mCurrentSerie = 0;
    // -1 never equals a real width or height, so the first paint event always renders a picture.
    mWidth = -1;
    mHeight = -1;
    mPressX = -1;
    mPressY = -1;
    mDragging = false;
    mDirty = true;

    // The timer started here depends on mAutoRefresh and mRefreshInterval, and the dialog's check
    // boxes read both axes' mAutoScale, so all of these are set above first.
    CreateCommands();
    CreateOptionsDialog();
}

PlotW::~PlotW()
{
    // The menu bar refers to the pop-up menu, so it goes first.
    delete mMenuBar;
    mMenuBar = nullptr;
    delete mPopup;
    mPopup = nullptr;
}

int PlotW::AddSerie(const std::vector<DataWrap*>& points, QPen pen)
{
    mSerie.emplace_back(points, pen);
    // The new series' index, for example 2 for the third series; AddData without an index appends
    // there.
    mCurrentSerie = int(mSerie.size()) - 1;
    mXAxis.mRecompute = true;
    mYAxis.mRecompute = true;
    mDirty = true;
    mNPoints += int(points.size());
    return mCurrentSerie;
}

int PlotW::AddSerie(QPen pen)
{
    mSerie.emplace_back(pen);
    mCurrentSerie = int(mSerie.size()) - 1;
    return mCurrentSerie;
}

int PlotW::AddData(DataWrap* point, unsigned int serie)
{
    // An index past the end stops the program instead of growing the list.
    if (serie >= mSerie.size()) {
        std::cerr << "PlotW::AddData, index " << serie << " too big for mSerie's size: "
                  << static_cast<unsigned int>(mSerie.size()) << std::endl;
        std::abort();
    }
    mCurrentSerie = int(serie);
    mSerie[serie].push_back(point);
    ++mNPoints;
    mXAxis.mRecompute = true;
    mYAxis.mRecompute = true;
    mDirty = true;
    return int(serie);
}

int PlotW::AddData(DataWrap* point)
{
    return AddData(point, static_cast<unsigned int>(mCurrentSerie));
}

void PlotW::ReserveData(unsigned int serie, std::size_t points)
{
    if (serie >= mSerie.size())
        return;
    Serie& s = mSerie[serie];
    // Keeps size plus points from overflowing; a request that large is dropped without notice.
    if (points > s.max_size() - s.size())
        return;
    try {
        s.reserve(s.size() + points);
    } catch (const std::bad_alloc&) {
        // Only room asked for in advance: the series grows as it goes.
    }
}

void PlotW::RemoveData(unsigned int serie, unsigned int item)
{
    if (serie >= mSerie.size() || item >= mSerie[serie].size()) {
        std::cerr << "PlotW::RemoveData, item " << item << " in serie " << serie
                  << " does not exist!" << std::endl;
        std::abort();
    }
    Serie& s = mSerie[serie];
    // The items after the erased one move down by one index.
    s.erase(s.begin() + item);
    --mNPoints;
    mXAxis.mRecompute = true;
    mYAxis.mRecompute = true;
    mDirty = true;
}

void PlotW::Clear()
{
    mNPoints = 0;
    mCurrentSerie = 0;
    mSerie.clear();
}

void PlotW::Changed()
{
    mXAxis.mRecompute = true;
    mYAxis.mRecompute = true;
    mDirty = true;
}

void PlotW::SetDefaultColors()
{
    mScreenStyle.mAxisColor = DefaultAxisColor;
    mScreenStyle.mZeroLineColor = DefaultZeroLineColor;
    setBackgroundColor(DefaultBackgroundColor);
}

// Changes only the palette; SetBackgroundColor also redraws the picture.
void PlotW::setBackgroundColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(backgroundRole(), color);
    setPalette(pal);
}

QColor PlotW::backgroundColor() const
{
    return palette().color(backgroundRole());
}
