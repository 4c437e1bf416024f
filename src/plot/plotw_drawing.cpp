// The picture: the frame drawn by Draw, the off-screen picture mPixmap and
// the way it reaches the screen.
#include "plotw.h"

#include "data/numtext.h"

#include <QPainter>

#include <cmath>

void PlotW::Draw(QPainter* p, const DrawStyle* s)
{
    ComputeRanges();

    const int W = mWidth;
    const int H = mHeight;
    const int L = mLeftMargin;
    const int B = mBottomMargin;
    const int PW = W - mLeftMargin - mRightMargin;
    const int PH = H - mTopMargin - mBottomMargin;
    const int A = H - B;

    // Pens of width 0: one-pixel lines on every device, also on paper.
    const QPen axisPen(s->mAxisColor, 0);
    p->setClipRect(0, 0, W, H);
    p->setFont(mFont);
    p->setPen(axisPen);

    char label[256];
    const int align = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip;
    {
        const double n = mXAxis.mNSteps;
        // A count below one (never stored by the range computation) draws no
        // tick. The tick positions are whole products divided in floating
        // point, then truncated.
        for (int i = 0; n >= 1.0 && i <= n; ++i) {
            const int px = int(L + double(qint64(i) * PW) / n);
            p->drawLine(px, A, px, A + 6);
            const double value = double(mXAxis.mMin) + i * double(mXAxis.mStep);
            if ((s->mZeroLines == XZeroLine || s->mZeroLines == BothZeroLines)
                && std::fabs(value) < double(mXAxis.mStep) * 0.5) {
                p->setPen(QPen(s->mZeroLineColor, 0));
                p->drawLine(px, A - 1, px, A - PH);
                p->setPen(axisPen);
            }
            FormatNumberC(label, sizeof label, mXFormat, value);
            p->drawText(QRect(px, A + B / 2, 0, 0), align, QString::fromLatin1(label));
        }
    }
    {
        const double n = mYAxis.mNSteps;
        const int yAlign = Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip;
        for (int i = 0; n >= 1.0 && i <= n; ++i) {
            // The whole difference is truncated: a row that is not whole
            // takes the row above.
            const int py = int(A - double(qint64(i) * PH) / n);
            p->drawLine(L, py, L - 6, py);
            const double value = double(mYAxis.mMin) + i * double(mYAxis.mStep);
            if ((s->mZeroLines == YZeroLine || s->mZeroLines == BothZeroLines)
                && std::fabs(value) < double(mYAxis.mStep) * 0.5) {
                // The line y = 0 is blue whatever the style.
                p->setPen(QPen(QColor(0, 0, 200), 0));
                p->drawLine(L, py, L + PW, py);
                p->setPen(axisPen);
            }
            FormatNumberC(label, sizeof label, mYFormat, value);
            p->drawText(QRect(L - 8, py, 0, 0), yAlign, QString::fromLatin1(label));
        }
    }

    // The axes come last, over the zero lines that lie on them.
    p->drawLine(L, A, L + PW, A);
    p->drawLine(L, A, L, A - PH);

    p->setClipRect(L + 1, A - PH, PW - 1, PH);
}

void PlotW::paintEvent(QPaintEvent*)
{
    if (mDirty || mWidth != width() || mHeight != height()) {
        mWidth = width();
        mHeight = height();
        mDirty = true;
        RenderPicture(true);
    }
    QPainter p(this);
    // A plain copy: a translucent background replaces what the widget
    // showed before instead of blending over it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(0, 0, mPixmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The band's outline lies inside its |width| x |height| pixels, whichever
    // way it was dragged; a band without width or height shows nothing.
    const QRect band = mBand.normalized();
    if (mBandShown && !band.isEmpty()) {
        p.setPen(QPen(mBandColor, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(band.adjusted(0, 0, -1, -1));
    }
}

bool PlotW::RenderPicture(bool force)
{
    if (!mDirty && !force)
        return false;
    // The picture is drawn over in place while the size stays: a new one
    // each time would be memory handed back to the system and faulted in
    // again page by page. (A copy held elsewhere keeps the old picture:
    // filling and painting detach it.)
    if (mPixmap.size() != QSize(width(), height()))
        mPixmap = QPixmap(width(), height());
    if (mPixmap.isNull()) {
        // A widget without area has no picture, but its ranges are kept
        // as a drawing would have left them.
        ComputeRanges();
    } else {
        mPixmap.fill(backgroundColor());
        QPainter p(&mPixmap);
        Draw(&p, &mScreenStyle);
    }
    mDirty = false;
    // A new picture wipes any feedback drawn over the old one, but the band
    // of a drag under way stays over the new picture until the release.
    if (!mDragging)
        mBandShown = false;
    return true;
}

void PlotW::ShowPicture()
{
    // Qt paints a widget only in its paint event: a synchronous repaint that
    // shows mPixmap stands for copying it to the window. A hidden widget
    // has nothing to show.
    if (isVisible())
        repaint();
}

void PlotW::Refresh(bool force)
{
    if (!RenderPicture(force))
        return;
    ShowPicture();
}

void PlotW::Refresh()
{
    Refresh(mDirty);
}

void PlotW::SetBackgroundColor(const QColor& color)
{
    setBackgroundColor(color);
    Refresh(true);
}

void PlotW::SetRubberBand(const QRect& band, const QColor& color)
{
    mBand = band;
    mBandColor = color;
    mBandShown = true;
    ShowPicture();
}

void PlotW::ClearRubberBand()
{
    mBandShown = false;
    ShowPicture();
}
