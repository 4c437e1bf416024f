#ifndef VEXILO_PLOTW_H
#define VEXILO_PLOTW_H

#include <QColor>
#include <QFont>
#include <QList>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <vector>

#include "data/datawrap.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPainter;
class QShortcut;
class PixelMapping;
class QTimer;
class TabDialog;

// A plot widget: any number of series of data points drawn over two
// autoscaled axes. The widget never owns a point: series hold the caller's
// pointers. Changing points never redraws by itself; it marks the axes and
// the picture, and the next drawing (paint event, refresh timer, Save, Print,
// Apply in the options dialog) brings both up to date.
//
// The picture pipeline: data -> ranges (ComputeRanges) -> pixels (XToPixel,
// YToPixel) -> picture (Draw into mPixmap) -> screen (paintEvent).
class PlotW : public QWidget
{
    Q_OBJECT

public:
    // Which zero lines a style draws; compared by value, not as bits.
    enum ZeroLines : int { NoZeroLines = 0, XZeroLine = 1, YZeroLine = 2, BothZeroLines = 3 };

    // The state of one axis.
    struct Axis {
        float mMin = 0.0f;
        float mMax = 9.9f;
        float mStep = 0.0f;   // set by the range computation before anything reads it
        float mNSteps = 0.0f; // number of tick intervals, a whole number
        bool mAutoScale = true;
        bool mRecompute = true;
    };

    // Colours and options of one way of drawing (screen or paper).
    struct DrawStyle {
        QColor mAxisColor;
        QColor mZeroLineColor; // colour of the line x = 0
        ZeroLines mZeroLines = NoZeroLines;
        bool mMonochrome = false; // every series in black
    };

    // One series: the caller's points in the order they were added, and a pen.
    // Deletes no point.
    class Serie : public std::vector<DataWrap*>
    {
    public:
        explicit Serie(const QPen& pen) : mPen(pen) {}
        Serie(const std::vector<DataWrap*>& points, const QPen& pen)
            : std::vector<DataWrap*>(points), mPen(pen) {}
        Serie(const Serie&) = default;
        Serie& operator=(const Serie&) = default;
        // The list of series moves its series when it grows, rather than
        // copying millions of pointers.
        Serie(Serie&&) noexcept = default;
        Serie& operator=(Serie&&) noexcept = default;
        virtual ~Serie();

        QPen mPen;
    };

    // Program-wide defaults, shared by every widget.
    static const QColor DefaultAxisColor;
    static const QColor DefaultZeroLineColor;
    static const QColor DefaultBackgroundColor;
    static const int DefaultRefreshInterval;

    // parent null: a top-level window. name may be null (the object name).
    explicit PlotW(QWidget* parent = nullptr, const char* name = nullptr);
    ~PlotW() override;

    // series:
    // Appends a series holding the list's pointers (not owned); returns its index.
    int AddSerie(const std::vector<DataWrap*>& points, QPen pen);
    // Appends a series without points; marks nothing. Returns its index.
    int AddSerie(QPen pen);
    // Appends point (not owned) to series serie; aborts if that series does not exist.
    int AddData(DataWrap* point, unsigned int serie);
    // Appends point to the current series.
    int AddData(DataWrap* point);
    // Makes room in series serie for points more points, so that adding them
    // never moves its array; nothing but memory changes, and a series that
    // does not exist is passed over.
    void ReserveData(unsigned int serie, std::size_t points);
    // Takes point item out of series serie (not deleted); aborts if it does not exist.
    void RemoveData(unsigned int serie, unsigned int item);
    // Removes every series (no point is deleted); marks nothing.
    virtual void Clear();
    // Marks both axes for recomputation and the picture as out of date.
    void Changed();
    void SetDefaultColors();

    // axes:
    virtual void ComputeRanges();
    void ComputeRange(Axis& axis, int index);
    int ComputeTicks(Axis& axis, int n);
    void SetRange(Axis& axis, float min, float max);
    void SetXRange(float min, float max);
    void SetYRange(float min, float max);
    int XToPixel(float x);
    int YToPixel(float y);
    float PixelToX(int px);
    float PixelToY(int py);

    // drawing: draws the frame with an open painter p in style s and leaves p
    // clipped to the plot area for the series.
    virtual void Draw(QPainter* p, const DrawStyle* s);

    // mouse hooks, empty here:
    virtual void PickPoint(int x, int y);
    virtual void SelectRect(int x, int x0, int y, int y0);
    virtual void DrawRubberBand(int x, int x0, int y, int y0);
    // Sets the pick tolerance to the absolute value of pixels (INT_MAX for INT_MIN).
    void SetPickTolerance(int pixels);

    // options dialog:
    void CreateOptionsDialog();
    void UpdateOptionsDialog();

    // saving: writes mPixmap as PPM to fileName, or asks for a name when it is null.
    void SaveAs(const char* fileName);
    // printing: the drawing size shrunk to fit a page, proportions kept up to
    // integer truncation, width fitted first; a drawing that fits is kept.
    static QSize FitToPage(QSize drawing, QSize page);

    // getters, for programs that use the widget and for tests:
    const std::vector<Serie>& Series() const { return mSerie; }
    const Axis& XAxis() const { return mXAxis; }
    const Axis& YAxis() const { return mYAxis; }
    const QPixmap& Picture() const { return mPixmap; }
    int NPoints() const { return mNPoints; }
    int CurrentSerie() const { return mCurrentSerie; }
    bool IsDirty() const { return mDirty; }
    int DrawWidth() const { return mWidth; }
    int DrawHeight() const { return mHeight; }
    int PickTolerance() const { return mPickTolerance; }
    const DrawStyle& ScreenStyle() const { return mScreenStyle; }
    const DrawStyle& PrintStyle() const { return mPrintStyle; }
    QColor backgroundColor() const;
    // Sets the background colour; construction, SetDefaultColors and the
    // SetBackgroundColor slot all go through it, so a derived widget can
    // follow every change.
    virtual void setBackgroundColor(const QColor& color);

public slots:
    void Refresh();
    void Refresh(bool force);
    void SetBackgroundColor(const QColor& color);
    void Help();
    void Save();
    void Print();
    void Options();
    void ApplyOptions();

protected:
    // reimplemented virtual methods:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

    // The mapping of XToPixel and YToPixel for the current drawing size and ranges.
    PixelMapping Mapping() const;
    // Draws the picture into mPixmap when dirty or forced; true when it drew.
    bool RenderPicture(bool force);
    // Shows mPixmap (and the rubber band, if any) on the widget at once.
    void ShowPicture();
    // The band that the paint event draws over mPixmap while dragging.
    void SetRubberBand(const QRect& band, const QColor& color);
    void ClearRubberBand();

    std::vector<Serie> mSerie;
    Axis mXAxis;
    Axis mYAxis;
    QPixmap mPixmap;
    QMenuBar* mMenuBar = nullptr;
    QMenu* mPopup = nullptr;
    QList<QShortcut*> mAccel;
    QTimer* mTimer = nullptr;
    TabDialog* mOptionsDialog = nullptr;
    QWidget* mScalesPage = nullptr;
    QLabel* mXMinLabel = nullptr;
    QLabel* mXMaxLabel = nullptr;
    QLabel* mYMinLabel = nullptr;
    QLabel* mYMaxLabel = nullptr;
    QLineEdit* mXMinEdit = nullptr;
    QLineEdit* mXMaxEdit = nullptr;
    QLineEdit* mYMinEdit = nullptr;
    QLineEdit* mYMaxEdit = nullptr;
    QCheckBox* mXFixedBox = nullptr;
    QCheckBox* mYFixedBox = nullptr;
    int mNPoints;
    int mCurrentSerie;
    int mWidth;
    int mHeight;
    int mPressX;
    int mPressY;
    bool mDragging;
    bool mDirty;
    int mXIndex;
    int mYIndex;
    int mPickTolerance;
    int mLeftMargin;
    int mRightMargin;
    int mTopMargin;
    int mBottomMargin;
    QFont mFont;
    const char* mXFormat;
    const char* mYFormat;
    int mRefreshInterval;
    bool mAutoRefresh;
    DrawStyle mScreenStyle;
    DrawStyle mPrintStyle;

private:
    void CreateCommands();

    QRect mBand;
    QColor mBandColor;
    bool mBandShown = false;
    bool mInPaint = false;
};

#endif
